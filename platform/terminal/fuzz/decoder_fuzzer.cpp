// Any input bytes, cut into reads anywhere: the decoder must not crash, must mean the same as for
// the bytes read whole, and must let go of everything once the timeout has passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/terminal/decoder.h"

using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned cuts = data[0];  // read lengths: 1 + a few bits of this byte at a time
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr uint64_t NOW = 1000;
    const uint64_t later = NOW + InputDecoder::ESC_TIMEOUT_MS;

    InputDecoder whole;
    std::vector<InputEvent> expected;
    whole.feed(bytes, NOW, expected);
    whole.expire(later, expected);

    InputDecoder split;
    std::vector<InputEvent> events;
    for (size_t at = 0, k = 0; at < bytes.size(); ++k) {
        size_t length = 1 + ((cuts >> (k % 6)) & 3);
        split.feed(bytes.substr(at, length), NOW, events);
        at += length;
    }
    split.expire(later, events);

    if (whole.holding() || split.holding() || expected != events) std::abort();
    for (const InputEvent& event : events) {
        if (event.mouse.column < 0 || event.mouse.row < 0) std::abort();
    }
    return 0;
}

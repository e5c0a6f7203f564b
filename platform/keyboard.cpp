#include "platform/keyboard.h"

#include "platform/machine.h"

namespace platform {

namespace {
constexpr size_t BIOS_BUFFER_KEYS = 15;  // the 16-word ring of the BIOS data area holds 15 keys
constexpr int PEEK_WAIT_MS = 10;
constexpr int TAKE_WAIT_MS = 100;
}  // namespace

std::optional<uint16_t> Keyboard::peekKey() {
    if (buffer_.empty()) machine_.pollInput(PEEK_WAIT_MS);
    if (buffer_.empty()) return std::nullopt;
    return buffer_.front();
}

uint16_t Keyboard::takeKey() {
    while (buffer_.empty()) machine_.pollInput(TAKE_WAIT_MS);
    const uint16_t code = buffer_.front();
    buffer_.pop_front();
    return code;
}

void Keyboard::pushKey(uint16_t code) {
    if (full()) return;  // the BIOS drops keys typed into a full buffer
    buffer_.push_back(code);
}

bool Keyboard::full() const { return buffer_.size() >= BIOS_BUFFER_KEYS; }

}  // namespace platform

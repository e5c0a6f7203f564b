#include "platform/window/square_wave.h"

namespace platform::window {

namespace {
constexpr int16_t AMPLITUDE = 6000;  // well below full scale: the speaker was never loud
}

void SquareWave::fill(int16_t* out, int count, int hz) {
    if (hz != hz_) {
        hz_ = hz;
        position_ = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (hz_ <= 0) {
            out[i] = 0;
            continue;
        }
        // Which half of its period this sample falls in, counted exactly in whole samples.
        const uint64_t halfPeriods =
            position_ * 2 * static_cast<uint64_t>(hz_) / static_cast<uint64_t>(rate_);
        out[i] = halfPeriods % 2 == 0 ? AMPLITUDE : static_cast<int16_t>(-AMPLITUDE);
        ++position_;
    }
}

}  // namespace platform::window

// The PC speaker's sound: a square wave at the programmed frequency, silence when it is off. Each
// tone starts at the beginning of a period, so that a tone is heard from its first sample.
#pragma once
#include <cstdint>

namespace platform::window {

class SquareWave {
  public:
    explicit SquareWave(int sampleRate) : rate_(sampleRate) {}
    // count signed 16-bit mono samples of a tone of hz (0: silence).
    void fill(int16_t* out, int count, int hz);

  private:
    int rate_;
    int hz_ = 0;
    uint64_t position_ = 0;  // samples since the tone began
};

}  // namespace platform::window

#include "platform/window/square_wave.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::window {
namespace {

// Rising edges in a run of samples: one per period.
int periods(const std::vector<int16_t>& samples) {
    int edges = samples.empty() || samples[0] <= 0 ? 0 : 1;
    for (size_t i = 1; i < samples.size(); ++i) edges += samples[i - 1] <= 0 && samples[i] > 0;
    return edges;
}

TEST(SquareWave, ASecondHoldsThePeriodsOfItsFrequency) {
    for (int hz : {880, 1174, 1480, 37, 20000}) {
        SquareWave wave(44100);
        std::vector<int16_t> second(44100);
        // Filled in device-sized pieces: the wave runs on across them.
        for (size_t at = 0; at < second.size(); at += 512) {
            wave.fill(second.data() + at,
                      static_cast<int>(std::min<size_t>(512, second.size() - at)), hz);
        }
        EXPECT_NEAR(periods(second), hz, 1) << hz;
    }
}

TEST(SquareWave, SilenceBetweenTonesAndEachToneFromItsStart) {
    SquareWave wave(44100);
    std::vector<int16_t> samples(100, 1);
    wave.fill(samples.data(), 100, 0);
    for (int16_t s : samples) EXPECT_EQ(s, 0);
    wave.fill(samples.data(), 30, 880);
    EXPECT_GT(samples[0], 0);
    wave.fill(samples.data(), 30, 1480);  // a new tone starts a new period
    EXPECT_GT(samples[0], 0);
    EXPECT_LT(samples[20], 0);  // 44100 / 1480 / 2 = 14.9 samples a half period
}

}  // namespace
}  // namespace platform::window

/*
 * Runs the speaker on a headless frontend, whose clock moves with the delays, and checks the
 * intervals, the log file, the tones passed on and the scripted keys.
 */
#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/test_support.h"

namespace platform {
namespace {

TEST(Speaker, IntervalsAreMeasuredOnTheFrontendsClock) {
    testing::TempDir dir;
    const std::string log = dir / "speaker.log";
    testing::ScopedEnv env("ZUN_SPEAKER_LOG", log);
    auto frontend = std::make_unique<HeadlessFrontend>();
    // The machine takes over the frontend, so this reference is bound before the move and used
    // only while the machine lives.
    HeadlessFrontend& fe = *frontend;
    {
        Machine m(std::move(frontend));
        Speaker& speaker = m.speaker();
        speaker.toneOn(220);
        speaker.delay(50);
        speaker.toneOff();
        speaker.delay(30);
        speaker.toneOn(880);
        speaker.delay(10);
        speaker.toneOn(880);  // no change: the same interval goes on
        speaker.delay(5);
        speaker.toneOn(440);
        speaker.delay(20);
        speaker.toneOff();
        speaker.toneOff();
        // The sum of the delays: 50 + 30 + 10 + 5 + 20.
        EXPECT_EQ(fe.nowMs(), 115u);
        const std::vector<SpeakerInterval>& h = speaker.history();
        // The silence before the first tone lasted 0 ms and is dropped, and the second toneOff
        // changes nothing, so neither adds an interval.
        ASSERT_EQ(h.size(), 4u);
        const SpeakerInterval expected[] = {{220, 50}, {0, 30}, {880, 15}, {440, 20}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(h[i].hz, expected[i].hz) << i;
            EXPECT_EQ(h[i].ms, expected[i].ms) << i;
        }
        // The repeated 880 and the repeated 0 do not reach the frontend.
        EXPECT_EQ(fe.tones(), (std::vector<int>{220, 0, 880, 440, 0}));
    }
    EXPECT_EQ(dir.read("speaker.log"), "tone 220 50\nrest 30\ntone 880 15\ntone 440 20\n");
}

TEST(Speaker, ASoundingToneEndsWithTheProgramAndDelayShowsTheScreen) {
    testing::TempDir dir;
    testing::ScopedEnv env("ZUN_SPEAKER_LOG", dir / "s.log");
    auto frontend = std::make_unique<HeadlessFrontend>();
    HeadlessFrontend& fe = *frontend;
    Machine m(std::move(frontend));
    m.speaker().delay(12);  // silence before the first tone is a rest too
    m.speaker().toneOn(1000);
    // Counted after toneOn, so that a higher count later can only come from the delay.
    const int presents = fe.presents();
    m.speaker().delay(40);
    EXPECT_GT(fe.presents(), presents);
    // Leaving through exit closes the sounding tone, which is what puts its 40 ms in the log.
    EXPECT_THROW(m.exit(1), ProgramExit);
    EXPECT_EQ(fe.tones().back(), 0);
    EXPECT_EQ(dir.read("s.log"), "rest 12\ntone 1000 40\n");
}

TEST(Speaker, DelaysLetScriptedWaitsPass) {
    auto frontend = std::make_unique<HeadlessFrontend>();
    frontend->wait(100).key(0x1C0D);
    HeadlessFrontend& fe = *frontend;
    Machine m(std::move(frontend));
    // Longer than the scripted wait of 100 ms, so the key falls due during the delay.
    m.speaker().delay(150);
    EXPECT_EQ(m.keyboard().peekKey(), 0x1C0D);  // the key came while the tone played
    EXPECT_TRUE(fe.scriptDone());
}

}  // namespace
}  // namespace platform

// Keyboard buffer, mouse driver and the headless script that feeds them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace platform {
namespace {

class Input : public ::testing::Test {
  protected:
    Input() : Input(HostScreen{}) {}
    explicit Input(HostScreen screen) {
        auto frontend = std::make_unique<HeadlessFrontend>(screen);
        script_ = frontend.get();
        machine_ = std::make_unique<Machine>(std::move(frontend));
    }
    Keyboard& keyboard() { return machine_->keyboard(); }
    Mouse& mouse() { return machine_->mouse(); }
    HeadlessFrontend* script_;
    std::unique_ptr<Machine> machine_;
};

TEST_F(Input, PeekShowsTheKeyThatTakeThenRemoves) {
    script_->key(KEY_F1).text("ab");
    EXPECT_EQ(keyboard().peekKey(), KEY_F1);
    EXPECT_EQ(keyboard().peekKey(), KEY_F1);
    EXPECT_EQ(keyboard().takeKey(), KEY_F1);
    EXPECT_EQ(keyboard().takeKey(), keyForChar('a'));
    EXPECT_EQ(keyboard().peekKey(), keyForChar('b'));
    EXPECT_EQ(keyboard().takeKey(), keyForChar('b'));
    EXPECT_TRUE(keyboard().empty());
}

TEST_F(Input, PeekOnAnEmptyBufferWaitsBrieflyOnce) {
    script_->wait(1000).key(KEY_ESC);
    const uint64_t before = script_->nowMs();
    EXPECT_EQ(keyboard().peekKey(), std::nullopt);
    const uint64_t waited = script_->nowMs() - before;
    EXPECT_GT(waited, 0u);
    EXPECT_LT(waited, 100u);
    // Polling long enough reaches the key behind the wait.
    std::optional<uint16_t> key;
    int polls = 0;
    while (!(key = keyboard().peekKey())) ASSERT_LT(++polls, 1000);
    EXPECT_EQ(*key, KEY_ESC);
    EXPECT_GE(script_->nowMs() - before, 1000u);
}

TEST_F(Input, TakeWaitsForKeysBehindAScriptedWait) {
    script_->key(KEY_UP).wait(500).key(KEY_DOWN);
    EXPECT_EQ(keyboard().takeKey(), KEY_UP);
    EXPECT_LT(script_->nowMs(), 500u);
    EXPECT_EQ(keyboard().takeKey(), KEY_DOWN);
    EXPECT_GE(script_->nowMs(), 500u);
    EXPECT_TRUE(script_->scriptDone());
}

TEST_F(Input, TheBiosBufferHoldsFifteenKeys) {
    for (int i = 0; i < 20; ++i) keyboard().pushKey(static_cast<uint16_t>(0x1000 + i));
    EXPECT_TRUE(keyboard().full());
    for (int i = 0; i < 15; ++i) EXPECT_EQ(keyboard().takeKey(), 0x1000 + i);
    EXPECT_TRUE(keyboard().empty());
}

TEST_F(Input, AScriptedTextLongerThanTheBufferArrivesWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    script_->text(text);
    std::string got;
    for (size_t i = 0; i < text.size(); ++i) got += static_cast<char>(keyboard().takeKey() & 0xFF);
    EXPECT_EQ(got, text);
}

TEST_F(Input, AnExhaustedScriptEndsAWaitingProgram) {
    script_->setIdleLimit(5);
    script_->key(KEY_ENTER);
    EXPECT_EQ(keyboard().takeKey(), KEY_ENTER);
    EXPECT_THROW(keyboard().takeKey(), ScriptEnded);
}

TEST_F(Input, KeysNobodyTakesStillEndTheScript) {
    script_->setIdleLimit(5);
    for (int i = 0; i < 20; ++i) script_->key(KEY_ENTER);
    EXPECT_THROW(for (;;) machine_->pump(10), ScriptEnded);
    EXPECT_TRUE(keyboard().full());
}

// A program's polling loop: the keyboard status, then the mouse status, with `between` done
// after each round, until a key comes (0 if it never does).
uint16_t pollUntilKey(Machine& machine, const std::function<void(int)>& between) {
    constexpr int MOST_ROUNDS = 100000;
    for (int round = 0; round < MOST_ROUNDS; ++round) {
        if (machine.keyboard().peekKey()) return machine.keyboard().takeKey();
        uint16_t x = 0, y = 0;
        machine.mouse().getPos(&x, &y);
        between(round);
    }
    ADD_FAILURE() << "the key never came";
    return 0;
}

// An idle loop sleeps until input comes: a handful of wakeups over ten seconds (not one every
// few milliseconds), and the key is there at the moment it was typed. A loop that does something
// between its polls is never put to sleep: it runs on its own timeouts.
TEST_F(Input, AnIdlePollingLoopSleepsUntilInputAndOnlyThen) {
    struct Case {
        const char* name;
        std::function<void(Machine&, int)> between;  // after each round of polls
        bool sleeps;
    };
    const Case cases[] = {
        {"nothing", [](Machine&, int) {}, true},
        {"the screen changes",
         [](Machine& m, int round) {
             m.video().memory(m.video().segment())[0] = static_cast<uint8_t>(round);
         },
         false},
        {"the cursor moves", [](Machine& m, int round) { m.video().setCursorPos(round % 80, 0); },
         false},
        {"tones", [](Machine& m, int round) { m.speaker().toneOn(round % 2 ? 440 : 0); }, false},
        {"a button held", [](Machine& m, int) { m.mouse().hostButtons(MOUSE_LEFT); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frontend = std::make_unique<HeadlessFrontend>();
        HeadlessFrontend& script = *frontend;
        Machine machine(std::move(frontend));
        script.wait(10000).key(KEY_TAB);
        const uint16_t key = pollUntilKey(machine, [&](int round) { c.between(machine, round); });
        EXPECT_EQ(key, KEY_TAB);
        if (c.sleeps) {
            EXPECT_EQ(script.nowMs(), 10000u) << "the key waited for a timer";
            EXPECT_LT(script.pumps(), 100) << "the idle loop kept waking up";
            EXPECT_GT(script.idlePumps(), 0);
        } else {
            EXPECT_EQ(script.idlePumps(), 0) << "a busy program was put to sleep";
            EXPECT_GT(script.pumps(), 500);
        }
    }
}

// A key ends an idle wait and the loop is quick again at once: the next round polls on timeouts
// until it has been idle for a while again.
TEST_F(Input, AKeyEndsTheIdleWaitAndTheNextWaitIsIdleAgain) {
    script_->wait(5000).key(KEY_TAB).wait(5000).key(KEY_ENTER);
    EXPECT_EQ(pollUntilKey(*machine_, [](int) {}), KEY_TAB);
    EXPECT_EQ(script_->nowMs(), 5000u);
    const int idleBefore = script_->idlePumps();
    EXPECT_EQ(pollUntilKey(*machine_, [](int) {}), KEY_ENTER);
    EXPECT_EQ(script_->nowMs(), 10000u);
    EXPECT_GT(script_->idlePumps(), idleBefore);
    EXPECT_LT(script_->pumps(), 200);
}

TEST_F(Input, ResetCentresHidesAndReportsTheDriver) {
    mouse().setXLimits(100, 200);
    mouse().show();
    uint16_t buttons = 0;
    EXPECT_EQ(mouse().reset(&buttons), 0xFFFF);
    EXPECT_EQ(buttons, 3);  // left, right and middle, as the host reports them
    EXPECT_FALSE(mouse().pointerVisible());
    uint16_t x = 0, y = 0;
    mouse().getPos(&x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y / 8, 12);
    mouse().setPos(639, 0);  // the old limits are gone
    mouse().getPos(&x, &y);
    EXPECT_EQ(x, 639);
}

TEST_F(Input, ShowAndHideCountLikeTheDriver) {
    mouse().reset();
    mouse().show();
    EXPECT_TRUE(mouse().pointerVisible());
    mouse().show();  // does not need a second hide
    mouse().hide();
    EXPECT_FALSE(mouse().pointerVisible());
    mouse().hide();
    mouse().show();  // one hide more than shows: still hidden
    EXPECT_FALSE(mouse().pointerVisible());
    mouse().show();
    EXPECT_TRUE(mouse().pointerVisible());
}

TEST_F(Input, PositionsAreEightUnitsPerCell) {
    mouse().reset();
    const struct {
        int column, row;
        uint16_t x, y;
    } cases[] = {{10, 5, 80, 40}, {0, 0, 0, 0}, {79, 24, 632, 192}, {40, 12, 320, 96}};
    for (const auto& c : cases) {
        script_->moveToCell(c.column, c.row);
        uint16_t x = 0, y = 0;
        EXPECT_EQ(mouse().getPos(&x, &y), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(Input, LimitsClampThePointerAndSwapWhenReversed) {
    mouse().reset();
    mouse().setXLimits(152, 8);  // reversed: taken as 8..152
    mouse().setYLimits(16, 48);
    uint16_t x = 0, y = 0;
    mouse().getPos(&x, &y);
    EXPECT_EQ(x, 152);  // the centre lay beyond the new limit
    EXPECT_EQ(y, 48);
    mouse().setPos(0, 0);
    mouse().getPos(&x, &y);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 16);
    script_->moveToCell(70, 20);  // the host pointer is held inside too
    mouse().getPos(&x, &y);
    EXPECT_EQ(x, 152);
    EXPECT_EQ(y, 48);
    mouse().setPos(64, 32);
    mouse().getPos(&x, &y);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 32);
}

TEST_F(Input, PressAndReleaseCountersKeepTheLastPositionUntilAsked) {
    mouse().reset();
    script_->moveToCell(3, 4).buttons(MOUSE_LEFT);
    MouseButtonInfo press = mouse().pressInfo(0);
    EXPECT_EQ(press.state, MOUSE_LEFT);
    EXPECT_EQ(press.count, 1);
    EXPECT_EQ(press.x, 24);
    EXPECT_EQ(press.y, 32);
    EXPECT_EQ(mouse().pressInfo(0).count, 0);  // reset by the query

    // Right button down too: the state shows both; then two left clicks elsewhere.
    script_->buttons(MOUSE_LEFT | MOUSE_RIGHT);
    press = mouse().pressInfo(1);
    EXPECT_EQ(press.state, MOUSE_LEFT | MOUSE_RIGHT);
    EXPECT_EQ(press.count, 1);
    script_->buttons(0)
        .moveToCell(9, 9)
        .buttons(MOUSE_LEFT)
        .buttons(0)
        .moveToCell(1, 2)
        .buttons(MOUSE_LEFT)
        .buttons(0);
    press = mouse().pressInfo(0);
    EXPECT_EQ(press.state, 0);
    EXPECT_EQ(press.count, 2);
    EXPECT_EQ(press.x, 8);  // where the last press was
    EXPECT_EQ(press.y, 16);
    const MouseButtonInfo release = mouse().releaseInfo(0);
    EXPECT_EQ(release.count, 3);
    EXPECT_EQ(release.x, 8);
    EXPECT_EQ(mouse().releaseInfo(1).count, 1);
    EXPECT_EQ(mouse().releaseInfo(1).count, 0);
    EXPECT_EQ(mouse().pressInfo(2).count, 0);
    EXPECT_EQ(mouse().pressInfo(7).count, 0);  // no such button
}

TEST_F(Input, AClickWithWaitsIsSeenDownThenUp) {
    mouse().reset();
    script_->click(5, 6);
    uint16_t x = 0, y = 0;
    EXPECT_EQ(mouse().getPos(&x, &y), MOUSE_LEFT);
    int polls = 0;
    while (mouse().getPos(&x, &y) != 0) ASSERT_LT(++polls, 1000);
    EXPECT_EQ(mouse().releaseInfo(0).count, 1);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 48);
}

TEST_F(Input, APressAndReleaseBetweenPollsShowInTheCountersOnly) {
    mouse().reset();
    script_->buttons(MOUSE_LEFT).buttons(0).wait(10);
    uint16_t x = 0, y = 0;
    EXPECT_EQ(mouse().getPos(&x, &y), 0);
    EXPECT_EQ(mouse().pressInfo(0).count, 1);
}

TEST_F(Input, TheTransitionQueueKeepsEveryChangeInOrderWhileOn) {
    mouse().reset();
    // No waits: each poll takes every step scripted since the last one.
    script_->moveToCell(2, 3).buttons(MOUSE_LEFT).buttons(0);
    uint16_t x = 0, y = 0;
    mouse().getPos(&x, &y);
    MouseTransition t{};
    EXPECT_FALSE(mouse().takeTransition(&t));  // off after reset: nothing was queued

    mouse().setTransitionQueue(true);
    script_->moveToCell(4, 5)
        .buttons(MOUSE_LEFT)
        .moveToCell(6, 7)
        .buttons(MOUSE_LEFT | MOUSE_RIGHT);
    script_->buttons(0);
    EXPECT_EQ(mouse().getPos(&x, &y), 0);  // both clicks fell between two polls
    const MouseTransition expected[] = {
        {MOUSE_LEFT, 32, 40}, {MOUSE_LEFT | MOUSE_RIGHT, 48, 56}, {0, 48, 56}};
    for (const MouseTransition& e : expected) {
        ASSERT_TRUE(mouse().takeTransition(&t));
        EXPECT_EQ(t.buttons, e.buttons);
        EXPECT_EQ(t.x, e.x);
        EXPECT_EQ(t.y, e.y);
    }
    EXPECT_FALSE(mouse().takeTransition(&t));

    // Past 32 changes the oldest go; switching the queue off empties it.
    for (int i = 0; i < 40; ++i) script_->buttons(i % 2 ? 0 : MOUSE_LEFT);
    mouse().getPos(&x, &y);
    int queued = 0;
    while (mouse().takeTransition(&t)) ++queued;
    EXPECT_EQ(queued, 32);
    script_->buttons(MOUSE_RIGHT);
    mouse().getPos(&x, &y);
    mouse().setTransitionQueue(false);
    EXPECT_FALSE(mouse().takeTransition(&t));
}

class NoMouse : public Input {
  protected:
    NoMouse() : Input(HostScreen{80, 25, true, false}) {}
};

TEST_F(NoMouse, ResetReportsNoDriver) {
    uint16_t buttons = 7;
    EXPECT_EQ(mouse().reset(&buttons), 0);
    EXPECT_EQ(buttons, 0);
}

}  // namespace
}  // namespace platform

// The key readers: keys first, clicks as key codes, held buttons, missed clicks, Alt+X.
#include "setup/screen/input.h"
#include "setup/screen/kit_test_support.h"

namespace setup::testing {
namespace {

// The tests play a scripted input of button states, waits and keys against readKey and waitKey and
// check which codes come out. The script is set up first and the readers then poll their way
// through it, so the waits between the steps decide what a poll can see. The fixture turns the
// mouse on, and single tests turn it off again or end the program to reach the other paths.
constexpr int HOLD = 30;  // virtual milliseconds a scripted button stays down

class ReaderTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        // Sets mouseOn to 1, without which both readers skip the buttons and no click would give a
        // code.
        screenInit();
    }
    // A click: the buttons held across a poll, then all let go.
    void click(uint16_t state) { host().buttons(state).wait(HOLD).buttons(0).wait(HOLD); }
    // readKey gives 0 when it finds nothing, so this asks again until a code comes. A script that
    // yields no code at all would keep it looping.
    uint16_t readUntilSomething() {
        for (;;) {
            if (uint16_t key = readKey()) return key;
        }
    }
};

TEST_F(ReaderTest, ClicksBecomeKeyCodes) {
    struct Case {
        const char* what;
        uint16_t state;
        uint16_t fromReadKey;
        uint16_t fromWaitKey;
    };
    // Only the left button tells the readers apart: readKey gives 0x1C0D for it and waitKey
    // 0x000D. The right button is 0x011B from both.
    const Case cases[] = {
        {"left", platform::MOUSE_LEFT, 0x1C0D, 0x000D},
        {"right", platform::MOUSE_RIGHT, 0x011B, 0x011B},
    };
    for (const Case& c : cases) {
        click(c.state);
        EXPECT_EQ(readUntilSomething(), c.fromReadKey) << c.what;
        click(c.state);
        EXPECT_EQ(waitKey(), c.fromWaitKey) << c.what;
    }
}

TEST_F(ReaderTest, BothButtonsGiveAltF1FromReadKeyOnceBothAreUp) {
    host().buttons(platform::MOUSE_LEFT | platform::MOUSE_RIGHT).wait(HOLD);
    // readKey has seen both buttons by now and sits in waitButtonsUp, so the left button left
    // alone here does not turn into an Enter of its own.
    host().buttons(platform::MOUSE_LEFT).wait(HOLD).buttons(0).wait(HOLD).key(platform::KEY_F1);
    EXPECT_EQ(readUntilSomething(), KEY_BOTH_BUTTONS);
    EXPECT_EQ(readUntilSomething(), platform::KEY_F1);  // one code for the whole click
}

TEST_F(ReaderTest, WaitKeyEndsBothButtonsLikeTheButtonHeldLongest) {
    struct Case {
        uint16_t heldLongest;
        uint16_t code;
    };
    // waitKey matches no case while both are down and polls on. The state that follows is a single
    // button: left alone gives 0x000D, right alone 0x011B.
    for (const Case& c :
         {Case{platform::MOUSE_LEFT, 0x000D}, Case{platform::MOUSE_RIGHT, 0x011B}}) {
        host().buttons(platform::MOUSE_LEFT | platform::MOUSE_RIGHT).wait(HOLD);
        host().buttons(c.heldLongest).wait(HOLD).buttons(0).wait(HOLD);
        EXPECT_EQ(waitKey(), c.code) << "held longest " << c.heldLongest;
    }
}

TEST_F(ReaderTest, MiddleButtonGivesNothing) {
    for (uint16_t state :
         {platform::MOUSE_MIDDLE, uint16_t(platform::MOUSE_MIDDLE | platform::MOUSE_LEFT)}) {
        // The readers compare the whole state, not single bits, so left together with middle
        // matches no case and is not taken for a left click.
        click(state);
        host().text("m");
        EXPECT_EQ(readUntilSomething(), platform::keyForChar('m')) << "state " << state;
        click(state);
        host().text("w");
        EXPECT_EQ(waitKey(), platform::keyForChar('w')) << "state " << state;
    }
}

TEST_F(ReaderTest, HeldButtonKeepsTheReaderWaitingAndTheKeyComesAfter) {
    // The k arrives while readKey waits for the button to come up, and that wait does not look at
    // the keyboard. The click is therefore returned first and the k stays for the next call.
    host().buttons(platform::MOUSE_LEFT).wait(HOLD).text("k").wait(HOLD * 10).buttons(0).wait(HOLD);
    EXPECT_EQ(readUntilSomething(), KEY_ENTER);
    EXPECT_EQ(mouseGetPos(nullptr, nullptr), 0);  // not before the button came up
    EXPECT_EQ(readKey(), platform::keyForChar('k'));
}

TEST_F(ReaderTest, WaitingKeyWinsAndTheClickCountsOnlyIfStillDown) {
    // Key and press arrive together; the button is still down at the next call.
    host().text("a").buttons(platform::MOUSE_RIGHT).wait(HOLD).buttons(0).wait(HOLD);
    // The keyboard is asked before the buttons, so the a is returned without the press being
    // looked at.
    EXPECT_EQ(readKey(), platform::keyForChar('a'));
    EXPECT_EQ(readUntilSomething(), KEY_ESC);

    // Key and a whole click arrive together: the click is over by the next call.
    host().text("b").buttons(platform::MOUSE_RIGHT).buttons(0).wait(HOLD).text("c");
    EXPECT_EQ(waitKey(), platform::keyForChar('b'));
    EXPECT_EQ(waitKey(), platform::keyForChar('c'));
}

TEST_F(ReaderTest, ClickBetweenTwoPollsIsNotSeen) {
    // Press and release have no wait between them, so no poll finds the button down; the readers
    // ask for the present state and drop the press count.
    host().wait(HOLD).buttons(platform::MOUSE_LEFT).buttons(0).wait(HOLD).text("z");
    EXPECT_EQ(readUntilSomething(), platform::keyForChar('z'));
    host().wait(HOLD).buttons(platform::MOUSE_RIGHT).buttons(0).wait(HOLD).text("y");
    EXPECT_EQ(waitKey(), platform::keyForChar('y'));
}

TEST_F(ReaderTest, ReadKeyReturnsAtOnceWithNothing) {
    host().setIdleLimit(100000);
    EXPECT_EQ(readKey(), 0);
    host().key(platform::KEY_UP);
    EXPECT_EQ(readKey(), platform::KEY_UP);
    EXPECT_EQ(readKey(), 0);
}

TEST_F(ReaderTest, WithoutTheMouseFlagOnlyTheKeyboardCounts) {
    // Has to follow SetUp, where screenInit sets the flag to 1.
    mouseOn = 0;
    click(platform::MOUSE_LEFT);
    host().text("q");
    EXPECT_EQ(readUntilSomething(), platform::keyForChar('q'));
    click(platform::MOUSE_RIGHT);
    host().text("r");
    EXPECT_EQ(waitKey(), platform::keyForChar('r'));
}

TEST_F(ReaderTest, AltXEndsTheProgramFromEitherReader) {
    for (int reader = 0; reader < 2; ++reader) {
        // The pass before ended in quitSetup, so each reader gets a machine and a screen set up
        // afresh.
        startMachine(3);
        screenInit();
        boxInit(backgroundBox, BOX_MENU);
        menuDraw(backgroundBox);
        host().key(platform::KEY_ALT_X).text("n");
        // The n behind Alt+X is never returned, because the program ends inside the reader with
        // quitSetup's exit code 1.
        EXPECT_EQ(exitCodeOf([&] { reader == 0 ? readUntilSomething() : waitKey(); }), 1) << reader;
        EXPECT_EQ(chars(1), std::string(80, ' ')) << reader;  // the title screen is gone
        EXPECT_EQ(backgroundBox.saved, 0) << reader;
    }
}

}  // namespace
}  // namespace setup::testing

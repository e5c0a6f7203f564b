// The mouse layer over the driver: units, limits, button state and counts, pointer visibility.
#include "setup/screen/mouse.h"

#include "setup/screen/kit_test_support.h"

namespace setup::testing {
namespace {

using MouseLayerTest = KitTest;

// Checks the mouse layer against the headless machine's driver: the host moves the pointer and
// sets the buttons, and the tests read back through the kit's functions. Each test calls mouseInit
// itself, because the fixture does not run screenInit. Cell positions given to the host come back
// as driver units, so column 10 is read as 80.
TEST_F(MouseLayerTest, PositionIsInDriverUnitsEightPerCell) {
    mouseInit();
    host().moveToCell(10, 5).buttons(platform::MOUSE_LEFT);
    uint16_t x = 0, y = 0;
    EXPECT_EQ(mouseGetPos(&x, &y), platform::MOUSE_LEFT);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 40);

    mouseSetPos(300, 104);
    EXPECT_EQ(mouseGetPos(&x, &y), platform::MOUSE_LEFT);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 104);
}

TEST_F(MouseLayerTest, LimitsConfineThePointerOnBothAxes) {
    mouseInit();
    mouseSetLimits(8, 16, 152, 48);
    struct Case {
        uint16_t toX, toY, x, y;
    };
    // The last case is too far right and too high at once, so each axis must be held at its own
    // limit.
    for (const Case& c : {Case{0, 0, 8, 16}, Case{600, 190, 152, 48}, Case{100, 30, 100, 30},
                          Case{160, 8, 152, 16}}) {
        mouseSetPos(c.toX, c.toY);
        uint16_t x = 0, y = 0;
        mouseGetPos(&x, &y);
        EXPECT_EQ(x, c.x) << c.toX << "," << c.toY;
        EXPECT_EQ(y, c.y) << c.toX << "," << c.toY;
    }
}

TEST_F(MouseLayerTest, ButtonPressReportsTheStateOfAllButtons) {
    mouseInit();
    struct Case {
        uint16_t held;
        uint16_t state;
    };
    for (const Case& c :
         {Case{0, 0}, Case{platform::MOUSE_LEFT, 1}, Case{platform::MOUSE_RIGHT, 2},
          Case{platform::MOUSE_LEFT | platform::MOUSE_RIGHT, 3}, Case{platform::MOUSE_MIDDLE, 4}}) {
        // Sets all the buttons at once, so those of the case before are let go.
        host().buttons(c.held);
        // A start value no case expects, so a state that was never written fails even when no
        // button is held.
        uint16_t state = 0xFFFF;
        mouseButtonPress(1, &state, nullptr, nullptr);
        EXPECT_EQ(state, c.state) << "held " << c.held;
    }
}

TEST_F(MouseLayerTest, PressAndReleaseCountsAndPositionsPerButton) {
    mouseInit();
    // The right button goes down twice but comes up once, at the first cell: two presses, the last
    // at 6 * 8 = 48, and one release at 3 * 8 = 24.
    host().moveToCell(3, 2).buttons(platform::MOUSE_RIGHT).buttons(0);
    host().moveToCell(6, 4).buttons(platform::MOUSE_RIGHT);
    uint16_t state = 0, x = 0, y = 0;
    EXPECT_EQ(mouseButtonPress(1, &state, &x, &y), 2);
    EXPECT_EQ(state, platform::MOUSE_RIGHT);
    EXPECT_EQ(x, 48);
    EXPECT_EQ(y, 32);
    EXPECT_EQ(mouseButtonPress(1, &state, &x, &y), 0);  // counted since the last call
    EXPECT_EQ(mouseButtonPress(0, &state, &x, &y), 0);  // the left button was never pressed

    // Reading the presses has not used up the release count.
    EXPECT_EQ(mouseButtonRelease(1, &state, &x, &y), 1);
    EXPECT_EQ(x, 24);
    EXPECT_EQ(y, 16);
    EXPECT_EQ(mouseButtonRelease(1, &state, &x, &y), 0);
}

TEST_F(MouseLayerTest, InitShowsThePointerAndHideAndShowToggleIt) {
    mouseInit();
    EXPECT_TRUE(pc().mouse().pointerVisible());
    mouseHide();
    EXPECT_FALSE(pc().mouse().pointerVisible());
    mouseShow();
    EXPECT_TRUE(pc().mouse().pointerVisible());
}

}  // namespace
}  // namespace setup::testing

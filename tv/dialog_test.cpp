// Keyboard and mouse in a running dialog: focus order, hot keys, default button, Esc, close icon.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tv/test_support.h"

namespace {

using tvtest::Bench;
using tvtest::SampleControls;
using Script = std::function<void(platform::HeadlessFrontend&)>;

TView* focusedIn(TGroup* g) {
    TView* v = g->current;
    while (auto* sub = dynamic_cast<TGroup*>(v)) v = sub->current;
    return v;
}

TView* controlNamed(const SampleControls& c, const std::string& name) {
    if (name == "name") return c.name;
    if (name == "options") return c.options;
    if (name == "mode") return c.mode;
    if (name == "ok") return c.ok;
    if (name == "cancel") return c.cancel;
    return nullptr;
}

struct FocusCase {
    const char* label;
    std::vector<uint16_t> keys;
    const char* focused;
};

class FocusOrder : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusOrder, FollowsInsertionOrder) {
    Bench bench;
    SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    for (uint16_t k : GetParam().keys) bench.script().key(k);
    ASSERT_TRUE(bench.runUntilIdle(d));
    TView* expected = controlNamed(c, GetParam().focused);
    EXPECT_EQ(d->current, expected);
    EXPECT_TRUE(expected->getState(sfFocused));
    EXPECT_EQ(focusedIn(TProgram::application), expected);
}

const uint16_t altN = getAltCode('n'), altO = getAltCode('o'), altM = getAltCode('m');

INSTANTIATE_TEST_SUITE_P(
    Keys, FocusOrder,
    ::testing::Values(FocusCase{"Opening", {}, "name"}, FocusCase{"Tab", {kbTab}, "options"},
                      FocusCase{"TabTab", {kbTab, kbTab}, "mode"},
                      FocusCase{"ThreeTabs", {kbTab, kbTab, kbTab}, "ok"},
                      FocusCase{"FourTabs", {kbTab, kbTab, kbTab, kbTab}, "cancel"},
                      FocusCase{"TabWraps", {kbTab, kbTab, kbTab, kbTab, kbTab}, "name"},
                      FocusCase{"ShiftTabWraps", {kbShiftTab}, "cancel"},
                      FocusCase{"ShiftTabTwice", {kbShiftTab, kbShiftTab}, "ok"},
                      FocusCase{"TabThenBack", {kbTab, kbTab, kbShiftTab}, "options"},
                      // Label hot keys move the focus to their controls, from anywhere.
                      FocusCase{"AltLabelFromButton", {kbShiftTab, altN}, "name"},
                      FocusCase{"AltLabelOfCluster", {altO}, "options"},
                      FocusCase{"AltLabelOfRadio", {altM}, "mode"},
                      // The plain letter works when the focused control does not take it.
                      FocusCase{"PlainLetterFromButton", {kbShiftTab, 0x316E /* n */}, "name"},
                      FocusCase{"PlainLetterFromCluster", {kbTab, 0x326D /* m */}, "mode"}),
    [](const auto& info) { return std::string(info.param.label); });

struct EndCase {
    const char* label;
    Script script;
    uint16_t command;
};

class EndsDialog : public ::testing::TestWithParam<EndCase> {};

// Screen positions of the sample dialog on the bench's 42 x 16 screen: origin (3, 2).
constexpr int DX = 3, DY = 2;

TEST_P(EndsDialog, WithCommand) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    GetParam().script(bench.script());
    uint16_t ended = 0;
    ASSERT_FALSE(bench.runUntilIdle(d, &ended)) << "dialog still running";
    EXPECT_EQ(ended, GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EndsDialog,
    ::testing::Values(
        EndCase{"EnterInInputLinePressesDefault", [](auto& s) { s.key(kbEnter); }, cmOK},
        EndCase{"EnterOnClusterPressesDefault", [](auto& s) { s.key(kbTab).key(kbEnter); }, cmOK},
        EndCase{"EnterOnFocusedCancel", [](auto& s) { s.key(kbShiftTab).key(kbEnter); }, cmCancel},
        EndCase{"SpaceOnFocusedCancel", [](auto& s) { s.key(kbShiftTab).text(" "); }, cmCancel},
        EndCase{"EscCancels", [](auto& s) { s.key(kbEsc); }, cmCancel},
        EndCase{"AltHotKeyFromInputLine", [](auto& s) { s.key(getAltCode('k')); }, cmOK},
        EndCase{"PlainHotKeyFromButton", [](auto& s) { s.key(kbShiftTab).text("k"); }, cmOK},
        EndCase{"ClickOnOK", [](auto& s) { s.click(DX + 8, DY + 8); }, cmOK},
        EndCase{"ClickOnCancel", [](auto& s) { s.click(DX + 22, DY + 8); }, cmCancel},
        // Pressed and released between two polls: the driver's queue still has both.
        EndCase{"ClickBetweenTwoPolls",
                [](auto& s) { s.moveToCell(DX + 8, DY + 8).buttons(1).buttons(0).wait(20); }, cmOK},
        EndCase{"CloseIcon", [](auto& s) { s.click(DX + 3, DY); }, cmCancel},
        // Pressed on the button, dragged away and back, released on it.
        EndCase{"DragBackOntoButton",
                [](auto& s) {
                    s.moveToCell(DX + 8, DY + 8).buttons(1).wait(20);
                    s.moveToCell(DX + 30, DY + 5).wait(20).moveToCell(DX + 9, DY + 8).wait(20);
                    s.buttons(0).wait(20);
                },
                cmOK}),
    [](const auto& info) { return std::string(info.param.label); });

struct KeepsRunningCase {
    const char* label;
    Script script;
};

class KeepsRunning : public ::testing::TestWithParam<KeepsRunningCase> {};

TEST_P(KeepsRunning, DoesNotEnd) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    GetParam().script(bench.script());
    EXPECT_TRUE(bench.runUntilIdle(d));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeepsRunning,
    ::testing::Values(
        // The input line takes the plain letter, so the button does not see it.
        KeepsRunningCase{"PlainHotKeyTypedIntoInputLine", [](auto& s) { s.text("k"); }},
        KeepsRunningCase{"ReleasedOffTheButton",
                         [](auto& s) {
                             s.moveToCell(DX + 8, DY + 8).buttons(1).wait(20);
                             s.moveToCell(DX + 30, DY + 5).wait(20).buttons(0).wait(20);
                         }},
        KeepsRunningCase{"ClickOnTheShadowOfTheButton", [](auto& s) { s.click(DX + 10, DY + 9); }},
        KeepsRunningCase{"ClickOnTheTitle", [](auto& s) { s.click(DX + 17, DY); }},
        KeepsRunningCase{"ClickOutsideTheDialog", [](auto& s) { s.click(1, 5); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Dialog, TypedPlainHotKeyLandsInTheInputLine) {
    Bench bench;
    SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    bench.script().text("k");
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->data, "k");
}

TEST(Dialog, LabelIsHighlightedWhileItsControlHasTheFocus) {
    Bench bench;
    SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    // "Name" label: dialog (13, 2), text from its second column.
    const int x = DX + 14, y = DY + 2;
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.attr(x, y), 0x7E);      // selected label: shortcut letter
    EXPECT_EQ(bench.attr(x + 1, y), 0x7F);  // and its text white
    bench.script().key(kbTab);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.attr(x + 1, y), 0x70);
    EXPECT_FALSE(c.nameLabel->light);
}

TEST(Dialog, ButtonLooksPressedWhileHeld) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    // OK button at dialog (6, 8)-(16, 10): body 9 cells, shadow column, shadow row.
    const int x = DX + 6, y = DY + 8;
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.frontend->charAt(x + 9, y), 0xDC);
    EXPECT_EQ(bench.frontend->charAt(x + 1, y + 1), 0xDF);
    bench.script().moveToCell(x + 4, y).buttons(1).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Down: moved one column right onto its shadow, the shadow gone.
    EXPECT_EQ(bench.frontend->charAt(x + 9, y), ' ');
    EXPECT_EQ(bench.frontend->charAt(x + 1, y + 1), ' ');
    EXPECT_EQ(bench.attr(x, y), 0x70);      // shadow colour where the body started
    EXPECT_EQ(bench.attr(x + 9, y), 0x5F);  // body (focused by the press) now reaches here
}

TEST(Dialog, FocusedButtonTakesEnterFromTheDefault) {
    Bench bench;
    SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    bench.script().key(kbShiftTab);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_FALSE(c.ok->amDefault);
    EXPECT_TRUE(c.cancel->amDefault);
    EXPECT_EQ(bench.attr(DX + 6, DY + 8), 0x50);  // OK drawn as a normal button meanwhile
    bench.script().key(kbShiftTab);               // to OK
    bench.script().key(kbShiftTab);               // to the radio buttons: OK is default again
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_TRUE(c.ok->amDefault);
    EXPECT_FALSE(c.cancel->amDefault);
    EXPECT_EQ(bench.attr(DX + 6, DY + 8), 0x5B);
}

TEST(Dialog, DraggedByItsTitleLine) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    bench.script().moveToCell(DX + 17, DY).buttons(1).wait(20);
    bench.script().moveToCell(DX + 19, DY + 1).wait(20).moveToCell(DX + 15, DY + 2).wait(20);
    bench.script().buttons(0).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Moved by (-2, +2) in desktop coordinates (the desktop starts at screen row 1).
    EXPECT_EQ(d->origin, (TPoint{DX - 2, DY - 1 + 2}));
    EXPECT_EQ(bench.frontend->charAt(DX - 2, DY + 2), 0xC9);
    EXPECT_EQ(bench.frontend->charAt(DX + 35, DY), 0xB0);  // the old corner: desktop again
    EXPECT_EQ(bench.attr(DX + 35, DY), 0x01);
}

TEST(Dialog, ActiveFrameIsDoubleAndPassiveSingle) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.frontend->charAt(DX, DY), 0xC9);
    EXPECT_EQ(bench.frontend->charAt(DX + 2, DY), '[');
    EXPECT_EQ(bench.frontend->charAt(DX + 3, DY), 0xFE);
    d->setState(sfActive, false);
    bench.flush();
    EXPECT_EQ(bench.frontend->charAt(DX, DY), 0xDA);
    EXPECT_EQ(bench.frontend->charAt(DX + 3, DY), 0xC4);  // no close icon when passive
    EXPECT_EQ(bench.attr(DX, DY), 0x70);
}

}  // namespace

// Keyboard and mouse in a running dialog: focus order, hot keys, default button, Esc, close icon.
#include <gtest/gtest.h>

#include <algorithm>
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
        // OK's face spans dialog columns 7-14 of row 8.
        EndCase{"ClickOnTheFirstColumnOfTheFace", [](auto& s) { s.click(DX + 7, DY + 8); }, cmOK},
        EndCase{"ClickOnTheLastColumnOfTheFace", [](auto& s) { s.click(DX + 14, DY + 8); }, cmOK},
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
        KeepsRunningCase{"ClickOnTheShadowBesideTheButton",
                         [](auto& s) { s.click(DX + 15, DY + 8); }},
        // The button's first column is the dialog's background.
        KeepsRunningCase{"ClickOnTheFirstColumnOfTheButton",
                         [](auto& s) { s.click(DX + 6, DY + 8); }},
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
    // OK button at dialog (6, 8)-(16, 10): the dialog's column, face 8 cells, shadow column,
    // shadow row.
    const int x = DX + 6, y = DY + 8;
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.frontend->charAt(x + 9, y), 0xDC);
    EXPECT_EQ(bench.frontend->charAt(x + 2, y + 1), 0xDF);
    bench.script().moveToCell(x + 4, y).buttons(1).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Down: moved one column right onto its shadow, the shadow gone.
    EXPECT_EQ(bench.frontend->charAt(x + 9, y), ' ');
    EXPECT_EQ(bench.frontend->charAt(x + 2, y + 1), ' ');
    EXPECT_EQ(bench.attr(x, y), 0x70);
    EXPECT_EQ(bench.attr(x + 1, y), 0x70);  // shadow colour where the face started
    // The face now reaches here, still in the default button's colour: the press took no focus.
    EXPECT_EQ(bench.attr(x + 9, y), 0x5B);
}

// A frontend that keeps the OK button's row of every screen it is shown.
class ButtonRowRecorder : public platform::HeadlessFrontend {
  public:
    using HeadlessFrontend::HeadlessFrontend;
    void present(platform::Machine& machine) override {
        HeadlessFrontend::present(machine);
        rows.push_back(screenRow(DY + 8));
    }
    std::vector<std::string> rows;
};

// Pressed from the keyboard, a button shows its pressed look (moved onto its shadow) for a
// moment on the machine's clock before it sends its command.
TEST(Dialog, KeyPressShowsThePressedLookForAMoment) {
    auto recorder = std::make_unique<ButtonRowRecorder>(platform::HostScreen{42, 16});
    ButtonRowRecorder* seen = recorder.get();
    Bench bench(std::move(recorder));
    TDialog* d = tvtest::makeSampleDialog();
    ASSERT_TRUE(bench.runUntilIdle(d));
    const std::string up = bench.row(DY + 8);
    ASSERT_NE(up.find("OK   \u2584"), std::string::npos) << up;
    const std::string down = up.substr(0, up.find("OK")) + " OK   " +
                             up.substr(up.find("OK") + std::string("OK   \u2584").size());
    seen->rows.clear();
    uint64_t before = bench.frontend->nowMs();
    bench.script().key(kbEnter);
    uint16_t ended = 0;
    EXPECT_FALSE(bench.runUntilIdle(d, &ended));
    EXPECT_EQ(ended, cmOK);
    EXPECT_NE(std::find(seen->rows.begin(), seen->rows.end(), down), seen->rows.end())
        << "the pressed look was never shown";
    EXPECT_GE(bench.frontend->nowMs() - before, 100u);
}

TEST(Dialog, FocusedButtonTakesEnterFromTheDefault) {
    Bench bench;
    SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    bench.script().key(kbShiftTab);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_FALSE(c.ok->amDefault);
    EXPECT_TRUE(c.cancel->amDefault);
    EXPECT_EQ(bench.attr(DX + 7, DY + 8), 0x50);  // OK drawn as a normal button meanwhile
    bench.script().key(kbShiftTab);               // to OK
    bench.script().key(kbShiftTab);               // to the radio buttons: OK is default again
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_TRUE(c.ok->amDefault);
    EXPECT_FALSE(c.cancel->amDefault);
    EXPECT_EQ(bench.attr(DX + 7, DY + 8), 0x5B);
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

// While the button is held on the title line the frame is single-lined in the icons' colour,
// the close icon with it; released, the active double frame comes back.
struct DragCase {
    const char* golden;
    int mode;
    bool released;
};

class DragLook : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragLook, FrameWhileDragged) {
    const DragCase& p = GetParam();
    Bench bench(42, 16, p.mode != 7, p.mode);
    TDialog* d = tvtest::makeSampleDialog();
    bench.script().moveToCell(DX + 17, DY).buttons(1).wait(20);
    bench.script().moveToCell(DX + 18, DY + 1).wait(20);
    if (p.released) bench.script().buttons(0).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    TPoint corner = d->makeGlobal({0, 0});
    ASSERT_EQ(corner, (TPoint{DX + 1, DY + 1}));
    uint8_t icons = d->frame->mapColor(5);
    const int top = corner.y, left = corner.x, right = corner.x + d->size.x - 1;
    const int bottom = corner.y + d->size.y - 1;
    if (p.released) {
        EXPECT_EQ(bench.frontend->charAt(left, top), 0xC9);
        EXPECT_EQ(bench.frontend->charAt(right, bottom), 0xBC);
        EXPECT_EQ(bench.attr(left, top), d->frame->mapColor(3));
    } else {
        const uint8_t corners[][3] = {{0, 0, 0xDA}, {1, 0, 0xBF}, {0, 1, 0xC0}, {1, 1, 0xD9}};
        for (const auto& c : corners) {
            int x = c[0] ? right : left, y = c[1] ? bottom : top;
            EXPECT_EQ(bench.frontend->charAt(x, y), c[2]) << x << "," << y;
            EXPECT_EQ(bench.attr(x, y), icons) << x << "," << y;
        }
        EXPECT_EQ(bench.frontend->charAt(left + 1, top), 0xC4);
        EXPECT_EQ(bench.frontend->charAt(left, top + 1), 0xB3);
        for (int x = left + 2; x <= left + 4; ++x) EXPECT_EQ(bench.attr(x, top), icons) << x;
        EXPECT_EQ(bench.frontend->charAt(left + 3, top), 0xFE);
        EXPECT_EQ(bench.attr(left + 16, top), icons) << "the title";
    }
    tvtest::expectGolden(p.golden, bench.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Modes, DragLook,
                         ::testing::Values(DragCase{"drag_colour", 3, false},
                                           DragCase{"drag_mono", 7, false},
                                           DragCase{"drag_released_colour", 3, true}),
                         [](const auto& info) { return std::string(info.param.golden); });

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

// ---- Buttons: their columns, what a click does to the focus, their looks without colours

class ButtonColumns : public ::testing::TestWithParam<int> {};

// A button w columns wide: column 0 in the dialog's background, the face from column 1 to
// w - 2, the shadow's "▄" in column w - 1; below it two blank cells, then w - 2 "▀".
TEST_P(ButtonColumns, FaceShadowAndTheDialogsColumn) {
    const int w = GetParam();
    Bench bench(60, 12);
    auto* d = new TDialog(TRect(0, 0, w + 6, 6), "B");
    d->insert(new TButton(TRect(2, 2, 2 + w, 4), "OK", cmOK, bfNormal));
    d->insert(new TInputLine(TRect(2, 4, 6, 5), 3));  // takes the focus: the button is normal
    ASSERT_TRUE(bench.runUntilIdle(d));
    TPoint at = d->makeGlobal({2, 2});
    std::string face, below;
    std::vector<uint8_t> faceAttrs;
    for (int x = 0; x < w; ++x) {
        face += bench.frontend->charAt(at.x + x, at.y) == 0xDC ? '#' : '.';
        below += bench.frontend->charAt(at.x + x, at.y + 1) == 0xDF ? '^' : '.';
        faceAttrs.push_back(bench.attr(at.x + x, at.y));
    }
    EXPECT_EQ(face.back(), '#');
    EXPECT_EQ(below, ".." + std::string(w - 2, '^'));
    EXPECT_EQ(faceAttrs.front(), 0x70) << "the dialog's background";
    for (int x = 1; x < w - 1; ++x) EXPECT_EQ(faceAttrs[x], 0x50) << "face column " << x;
    EXPECT_EQ(faceAttrs.back(), 0x70) << "the shadow beside it";
}

INSTANTIATE_TEST_SUITE_P(Widths, ButtonColumns, ::testing::Values(10, 40));

// A dialog with a line, a button that only counts its presses, and OK as the default.
class CountingDialog : public TDialog {
  public:
    // pressCount counts the presses of the counting button; it outlives the dialog.
    CountingDialog(uint8_t countFlags, int* pressCount)
        : TDialog(TRect(0, 0, 36, 10), "Count"), presses(pressCount) {
        options |= ofCentered;
        insert(line = new TInputLine(TRect(3, 2, 13, 3), 9));
        insert(counter = new TButton(TRect(3, 4, 15, 6), "~C~ount", COUNT, countFlags));
        insert(ok = new TButton(TRect(20, 4, 30, 6), "O~K~", cmOK, bfDefault));
        selectNext(false);
    }
    void handleEvent(TEvent& event) override {
        TDialog::handleEvent(event);
        if (event.what == evCommand && event.message.command == COUNT) {
            ++*presses;
            clearEvent(event);
        }
    }
    static constexpr uint16_t COUNT = 200;
    TInputLine* line;
    TButton* counter;
    TButton* ok;
    int* presses;
};

struct ClickFocusCase {
    const char* label;
    uint8_t flags;
    bool focusMoves;  // to the clicked button
};

class ClickFocus : public ::testing::TestWithParam<ClickFocusCase> {};

// A click presses the button; it takes the focus only with bfGrabFocus, so otherwise the next
// Enter still goes to the default button.
TEST_P(ClickFocus, OnlyAGrabbingButtonTakesIt) {
    Bench bench;
    int presses = 0;
    auto* d = new CountingDialog(GetParam().flags, &presses);
    TProgram::deskTop->insert(d);
    TPoint face = d->counter->makeGlobal({4, 0});
    bench.script().click(face.x, face.y).key(kbEnter);
    uint16_t ended = 0;
    bool running = bench.runUntilIdle(d, &ended);
    if (GetParam().focusMoves) {
        ASSERT_TRUE(running);
        EXPECT_EQ(presses, 2);  // the click, then Enter on the focused button
        EXPECT_TRUE(d->counter->getState(sfFocused));
    } else {
        ASSERT_FALSE(running) << "Enter should have pressed OK";
        EXPECT_EQ(ended, cmOK);  // the dialog is gone now
        EXPECT_EQ(presses, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, ClickFocus,
                         ::testing::Values(ClickFocusCase{"Normal", bfNormal, false},
                                           ClickFocusCase{"GrabFocus", bfGrabFocus, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ClickFocusLook, ClickedButtonIsNotDrawnFocused) {
    Bench bench;
    int presses = 0;
    auto* d = new CountingDialog(bfNormal, &presses);
    TProgram::deskTop->insert(d);
    TPoint face = d->counter->makeGlobal({4, 0});
    bench.script().click(face.x, face.y);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(d->line->getState(sfFocused));
    EXPECT_EQ(bench.attr(face.x, face.y), 0x50);                       // normal
    EXPECT_EQ(bench.attr(d->ok->makeGlobal({4, 0}).x, face.y), 0x5B);  // still default
}

// The looks of a button where there are no colours: the markers at its ends and its face.
struct Look {
    char left, right;
    uint8_t face;
    bool operator==(const Look&) const = default;
};

struct NoColourCase {
    const char* label;
    int mode;
    bool focusOnNormal;  // Tab from the line to the normal button
    Look normal, byDefault, disabled;
    Look focused;  // of the normal button when it has the focus, else unused
    // Whether the focused button looks unlike the default one. The grey palette makes both bright:
    // only one of them is bright at a time, as the focused button takes Enter from the default.
    bool focusOwnLook;
};

class NoColourButtons : public ::testing::TestWithParam<NoColourCase> {};

TEST_P(NoColourButtons, EveryStateReadable) {
    const NoColourCase& c = GetParam();
    Bench bench(60, 14, c.mode != 7, c.mode);
    auto* d = new TDialog(TRect(0, 0, 50, 9), "States");
    d->options |= ofCentered;
    d->insert(new TInputLine(TRect(3, 2, 13, 3), 9));
    auto* normal = new TButton(TRect(3, 5, 15, 7), "~N~ormal", 100, bfNormal);
    auto* byDefault = new TButton(TRect(18, 5, 30, 7), "~D~efault", cmOK, bfDefault);
    auto* disabled = new TButton(TRect(33, 5, 45, 7), "Dis~a~bled", 101, bfNormal);
    d->insert(normal);
    d->insert(byDefault);
    d->insert(disabled);
    disabled->setState(sfDisabled, true);
    d->selectNext(false);
    if (c.focusOnNormal) bench.script().key(kbTab);
    ASSERT_TRUE(bench.runUntilIdle(d));
    auto lookOf = [&](TButton* b) {
        TPoint at = b->makeGlobal({0, 0});
        return Look{static_cast<char>(bench.frontend->charAt(at.x, at.y)),
                    static_cast<char>(bench.frontend->charAt(at.x + b->size.x - 1, at.y)),
                    bench.attr(at.x + 1, at.y)};  // the face before the title
    };
    std::vector<Look> looks{lookOf(normal), lookOf(byDefault), lookOf(disabled)};
    if (c.focusOnNormal) {
        // The focused button takes the Enter key: the default one looks normal meanwhile.
        EXPECT_EQ(looks[0], c.focused);
        EXPECT_EQ(looks[1], c.normal);
    } else {
        EXPECT_EQ(looks[0], c.normal);
        EXPECT_EQ(looks[1], c.byDefault);
    }
    EXPECT_EQ(looks[2], c.disabled);
    EXPECT_FALSE(c.normal == c.focused);
    EXPECT_FALSE(c.disabled == c.focused);
    EXPECT_EQ(c.byDefault == c.focused, !c.focusOwnLook);
    EXPECT_FALSE(c.normal == c.byDefault);
    EXPECT_FALSE(c.normal == c.disabled);
    EXPECT_FALSE(c.byDefault == c.disabled);
}

// The framework's palettes: on a monochrome screen the buttons are normal with the selected one
// bright and a disabled one reverse, the markers at their ends telling the default and the
// selected one; on a grey one the default and the selected button are bright, a disabled one
// dark grey on light grey, beside the shadows ("▄") that grey screens keep.
const Look MONO_NORMAL{' ', ' ', 0x07}, MONO_DEFAULT{'\x1A', '\x1B', 0x07},
    MONO_DISABLED{' ', ' ', 0x70}, MONO_FOCUSED{'\xAF', '\xAE', 0x0F};
const Look GREY_NORMAL{' ', '\xDC', 0x07}, GREY_DEFAULT{' ', '\xDC', 0x0F},
    GREY_DISABLED{' ', '\xDC', 0x78}, GREY_FOCUSED{' ', '\xDC', 0x0F};

INSTANTIATE_TEST_SUITE_P(
    Modes, NoColourButtons,
    ::testing::Values(NoColourCase{"MonochromeLineFocused", 7, false, MONO_NORMAL, MONO_DEFAULT,
                                   MONO_DISABLED, MONO_FOCUSED, true},
                      NoColourCase{"MonochromeButtonFocused", 7, true, MONO_NORMAL, MONO_DEFAULT,
                                   MONO_DISABLED, MONO_FOCUSED, true},
                      NoColourCase{"BlackWhiteLineFocused", 2, false, GREY_NORMAL, GREY_DEFAULT,
                                   GREY_DISABLED, GREY_FOCUSED, false},
                      NoColourCase{"BlackWhiteButtonFocused", 2, true, GREY_NORMAL, GREY_DEFAULT,
                                   GREY_DISABLED, GREY_FOCUSED, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Mode 7 marks the focus with characters: "»" before the focused control's label, "»...«" around
// the cluster item with the cursor (across its column), and every button face in brackets, the
// default one "→[...]←" and the selected one "»[...]«".
struct MarkerCase {
    const char* label;
    int tabs;
    std::vector<std::string> rows;  // dialog rows 2 to 8, columns 1 to 34
};

class MonochromeMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MonochromeMarkers, FollowTheFocus) {
    Bench bench(42, 16, false, 7);
    TDialog* d = tvtest::makeSampleDialog();
    tvtest::SampleRecord rec{"COM2", 0x0002, 1};
    d->setData(&rec);
    for (int i = 0; i < GetParam().tabs; ++i) bench.script().key(kbTab);
    ASSERT_TRUE(bench.runUntilIdle(d));
    for (size_t i = 0; i < GetParam().rows.size(); ++i) {
        std::string row = bench.row(DY + 2 + static_cast<int>(i));
        // The characters between the frame's sides (UTF-8: find the frame's two verticals).
        const std::string side = "\u2551";
        size_t left = row.find(side), right = row.rfind(side);
        ASSERT_NE(left, right) << row;
        EXPECT_EQ(row.substr(left + side.size(), right - left - side.size()), GetParam().rows[i])
            << "row " << 2 + i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Focus, MonochromeMarkers,
    ::testing::Values(
        MarkerCase{"InputLine",
                   0,
                   {"   COM2     \u00BBName                 ", "  Options         Mode            ",
                    "   [ ] Bold        ( ) Fast       ", "   [X] Italic      (\u2022) Safe       ",
                    "                   ( ) Exact      ", "                                  ",
                    "     \u2192[  OK  ]\u2190    [Cancel]       "}},
        MarkerCase{
            "CheckBoxes",
            1,
            {"   COM2      Name                 ", " \u00BBOptions         Mode            ",
             "  \u00BB[ ] Bold  \u00AB     ( ) Fast       ",
             "   [X] Italic      (\u2022) Safe       ", "                   ( ) Exact      ",
             "                                  ", "     \u2192[  OK  ]\u2190    [Cancel]       "}},
        MarkerCase{"CancelButton",
                   4,
                   {"   COM2      Name                 ", "  Options         Mode            ",
                    "   [ ] Bold        ( ) Fast       ", "   [X] Italic      (\u2022) Safe       ",
                    "                   ( ) Exact      ", "                                  ",
                    "      [  OK  ]    \u00BB[Cancel]\u00AB      "}}),
    [](const auto& info) { return std::string(info.param.label); });

// Mode 7 has no shadows: what lies beside and under a dialog and a button stays in view.
TEST(Monochrome, NoShadows) {
    Bench bench(42, 16, false, 7);
    TDialog* d = tvtest::makeSampleDialog();
    ASSERT_TRUE(bench.runUntilIdle(d));
    TRect r = d->getBounds();
    TPoint right = TProgram::deskTop->makeGlobal({r.b.x, r.a.y + 1});
    TPoint below = TProgram::deskTop->makeGlobal({r.a.x + 2, r.b.y});
    for (TPoint p : {right, below, TPoint{right.x + 1, right.y}}) {
        EXPECT_EQ(bench.frontend->charAt(p.x, p.y), 0xB0) << p.x << "," << p.y;
        EXPECT_EQ(bench.attr(p.x, p.y), 0x70) << p.x << "," << p.y;  // the reverse desktop
    }
    // The sample's OK button at dialog (6, 8)-(16, 10): blank beside and below its face.
    for (int x = DX + 6; x < DX + 16; ++x) EXPECT_EQ(bench.frontend->charAt(x, DY + 9), ' ') << x;
    EXPECT_EQ(bench.frontend->charAt(DX + 15, DY + 8), '\x1B');  // marker, not shadow
}

}  // namespace

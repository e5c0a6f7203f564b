// The program object: screen take-over and restore, event loop, menu bar, status line, palettes,
// and redrawing only what changed.
#include <gtest/gtest.h>

#include <cstring>

#include "tv/test_support.h"

namespace {

using tvtest::Bench;

// The host screen (100 by 30) and the video size set by hand (80 by 25) differ on purpose, so the
// checks can tell whether the program took the host's size and later put the old one back. The
// machine is built first and outlives the program object, which leaves the video open to
// inspection after the program is gone.
TEST(Program, UsesTheHostScreenAndRestoresTheOldOne) {
    platform::HostScreen screen;
    screen.columns = 100;
    screen.rows = 30;
    auto fe = std::make_unique<platform::HeadlessFrontend>(screen);
    platform::Machine machine(std::move(fe));
    platform::Video& video = machine.video();
    video.setSize(80, 25);
    uint8_t* mem = video.memory(platform::SEG_COLOUR_TEXT);
    // Gives the old screen recognisable contents: letters repeat every 26 cells and attributes run
    // from 1 to 255, so no attribute is 0. Cell 0 is 'A' with attribute 1, and cell 255 has
    // attribute 1 again.
    for (int i = 0; i < 80 * 25; ++i) {
        mem[2 * i] = static_cast<uint8_t>('A' + i % 26);
        mem[2 * i + 1] = static_cast<uint8_t>(i % 255 + 1);
    }
    // A copy is needed because the program draws over the video memory; it holds 80 * 25 * 2 =
    // 4000 bytes.
    std::vector<uint8_t> before(mem, mem + 80 * 25 * 2);
    video.setCursorPos(7, 9);
    {
        // The inner block ends the program's life before the checks below it, since the old screen
        // comes back when the object is destroyed.
        TApplication app;
        app.flushScreen();
        EXPECT_EQ(video.columns(), 100);
        EXPECT_EQ(video.rows(), 30);
        EXPECT_EQ(video.charAt(50, 15), 0xB0);  // the desktop pattern
        EXPECT_EQ(video.attrAt(50, 15), 0x01);
        EXPECT_EQ(video.attrAt(99, 0), 0x70);  // the menu bar's line
    }
    EXPECT_EQ(video.columns(), 80);
    EXPECT_EQ(video.rows(), 25);
    // The pointer is fetched again, as the one taken before the size changes may no longer be the
    // right one.
    mem = video.memory(platform::SEG_COLOUR_TEXT);
    EXPECT_EQ(std::memcmp(mem, before.data(), before.size()), 0);
    EXPECT_EQ(video.cursorColumn(), 7);
    EXPECT_EQ(video.cursorRow(), 9);
    // The static pointers must not outlast the program they pointed into, or the next test would
    // start with dangling ones.
    EXPECT_EQ(TProgram::application, nullptr);
    EXPECT_EQ(TProgram::deskTop, nullptr);
}

// A text cell is two bytes, the character and then its attribute. Column 5 of row 5 is cell 405,
// so its character is at byte 810 and its attribute at 811.
TEST(Program, MonochromeDrawsIntoTheMonochromeSegment) {
    Bench bench(80, 25, false);
    ASSERT_EQ(bench.machine->video().getVideoMode(), 7);
    bench.flush();
    const uint8_t* mem = bench.machine->video().memory(platform::SEG_MONO_TEXT);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem[2 * (80 * 5 + 5)], 0xB0);
    EXPECT_EQ(mem[2 * (80 * 5 + 5) + 1], 0x70);  // the monochrome desktop is reverse
}

TEST(Program, RunEndsOnQuitFromTheStatusLineKey) {
    Bench bench;
    // The key is queued before run() starts, because run() does not return until the loop ends.
    bench.script().key(kbAltX);
    bench.app->run();  // returns: the default status line maps Alt+X to cmQuit
    EXPECT_EQ(bench.app->endState, cmQuit);
}

TEST(Program, IdleLoopWaitsThroughThePlatform) {
    Bench bench;
    // With no input the loop keeps asking the platform, which ends a test script that ran out;
    // a loop that spun without it would never get there.
    EXPECT_THROW(bench.app->run(), platform::ScriptEnded);
    // The screen must have been shown at least once although no event ever arrived.
    EXPECT_GT(bench.frontend->presents(), 0);
}

TEST(Program, StatusLineHintWithoutCommandDoesNothing) {
    Bench bench(80, 25);
    auto* line = new TStatusLine(TRect(0, 24, 80, 25),
                                 *new TStatusDef(0, 0xFFFF) +
                                     *new TStatusItem("~ESC~ Exit without saving", kbNoKey, 0) +
                                     *new TStatusItem("~TAB~ Switch items", kbNoKey, 0));
    // The default status line is destroyed before its pointer is replaced; the new line has to be
    // both stored in the static pointer and inserted, so that the program knows it and draws it.
    TObject::destroy(TProgram::statusLine);
    TProgram::statusLine = line;
    bench.app->insert(line);
    bench.flush();
    // The two hints take 25 and 18 columns, 43 together, and 37 blanks fill the row to 80.
    EXPECT_EQ(bench.row(24), " ESC Exit without saving  TAB Switch items " + std::string(37, ' '));
    // Column 1 is the E of the highlighted ESC, and column 4 the blank after it, back in the
    // normal colour.
    EXPECT_EQ(bench.attr(1, 24), 0x7E);
    EXPECT_EQ(bench.attr(4, 24), 0x70);
    TDialog* d = tvtest::makeSampleDialog();
    // Column 5 lies in the first hint and column 30 in the second, so each of the two items gets a
    // click.
    bench.script().click(5, 24).click(30, 24);
    EXPECT_TRUE(bench.runUntilIdle(d));  // the dialog keeps running
}

// A program with a menu: its factories are handed to TProgInit.
class MenuApp : public TApplication {
  public:
    // TProgInit is a virtual base, so the most derived class has to initialise it; whatever
    // TApplication would pass for it is ignored here. The factories are static because they are
    // called without a MenuApp object.
    MenuApp()
        : TProgInit(&MenuApp::initStatusLine, &MenuApp::initMenuBar, &TProgram::initDeskTop) {}
    static TMenuBar* initMenuBar(TRect r) {
        // The factory cuts the rectangle it gets down to its top row.
        r.b.y = r.a.y + 1;
        // An item goes to the submenu added last before it: Open and Exit land under File, About
        // under Help. Commands 200 and 201 are the ones handleEvent below records.
        return new TMenuBar(
            r, *new TSubMenu("~F~ile", kbNoKey) + *new TMenuItem("~O~pen", 200, kbNoKey, 0, "F3") +
                   *new TMenuItem("E~x~it", cmQuit, kbAltX) + *new TSubMenu("~H~elp", kbNoKey) +
                   *new TMenuItem("~A~bout", 201, kbNoKey));
    }
    static TStatusLine* initStatusLine(TRect r) {
        // Keeps the bottom row of the rectangle, the counterpart of the menu bar's top row.
        r.a.y = r.b.y - 1;
        return new TStatusLine(
            r, *new TStatusDef(0, 0xFFFF) + *new TStatusItem("~F10~ Menu", kbF10, cmMenu));
    }
    // The base class goes first and may use up the event. A command from 200 up that is left over
    // is recorded, and endModal then makes run() return, so a test ends after one choice.
    void handleEvent(TEvent& event) override {
        TApplication::handleEvent(event);
        if (event.what == evCommand && event.message.command >= 200) {
            chosen = event.message.command;
            endModal(cmQuit);
            clearEvent(event);
        }
    }
    // Stays 0 when no recorded command arrived, which is how the Exit case is told from the
    // others.
    uint16_t chosen = 0;
};

// One scripted way through the menus. The label becomes the test's name, so it must be unique and
// made of letters, digits or underscores; chosen is the command expected at the end, 0 for Exit.
struct MenuCase {
    const char* label;
    std::function<void(platform::HeadlessFrontend&)> script;
    uint16_t chosen;
};

class MenuBar : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuBar, ChoosesItem) {
    platform::HostScreen screen;
    screen.columns = 42;
    screen.rows = 16;
    auto fe = std::make_unique<platform::HeadlessFrontend>(screen);
    // The raw pointer is taken before the move, after which fe is empty; it stays usable while the
    // machine that now holds the frontend lives.
    platform::HeadlessFrontend* frontend = fe.get();
    platform::Machine machine(std::move(fe));
    MenuApp app;
    app.flushScreen();
    // Checks the layout that the mouse case relies on: File starts at column 2, so a click at
    // column 3 of row 0 hits it.
    EXPECT_EQ(frontend->screenRow(0).substr(0, 14), "  File  Help  ");
    EXPECT_EQ(frontend->attrAt(2, 0), 0x7E);
    // The script is queued after the first flush and before run(), which then works through it.
    GetParam().script(*frontend);
    app.run();
    EXPECT_EQ(app.chosen, GetParam().chosen);
}

// Titles: "File" at columns 1-6, "Help" at 7-12; the File box below from row 1.
INSTANTIATE_TEST_SUITE_P(
    Scripts, MenuBar,
    ::testing::Values(
        MenuCase{"AltLetterEnter", [](auto& s) { s.key(getAltCode('f')).key(kbEnter); }, 200},
        MenuCase{"AltLetterItemLetter", [](auto& s) { s.key(getAltCode('h')).text("a"); }, 201},
        MenuCase{"RightToNextMenu",
                 [](auto& s) { s.key(getAltCode('f')).key(kbRight).key(kbEnter); }, 201},
        MenuCase{"DownToSecondItem",
                 [](auto& s) { s.key(getAltCode('f')).key(kbDown).key(kbEnter); }, 0},
        MenuCase{
            "EscLeavesTheMenu",
            [](auto& s) { s.key(getAltCode('f')).key(kbEsc).key(getAltCode('h')).key(kbEnter); },
            201},
        MenuCase{"StatusLineF10", [](auto& s) { s.key(kbF10).key(kbEnter); }, 200},
        MenuCase{"MouseOnTitleAndItem", [](auto& s) { s.click(3, 0).click(4, 2); }, 200}),
    [](const auto& info) { return std::string(info.param.label); });

// Colours of each role as the application palette gives them: a view in a dialog on the desktop
// maps its palette through the dialog's into the application's.
struct RoleCase {
    const char* label;
    int which;  // the view to ask
    // Counted from 1 within the view's own palette, not the application's.
    uint8_t index;
    // The final screen attribute, background in the high half and foreground in the low: 0x5F is
    // bright white on magenta.
    uint8_t attr;
};

class PaletteMapping : public ::testing::TestWithParam<RoleCase> {};

// Builds a dialog holding one control of each tested kind and inserts it in the desktop before
// asking for colours. Without that last step the chain of owners would stop at the dialog and
// never reach the application palette.
TEST_P(PaletteMapping, GivesTheTableColour) {
    Bench bench;
    auto* d = new TDialog(TRect(0, 0, 30, 10), "P");
    auto* line = new TInputLine(TRect(1, 1, 9, 2), 4);
    auto* button = new TButton(TRect(1, 3, 11, 5), "O~K~", cmOK, bfDefault);
    auto* boxes = new TCheckBoxes(TRect(1, 6, 20, 7), {"~A~"});
    auto* label = new TLabel(TRect(10, 1, 20, 2), "~L~", line);
    auto* text = new TStaticText(TRect(1, 8, 20, 9), "t");
    // The list's type is spelled out because the pointers have different types and no common one
    // could be deduced.
    for (TView* v : std::initializer_list<TView*>{line, button, boxes, label, text}) d->insert(v);
    TProgram::deskTop->insert(d);
    // The order here must match the enum below, whose values index this array.
    TView* views[] = {
        d->frame,         line, button, boxes, label, text, TProgram::deskTop->background,
        TProgram::menuBar};
    EXPECT_EQ(views[GetParam().which]->mapColor(GetParam().index), GetParam().attr);
}

// Numbered from 0 in the order of the views array in the test above. A new view has to be added at
// the same place in both, or the cases after it would ask the wrong view.
enum { FRAME, INPUT, BUTTON, CLUSTER, LABEL, TEXT, DESKTOP, MENU };

// Several roles may share an attribute, such as the passive frame and the static text with 0x70.
// The last case asks a label for entry 9, beyond its palette, and expects the error colour instead
// of a stray read.
INSTANTIATE_TEST_SUITE_P(
    Roles, PaletteMapping,
    ::testing::Values(
        RoleCase{"FramePassive", FRAME, 1, 0x70}, RoleCase{"FrameActive", FRAME, 3, 0x7F},
        RoleCase{"FrameIcons", FRAME, 5, 0x7A}, RoleCase{"InputNormal", INPUT, 1, 0x3F},
        RoleCase{"InputSelected", INPUT, 3, 0x5F}, RoleCase{"InputArrows", INPUT, 4, 0x1A},
        RoleCase{"ButtonNormal", BUTTON, 1, 0x50}, RoleCase{"ButtonDefault", BUTTON, 2, 0x5B},
        RoleCase{"ButtonSelected", BUTTON, 3, 0x5F}, RoleCase{"ButtonDisabled", BUTTON, 4, 0x78},
        RoleCase{"ButtonShortcut", BUTTON, 5, 0x5E}, RoleCase{"ButtonShadow", BUTTON, 8, 0x70},
        RoleCase{"ClusterNormal", CLUSTER, 1, 0x30}, RoleCase{"ClusterSelected", CLUSTER, 2, 0x3F},
        RoleCase{"ClusterShortcut", CLUSTER, 3, 0x3E}, RoleCase{"LabelNormal", LABEL, 1, 0x70},
        RoleCase{"LabelSelected", LABEL, 2, 0x7F}, RoleCase{"LabelShortcut", LABEL, 3, 0x7E},
        RoleCase{"StaticText", TEXT, 1, 0x70}, RoleCase{"Desktop", DESKTOP, 1, 0x01},
        RoleCase{"MenuNormal", MENU, 1, 0x70}, RoleCase{"MenuDisabled", MENU, 2, 0x78},
        RoleCase{"MenuShortcut", MENU, 3, 0x7E}, RoleCase{"MenuSelected", MENU, 4, 0x50},
        RoleCase{"MenuSelectedShortcut", MENU, 6, 0x54},
        RoleCase{"OutOfRangeIsErrorColour", LABEL, 9, errorAttr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Palette, ApplicationPalettesHaveSixtyThreeEntries) {
    for (const TPalette* p : {&colorAppPalette(), &blackWhiteAppPalette(), &monochromeAppPalette()})
        EXPECT_EQ(p->size(), 63);
    // Spot checks across the colour table's rows (entries numbered from 1).
    EXPECT_EQ(colorAppPalette()[9], 0x2F);
    // Entries count from 1, so this is the twenty-second one, not the element at offset 22.
    EXPECT_EQ(colorAppPalette()[22], 0x51);
    EXPECT_EQ(colorAppPalette()[54], 0x72);
    EXPECT_EQ(colorAppPalette()[61], 0x13);
}

// The desktop has attribute 0x70 in both black-and-white and monochrome, so it cannot tell these
// two palettes apart. The menu bar can: it is 0x70 in mode 2 and 0x07 in mode 7.
TEST(Palette, ProgramChangesWithTheMode) {
    Bench bench;
    bench.flush();
    EXPECT_EQ(bench.attr(5, 5), 0x01);
    bench.app->setScreenMode(7);
    bench.flush();
    EXPECT_EQ(bench.attr(5, 5), 0x70);
    bench.app->setScreenMode(2);
    bench.flush();
    EXPECT_EQ(bench.attr(5, 5), 0x70);
    EXPECT_EQ(bench.attr(5, 0), 0x70);  // the menu bar
    bench.app->setScreenMode(7);
    bench.flush();
    EXPECT_EQ(bench.attr(5, 0), 0x07);
    // Each mode's palette, and back to colour again.
    struct Case {
        int mode;
        int palette;
    } cases[] = {{2, apBlackWhite}, {3, apColor}, {7, apMonochrome}, {1, apColor}};
    // Mode 1 comes last and uses the colour palette like mode 3, which is why the desktop is
    // expected to be 0x01 again after the loop.
    for (const Case& c : cases) {
        bench.app->setScreenMode(c.mode);
        EXPECT_EQ(bench.app->appPalette, c.palette) << "mode " << c.mode;
    }
    bench.flush();
    EXPECT_EQ(bench.attr(5, 5), 0x01);
}

// Counts its draws, to see what an event redraws.
class CountingText : public TStaticText {
  public:
    using TStaticText::TStaticText;
    void draw() override {
        ++draws;
        TStaticText::draw();
    }
    // Read before and after an input script; an equal count means that no redraw reached this
    // view.
    int draws = 0;
};

TEST(Redraw, OnlyWhatChanged) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    auto* counter = new CountingText(TRect(2, 10, 30, 11), "count");
    d->insert(counter);
    d->selectNext(false);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Opening may draw the view more than once, so the count reached by then is the base for the
    // comparison, not a fixed number.
    int drawsAfterOpening = counter->draws;
    EXPECT_GE(drawsAfterOpening, 1);
    std::string before = bench.snapshot();
    bench.script().text("ab").key(kbTab).key(kbDown);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(counter->draws, drawsAfterOpening);  // typing and moving focus leave it alone
    // Makes sure the keys did change the screen; otherwise the check above would also pass if the
    // input had been lost.
    EXPECT_NE(bench.snapshot(), before);
}

// The text's row 2 in the dialog, the dialog's row 2 on the desktop and the menu bar's one row add
// up to screen row 5. The text covers the dialog's full width, frame columns included, so columns
// 2 to 19 must all be 'x' and nothing may spill beyond them.
TEST(Redraw, ViewsAreClippedToTheirOwner) {
    Bench bench;
    auto* d = new TDialog(TRect(2, 2, 20, 8), "C");
    // Wider than the dialog and reaching past its left side.
    d->insert(
        new TStaticText(TRect(-3, 2, 40, 3), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));
    TProgram::deskTop->insert(d);
    bench.flush();
    // Dialog at screen (2, 3)-(20, 9); row 5 holds the text.
    for (int x = 0; x < 2; ++x) EXPECT_EQ(bench.frontend->charAt(x, 5), 0xB0) << x;
    for (int x = 2; x < 20; ++x) EXPECT_EQ(bench.frontend->charAt(x, 5), 'x') << x;
    // A shadow changes the attribute and keeps the character below it. It is two columns wide, 20
    // and 21, so the loop for the untouched desktop starts at 22.
    EXPECT_EQ(bench.attr(20, 5), 0x08);  // the shadow, over the desktop pattern
    EXPECT_EQ(bench.frontend->charAt(20, 5), 0xB0);
    for (int x = 22; x < 42; ++x) EXPECT_EQ(bench.frontend->charAt(x, 5), 0xB0) << x;
}

TEST(Redraw, ShadowFallsOnViewsBelow) {
    Bench bench;
    auto* lower = new TDialog(TRect(0, 0, 20, 8), "Lower");
    auto* upper = new TDialog(TRect(5, 2, 15, 5), "Up");
    TProgram::deskTop->insert(lower);
    // Inserted later, so it lies above the lower dialog and casts its shadow on it.
    TProgram::deskTop->insert(upper);
    bench.flush();
    // upper at screen (5, 3)-(15, 6): shadow columns 15-16 rows 4-6, row 6 columns 7-16.
    EXPECT_EQ(bench.attr(15, 4), 0x08);
    EXPECT_EQ(bench.attr(16, 6), 0x08);
    EXPECT_EQ(bench.attr(7, 6), 0x08);
    // The shadow's bottom row begins two columns in from the dialog's left edge, 5 + 2 = 7, which
    // leaves column 6 in its own colour.
    EXPECT_EQ(bench.attr(6, 6), 0x70);  // lower's interior, outside the shadow
    EXPECT_EQ(bench.attr(17, 4), 0x70);
    // The lower dialog redrawn keeps the shadow of the one above.
    lower->drawView();
    bench.flush();
    EXPECT_EQ(bench.attr(15, 4), 0x08);
    EXPECT_EQ(bench.frontend->charAt(10, 4), ' ');  // upper's interior still on top
}

}  // namespace

namespace {

TEST(Program, FollowsAResizedHostScreen) {
    Bench bench(42, 16);
    TDialog* d = tvtest::makeSampleDialog();
    platform::HostScreen bigger;
    bigger.columns = 60;
    bigger.rows = 20;
    // The host reports its new size before the loop runs; the program must pick the change up from
    // inside the loop and lay its views out again.
    bench.machine->hostResized(bigger);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.machine->video().columns(), 60);
    EXPECT_EQ(bench.machine->video().rows(), 20);
    EXPECT_EQ(bench.row(19).substr(0, 11), " Alt-X Exit");
    // The menu bar and the status line take one row each of the 20, leaving 18.
    EXPECT_EQ(TProgram::deskTop->size, (TPoint{60, 18}));
    // The centred dialog is centred again: (60 - 36) / 2, 1 + (18 - 12) / 2.
    EXPECT_EQ(bench.frontend->charAt(12, 4), 0xC9);
    // The last column did not exist at the old width of 42, so the pattern there shows that the
    // desktop grew and was redrawn.
    EXPECT_EQ(bench.frontend->charAt(59, 10), 0xB0);
}

TEST(Program, StartWaitsForNoHostInputBeforeTheFirstScreen) {
    auto fe = std::make_unique<platform::HeadlessFrontend>(platform::HostScreen{});
    platform::HeadlessFrontend& host = *fe;
    platform::Machine machine(std::move(fe));
    host.moveToCell(3, 2);  // a pointer move already on its way at start
    // Taken after the move is queued, so that any later increase must come from building the
    // program.
    const int pumps = host.pumps();
    TApplication app;
    // Start-up asks the host for nothing: the move is still on its way, nothing was shown.
    EXPECT_EQ(host.pumps(), pumps);
    EXPECT_FALSE(host.scriptDone());
    EXPECT_NE(host.attrAt(0, 0), 0x70);
    TEvent e;
    app.getEvent(e);
    // The first poll shows the whole screen, then brings the move as an event of its own.
    EXPECT_EQ(host.attrAt(0, 0), 0x70);    // the menu bar's line
    EXPECT_EQ(host.charAt(40, 12), 0xB0);  // the desktop pattern
    EXPECT_EQ(e.what, evMouseMove);
    EXPECT_EQ(e.mouse.where, (TPoint{3, 2}));
}

// With no input, eventAvail must answer false at once; run() in the same situation goes on asking
// until the script ends with an exception.
TEST(Program, EventAvailLooksWithoutWaiting) {
    Bench bench;
    EXPECT_FALSE(bench.app->eventAvail());
    bench.script().key(kbF10);
    EXPECT_TRUE(bench.app->eventAvail());
    TEvent e;
    // The key must still be there: eventAvail looked at it without using it up.
    bench.app->getEvent(e);
    EXPECT_EQ(e.what, evKeyDown);
    EXPECT_EQ(e.keyDown.keyCode, kbF10);
}

// Counts the mouse events it gets while the button is held on it.
class MouseCounter : public TView {
  public:
    using TView::TView;
    // Stays in the loop from the press until the button is released, so one call counts a whole
    // press. The loop works on a copy, leaving the original event to be cleared at the end; the
    // flags are added as 0 or 1.
    void handleEvent(TEvent& event) override {
        if (event.what != evMouseDown) return;
        ++downs;
        doubleClicks += event.mouse.doubleClick;
        TEvent e = event;
        while (mouseEvent(e, evMouseMove | evMouseAuto)) {
            autos += e.what == evMouseAuto;
            moves += e.what == evMouseMove;
        }
        clearEvent(event);
    }
    int downs = 0, autos = 0, moves = 0, doubleClicks = 0;
};

struct MouseCase {
    const char* label;
    std::function<void(platform::HeadlessFrontend&)> script;
    int downs, moves, doubleClicks;
    // Just the presence of repeat events is compared, not their number.
    bool repeats;
};

class MouseEvents : public ::testing::TestWithParam<MouseCase> {};

// The counter covers columns 0 to 19 of the desktop's first five rows, so the scripts' positions
// fall inside it.
TEST_P(MouseEvents, AreDetectedFromTheDriverState) {
    Bench bench;
    auto* counter = new MouseCounter(TRect(0, 0, 20, 5));
    TProgram::deskTop->insert(counter);
    GetParam().script(bench.script());
    // The loop ends with an exception when the script has run out. It is caught here so that the
    // counts can be checked afterwards.
    try {
        bench.app->execute();
    } catch (const platform::ScriptEnded&) {
    }
    EXPECT_EQ(counter->downs, GetParam().downs);
    EXPECT_EQ(counter->moves, GetParam().moves);
    EXPECT_EQ(counter->doubleClicks, GetParam().doubleClicks);
    EXPECT_EQ(counter->autos > 0, GetParam().repeats);
}

// Desktop row 0 is screen row 1.
INSTANTIATE_TEST_SUITE_P(
    Scripts, MouseEvents,
    ::testing::Values(
        MouseCase{"ShortClick", [](auto& s) { s.click(3, 2); }, 1, 0, 0, false},
        MouseCase{"ClickBetweenTwoPolls",
                  [](auto& s) { s.moveToCell(3, 2).buttons(1).buttons(0).wait(20); }, 1, 0, 0,
                  false},
        MouseCase{"HeldStillRepeats",
                  [](auto& s) { s.moveToCell(3, 2).buttons(1).wait(2000).buttons(0).wait(20); }, 1,
                  0, 0, true},
        MouseCase{"Drag",
                  [](auto& s) {
                      // The first move comes before the press and is not counted; the two after
                      // it, to (5, 3) and (8, 3), make the expected 2.
                      s.moveToCell(3, 2).buttons(1).wait(20).moveToCell(5, 3).wait(20);
                      s.moveToCell(8, 3).wait(20).buttons(0).wait(20);
                  },
                  1, 2, 0, false},
        MouseCase{"DoubleClick", [](auto& s) { s.click(3, 2).click(3, 2); }, 2, 0, 1, false},
        MouseCase{"TwoSlowClicks", [](auto& s) { s.click(3, 2).wait(1000).click(3, 2); }, 2, 0, 0,
                  false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Cursor, ShownInTheFocusedInputLineOnly) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"ab", 0, 0};
    // The record is set before the dialog runs; when the line then gets the focus, its cursor goes
    // to the end of "ab".
    d->setData(&rec);
    ASSERT_TRUE(bench.runUntilIdle(d));
    const platform::Video& video = bench.machine->video();
    EXPECT_TRUE(video.cursorVisible());
    TPoint at = c.name->makeGlobal({3, 0});  // after "ab", from the line's second column
    EXPECT_EQ(video.cursorColumn(), at.x);
    EXPECT_EQ(video.cursorRow(), at.y);
    // Moves the focus off the input line to a control that shows no cursor, so the hardware cursor
    // has to disappear.
    bench.script().key(kbShiftTab);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_FALSE(video.cursorVisible());
}

}  // namespace

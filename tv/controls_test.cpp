// Input-line editing, clusters and static text, driven by keys and the mouse in a running dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tv/test_support.h"

namespace {

using tvtest::Bench;

// Added to a dialog coordinate to get a screen cell: the input line at dialog (3, 2) starts at
// screen column 6, row 4, and its text one column further, at DX + 4. Clicks and screen checks on
// the sample dialog depend on it opening there.
constexpr int DX = 3, DY = 2;  // the sample dialog's origin on the bench screen

// ---- Input line

struct EditCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* label;
    const char* start;
    // Sent in order before the typed characters; an empty list leaves the text selected as it was
    // on entering.
    std::vector<uint16_t> keys;
    const char* typed;  // characters typed after the keys
    // The name field after Enter has closed the dialog.
    const char* result;
};

class InputLineEditing : public ::testing::TestWithParam<EditCase> {};

// Runs each case through the whole dialog: the record goes in with setData, the queued keys are
// played while execView runs, and the record read back with getData is compared. This covers the
// transfer as well as the editing.
TEST_P(InputLineEditing, GivesText) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    // Zeroed first, so the strncpy below, which stops one byte short of the field, leaves it
    // terminated even for a start text that fills it.
    tvtest::SampleRecord rec{};
    std::strncpy(rec.name, GetParam().start, sizeof rec.name - 1);
    d->setData(&rec);
    for (uint16_t k : GetParam().keys) bench.script().key(k);
    // The closing Enter presses the default button, which ends the modal run with cmOK. The script
    // has to be complete before execView is called, because that call returns only when the dialog
    // closes.
    bench.script().text(GetParam().typed).key(kbEnter);
    ASSERT_EQ(TProgram::deskTop->execView(d), cmOK);
    tvtest::SampleRecord out;
    // A non-zero fill, so that any byte of the name that getData leaves unwritten shows up in the
    // NUL check at the end.
    std::memset(&out, 0x55, sizeof out);
    d->getData(&out);
    // The result is already copied into out, so the dialog can go before the comparisons.
    TObject::destroy(d);
    EXPECT_STREQ(out.name, GetParam().result);
    // The rest of the field is NUL-filled, never left as it was.
    for (size_t i = std::strlen(out.name); i < sizeof out.name; ++i) EXPECT_EQ(out.name[i], 0);
}

// Traced for LeftThenBackspace: the cursor enters at 4, two Lefts take it to 2, and Backspace
// removes the character before it, 'O', giving "CM2". In TabLeavesTextAlone, coming back with
// Shift+Tab selects the text again, so Right is needed to drop the selection before '3' is
// appended.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputLineEditing,
    ::testing::Values(
        // Entering the line selects its text: typing replaces it.
        EditCase{"TypingReplacesSelection", "COM2", {}, "x", "x"},
        EditCase{"BackspaceDeletesSelection", "COM2", {kbBack}, "", ""},
        EditCase{"DelDeletesSelection", "COM2", {kbDel}, "", ""},
        EditCase{"RightKeepsTextAndAppends", "COM2", {kbRight}, "x", "COM2x"},
        EditCase{"HomeInserts", "COM2", {kbHome}, "x", "xCOM2"},
        EditCase{"LeftThenBackspace", "COM2", {kbLeft, kbLeft, kbBack}, "", "CM2"},
        EditCase{"HomeDel", "COM2", {kbHome, kbDel}, "", "OM2"},
        EditCase{"EndAfterHome", "COM2", {kbHome, kbEnd}, "!", "COM2!"},
        EditCase{"BackspaceAtStartDoesNothing", "ab", {kbHome, kbBack}, "", "ab"},
        EditCase{"DelAtEndDoesNothing", "ab", {kbEnd, kbDel}, "", "ab"},
        EditCase{"OverwriteReplaces", "COM2", {kbHome, kbIns}, "ab", "abM2"},
        EditCase{"OverwriteExtendsAtEnd", "ab", {kbEnd, kbIns}, "cd", "abcd"},
        EditCase{"InsTwiceInsertsAgain", "ab", {kbHome, kbIns, kbIns}, "x", "xab"},
        // Length 9 counts the NUL: at most eight characters.
        EditCase{"StopsAtMaxLength", "", {}, "123456789", "12345678"},
        EditCase{"FullLineRefusesInsert", "12345678", {kbHome}, "x", "12345678"},
        EditCase{"FullLineOverwrites", "12345678", {kbHome, kbIns}, "x", "x2345678"},
        EditCase{"TabLeavesTextAlone", "COM2", {kbTab, kbShiftTab, kbRight}, "3", "COM23"}),
    [](const auto& info) { return std::string(info.param.label); });

// Keys given to the focused line one by one, each with or without Shift held: the text, the
// cursor and the selection they leave.
struct Key {
    // A key code as it arrives in keyDown.keyCode; printable characters get theirs from
    // platform::keyForChar.
    uint16_t code;
    // Off by default, so {kbEnd} in the cases means the plain key and only shifted() turns it on.
    bool shift = false;
};
Key shifted(uint16_t code) { return {code, true}; }
Key typed(char c) { return {platform::keyForChar(c)}; }

struct KeysCase {
    const char* label;
    const char* start;  // all of it selected on entering, the cursor at its end
    std::vector<Key> keys;
    const char* text;
    // The cases list these in this order. The end is exclusive: 2, 2, 4 means the cursor at 2 with
    // characters 2 and 3 selected. Both selection values are 0 when nothing is selected.
    int cursor, selStart, selEnd;
};

class InputLineKeys : public ::testing::TestWithParam<KeysCase> {};

// Hands key events straight to the line's handleEvent instead of playing them through the
// keyboard, which lets each key carry its own Shift state and shows whether the line itself
// consumed it.
TEST_P(InputLineKeys, Edit) {
    const KeysCase& p = GetParam();
    Bench bench;
    auto* d = new TDialog(TRect(0, 0, 30, 5), "Keys");
    d->options |= ofCentered;
    // 24 columns wide with room for 19 characters, so the texts of the cases fit without
    // scrolling.
    auto* line = new TInputLine(TRect(2, 2, 26, 3), 20);
    d->insert(line);
    d->selectNext(false);
    // setData takes a non-const pointer, hence the copy of the literal. The copy may be shorter
    // than the 20-byte record because setData stops at the first NUL.
    std::string start = p.start;
    line->setData(start.data());
    // Brings the dialog up and returns with it still open, so that the events below reach a
    // focused line.
    ASSERT_TRUE(bench.runUntilIdle(d));
    ASSERT_TRUE(line->getState(sfFocused));
    for (const Key& k : p.keys) {
        // A new event for each key, since handling one clears it.
        TEvent e;
        e.what = evKeyDown;
        e.keyDown.keyCode = k.code;
        // The line reads Shift from the event, so this field is what turns a move into a selecting
        // move.
        e.keyDown.controlKeyState = k.shift ? kbLeftShift : 0;
        line->handleEvent(e);
        // A handled event is cleared to evNothing. This is expected even of a key that changes
        // nothing, such as Ctrl+Backspace at the start of the text.
        EXPECT_EQ(e.what, evNothing) << "the line takes " << std::hex << k.code;
    }
    EXPECT_EQ(line->data, p.text);
    EXPECT_EQ(line->curPos, p.cursor);
    EXPECT_EQ(line->selStart, p.selStart);
    EXPECT_EQ(line->selEnd, p.selEnd);
    TObject::destroy(d);
}

// ShiftLeftCrossesTheAnchor step by step: Home, Right, Right put the cursor at 2, where the
// selection begins. Shift+Right selects 2 to 3, the first Shift+Left empties it again, and the
// second moves the cursor to 1 and selects 1 to 2. In CtrlRightToTheNextWord the cursor goes from
// 0 to 3 and then 6, and the typed 'x' leaves it at 7.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputLineKeys,
    ::testing::Values(
        // Shift with the arrows, Home and End selects from where the selection was begun.
        KeysCase{"ShiftLeftSelectsBack",
                 "COM2",
                 {{kbEnd}, shifted(kbLeft), shifted(kbLeft)},
                 "COM2",
                 2,
                 2,
                 4},
        KeysCase{"ShiftHomeSelectsToTheStart", "COM2", {{kbEnd}, shifted(kbHome)}, "COM2", 0, 0, 4},
        KeysCase{"ShiftEndSelectsToTheEnd",
                 "COM2",
                 {{kbHome}, {kbRight}, shifted(kbEnd)},
                 "COM2",
                 4,
                 1,
                 4},
        KeysCase{"ShiftLeftShrinksWhatShiftRightSelected",
                 "COM2",
                 {{kbHome}, shifted(kbRight), shifted(kbRight), shifted(kbRight), shifted(kbLeft)},
                 "COM2",
                 2,
                 0,
                 2},
        KeysCase{
            "ShiftLeftCrossesTheAnchor",
            "COM2",
            {{kbHome}, {kbRight}, {kbRight}, shifted(kbRight), shifted(kbLeft), shifted(kbLeft)},
            "COM2",
            1,
            1,
            2},
        KeysCase{"ShiftLeftFromTheWholeText", "COM2", {shifted(kbLeft)}, "COM2", 3, 0, 3},
        KeysCase{
            "ShiftCtrlLeftSelectsAWord", "AB CD", {{kbEnd}, shifted(kbCtrlLeft)}, "AB CD", 3, 3, 5},
        KeysCase{"PlainArrowDropsTheSelection",
                 "COM2",
                 {{kbEnd}, shifted(kbLeft), {kbLeft}},
                 "COM2",
                 2,
                 0,
                 0},
        KeysCase{"ShiftedLetterIsTyped",
                 "ab",
                 {{kbEnd}, shifted(platform::keyForChar('C'))},
                 "abC",
                 3,
                 0,
                 0},
        // Typing, Backspace and Del replace or remove the selection.
        KeysCase{"TypingReplacesTheSelection",
                 "COM2",
                 {{kbEnd}, shifted(kbLeft), shifted(kbLeft), typed('x')},
                 "COx",
                 3,
                 0,
                 0},
        KeysCase{"BackspaceRemovesTheSelection",
                 "COM2",
                 {{kbHome}, {kbRight}, shifted(kbRight), shifted(kbRight), {kbBack}},
                 "C2",
                 1,
                 0,
                 0},
        KeysCase{"DelRemovesTheSelection",
                 "COM2",
                 {{kbHome}, shifted(kbRight), {kbDel}},
                 "OM2",
                 0,
                 0,
                 0},
        KeysCase{"BackspaceWithoutSelection", "COM2", {{kbEnd}, {kbBack}}, "COM", 3, 0, 0},
        KeysCase{"DelWithoutSelection", "COM2", {{kbHome}, {kbDel}}, "OM2", 0, 0, 0},
        // Ctrl+Y clears the line, selected or not.
        KeysCase{"CtrlYClearsTheSelectedLine", "COM2", {{kbCtrlY}}, "", 0, 0, 0},
        KeysCase{"CtrlYClearsFromAnywhere", "COM2", {{kbHome}, {kbRight}, {kbCtrlY}}, "", 0, 0, 0},
        KeysCase{"CtrlYThenTyping", "COM2", {{kbCtrlY}, typed('7')}, "7", 1, 0, 0},
        // Ctrl+Backspace (and Alt+Backspace) removes the word before the cursor.
        KeysCase{"CtrlBackspaceAtTheEnd", "AB CD EF", {{kbEnd}, {kbCtrlBack}}, "AB CD ", 6, 0, 0},
        KeysCase{"CtrlBackspaceInsideAWord",
                 "AB CDEF",
                 {{kbEnd}, {kbLeft}, {kbLeft}, {kbCtrlBack}},
                 "AB EF",
                 3,
                 0,
                 0},
        KeysCase{"CtrlBackspaceAtAWordsStart",
                 "AB CD",
                 {{kbHome}, {kbRight}, {kbRight}, {kbRight}, {kbCtrlBack}},
                 "CD",
                 0,
                 0,
                 0},
        KeysCase{"CtrlBackspaceAfterBlanks", "AB  ", {{kbEnd}, {kbCtrlBack}}, "", 0, 0, 0},
        KeysCase{"CtrlBackspaceAtTheStart", "AB", {{kbHome}, {kbCtrlBack}}, "AB", 0, 0, 0},
        KeysCase{"CtrlBackspaceRemovesTheSelection",
                 "AB CD",
                 {{kbEnd}, shifted(kbLeft), {kbCtrlBack}},
                 "AB C",
                 4,
                 0,
                 0},
        KeysCase{"AltBackspaceLikeCtrl", "AB CD", {{kbEnd}, {kbAltBack}}, "AB ", 3, 0, 0},
        // Ctrl+Left and Ctrl+Right go from word to word.
        KeysCase{"CtrlRightToTheNextWord",
                 "AB CD EF",
                 {{kbHome}, {kbCtrlRight}, {kbCtrlRight}, typed('x')},
                 "AB CD xEF",
                 7,
                 0,
                 0},
        KeysCase{"CtrlLeftToThisWordsStart",
                 "AB CDEF",
                 {{kbEnd}, {kbCtrlLeft}, typed('x')},
                 "AB xCDEF",
                 4,
                 0,
                 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The keyboard's shift flags come with each key: Shift+Left selects, as typed at the keyboard.
struct SelectionCase {
    // Names both the stored screen to compare with and the test itself.
    const char* golden;
    // Video mode: 3 for the colour case, 7 for the monochrome one.
    int mode;
};

class InputLineSelection : public ::testing::TestWithParam<SelectionCase> {};

// Checks the same selection in three ways: the line's fields, the attributes of the text cells and
// the stored screen.
TEST_P(InputLineSelection, ShiftFromTheKeyboardSelectsInTheSelectedColour) {
    Bench bench(42, 16, GetParam().mode != 7, GetParam().mode);
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0, 0};
    d->setData(&rec);
    // Set on the keyboard rather than on the keys, and kept for both Lefts. Entering has selected
    // 0 to 4 with the cursor at 4, so two Shift+Lefts shrink the selection to 0 to 2.
    bench.machine->keyboard().setShiftFlags(kbRightShift);
    bench.script().key(kbLeft).key(kbLeft);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->selStart, 0);
    EXPECT_EQ(c.name->selEnd, 2);
    uint8_t selected = c.name->mapColor(3), active = c.name->mapColor(2);
    // If the two colours were equal, the cell-by-cell check below would pass whatever was
    // selected.
    ASSERT_NE(selected, active);
    // Input line at dialog (3, 2); its text from the second column: "CO" selected, "M2" not.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bench.attr(DX + 4 + i, DY + 2), i < 2 ? selected : active) << i;
    // The text starts at DX + 4 and is not scrolled, so cursor position 2 is column DX + 6.
    EXPECT_EQ(bench.machine->video().cursorColumn(), DX + 6);
    tvtest::expectGolden(GetParam().golden, bench.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Modes, InputLineSelection,
                         ::testing::Values(SelectionCase{"input_selection_colour", 3},
                                           SelectionCase{"input_selection_mono", 7}),
                         [](const auto& info) { return std::string(info.param.golden); });

// The mouse: a drag selects from the press to the release, beyond the end it scrolls, a double
// click selects all.
TEST(InputLine, DragSelects) {
    // A text position is the cell's column minus DX + 4: the press at DX + 5 gives 1 and the
    // release at DX + 7 gives 3, so "OM" is selected.
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0, 0};
    d->setData(&rec);
    // From between 'C' and 'O' to after 'M', then typed over.
    bench.script().moveToCell(DX + 5, DY + 2).buttons(1).wait(20);
    // The pointer passes over the cell in between, with a wait after each move so that the steps
    // arrive one after the other while the button is down.
    bench.script().moveToCell(DX + 6, DY + 2).wait(20).moveToCell(DX + 7, DY + 2).wait(20);
    bench.script().buttons(0).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->selStart, 1);
    EXPECT_EQ(c.name->selEnd, 3);
    EXPECT_EQ(c.name->curPos, 3);
    // Cell DX + 5 shows 'O', the first selected character; DX + 7 shows '2', the first one after
    // the selection, and keeps the normal colour.
    EXPECT_EQ(bench.attr(DX + 5, DY + 2), c.name->mapColor(3));
    EXPECT_EQ(bench.attr(DX + 7, DY + 2), c.name->mapColor(2));
    bench.script().text("x");
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->data, "Cx2");
}

// The press is at position 4, just after the '2', and the pointer then moves to position 0. The
// selection is still stored with its lower end first, while the cursor stays where the drag ended.
TEST(InputLine, DragBackwardsSelectsToo) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0, 0};
    d->setData(&rec);
    bench.script().moveToCell(DX + 8, DY + 2).buttons(1).wait(20);
    bench.script().moveToCell(DX + 4, DY + 2).wait(20).buttons(0).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->selStart, 0);
    EXPECT_EQ(c.name->selEnd, 4);
    EXPECT_EQ(c.name->curPos, 0);
}

TEST(InputLine, DragHeldBeyondTheEndScrolls) {
    Bench bench;
    auto* d = new TDialog(TRect(0, 0, 20, 5), "Scroll");
    auto* line = new TInputLine(TRect(2, 2, 12, 3), 20);  // 8 characters in view
    d->insert(line);
    d->options |= ofCentered;
    char text[] = "abcdefghijkl";
    // A writable array, as setData takes a non-const pointer.
    line->setData(text);
    TProgram::deskTop->insert(d);
    line->select();
    // Filling the line has left the cursor at the end with the text scrolled. Home brings the
    // start back into view, so that the press below lands on 'c'.
    bench.script().key(kbHome);
    // Asked for only once the dialog is in the desktop, because ofCentered decides where it is
    // placed.
    TPoint at = line->makeGlobal({0, 0});
    // Pressed on 'c', held on the right arrow until the end is in view.
    bench.script().moveToCell(at.x + 3, at.y).buttons(1).wait(20);
    // Column 9 is the right arrow's. The pointer rests there without moving, so the further
    // scrolling has to come from the button being held.
    bench.script().moveToCell(at.x + 9, at.y).wait(2000).buttons(0).wait(20);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Twelve characters with 8 in view: the end shows once the first visible one is 12 - 8 = 4.
    // The selection runs from the press on 'c', position 2, to the end of the text at 12.
    EXPECT_EQ(line->firstPos, 4);
    EXPECT_EQ(line->selStart, 2);
    EXPECT_EQ(line->selEnd, 12);
}

TEST(InputLine, DoubleClickSelectsAll) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0, 0};
    d->setData(&rec);
    // Drops the selection made on entering; otherwise the checks below would hold without the
    // double click doing anything.
    bench.script().key(kbRight);  // nothing selected
    bench.script().click(DX + 5, DY + 2).click(DX + 5, DY + 2);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->selStart, 0);
    EXPECT_EQ(c.name->selEnd, 4);
    bench.script().text("z");
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->data, "z");
}

// The line is used on its own, without a dialog, as only the transfer of its data is tested. With
// maxLen 4 the text is cut to three characters, and the fourth byte of the record is the NUL.
TEST(InputLine, SetDataTakesAtMostMaxLenMinusOneCharacters) {
    Bench bench;
    TInputLine line(TRect(0, 0, 10, 1), 4);
    char rec[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
    line.setData(rec);
    EXPECT_EQ(line.data, "abc");
    // The record size follows maxLen, not the length of the current text.
    EXPECT_EQ(line.dataSize(), 4);
    char out[8];
    std::memset(out, 'z', sizeof out);
    line.getData(out);
    // Both strings are built with an explicit length of 4, so the NUL takes part in the
    // comparison.
    EXPECT_EQ(std::string(out, 4), std::string("abc\0", 4));
    EXPECT_EQ(out[4], 'z');  // nothing written past the record
}

TEST(InputLine, ArrowsShowTextScrolledOutOfView) {
    Bench bench;
    auto* d = new TDialog(TRect(0, 0, 20, 5), "Scroll");
    auto* line = new TInputLine(TRect(2, 2, 12, 3), 20);  // 8 characters in view
    d->insert(line);
    d->options |= ofCentered;
    char text[] = "abcdefghijkl";  // 12
    line->setData(text);
    ASSERT_TRUE(bench.runUntilIdle(d));
    TPoint at = line->makeGlobal({0, 0});
    // Cursor at the end: the start is scrolled away on the left.
    EXPECT_EQ(bench.frontend->charAt(at.x, at.y), 0x11);
    // The cursor at 12 needs the view to start at position 4, so 'e' comes first, in the column
    // after the left arrow's.
    EXPECT_EQ(bench.frontend->charAt(at.x + 1, at.y), 'e');
    // Positions 4 to 11 fill the 8 visible cells up to the end of the text, so nothing is hidden
    // on the right and no arrow is due there.
    EXPECT_NE(bench.frontend->charAt(at.x + 9, at.y), 0x10);
    EXPECT_EQ(bench.attr(at.x, at.y), 0x1A);
    // The first text column plus the cursor's distance from the first visible character: 1 + (12 -
    // 4) = 9. At the end of a full view the cursor thus stands in the right arrow's column.
    EXPECT_EQ(bench.machine->video().cursorColumn(), at.x + 9);
    bench.script().key(kbHome);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.frontend->charAt(at.x, at.y), ' ');
    EXPECT_EQ(bench.frontend->charAt(at.x + 1, at.y), 'a');
    EXPECT_EQ(bench.frontend->charAt(at.x + 9, at.y), 0x10);
    EXPECT_EQ(bench.machine->video().cursorColumn(), at.x + 1);
    EXPECT_TRUE(bench.machine->video().cursorVisible());
}

struct ArrowCase {
    const char* label;
    // Whether the button stays down long enough for the press to repeat.
    bool hold;
    int firstPos;  // after a press on the left arrow, from 4
};

class InputLineArrow : public ::testing::TestWithParam<ArrowCase> {};

// The left arrow is pressed while the view starts at 4. A short press scrolls by one character to
// 3; a held one repeats and stops at 0.
TEST_P(InputLineArrow, Scrolls) {
    Bench bench;
    auto* d = new TDialog(TRect(0, 0, 20, 5), "Scroll");
    auto* line = new TInputLine(TRect(2, 2, 12, 3), 20);
    d->insert(line);
    char text[] = "abcdefghijkl";
    line->setData(text);
    TProgram::deskTop->insert(d);
    // The start the expected values count from: setData puts the cursor after the 12th character,
    // and 8 are visible.
    ASSERT_EQ(line->firstPos, 4);
    TPoint arrow = line->makeGlobal({0, 0});
    bench.script().moveToCell(arrow.x, arrow.y).buttons(1).wait(GetParam().hold ? 2000 : 20);
    bench.script().buttons(0).wait(20);
    EXPECT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(line->firstPos, GetParam().firstPos);
    // Scrolling changes only the part in view, not the text.
    EXPECT_EQ(line->data, text);
}

INSTANTIATE_TEST_SUITE_P(Presses, InputLineArrow,
                         ::testing::Values(ArrowCase{"Click", false, 3},
                                           ArrowCase{"HeldRepeatsToTheStart", true, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(InputLine, SelectionOnEnteringIsDrawnSelected) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0, 0};
    d->setData(&rec);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Input line at dialog (3, 2); its text from the second column.
    EXPECT_EQ(bench.attr(DX + 4, DY + 2), 0x5F);  // selected text: white on magenta
    EXPECT_EQ(bench.attr(DX + 8, DY + 2), 0x3F);  // past the text
    // Right drops the selection without changing the text, so the same cell returns to the normal
    // colour.
    bench.script().key(kbRight);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(bench.attr(DX + 4, DY + 2), 0x3F);
}

TEST(InputLine, ClickPlacesTheCursor) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0, 0};
    d->setData(&rec);
    // The click also drops the selection made on entering, so 'x' is inserted at position 1
    // instead of replacing the text.
    bench.script().click(DX + 5, DY + 2).text("x");  // between 'C' and 'O'
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.name->data, "CxOM2");
}

// ---- Clusters

struct ClusterCase {
    const char* label;
    // options holds the check boxes as bits, mode the index of the marked radio button; 9 is used
    // for an index that names no item.
    uint16_t options, mode;  // start values
    // Queues the case's own input; the test adds the closing Enter itself.
    std::function<void(platform::HeadlessFrontend&)> script;
    uint16_t wantOptions, wantMode;
};

class ClusterInput : public ::testing::TestWithParam<ClusterCase> {};

// Sets both clusters from the record, plays the case's input and reads both back, so a change that
// reaches the wrong cluster is noticed too.
TEST_P(ClusterInput, GivesValues) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    tvtest::SampleRecord rec{"", GetParam().options, GetParam().mode};
    d->setData(&rec);
    // The focus starts in the input line: one Tab reaches the check boxes, two the radio buttons.
    // In HighBitsKept, Up from item 0 wraps to item 1 and Space toggles bit 1, so 0xFF00 becomes
    // 0xFF02 and the bits without an item stay as they were.
    GetParam().script(bench.script());
    // Works from whichever control the script left focused, because Enter goes to the default
    // button.
    bench.script().key(kbEnter);
    ASSERT_EQ(TProgram::deskTop->execView(d), cmOK);
    d->getData(&rec);
    TObject::destroy(d);
    // Copied out: the record is packed, its fields not aligned for a reference.
    uint16_t options = rec.options, mode = rec.mode;
    EXPECT_EQ(options, GetParam().wantOptions);
    EXPECT_EQ(mode, GetParam().wantMode);
}

// Check boxes at dialog (3, 4): items in rows 4 and 5; radio buttons at (19, 4), rows 4 to 6.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ClusterInput,
    ::testing::Values(
        ClusterCase{"Untouched", 0x8002, 9, [](auto&) {}, 0x8002, 9},
        ClusterCase{"SpaceTogglesFirst", 0, 0, [](auto& s) { s.key(kbTab).text(" "); }, 1, 0},
        ClusterCase{"DownSpaceTogglesSecond", 1, 0,
                    [](auto& s) { s.key(kbTab).key(kbDown).text(" "); }, 3, 0},
        ClusterCase{"SpaceTwiceRestores", 2, 0, [](auto& s) { s.key(kbTab).text("  "); }, 2, 0},
        ClusterCase{"HighBitsKept", 0xFF00, 0, [](auto& s) { s.key(kbTab).key(kbUp).text(" "); },
                    0xFF02, 0},
        ClusterCase{"AltHotKeyFromInputLine", 0, 0, [](auto& s) { s.key(getAltCode('i')); }, 2, 0},
        ClusterCase{"PlainHotKeyWhenFocused", 3, 0, [](auto& s) { s.key(kbTab).text("b"); }, 2, 0},
        ClusterCase{"ClickTogglesItem", 0, 0, [](auto& s) { s.click(DX + 8, DY + 5); }, 2, 0},
        ClusterCase{"RadioDownMoves", 0, 0, [](auto& s) { s.key(kbTab).key(kbTab).key(kbDown); }, 0,
                    1},
        ClusterCase{"RadioUpWraps", 0, 0, [](auto& s) { s.key(kbTab).key(kbTab).key(kbUp); }, 0, 2},
        ClusterCase{"RadioAltHotKey", 0, 0, [](auto& s) { s.key(getAltCode('e')); }, 0, 2},
        ClusterCase{"RadioPlainHotKeyFromCheckBoxes", 0, 0, [](auto& s) { s.key(kbTab).text("s"); },
                    0, 1},
        ClusterCase{"RadioClick", 0, 2, [](auto& s) { s.click(DX + 25, DY + 4); }, 0, 0},
        // A value outside the items puts the cursor on none: Space there keeps the value, the
        // arrows forward go to the first item, those back to the last.
        ClusterCase{"RadioSpaceOnNoItemKeepsValue", 0, 7,
                    [](auto& s) { s.key(kbTab).key(kbTab).text(" "); }, 0, 7},
        ClusterCase{"RadioDownFromNoItemGoesToFirst", 0, 9,
                    [](auto& s) { s.key(kbTab).key(kbTab).key(kbDown); }, 0, 0},
        ClusterCase{"RadioRightFromNoItemGoesToFirst", 0, 9,
                    [](auto& s) { s.key(kbTab).key(kbTab).key(kbRight); }, 0, 0},
        ClusterCase{"RadioUpFromNoItemGoesToLast", 0, 9,
                    [](auto& s) { s.key(kbTab).key(kbTab).key(kbUp); }, 0, 2},
        ClusterCase{"RadioDownThenSpaceFromNoItem", 0, 0xFFFF,
                    [](auto& s) { s.key(kbTab).key(kbTab).key(kbDown).key(kbDown).text(" "); }, 0,
                    1},
        ClusterCase{"RadioHotKeyFromNoItem", 0, 9, [](auto& s) { s.key(getAltCode('s')); }, 0, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Cluster, MarksFollowValue) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    tvtest::SampleRecord rec{"", 0x0001, 9};  // only "Bold"; no radio button marked
    d->setData(&rec);
    ASSERT_TRUE(bench.runUntilIdle(d));
    // Takes the cluster's position in the dialog and a row; the marker stands in the cluster's
    // third column, hence the + 2.
    auto markAt = [&](int x, int y) { return bench.frontend->charAt(DX + x + 2, DY + y); };
    EXPECT_EQ(markAt(3, 4), 'X');
    EXPECT_EQ(markAt(3, 5), ' ');
    // The value 9 lies outside the three items, so no row has a marker.
    for (int row = 4; row <= 6; ++row) EXPECT_EQ(markAt(19, row), ' ') << row;
    rec.mode = 2;
    // Changes the value while the dialog is open, to check that setData also redraws the marker.
    d->setData(&rec);
    // Brings the screen up to date before it is read again.
    bench.flush();
    EXPECT_EQ(markAt(19, 6), 0x07);
}

// A radio value naming no item, focused: no item marked, none in the selected colour; the first
// Down marks and highlights the first item.
struct NoItemCase {
    const char* golden;
    int mode;
    // Whether Down is pressed after the Space that should change nothing.
    bool down;
};

class RadioNoItem : public ::testing::TestWithParam<NoItemCase> {};

// Runs each state in colour and in monochrome, and checks the value, the marker and the colour of
// every row before comparing the whole screen.
TEST_P(RadioNoItem, Screen) {
    const NoItemCase& p = GetParam();
    Bench bench(42, 16, p.mode != 7, p.mode);
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    tvtest::SampleRecord rec{"COM2", 0x0002, 9};
    d->setData(&rec);
    // Two Tabs take the focus to the radio buttons, where Space finds the cursor on no item and
    // has to leave the value at 9.
    bench.script().key(kbTab).key(kbTab).text(" ");
    if (p.down) bench.script().key(kbDown);
    ASSERT_TRUE(bench.runUntilIdle(d));
    EXPECT_EQ(c.mode->value, p.down ? 0 : 9);
    uint8_t normal = c.mode->mapColor(1), selected = c.mode->mapColor(2);
    // With equal colours the loop could not tell a highlighted item from a normal one.
    ASSERT_NE(normal, selected);
    for (int row = 0; row < 3; ++row) {
        // Column 3 of the cluster is the reference: one to the left is the marker, three to the
        // right is a text cell beyond the hot key, which could have a colour of its own.
        TPoint at = c.mode->makeGlobal({3, row});
        bool chosen = p.down && row == 0;
        EXPECT_EQ(bench.frontend->charAt(at.x - 1, at.y), chosen ? 0x07 : ' ') << row;
        EXPECT_EQ(bench.attr(at.x + 3, at.y), chosen ? selected : normal)
            << row;  // after the hot key
    }
    tvtest::expectGolden(p.golden, bench.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Modes, RadioNoItem,
                         ::testing::Values(NoItemCase{"radio_none_colour", 3, false},
                                           NoItemCase{"radio_none_mono", 7, false},
                                           NoItemCase{"radio_none_down_colour", 3, true},
                                           NoItemCase{"radio_none_down_mono", 7, true}),
                         [](const auto& info) { return std::string(info.param.golden); });

// A height of 2 puts items 0 and 1 in the first column and 2 and 3 in the second. The tildes
// around a hot key do not count towards the width, so "~B~b" is 2 wide and the second column
// starts at 8.
TEST(Cluster, ItemsFillColumnsOfTheViewHeight) {
    Bench bench;
    TRadioButtons r(TRect(0, 0, 30, 2), {"~A~", "~B~b", "~C~", "~D~"});
    EXPECT_EQ(r.itemPos(0).x, 0);
    EXPECT_EQ(r.itemPos(1).y, 1);
    // Second column after the widest text of the first ("Bb") and the icon.
    EXPECT_EQ(r.itemPos(2).x, 2 + 6);
    EXPECT_EQ(r.itemPos(3).y, 1);
    // Column 9 falls in the second column, which starts at 8, and row 1 there is item 2 + 1 = 3.
    // Column 29 lies beyond both columns, so no item is found.
    EXPECT_EQ(r.itemAt({9, 1}), 3);
    EXPECT_EQ(r.itemAt({0, 1}), 1);
    EXPECT_EQ(r.itemAt({29, 0}), -1);
}

// ---- Static text

struct WrapCase {
    const char* label;
    int width;
    const char* text;
    // The expected rows, with the leading blanks of centred ones but no padding on the right.
    std::vector<std::string> lines;
};

class StaticTextLines : public ::testing::TestWithParam<WrapCase> {};

// Needs no screen: lines() works from the text and the view's width alone.
TEST_P(StaticTextLines, Wrap) {
    TStaticText t(TRect(0, 0, GetParam().width, 4), GetParam().text);
    EXPECT_EQ(t.lines(), GetParam().lines);
}

// The left margin of a centred row is half the free width, rounded down: "abc" in 10 columns gets
// 7 / 2 = 3 blanks. In CentredWrapped both rows made from the one line are centred, with margins 2
// and 1. The literals are split after \x03 because a hex escape takes in every hex digit that
// follows, so "\x03ab" would be read as one character.
INSTANTIATE_TEST_SUITE_P(
    Texts, StaticTextLines,
    ::testing::Values(WrapCase{"Short", 10, "abc", {"abc"}},
                      WrapCase{"CentredEven",
                               10,
                               "\x03"
                               "ab",
                               {"    ab"}},
                      WrapCase{"CentredOdd",
                               10,
                               "\x03"
                               "abc",
                               {"   abc"}},
                      WrapCase{"WrapsAtBlank", 10, "one two three", {"one two", "three"}},
                      WrapCase{"CutsLongWord", 4, "abcdefgh", {"abcd", "efgh"}},
                      WrapCase{"NewLine", 10, "a\nb", {"a", "b"}},
                      WrapCase{"CentredEachLine",
                               8,
                               "\x03"
                               "a\n\x03"
                               "bcd",
                               {"   a", "  bcd"}},
                      WrapCase{"CentredWrapped",
                               8,
                               "\x03"
                               "aaa bbbbb",
                               {"  aaa", " bbbbb"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

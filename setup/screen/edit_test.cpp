// The line editor: replace on the first character, insert and hexadecimal overwrite, limits and
// their tones, cursor keys, Esc and clicks.
#include "setup/screen/input.h"
#include "setup/screen/kit_test_support.h"

namespace setup::testing {
namespace {

// Pause put between the scripted steps of the typing and click tests, so that a button is seen
// down for a while before the script lets it go.
constexpr int HOLD = 30;

// Each test queues its keys or clicks first and then calls editLine, which reads them inside its
// own loop until one ends the edit. The checks therefore look at what is left afterwards: the
// item's text, the cursor, the screen cells, the tones and the globals pendingKey and editSaved.
class EditTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        screenInit();
    }
};

// Gives a whole key code for a character; editLine tells characters from cursor keys by the low
// byte, which is 0 for the latter.
uint16_t ch(char c) { return platform::keyForChar(c); }

TEST_F(EditTest, Cases) {
    using Tones = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        const char* text;
        // The cut to maxLen happens before the first key is read, so even a row that only presses
        // Enter or Esc ends with the shortened text.
        int maxLen;
        int freeText;
        std::vector<uint16_t> keys;
        int result;
        const char* after;
        // Enter and Esc return without another draw, so this is the position before the ending
        // key: x, y, Esc leaves 2 on the screen although the text is back to ABC.
        int cursor;  // text index of the cursor at the last draw
        // The arguments of the tone calls, in the order sounded; a row with no refusal expects an
        // empty list.
        Tones tones;
    };
    const Tones none;
    const Tones limit = {{880, 10}};
    const Tones notHex = {{220, 50}};
    // Each row's keys must finish with one that ends the edit, as editLine goes on reading until
    // then. A leading Home, End or arrow also matters: it switches off the replacement of the
    // offered text, even where the cursor stays at 0. Thus x typed at once would leave just x,
    // while Home and x turn ABCD into xABC, the D falling off at the limit of 4. Backspace or Tab
    // as the first key still empties the text, because the clearing comes before the key is
    // examined.
    const Case cases[] = {
        {"Enter keeps the cut text", "ABCDEF", 3, 1, {KEY_ENTER}, 0, "ABC", 0, none},
        {"first character replaces the text",
         "C:\\DV ",
         1,
         1,
         {ch('d'), KEY_ENTER},
         0,
         "d",
         1,
         none},
        {"maxLen 1: second letter refused",
         "ABCDEF",
         1,
         1,
         {ch('d'), ch('e'), KEY_ENTER},
         0,
         "d",
         1,
         limit},
        {"insert after Right", "ABCD", 4, 1, {KEY_RIGHT, ch('x'), KEY_ENTER}, 0, "AxBC", 2, none},
        {"insert at the front of a full text",
         "ABCD",
         4,
         1,
         {KEY_HOME, ch('x'), KEY_ENTER},
         0,
         "xABC",
         1,
         none},
        {"insert at the limit refused",
         "ABCD",
         4,
         1,
         {KEY_END, ch('x'), KEY_ENTER},
         0,
         "ABCD",
         4,
         limit},
        {"insert before the last place of a full text",
         "ABCD",
         4,
         1,
         {KEY_END, KEY_LEFT, ch('x'), KEY_ENTER},
         0,
         "ABCx",
         4,
         none},
        {"append to a short text",
         "AB",
         5,
         1,
         {KEY_END, ch('c'), ch('d'), KEY_ENTER},
         0,
         "ABcd",
         4,
         none},
        {"typing fills up to the limit",
         "",
         3,
         1,
         {ch('a'), ch('b'), ch('c'), ch('d'), KEY_ENTER},
         0,
         "abc",
         3,
         limit},
        {"Right stops at the end of the text",
         "AB",
         6,
         1,
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER},
         0,
         "AB",
         2,
         none},
        {"Left stops at 0",
         "AB",
         6,
         1,
         {KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_ENTER},
         0,
         "AB",
         0,
         none},
        {"Backspace removes before the cursor",
         "ABCD",
         4,
         1,
         {KEY_END, KEY_BACKSPACE, KEY_ENTER},
         0,
         "ABC",
         3,
         none},
        {"Backspace in the middle",
         "ABCD",
         4,
         1,
         {KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE, KEY_ENTER},
         0,
         "ACD",
         1,
         none},
        {"Backspace at 0 changes nothing",
         "ABC",
         4,
         1,
         {KEY_HOME, KEY_BACKSPACE, KEY_ENTER},
         0,
         "ABC",
         0,
         none},
        {"Delete under the cursor",
         "ABCD",
         4,
         1,
         {KEY_RIGHT, KEY_DEL, KEY_ENTER},
         0,
         "ACD",
         1,
         none},
        {"Delete at the end changes nothing",
         "ABC",
         4,
         1,
         {KEY_END, KEY_DEL, KEY_ENTER},
         0,
         "ABC",
         3,
         none},
        {"first key Backspace still empties",
         "ABC",
         4,
         1,
         {KEY_BACKSPACE, KEY_ENTER},
         0,
         "",
         0,
         none},
        {"Tab empties and adds nothing",
         "ABC",
         4,
         1,
         {platform::KEY_TAB, KEY_ENTER},
         0,
         "",
         0,
         none},
        {"hex: first digit replaces", "12AB", 4, 0, {ch('7'), KEY_ENTER}, 0, "7", 1, none},
        {"hex: overwrite after Home",
         "12AB",
         4,
         0,
         {KEY_HOME, ch('F'), KEY_ENTER},
         0,
         "F2AB",
         1,
         none},
        {"hex: overwrite in the middle",
         "12AB",
         4,
         0,
         {KEY_RIGHT, KEY_RIGHT, ch('c'), ch('d'), KEY_ENTER},
         0,
         "12cd",
         4,
         none},
        {"hex: extend at the end", "12", 4, 0, {KEY_END, ch('e'), KEY_ENTER}, 0, "12e", 3, none},
        {"hex: g refused", "12AB", 4, 0, {KEY_HOME, ch('g'), KEY_ENTER}, 0, "12AB", 0, notHex},
        {"hex: refused at the limit",
         "12AB",
         4,
         0,
         {KEY_END, ch('0'), KEY_ENTER},
         0,
         "12AB",
         4,
         limit},
        {"hex: Backspace does nothing",
         "12AB",
         4,
         0,
         {KEY_END, KEY_BACKSPACE, KEY_ENTER},
         0,
         "12AB",
         4,
         none},
        {"hex: Delete does nothing",
         "12AB",
         4,
         0,
         {KEY_HOME, KEY_DEL, KEY_ENTER},
         0,
         "12AB",
         0,
         none},
        {"hex: refused then accepted",
         "",
         2,
         0,
         {ch('z'), ch('a'), ch('9'), ch('8'), KEY_ENTER},
         0,
         "a9",
         2,
         {{220, 50}, {880, 10}}},
        {"Esc restores the cut text",
         "ABCDEF",
         3,
         1,
         {ch('x'), ch('y'), KEY_ESC},
         -1,
         "ABC",
         2,
         none},
        {"Esc after editing moves",
         "ABCD",
         4,
         1,
         {KEY_END, KEY_BACKSPACE, KEY_HOME, ch('q'), KEY_ESC},
         -1,
         "ABCD",
         1,
         none},
        {"any code with low byte 0D ends", "AB", 4, 1, {0xE00D}, 0, "AB", 0, none},
    };
    // The machine is restarted and the box built anew for each row, since editLine changes the
    // item's text in place.
    for (const Case& c : cases) {
        startMachine(3);
        screenInit();
        TestBox box(declare(2, 2, 34, 5, 0x71, 0x2F, 0x74, 1),
                    {"Enter  destination  drive:", c.text});
        boxInit(box.box, BOX_MENU);
        menuDraw(box.box);
        for (uint16_t key : c.keys) host().key(key);
        // A refused character from an earlier row would otherwise still be here.
        pendingKey = 0;
        EXPECT_EQ(editLine(box.box, 1, c.maxLen, c.freeText), c.result) << c.what;
        EXPECT_EQ(box.text(1), c.after) << c.what;
        // Text starts at column left + 2, so index 0 is column 4; the row is top + current + 1 = 2
        // + 1 + 1 = 4.
        EXPECT_EQ(video().cursorColumn(), 4 + c.cursor) << c.what;
        EXPECT_EQ(video().cursorRow(), 4) << c.what;
        // Both ways out of editLine hide the cursor again before returning.
        EXPECT_FALSE(video().cursorVisible()) << c.what;
        EXPECT_EQ(tonesSounded(), c.tones) << c.what;
    }
}

// With maxLen 1 the d replaces the cut text and moves the cursor to 1, so the e finds no room: it
// goes to pendingKey and the text stays d.
TEST_F(EditTest, RefusedLetterIsLeftInPendingKeyAndTheLineStaysHighlighted) {
    TestBox box(declare(2, 2, 34, 5, 0x71, 0x2F, 0x74, 1),
                {"Enter  destination  drive:", "ABCDEF"});
    boxInit(box.box, BOX_MENU);
    menuDraw(box.box);
    host().wait(HOLD).text("de").wait(HOLD).key(KEY_ENTER);
    // Cleared first, so that the e found below can only come from this call.
    pendingKey = 0;
    EXPECT_EQ(editLine(box.box, 1, 1, 1), 0);
    EXPECT_EQ(box.text(1), "d");
    EXPECT_EQ(pendingKey, 'e');
    // Columns 3 to 33 are the box's interior. Each draw fills them with spaces before writing the
    // text, which wipes the BCDEF that menuDraw had put there.
    EXPECT_EQ(chars(4, 3, 33), " d                             ");
    for (int column = 3; column <= 33; ++column) EXPECT_EQ(attrAt(column, 4), 0x2F) << column;
}

TEST_F(EditTest, CursorIsShownWhileEditing) {
    TestBox box(declare(2, 2, 34, 5, 0x71, 0x2F, 0x74, 1),
                {"Enter  destination  drive:", "ABCDEF"});
    boxInit(box.box, BOX_MENU);
    menuDraw(box.box);
    // The editor's first draw happens before it waits: end the script there and look.
    host().setIdleLimit(1);
    // The exception leaves editLine from inside its wait for a key, so the code that hides the
    // cursor on Enter or Esc is not reached.
    EXPECT_THROW(editLine(box.box, 1, 1, 1), platform::ScriptEnded);
    EXPECT_TRUE(video().cursorVisible());
    EXPECT_EQ(video().cursorColumn(), 4);
    EXPECT_EQ(chars(4, 3, 6), " A  ");  // only the first character is left
    EXPECT_EQ(box.text(1), "A");
    // The save is made after the cut, so Esc could bring back only A, not ABCDEF.
    EXPECT_STREQ(editSaved, "A");
}

// A left click arrives as 0x000D and a right click as 0x011B; editLine looks at the low byte alone
// and so takes them for Enter and Esc. The x has already replaced the text by then: the left click
// keeps it, the right one restores AB, which is ABCD cut to 2.
TEST_F(EditTest, ClicksEndLikeEnterAndEsc) {
    struct Case {
        uint16_t button;
        int result;
        const char* after;
    };
    for (const Case& c :
         {Case{platform::MOUSE_LEFT, 0, "x"}, Case{platform::MOUSE_RIGHT, -1, "AB"}}) {
        startMachine(3);
        screenInit();
        TestBox box(declare(2, 2, 34, 5, 0x71, 0x2F, 0x74, 1), {"prompt", "ABCD"});
        boxInit(box.box, BOX_MENU);
        menuDraw(box.box);
        // The button is let go within the script, so the click is complete whether the reader acts
        // on the press or on the release.
        host().text("x").wait(HOLD).buttons(c.button).wait(HOLD).buttons(0).wait(HOLD);
        EXPECT_EQ(editLine(box.box, 1, 2, 1), c.result) << c.button;
        EXPECT_EQ(box.text(1), c.after) << c.button;
    }
}

// The key reader itself handles Alt+X by calling quitSetup, so editLine does not return here and
// the exit status is checked instead of a result.
TEST_F(EditTest, AltXEndsTheProgramFromTheEditor) {
    boxInit(backgroundBox, BOX_MENU);
    menuDraw(backgroundBox);
    TestBox box(declare(2, 2, 34, 5, 0x71, 0x2F, 0x74, 1), {"prompt", "C:\\DV "});
    boxInit(box.box, BOX_MENU);
    menuDraw(box.box);
    host().text("e").key(platform::KEY_ALT_X);
    EXPECT_EQ(exitCodeOf([&] { editLine(box.box, 1, 1, 1); }), 1);
    EXPECT_EQ(chars(4), std::string(80, ' '));
    EXPECT_TRUE(video().cursorVisible());
}

// editSaved has 80 bytes, so the limit of 200 is clamped to 79 and the NUL goes to index 79. Esc
// as the first key empties the text before restoring it, so the 79 letters expected must have come
// back out of editSaved.
TEST_F(EditTest, LimitAboveTheSaveBufferIsHeldAt79) {
    std::string longText(120, 'a');
    // The last argument leaves room for the 200 characters asked for and their NUL, so it is the
    // save buffer that sets the limit, not the item's own.
    TestBox box(declare(0, 2, 79, 5, 0x71, 0x2F, 0x74, 1), {"prompt", longText}, 201);
    boxInit(box.box, BOX_MENU);
    host().key(KEY_ESC);
    EXPECT_EQ(editLine(box.box, 1, 200, 1), -1);
    EXPECT_EQ(box.text(1), std::string(79, 'a'));
}

}  // namespace
}  // namespace setup::testing

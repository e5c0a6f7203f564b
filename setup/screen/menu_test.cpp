// Menus and bars: drawing, keys, pointer following and placing, the key hand-over.
#include <algorithm>

#include "setup/screen/input.h"
#include "setup/screen/kit_test_support.h"

namespace setup::testing {
namespace {

// Tests menus and bars on a headless machine. A test usually scripts keys, pointer moves and
// buttons first, then calls the selection loop, which works through that script until a key or
// click ends it. Results are checked in several places at once: the return value, box.current, the
// attributes on the screen, the pointer and pendingKey. The fixture's two boxes are built anew for
// each test, so a changed current item does not carry over.
constexpr int HOLD = 30;

class MenuTest : public KitTest {
  protected:
    void SetUp() override {
        // The base must run first: it builds the machine and resets the kit, and screenInit then
        // starts the mouse on that machine.
        KitTest::SetUp();
        screenInit();
    }
    // A 3-item menu at 20,5 to 40,9: items on rows 6, 7 and 8.
    TestBox menu{declare(20, 5, 40, 0, 0x71, 0x2F, 0x74), {"first", "second", "third"}};
    // A 2-item bar at 10,4 to 32,6: w = 10, cells at columns 11-20 and 21-30, column 31 spare.
    TestBox bar{declare(10, 4, 32, 6, 0x71, 0x2F, 0x74), {"left", "right"}};

    void showMenu() {
        // The menu is declared with bottom 0; boxInit gives it row 9 (5 + 3 items + 1), so it has
        // to come before drawing.
        boxInit(menu.box, BOX_MENU);
        menuDraw(menu.box);
    }
    void showBar() {
        boxInit(bar.box, BOX_BAR);
        barDraw(bar.box);
    }
    uint16_t pointerX() {
        uint16_t x = 0;
        mouseGetPos(&x, nullptr);
        return x;
    }
    uint16_t pointerY() {
        uint16_t y = 0;
        mouseGetPos(nullptr, &y);
        return y;
    }
    // Which menu row is highlighted, by the attributes on the screen (-1: none or several).
    int highlightedRow(const Box& box) {
        // Holds -1 while no row is lit, the row after the first, and -2 from the second on; both
        // negatives come back as -1, so two lit rows never pass for one.
        int found = -1;
        for (int i = 0; i < box.count; ++i) {
            bool lit = true;
            for (int column = box.left + 1; column < box.right; ++column) {
                // Every interior column must carry the highlight, so a partly painted row counts
                // as unlit.
                lit = lit && attrAt(column, box.top + 1 + i) == box.highlightAttr;
            }
            if (lit) found = found == -1 ? i : -2;
        }
        return found < 0 ? -1 : found;
    }
};

TEST_F(MenuTest, MenuDrawShowsFrameAndItemsWithTheCurrentHighlighted) {
    menu.box.current = 1;
    showMenu();
    EXPECT_EQ(charAt(20, 5), 218);
    EXPECT_EQ(charAt(40, 9), 217);
    EXPECT_EQ(attrAt(20, 7), 0x74);
    // Nineteen interior columns: one space, the text, then spaces up to the frame.
    EXPECT_EQ(chars(6, 21, 39), " first             ");
    EXPECT_EQ(chars(7, 21, 39), " second            ");
    EXPECT_EQ(chars(8, 21, 39), " third             ");
    EXPECT_EQ(attrAt(21, 6), 0x71);
    EXPECT_EQ(attrAt(39, 8), 0x71);
    EXPECT_EQ(highlightedRow(menu.box), 1);

    // Redrawing a shown menu with a new current item keeps the first background.
    const std::vector<uint8_t> before = cells();
    menu.box.current = 2;
    menuDraw(menu.box);
    EXPECT_EQ(highlightedRow(menu.box), 2);
    // If the second menuDraw had saved the screen again, this would bring back the menu's own text
    // instead of blanks.
    boxRestore(menu.box);
    EXPECT_EQ(chars(7, 21, 39), std::string(19, ' '));
    EXPECT_NE(before, cells());
}

TEST_F(MenuTest, MenuKeys) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int passKeys;
        int result;
        int current;
        uint16_t pending;
    };
    // Each script ends with a key that makes menuSelect return: Enter, Esc or, with passKeys at 1,
    // a key the menu has no use for.
    const Case cases[] = {
        {"Up at the top does nothing", {KEY_UP, KEY_ENTER}, 0, 0, 0, 0},
        {"Down", {KEY_DOWN, KEY_ENTER}, 0, 1, 1, 0},
        {"PgDn to the last", {KEY_PGDN, KEY_ENTER}, 0, 2, 2, 0},
        {"Down at the bottom does nothing", {KEY_PGDN, KEY_DOWN, KEY_ENTER}, 0, 2, 2, 0},
        {"PgUp back to the first", {KEY_PGDN, KEY_PGUP, KEY_ENTER}, 0, 0, 0, 0},
        {"PgUp on the first", {KEY_PGUP, KEY_ENTER}, 0, 0, 0, 0},
        {"Down then Up", {KEY_DOWN, KEY_DOWN, KEY_UP, KEY_ENTER}, 0, 1, 1, 0},
        {"Esc keeps current", {KEY_DOWN, KEY_ESC}, 0, -1, 1, 0},
        {"unused key ignored", {KEY_LEFT, KEY_DOWN, KEY_ENTER}, 0, 1, 1, 0},
        {"unused key handed back", {KEY_DOWN, KEY_LEFT}, 1, -2, 1, KEY_LEFT},
        {"Alt+F1 ignored", {KEY_BOTH_BUTTONS, KEY_ENTER}, 0, 0, 0, 0},
        {"Alt+F1 handed back", {KEY_BOTH_BUTTONS}, 1, -2, 0, KEY_BOTH_BUTTONS},
        {"typed letter handed back", {0x1E61}, 1, -2, 0, 0x1E61},
    };
    for (const Case& c : cases) {
        // A new machine for each case drops the old script and clears pendingKey; it also clears
        // mouseOn, so screenInit has to run again.
        startMachine(3);
        screenInit();
        TestBox box(declare(20, 5, 40, 0, 0x71, 0x2F, 0x74), {"first", "second", "third"});
        boxInit(box.box, BOX_MENU);
        menuDraw(box.box);
        for (uint16_t key : c.keys) host().key(key).wait(HOLD);
        EXPECT_EQ(menuSelect(box.box, c.passKeys), c.result) << c.what;
        EXPECT_EQ(box.box.current, c.current) << c.what;
        EXPECT_EQ(highlightedRow(box.box), c.current) << c.what;
        EXPECT_EQ(pendingKey, c.pending) << c.what;
        // The pointer sits on the current item (first interior column, middle of its row); on the
        // last row the limit, (bottom - 1) * 8, holds it at the row's top.
        EXPECT_EQ(pointerX(), 21 * 8) << c.what;
        // Items 0, 1 and 2 give 52, 60 and min(68, 64) = 64.
        EXPECT_EQ(pointerY(), std::min((6 + c.current) * 8 + 4, 8 * 8)) << c.what;
    }
}

TEST_F(MenuTest, ClicksPickOrCancel) {
    showMenu();
    // The release is scripted as well, so the next selection starts with the button up.
    host().buttons(platform::MOUSE_LEFT).wait(HOLD).buttons(0).wait(HOLD);
    EXPECT_EQ(menuSelect(menu.box, 0), 0);
    host().key(KEY_DOWN).wait(HOLD).buttons(platform::MOUSE_RIGHT).wait(HOLD).buttons(0).wait(HOLD);
    EXPECT_EQ(menuSelect(menu.box, 0), -1);
    // Cancelling does not undo the move that Down made.
    EXPECT_EQ(menu.box.current, 1);
}

TEST_F(MenuTest, HighlightFollowsThePointerWithoutAKey) {
    showMenu();
    host().moveToCell(30, 8).wait(HOLD).key(KEY_ENTER);
    // The script holds no arrow key, so only the pointer can have moved the highlight: 64 / 8 - 5
    // - 1 = 2.
    EXPECT_EQ(menuSelect(menu.box, 0), 2);
    EXPECT_EQ(highlightedRow(menu.box), 2);
    EXPECT_EQ(pointerY(), 8 * 8);  // the pointer stays where it was moved

    // A left click on an item the pointer has come to picks that item.
    host()
        .moveToCell(25, 7)
        .wait(HOLD)
        .buttons(platform::MOUSE_LEFT)
        .wait(HOLD)
        .buttons(0)
        .wait(HOLD);
    // The wait after the move lets the loop light item 1 before the button goes down; a click
    // picks the item already lit, which would otherwise still be item 2.
    EXPECT_EQ(menuSelect(menu.box, 0), 1);
    EXPECT_EQ(highlightedRow(menu.box), 1);
}

TEST_F(MenuTest, SelectionConfinesThePointerToTheInterior) {
    showMenu();
    host().key(KEY_ESC);
    // Called only for the limits it sets on entry, which stay in force after Esc has ended it.
    menuSelect(menu.box, 0);
    struct Case {
        int column, row;
        uint16_t x, y;
    };
    // The first two cells lie outside and are held at opposite corners of the interior; the third
    // is inside and comes back unchanged.
    for (const Case& c :
         {Case{0, 0, 21 * 8, 6 * 8}, Case{79, 24, 39 * 8, 8 * 8}, Case{30, 7, 30 * 8, 7 * 8}}) {
        host().moveToCell(c.column, c.row);
        EXPECT_EQ(pointerX(), c.x) << c.column << "," << c.row;
        EXPECT_EQ(pointerY(), c.y) << c.column << "," << c.row;
    }
}

TEST_F(MenuTest, PointerToItemPlacesOnTheCurrentItem) {
    struct Case {
        int vertical;
        int current;
        uint16_t x, y;
    };
    // menu: ((left + 1) * 8, (top + 1 + current) * 8 + 4); bar: ((left + current*w + w/2 + 1) * 8,
    // (top + 1) * 8)
    const Case cases[] = {{1, 0, 168, 52}, {1, 2, 168, 68}, {0, 0, 128, 40}, {0, 1, 208, 40}};
    // Bar item 1 gives x = (10 + 10 + 5 + 1) * 8 = 208. Menu item 2 gives y = (5 + 1 + 2) * 8 + 4
    // = 68, not 64 as after menuSelect, because no selection has confined the pointer here.
    for (const Case& c : cases) {
        TestBox& target = c.vertical ? menu : bar;
        // boxInit is not called in this test, so the bottom edge is set by hand.
        target.box.bottom = c.vertical ? 9 : 6;
        target.box.current = static_cast<int16_t>(c.current);
        pointerToItem(target.box, c.vertical);
        EXPECT_EQ(pointerX(), c.x) << c.vertical << " " << c.current;
        EXPECT_EQ(pointerY(), c.y) << c.vertical << " " << c.current;
    }
}

TEST_F(MenuTest, ItemUnderPointerAndTheArrowTowardsIt) {
    // A menu with two items in four interior rows (6-9), and the 2-item bar.
    TestBox tall(declare(20, 5, 40, 10, 0x71, 0x2F, 0x74, 1), {"one", "two"});
    struct Case {
        const char* what;
        int vertical;
        int column, row;
        int result;
        uint16_t pending;
    };
    // Menu row 9 is 9 - 5 - 1 = 3, past the last item, 1. In the bar, column 31 gives 20 / 10 = 2,
    // also past the end, while column 0 gives -11 / 10 = -1.
    const Case cases[] = {
        {"menu first item", 1, 30, 6, 0, 0},
        {"menu second item", 1, 22, 7, 1, 0},
        {"menu below the items", 1, 30, 9, -2, KEY_DOWN},
        {"menu above the items", 1, 30, 3, -2, KEY_UP},
        {"bar first cell", 0, 11, 5, 0, 0},
        {"bar first cell end", 0, 20, 5, 0, 0},
        {"bar second cell", 0, 21, 5, 1, 0},
        {"bar spare column", 0, 31, 5, -2, KEY_RIGHT},
        {"bar frame column rounds towards zero", 0, 10, 5, 0, 0},
        {"bar far left", 0, 0, 5, -2, KEY_LEFT},
    };
    for (const Case& c : cases) {
        // itemUnderPointer leaves pendingKey alone when it finds an item, so an arrow from the
        // case before would still be there.
        pendingKey = 0;
        Box& box = c.vertical ? tall.box : bar.box;
        // Item 1 is current, so the place the pointer is put back to differs from that of the
        // first item.
        box.current = 1;
        host().moveToCell(c.column, c.row);
        EXPECT_EQ(itemUnderPointer(box, c.vertical), c.result) << c.what;
        EXPECT_EQ(pendingKey, c.pending) << c.what;
        if (c.result == -2) {  // put back on the current item
            EXPECT_EQ(pointerX(), c.vertical ? 168 : 208) << c.what;
            EXPECT_EQ(pointerY(), c.vertical ? 60 : 40) << c.what;
        }
    }
    mouseOn = 0;
    host().moveToCell(30, 9);
    // Row 9 is below the items, yet with the mouse off the position is not read and the current
    // item is returned.
    EXPECT_EQ(itemUnderPointer(tall.box, 1), 1);
}

TEST_F(MenuTest, BarCellsAndTheSpareColumn) {
    bar.box.current = 1;
    showBar();
    EXPECT_EQ(chars(5, 11, 20), " left     ");
    EXPECT_EQ(chars(5, 21, 30), " right    ");
    for (int column = 11; column <= 20; ++column) EXPECT_EQ(attrAt(column, 5), 0x71) << column;
    for (int column = 21; column <= 30; ++column) EXPECT_EQ(attrAt(column, 5), 0x2F) << column;
    EXPECT_EQ(charAt(31, 5), ' ');
    // Two cells of 10 cover 20 of the 21 interior columns; the last belongs to no item and keeps
    // the normal attribute.
    EXPECT_EQ(attrAt(31, 5), 0x71);
    EXPECT_EQ(charAt(32, 5), 179);
}

TEST_F(MenuTest, BarSelectOneKeyAppliesThePendingKey) {
    struct Case {
        uint16_t pending;
        int current;
        int result;
    };
    // Arrows at either end leave the item as it is, and Up and Enter change nothing; only Esc
    // gives -1.
    const Case cases[] = {
        {KEY_RIGHT, 0, 1}, {KEY_RIGHT, 1, 1}, {KEY_LEFT, 1, 0},  {KEY_LEFT, 0, 0},
        {KEY_ESC, 1, -1},  {KEY_UP, 1, 1},    {KEY_ENTER, 0, 0},
    };
    showBar();
    for (const Case& c : cases) {
        bar.box.current = static_cast<int16_t>(c.current);
        // Setting current by hand paints nothing, and barSelect repaints only when the highlight
        // moves, so the bar is redrawn for each case.
        barDraw(bar.box);
        pendingKey = c.pending;
        const int result =
            barSelect(bar.box, 1);  // reads no input: the empty script is not touched
        EXPECT_EQ(result, c.result) << std::hex << c.pending << " at " << c.current;
        const int now = c.result == -1 ? c.current : c.result;
        EXPECT_EQ(bar.box.current, now) << std::hex << c.pending << " at " << c.current;
        EXPECT_EQ(attrAt(11 + now * 10, 5), 0x2F) << std::hex << c.pending << " at " << c.current;
        EXPECT_EQ(attrAt(11 + (1 - now) * 10, 5), 0x71)
            << std::hex << c.pending << " at " << c.current;
        EXPECT_EQ(pointerX(), (10 + now * 10 + 5 + 1) * 8);
    }
}

TEST_F(MenuTest, BarSelectReadsKeysAndFollowsThePointer) {
    showBar();
    // The second Right finds the last item already lit and does nothing.
    host().key(KEY_RIGHT).wait(HOLD).key(KEY_RIGHT).wait(HOLD).key(KEY_ENTER);
    EXPECT_EQ(barSelect(bar.box, 0), 1);
    // Starts from item 1, where the selection before left it; Left moves to 0 and Esc keeps it
    // there.
    host().key(KEY_LEFT).wait(HOLD).key(KEY_ESC);
    EXPECT_EQ(barSelect(bar.box, 0), -1);
    EXPECT_EQ(bar.box.current, 0);
    host().moveToCell(25, 5).wait(HOLD).key(KEY_ENTER);
    // Column 25 gives (25 - 10 - 1) / 10 = 1.
    EXPECT_EQ(barSelect(bar.box, 0), 1);
    EXPECT_EQ(attrAt(21, 5), 0x2F);
}

TEST_F(MenuTest, MenuHandsAKeyOverToABar) {
    showBar();
    showMenu();
    host().key(KEY_RIGHT);
    // Right means nothing to a menu, so passKeys hands it back; the checks below need that key.
    ASSERT_EQ(menuSelect(menu.box, 1), -2);
    EXPECT_EQ(pendingKey, KEY_RIGHT);
    EXPECT_EQ(barSelect(bar.box, 1), 1);
    // The menu was drawn over part of the bar, columns 20 to 32 of this row. Moving the highlight
    // repaints both bar cells, so the bar's attributes are found here again.
    EXPECT_EQ(attrAt(21, 5), 0x2F);
    EXPECT_EQ(attrAt(11, 5), 0x71);
}

}  // namespace
}  // namespace setup::testing

/*
 * Checks which runs a few edits to a blank screen produce, how they join and are clipped, and
 * which differing bytes still look the same. The tests build a before and an after image with
 * blank() and put(), then compare the result of changedRuns with the expected runs. The larger
 * sets of cases are tables, with each case named in a trace so that a failure tells which one it
 * was.
 */
#include "platform/terminal/screen_diff.h"

#include <gtest/gtest.h>

namespace platform::terminal {
namespace {

// Two bytes go in per cell, so the size of cells matches columns and rows as charAt and attrAt
// expect.
ScreenImage blank(int columns, int rows) {
    ScreenImage image;
    image.columns = columns;
    image.rows = rows;
    for (int i = 0; i < columns * rows; ++i) {
        image.cells.push_back(' ');
        image.cells.push_back(0x07);
    }
    return image;
}

// The position must lie inside the image, as nothing here checks it: column 3, row 4 of 80 columns
// is byte (4 * 80 + 3) * 2 = 646.
void put(ScreenImage& image, int column, int row, uint8_t ch, uint8_t attr = 0x07) {
    image.cells[(row * image.columns + column) * 2] = ch;
    image.cells[(row * image.columns + column) * 2 + 1] = attr;
}

TEST(ScreenDiff, SameScreensHaveNoRuns) {
    ScreenImage a = blank(80, 25);
    put(a, 3, 4, 'x');
    ScreenImage b = a;
    b.cursorColumn = 7;  // the cursor is no cell
    EXPECT_TRUE(changedRuns(a, b, 80, 25, 4).empty());
}

// The cases sit on both sides of the joining limit. Even at a joinGap of 0, neighbours share a
// run: columns 1 and 2 have 2 - 1 - 1 = 0 cells between them, while column 4 is one cell further
// off. Column 79 and the next row's column 0 adjoin in memory, yet stay two runs.
TEST(ScreenDiff, RunsOfChangedCells) {
    struct Change {
        int column, row;
        uint8_t ch, attr;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        int joinGap;
        std::vector<CellRun> runs;
    } cases[] = {
        {"one character", {{5, 2, 'a', 0x07}}, 4, {{2, 5, 5}}},
        {"attribute only", {{5, 2, ' ', 0x70}}, 4, {{2, 5, 5}}},
        {"gap of four joined", {{1, 0, 'a', 7}, {6, 0, 'b', 7}}, 4, {{0, 1, 6}}},
        {"gap of five apart", {{1, 0, 'a', 7}, {7, 0, 'b', 7}}, 4, {{0, 1, 1}, {0, 7, 7}}},
        {"no joining", {{1, 0, 'a', 7}, {2, 0, 'b', 7}, {4, 0, 'c', 7}}, 0, {{0, 1, 2}, {0, 4, 4}}},
        {"rows apart", {{79, 0, 'a', 7}, {0, 1, 'b', 7}}, 4, {{0, 79, 79}, {1, 0, 0}}},
        {"corners", {{0, 0, 'a', 7}, {79, 24, 'b', 7}}, 4, {{0, 0, 0}, {24, 79, 79}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenImage before = blank(80, 25);
        ScreenImage after = before;
        for (const Change& change : c.changes)
            put(after, change.column, change.row, change.ch, change.attr);
        EXPECT_EQ(changedRuns(before, after, 80, 25, c.joinGap), c.runs);
    }
}

// Of the three changes, column 78 lies beyond the 75 columns shown and row 24 beyond the 20 rows,
// which leaves column 70 alone.
TEST(ScreenDiff, OnlyTheCellsTheTerminalShows) {
    ScreenImage before = blank(80, 25);
    ScreenImage after = before;
    put(after, 70, 3, 'a');
    put(after, 78, 3, 'b');
    put(after, 2, 24, 'c');
    EXPECT_EQ(changedRuns(before, after, 75, 20, 4), (std::vector<CellRun>{{3, 70, 70}}));
}

// Both screens are blank, so only the difference in size can make runs. The area asked for is cut
// to the new image: min(90, 100) columns and min(40, 30) rows give 30 runs of 0 to 89.
TEST(ScreenDiff, AnotherSizeRedrawsEverything) {
    ScreenImage before = blank(80, 25);
    ScreenImage after = blank(100, 30);
    std::vector<CellRun> runs = changedRuns(before, after, 90, 40, 4);
    // An assertion that ends the test, since the loop below indexes 30 runs.
    ASSERT_EQ(runs.size(), 30u);
    for (int row = 0; row < 30; ++row) EXPECT_EQ(runs[row], (CellRun{row, 0, 89}));
    EXPECT_EQ(changedRuns(ScreenImage{}, before, 80, 25, 4).size(), 25u);
}

// What shows of a cell: a blank has no foreground to see, but its background, its underline and
// its reverse (which shows the foreground as background) are seen; NUL and FFh are blanks too.
TEST(ScreenDiff, CellsCompareByTheirLook) {
    struct Case {
        const char* what;
        uint8_t ch1, attr1, ch2, attr2;
        bool monochrome;
        bool same;
    } cases[] = {
        {"a blank in another foreground", ' ', 0x1F, ' ', 0x1E, false, true},
        {"a blank in another background", ' ', 0x1F, ' ', 0x2F, false, false},
        {"a blank in another brightness", ' ', 0x17, ' ', 0x1F, false, true},
        {"NUL, space and FFh", 0x00, 0x30, 0xFF, 0x3E, false, true},
        {"a letter in another foreground", 'a', 0x1F, 'a', 0x1E, false, false},
        {"monochrome: normal and bright blanks", ' ', 0x07, ' ', 0x0F, true, true},
        {"monochrome: an underlined blank", ' ', 0x07, ' ', 0x01, true, false},
        {"monochrome: a reverse blank", ' ', 0x07, ' ', 0x70, true, false},
        {"monochrome: a hidden letter is a plain blank", 'x', 0x00, ' ', 0x07, true, true},
        {"monochrome: bright and plain letters", 'x', 0x0F, 'x', 0x07, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenImage before = blank(80, 25), after = blank(80, 25);
        // The mode is set on both images because lookOf reads it from each one separately.
        before.monochrome = after.monochrome = c.monochrome;
        put(before, 4, 2, c.ch1, c.attr1);
        put(after, 4, 2, c.ch2, c.attr2);
        EXPECT_EQ(sameLook(lookOf(before, 4, 2), lookOf(after, 4, 2)), c.same);
        // All other cells are equal, so whether there are runs depends on this one pair.
        EXPECT_EQ(changedRuns(before, after, 80, 25, 0).empty(), c.same);
    }
}

}  // namespace
}  // namespace platform::terminal

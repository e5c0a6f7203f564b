// Screen start-up, box geometry and colours, save/restore, frame, cell operations, scrolls, quit.
#include "setup/screen/box.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "setup/screen/kit_test_support.h"

namespace setup::testing {
namespace {

using ScreenTest = KitTest;

TEST_F(ScreenTest, TextModesSetSegmentAndColourAndDrawIntoThatSegment) {
    struct Case {
        int mode;
        uint16_t segment;
        uint16_t colour;
    };
    // Modes 2 and 3 share a segment but differ in colour, so the table shows that colourScreen
    // follows the mode and not the segment.
    for (const Case& c : {Case{2, 0xB800, 0}, Case{3, 0xB800, 1}, Case{7, 0xB000, 0}}) {
        startMachine(c.mode);
        screenInit();
        EXPECT_EQ(screenSeg, c.segment) << "mode " << c.mode;
        EXPECT_EQ(colourScreen, c.colour) << "mode " << c.mode;
        EXPECT_EQ(pageOffset, 0);
        EXPECT_EQ(mouseOn, 1);
        putCell(7, 3, 'Q', 0x1E);
        // Reads the bytes directly, without the kit: row 3, column 7 lies at 3 * 160 + 7 * 2 =
        // 494, with the attribute one byte later.
        const uint8_t* memory = video().memory(c.segment);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(memory[3 * 160 + 7 * 2], 'Q');
        EXPECT_EQ(memory[3 * 160 + 7 * 2 + 1], 0x1E);
        EXPECT_EQ(getCellChar(7, 3), 'Q');
    }
}

TEST_F(ScreenTest, StartHidesPointerAndCursorAndLeavesTheScreenAlone) {
    putCell(0, 0, 'x', 0x07);  // nothing yet: the kit has no segment before screenInit
    // Taken after the early putCell, so the comparison below covers what screenInit does to the
    // screen.
    const std::vector<uint8_t> before = cells();
    screenInit();
    EXPECT_EQ(cells(), before);
    EXPECT_FALSE(pc().mouse().pointerVisible());
    EXPECT_FALSE(video().cursorVisible());
    EXPECT_EQ(getVideoMode(), 3);
}

TEST_F(ScreenTest, ModesWithoutEightyColumnTextEndBeforeDrawing) {
    for (int mode : {0, 1, 4, 6, 13, 19}) {
        // Each mode gets a machine of its own, so the output compared below holds a single message
        // and not those of the earlier modes.
        startMachine(mode);
        const std::vector<uint8_t> before = cells();
        EXPECT_EQ(exitCodeOf([] { screenInit(); }), 1) << "mode " << mode;
        EXPECT_EQ(host().output(), "ERROR: Must be 80 simbols text mode") << "mode " << mode;
        EXPECT_EQ(cells(), before) << "mode " << mode;
    }
}

TEST_F(ScreenTest, CursorTypeHidesAndShows) {
    screenInit();
    // screenInit has hidden the cursor, so showing it comes first; the position is then set and
    // read back while it is hidden again.
    setCursorType(CURSOR_NORMAL);
    EXPECT_TRUE(video().cursorVisible());
    setCursorType(CURSOR_NONE);
    EXPECT_FALSE(video().cursorVisible());
    setCursorPos(12, 7);
    EXPECT_EQ(video().cursorColumn(), 12);
    EXPECT_EQ(video().cursorRow(), 7);
}

using BoxTest = KitTest;

TEST_F(BoxTest, InitCompletesDefaultGeometry) {
    struct Case {
        const char* what;
        int kind, count, left, top, right, bottom;
        int wantRight, wantBottom;
    };
    // Bars take right = 79 - left and bottom = top + 2: left 10 and top 4 give 69 and 6. Menus
    // take bottom = top + count + 1: top 5 with 3 items gives 9. The zeros expected back mark
    // corners that boxInit leaves alone, as a bar's bottom is completed only together with its
    // right, and a menu's right not at all.
    const Case cases[] = {
        {"bar centred, one row", BOX_BAR, 2, 10, 4, 0, 0, 69, 6},
        {"bar centred, declared bottom kept", BOX_BAR, 2, 10, 4, 0, 12, 69, 12},
        {"bar with declared right keeps bottom 0", BOX_BAR, 2, 10, 4, 30, 0, 30, 0},
        {"any other kind is a bar", 5, 1, 20, 3, 0, 0, 59, 5},
        {"menu one row per item", BOX_MENU, 3, 4, 5, 40, 0, 40, 9},
        {"menu right untouched even when 0", BOX_MENU, 2, 4, 5, 0, 0, 0, 8},
        {"menu declared bottom kept", BOX_MENU, 3, 4, 5, 40, 15, 40, 15},
    };
    for (const Case& c : cases) {
        // The list is built with c.count texts because a menu's default bottom depends on the
        // number of items.
        TestBox declared(declare(c.left, c.top, c.right, c.bottom),
                         std::vector<std::string>(c.count, "x"));
        Box& box = declared.box;
        boxInit(box, c.kind);
        EXPECT_EQ(box.left, c.left) << c.what;
        EXPECT_EQ(box.top, c.top) << c.what;
        EXPECT_EQ(box.right, c.wantRight) << c.what;
        EXPECT_EQ(box.bottom, c.wantBottom) << c.what;
        EXPECT_NE(box.saveBuffer, nullptr) << c.what;
        EXPECT_EQ(box.saved, 0) << c.what;
    }
}

TEST_F(BoxTest, MonochromeRuleAndItsExamples) {
    struct Case {
        int normal, highlight, frame;
        int wantNormal, wantHighlight;
    };
    // The frame column varies freely, since the result takes the new normal attribute whatever the
    // frame was. In the last row, text 8 exceeds ground 7, so 78h counts as light on dark; with
    // equal grounds the pair becomes 07h and 0Fh.
    const Case cases[] = {
        {0x4F, 0x4E, 0x40, 0x07, 0x0F},  // same ground, light on dark
        {0x17, 0x0E, 0x1F, 0x07, 0x70},  // other ground, light on dark
        {0x71, 0x2F, 0x74, 0x70, 0x0F},  // other ground, dark on light
        {0x71, 0xBF, 0x74, 0x70, 0x0F},  // blink bit of H takes no part
        {0x71, 0x71, 0x74, 0x70, 0x70},  // same ground, dark on light
        {0xF1, 0x7E, 0x00, 0x70, 0x70},  // blink bit of N takes no part
        {0x77, 0x70, 0x00, 0x07, 0x0F},  // equal ground and text is not dark on light
        {0x78, 0x7F, 0x00, 0x07, 0x0F},  // intensity counts in the foreground
    };
    for (const Case& c : cases) {
        Box box = declare(0, 0, 10, 3, c.normal, c.highlight, c.frame);
        boxMonoColours(box);
        EXPECT_EQ(box.normalAttr, c.wantNormal) << std::hex << c.normal << "/" << c.highlight;
        EXPECT_EQ(box.highlightAttr, c.wantHighlight) << std::hex << c.normal << "/" << c.highlight;
        EXPECT_EQ(box.frameAttr, c.wantNormal) << std::hex << c.normal << "/" << c.highlight;
    }
}

TEST_F(BoxTest, InitAdaptsColoursOnlyWithoutColour) {
    struct Case {
        int mode, normal, highlight, frame;
    };
    for (const Case& c :
         {Case{3, 0x17, 0x0E, 0x1F}, Case{2, 0x07, 0x70, 0x07}, Case{7, 0x07, 0x70, 0x07}}) {
        startMachine(c.mode);
        // Must run before boxInit, which reads colourScreen. In modes 2 and 7, 17h is light on
        // dark and its ground differs from that of 0Eh, hence 07h and 70h; mode 3 keeps the
        // declared values.
        screenInit();
        Box box = declare(1, 1, 20, 0, 0x17, 0x0E, 0x1F);
        box.count = 1;
        boxInit(box, BOX_MENU);
        EXPECT_EQ(box.normalAttr, c.normal) << "mode " << c.mode;
        EXPECT_EQ(box.highlightAttr, c.highlight) << "mode " << c.mode;
        EXPECT_EQ(box.frameAttr, c.frame) << "mode " << c.mode;
    }
}

TEST_F(BoxTest, SaveBlanksTheAreaAndRestorePutsEveryCellBack) {
    screenInit();
    paintPattern();
    const std::vector<uint8_t> original = cells();
    Box box = declare(3, 2, 20, 8, 0x71);
    boxInit(box, BOX_MENU);
    boxSave(box);
    EXPECT_EQ(box.saved, 1);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            // The bounds include the frame's columns and rows, because boxSave saves and blanks
            // the whole rectangle and not just the interior.
            const bool inside = column >= 3 && column <= 20 && row >= 2 && row <= 8;
            const size_t at = (row * 80 + column) * 2;
            EXPECT_EQ(charAt(column, row), inside ? ' ' : original[at]) << column << "," << row;
            EXPECT_EQ(attrAt(column, row), inside ? 0x71 : original[at + 1])
                << column << "," << row;
        }
    }
    boxRestore(box);
    EXPECT_EQ(box.saved, 0);
    EXPECT_EQ(cells(), original);
}

TEST_F(BoxTest, OverlappingBoxesComeOffInReverseOrderExactly) {
    screenInit();
    paintPattern();
    const std::vector<uint8_t> original = cells();
    // The boxes share row 5 from column 5 to 34, so the second buffer has to hold a piece of the
    // first box's bottom frame.
    TestBox first(declare(2, 2, 34, 5, 0x71, 0x2F, 0x74, 1),
                  {"Enter  destination  drive:", "C:\\DV "});
    TestBox second(declare(5, 5, 37, 8, 0x71, 0x2F, 0x74, 1), {"Enter  source  drive:", "A:\\ "});
    boxInit(first.box, BOX_MENU);
    boxInit(second.box, BOX_MENU);
    boxSave(first.box);
    boxFrame(first.box);
    putText(4, 3, first.text(0).c_str(), 0x71);
    // This snapshot proves that removing the second box brings back the first one's frame and
    // text, not just the pattern beneath them both.
    const std::vector<uint8_t> withFirst = cells();
    boxSave(second.box);  // its top edge lies on the first box's bottom edge
    boxFrame(second.box);
    putText(7, 6, second.text(0).c_str(), 0x71);

    boxRestore(second.box);
    EXPECT_EQ(cells(), withFirst);
    boxRestore(first.box);
    EXPECT_EQ(cells(), original);
}

TEST_F(BoxTest, SecondSaveAndSecondRestoreDoNothing) {
    screenInit();
    paintPattern();
    const std::vector<uint8_t> original = cells();
    Box box = declare(10, 10, 30, 14);
    boxInit(box, BOX_MENU);
    boxSave(box);
    putText(12, 11, "drawn while shown", 0x2F);
    const std::vector<uint8_t> shown = cells();
    boxSave(box);  // keeps the first background and the drawing
    EXPECT_EQ(cells(), shown);
    boxRestore(box);
    EXPECT_EQ(cells(), original);
    // Drawn inside the old box area after its removal: if the second restore copied the buffer
    // again, this text would vanish.
    putText(12, 11, "later", 0x4E);
    const std::vector<uint8_t> after = cells();
    boxRestore(box);
    EXPECT_EQ(cells(), after);
}

TEST_F(BoxTest, SaveWithoutBufferEndsTheProgram) {
    screenInit();
    // The box never goes through boxInit, so it has no save buffer. The exact comparison below
    // also shows that quitSetup adds no output of its own.
    Box box = declare(1, 1, 10, 4);
    EXPECT_EQ(exitCodeOf([&] { boxSave(box); }), 1);
    EXPECT_EQ(host().output(), "\nERROR: Internal allocation error!!!");
}

TEST_F(BoxTest, AllocationFailureEndsTheProgramWithItsMessage) {
    screenInit();
    // 10 columns by 5 rows at two bytes a cell use up the limit exactly, which shows that a
    // request equal to the remainder is granted. The full screen then needs 4000 bytes with 0
    // left.
    Box small = declare(0, 0, 9, 4);  // 100 bytes
    limitKitHeapForTests(100);
    boxInit(small, BOX_MENU);
    EXPECT_NE(small.saveBuffer, nullptr);
    Box full = declare(0, 0, 79, 24);
    EXPECT_EQ(exitCodeOf([&] { boxInit(full, BOX_MENU); }), 1);
    EXPECT_EQ(host().output(), "\nERROR: Out of memory.\n");
    // boxInit stores the pointer after the check, so the failed box keeps its null buffer.
    EXPECT_EQ(full.saveBuffer, nullptr);
}

TEST_F(BoxTest, FrameDrawsSingleLinesAndLeavesTheInterior) {
    screenInit();
    paintPattern();
    const std::vector<uint8_t> original = cells();
    // No boxInit is needed here, since boxFrame uses just the corners and frameAttr.
    Box box = declare(5, 3, 12, 7, 0x71, 0x2F, 0x74);
    boxFrame(box);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const bool edgeColumn = column == 5 || column == 12;
            const bool edgeRow = row == 3 || row == 7;
            const bool inColumns = column >= 5 && column <= 12, inRows = row >= 3 && row <= 7;
            // -1 stands for a cell that must keep its pattern. Corners are tested first, because
            // they lie on both an edge column and an edge row.
            int want = -1;
            if (edgeColumn && edgeRow) {
                want = row == 3 ? (column == 5 ? 218 : 191) : (column == 5 ? 192 : 217);
            } else if (edgeColumn && inRows) {
                want = 179;
            } else if (edgeRow && inColumns) {
                want = 196;
            }
            const size_t at = (row * 80 + column) * 2;
            if (want < 0) {
                EXPECT_EQ(charAt(column, row), original[at]) << column << "," << row;
                EXPECT_EQ(attrAt(column, row), original[at + 1]) << column << "," << row;
            } else {
                EXPECT_EQ(charAt(column, row), want) << column << "," << row;
                EXPECT_EQ(attrAt(column, row), 0x74) << column << "," << row;
            }
        }
    }
}

using CellTest = KitTest;

TEST_F(CellTest, TextRunsOnIntoTheNextRowAndOverFrames) {
    screenInit();
    Box box = declare(60, 2, 70, 4);
    boxFrame(box);
    // Columns 75 to 79 take five letters and the other three start row 4 at column 0. Column 3 of
    // that row keeps 07h, so the terminating NUL is not drawn.
    putText(75, 3, "ABCDEFGH", 0x1E);
    EXPECT_EQ(chars(3, 75, 79), "ABCDE");
    EXPECT_EQ(chars(4, 0, 3), "FGH ");
    EXPECT_EQ(attrAt(79, 3), 0x1E);
    EXPECT_EQ(attrAt(2, 4), 0x1E);
    EXPECT_EQ(attrAt(3, 4), 0x07);

    // The text has 16 characters and ends at column 77. Its ninth, a t, lands on column 62 + 8 =
    // 70 and replaces the frame character there.
    putText(62, 3, "a long item text", 0x4F);  // over the right edge of the frame
    EXPECT_EQ(chars(3, 62, 77), "a long item text");
    EXPECT_EQ(charAt(70, 3), 't');  // on the frame's column
}

TEST_F(CellTest, NothingIsWrittenPastTheLastCell) {
    screenInit();
    // Three columns are left on the last row, so the text is cut after three letters instead of
    // running on.
    putText(77, 24, "tail end", 0x1F);
    EXPECT_EQ(chars(24, 77, 79), "tai");
    putCell(80, 24, 'z', 0x1F);
    putCell(-1, 0, 'z', 0x1F);
    // The range reaches past the screen; its part up to column 79 must still be filled.
    fillSpaces(70, 24, 95, 0x30);
    EXPECT_EQ(attrAt(79, 24), 0x30);
    EXPECT_EQ(getCellChar(0, 25), 0);
}

TEST_F(CellTest, FillSpacesCoversFirstToLastInclusive) {
    screenInit();
    paintPattern();
    fillSpaces(10, 4, 14, 0x2F);
    EXPECT_EQ(chars(4, 10, 14), "     ");
    EXPECT_EQ(attrAt(10, 4), 0x2F);
    EXPECT_EQ(attrAt(14, 4), 0x2F);
    // These two checks depend on paintPattern leaving no blank at columns 9 and 15; otherwise a
    // fill one cell too wide could not be told from the pattern.
    EXPECT_NE(charAt(9, 4), ' ');
    EXPECT_NE(charAt(15, 4), ' ');
    const std::vector<uint8_t> before = cells();
    // The last column is one less than the first, the nearest empty range, and it must write
    // nothing.
    fillSpaces(20, 4, 19, 0x2F);
    EXPECT_EQ(cells(), before);
}

TEST_F(CellTest, ScrollsMoveTheInteriorOnly) {
    struct Case {
        bool up;
        int sourceOfRow[4];  // interior rows 6..9 afterwards hold these rows' old contents
    };
    // Scrolling up leaves old row 9 in both 8 and 9, scrolling down leaves old row 6 in both 6 and
    // 7. A copy made in the wrong order would repeat one row throughout, for example 6, 6, 6, 6
    // when moving down.
    for (const Case& c : {Case{true, {7, 8, 9, 9}}, Case{false, {6, 6, 7, 8}}}) {
        startMachine(3);
        screenInit();
        paintPattern();
        const std::vector<uint8_t> original = cells();
        Box box = declare(10, 5, 30, 10);
        if (c.up) {
            boxScrollUp(box);
        } else {
            boxScrollDown(box);
        }
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                const bool interior = column > 10 && column < 30 && row > 5 && row < 10;
                // Frame and outside cells map to their own row, so one comparison covers both the
                // moved and the untouched cells.
                const int from = interior ? c.sourceOfRow[row - 6] : row;
                const size_t at = (from * 80 + column) * 2;
                EXPECT_EQ(charAt(column, row), original[at])
                    << (c.up ? "up " : "down ") << column << "," << row;
                EXPECT_EQ(attrAt(column, row), original[at + 1])
                    << (c.up ? "up " : "down ") << column << "," << row;
            }
        }
    }
}

using QuitTest = KitTest;

TEST_F(QuitTest, BackgroundBoxHasItsDeclaredValuesAndDrawsTheTitle) {
    EXPECT_EQ(backgroundBox.left, 0);
    EXPECT_EQ(backgroundBox.top, 0);
    EXPECT_EQ(backgroundBox.right, 79);
    EXPECT_EQ(backgroundBox.bottom, 24);
    EXPECT_EQ(backgroundBox.normalAttr, 0x17);
    EXPECT_EQ(backgroundBox.highlightAttr, 0x0E);
    EXPECT_EQ(backgroundBox.frameAttr, 0x1F);
    EXPECT_EQ(backgroundBox.count, 1);
    EXPECT_EQ(backgroundBox.current, 0);
    EXPECT_EQ(backgroundBox.saveBuffer, nullptr);
    EXPECT_EQ(backgroundBox.saved, 0);
    EXPECT_STREQ(backgroundBox.items[0], "             ZUN-14 (AON) Installation Utility v. 1.4 ");

    screenInit();
    boxInit(backgroundBox, BOX_MENU);
    menuDraw(backgroundBox);
    // The title is 54 characters long with its leading and trailing blanks, so it fills columns 2
    // to 55. The attribute checks at columns 1 and 78 show that the highlight spans the whole
    // interior row.
    EXPECT_EQ(chars(1, 2, 55), backgroundBox.items[0]);
    EXPECT_EQ(attrAt(1, 1), 0x0E);
    EXPECT_EQ(attrAt(78, 1), 0x0E);
    EXPECT_EQ(attrAt(40, 12), 0x17);
    EXPECT_EQ(charAt(0, 0), 218);
    EXPECT_EQ(attrAt(0, 0), 0x1F);
}

TEST_F(QuitTest, QuitRestoresClosesClearsInTheStartAttributeAndShowsTheCursor) {
    // The shell left the cursor on a cell with a blinking attribute.
    video().memory(0xB800)[(6 * 80 + 9) * 2 + 1] = 0x9E;
    // Cursor and attribute are set before screenInit, which remembers the attribute under the
    // cursor for quitSetup. 9Eh with bit 7 cleared gives the 1Eh expected below.
    video().setCursorPos(9, 6);
    // mkdtemp writes the final name into its argument, so the template needs a writable string,
    // and dirHeld must outlive dir, which points into it.
    std::string dirHeld = (std::filesystem::temp_directory_path() / "boxkit-quit-XXXXXX").string();
    char* dir = dirHeld.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Drives count from 0 for A, so 2 is C:, the drive the file name below uses.
    pc().dos().mapDrive(2, dir);
    int drive = 0;
    ASSERT_EQ(pc().dos().selectDrive(2, &drive), 0);
    int handle = -1;
    // The handle is left open on purpose, so that quitSetup has a file to close and the open count
    // of 0 means something.
    ASSERT_EQ(pc().dos().create("C:\\OPEN.TMP", &handle), 0);

    screenInit();
    boxInit(backgroundBox, BOX_MENU);
    menuDraw(backgroundBox);
    EXPECT_EQ(exitCodeOf([] { quitSetup(); }), 1);

    EXPECT_EQ(backgroundBox.saved, 0);
    EXPECT_EQ(pc().dos().openCount(), 0);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            // ASSERT stops at the first wrong cell, where EXPECT could report up to 2000 of them.
            ASSERT_EQ(charAt(column, row), ' ') << column << "," << row;
            ASSERT_EQ(attrAt(column, row), 0x1E) << column << "," << row;
        }
    }
    EXPECT_EQ(video().cursorColumn(), 0);
    EXPECT_EQ(video().cursorRow(), 0);
    EXPECT_TRUE(video().cursorVisible());
    // The file goes first, because rmdir removes only an empty directory.
    std::remove((std::string(dir) + "/OPEN.TMP").c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace setup::testing

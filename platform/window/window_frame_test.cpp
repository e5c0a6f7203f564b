/*
 * Checks that text cells in video memory become the right frames and pixels, and that drawing only
 * part of a frame gives the same result as drawing all of it. A test sets up its own Video, writes
 * cells into its memory and takes a Frame with frameOf, a snapshot that later writes to the Video
 * leave alone. Comparing two such snapshots gives the cell spans to redraw. The shortcuts, reblink
 * and drawFrameSpan, are held to what a whole new frame or picture gives, so a change to one path
 * has to be matched in the other.
 */
#include "platform/window/window_frame.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/video.h"

namespace platform::window {
namespace {

// Writes a cell as the character byte followed by its attribute byte, rows following each other
// without gaps: column 10 of row 5 at 80 columns starts at byte 2 * (5 * 80 + 10) = 820. The
// segment and the width are asked of the Video at each call, so a test sets its mode first and
// puts its cells after. Nothing checks the range; column and row must lie on the screen.
void put(Video& video, int column, int row, uint8_t ch, uint8_t attribute) {
    uint8_t* cell = video.memory(video.segment()) + 2 * (row * video.columns() + column);
    cell[0] = ch;
    cell[1] = attribute;
}

// Reads the attribute as the frame shows it, after the pointer and mode 7 have had their effect,
// which may differ from the byte in video memory.
uint8_t shownAttribute(const Frame& frame, int column, int row) {
    return frame.cells[2 * static_cast<size_t>(row * frame.columns + column) + 1];
}

TEST(WindowFrame, PointerInvertsTheColoursOfItsCellOnly) {
    Video video;
    put(video, 10, 5, 'A', 0x1E);
    put(video, 11, 5, 'B', 0x9E);
    Frame frame = frameOf(video, Pointer{true, 10, 5}, true);
    // The three colour bits of foreground and background are flipped, the same as XOR with 0x77:
    // 0x1E becomes 0x69.
    EXPECT_EQ(shownAttribute(frame, 10, 5), 0x69);
    EXPECT_EQ(frame.cells[2 * (5 * 80 + 10)], 'A');  // the character stays
    EXPECT_EQ(shownAttribute(frame, 11, 5), 0x9E);
    frame = frameOf(video, Pointer{true, 11, 5}, true);
    EXPECT_EQ(shownAttribute(frame, 11, 5), 0xE9);  // blink bit and intensity kept
    EXPECT_EQ(shownAttribute(frame, 10, 5), 0x1E);
    frame = frameOf(video, Pointer{false, 10, 5}, true);
    EXPECT_EQ(shownAttribute(frame, 10, 5), 0x1E);
    // Columns end at 79 and rows at 24, so this pointer touches no cell and the frame must equal
    // the raw video memory, all 4000 bytes.
    frame = frameOf(video, Pointer{true, 80, 25}, true);  // off the screen: nothing drawn
    EXPECT_EQ(frame.cells, std::vector<uint8_t>(video.cells(), video.cells() + 80 * 25 * 2));
}

TEST(WindowFrame, ModeSevenShowsTheMonochromeAttributes) {
    struct Case {
        uint8_t attribute, shown;
        bool underlined;
    };
    // Foreground 1 becomes 7 with an underline, and the intensity bit survives: 0x09 shows as
    // 0x0F. Other colours fall back to the normal foreground on black, so 0x1E shows as 0x0F,
    // while 0x70 and 0xF0 stay inverse. 0x88 loses its intensity but keeps the blink bit, giving
    // 0x80.
    const Case cases[] = {
        {0x07, 0x07, false}, {0x0F, 0x0F, false}, {0x70, 0x70, false}, {0x01, 0x07, true},
        {0x09, 0x0F, true},  {0x00, 0x00, false}, {0x88, 0x80, false}, {0x1E, 0x0F, false},
        {0x87, 0x87, false}, {0xF0, 0xF0, false},
    };
    Video video;
    video.setMode(7);
    for (const Case& c : cases) {
        put(video, 0, 0, 'x', c.attribute);
        const Frame frame = frameOf(video, Pointer{}, true);
        EXPECT_EQ(shownAttribute(frame, 0, 0), c.shown) << std::hex << int(c.attribute);
        EXPECT_EQ(frame.underlined[0], c.underlined) << std::hex << int(c.attribute);
    }
    // The translation belongs to mode 7 alone: in mode 3 the same 0x01 stays a plain colour.
    video.setMode(3);
    put(video, 0, 0, 'x', 0x01);
    EXPECT_EQ(shownAttribute(frameOf(video, Pointer{}, true), 0, 0), 0x01);
}

TEST(WindowFrame, UnderlineDrawnInTheForegroundOnItsLine) {
    Video video;
    video.setMode(7);
    video.setCursorShape(0x20, 0);  // hidden
    put(video, 2, 1, ' ', 0x01);
    TextFont font;  // blank glyphs: only the underline shows
    const RgbImage image = drawFrame(frameOf(video, Pointer{}, true), font);
    for (int line = 0; line < GLYPH_HEIGHT; ++line) {
        const Rgb expected = line == 14 ? textColour(7) : textColour(0);
        EXPECT_EQ(image.at(2 * GLYPH_WIDTH + 3, GLYPH_HEIGHT + line), expected) << line;
    }
    // The next cell to the right, on the same line: the underline must end with its own cell.
    EXPECT_EQ(image.at(3 * GLYPH_WIDTH + 3, GLYPH_HEIGHT + 14), textColour(0));
}

TEST(WindowFrame, CursorBlinksOnlyWhereItIsShown) {
    Video video;
    video.setCursorPos(4, 3);
    EXPECT_TRUE(frameOf(video, Pointer{}, true).cursorOn);
    EXPECT_FALSE(frameOf(video, Pointer{}, false).cursorOn);
    EXPECT_NE(frameOf(video, Pointer{}, true), frameOf(video, Pointer{}, false));
    video.setCursorShape(0x20, 0x07);
    EXPECT_FALSE(frameOf(video, Pointer{}, true).cursorOn);
    // With the cursor hidden both phases must compare equal, or an idle window would draw at every
    // blink.
    EXPECT_EQ(frameOf(video, Pointer{}, true), frameOf(video, Pointer{}, false));  // no redraw
    Frame hidden = frameOf(video, Pointer{}, true);
    video.setCursorPos(9, 9);  // a hidden cursor moving is no change to draw
    EXPECT_EQ(frameOf(video, Pointer{}, true), hidden);
    video.setCursorShape(6, 7);
    // Column 80 is one past the last, so a cursor with a visible shape is still not shown.
    video.setCursorPos(80, 3);
    EXPECT_FALSE(frameOf(video, Pointer{}, true).cursorOn);
}

TEST(WindowFrame, BlinkPhaseHalvesTheVgaPeriod) {
    EXPECT_TRUE(cursorPhaseOn(0));
    EXPECT_TRUE(cursorPhaseOn(CURSOR_BLINK_MS - 1));
    EXPECT_FALSE(cursorPhaseOn(CURSOR_BLINK_MS));
    EXPECT_TRUE(cursorPhaseOn(2 * CURSOR_BLINK_MS));
    EXPECT_EQ(msUntilBlinkChange(0), CURSOR_BLINK_MS);
    EXPECT_EQ(msUntilBlinkChange(CURSOR_BLINK_MS - 1), 1);
    for (uint64_t t = 0; t < 500; ++t) {
        // Waiting exactly the time returned must land in the other phase; a value one too small
        // would wake the window with nothing to change.
        EXPECT_NE(cursorPhaseOn(t), cursorPhaseOn(t + msUntilBlinkChange(t))) << t;
    }
}

// What the window draws again: a blink is the cursor's cell alone, a change in a row the cells
// from its first change to its last, and nothing at all when the frames look the same.
TEST(WindowFrame, ChangedSpansCoverExactlyTheCellsThatLookDifferent) {
    // A span is row, first column, count, whereas put and setCursorPos take the column first. The
    // cursor going from column 4 to 9 of row 3 gives {3, 4, 6}: one span over both ends and the
    // unchanged cells between.
    struct Case {
        const char* what;
        std::function<void(Video&, Pointer&, bool&)> change;
        std::vector<CellSpan> spans;
    };
    const Case cases[] = {
        {"nothing", [](Video&, Pointer&, bool&) {}, {}},
        {"the blink", [](Video&, Pointer&, bool& phase) { phase = false; }, {{3, 4, 1}}},
        {"the cursor along its row",
         [](Video& v, Pointer&, bool&) { v.setCursorPos(9, 3); },
         {{3, 4, 6}}},
        {"the cursor down",
         [](Video& v, Pointer&, bool&) { v.setCursorPos(4, 20); },
         {{3, 4, 1}, {20, 4, 1}}},
        {"the cursor hidden",
         [](Video& v, Pointer&, bool&) { v.setCursorShape(0x20, 0); },
         {{3, 4, 1}}},
        {"two characters of a row",
         [](Video& v, Pointer&, bool&) {
             put(v, 30, 10, 'x', 0x07);
             put(v, 70, 10, 'y', 0x07);
         },
         {{10, 30, 41}}},
        {"an attribute alone",
         [](Video& v, Pointer&, bool&) { put(v, 0, 24, ' ', 0x70); },
         {{24, 0, 1}}},
        {"the pointer moved", [](Video&, Pointer& p, bool&) { p.column = 60; }, {{12, 40, 21}}},
        {"another size", [](Video& v, Pointer&, bool&) { v.setSize(100, 30); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video video;
        video.setCursorPos(4, 3);
        Pointer pointer{true, 40, 12};
        bool phase = true;
        const Frame before = frameOf(video, pointer, phase);
        c.change(video, pointer, phase);
        const Frame after = frameOf(video, pointer, phase);
        std::vector<CellSpan> expected = c.spans;
        // The spans depend on the new frame's size, so the table leaves them empty and they are
        // filled in here, one for each of the new rows.
        if (after.columns != before.columns) {  // every row whole
            for (int row = 0; row < after.rows; ++row) expected.push_back({row, 0, after.columns});
        }
        EXPECT_EQ(changedSpans(before, after), expected);
        // Equality of frames and an empty span list must agree, since either may be used to decide
        // that nothing needs drawing.
        EXPECT_EQ(expected.empty(), before == after);
    }
    // Mode 7: an underline coming or going changes a cell whose colours stay.
    Video mono;
    mono.setMode(7);
    mono.setCursorShape(0x20, 0);
    put(mono, 5, 6, 'u', 0x07);
    const Frame plain = frameOf(mono, Pointer{}, true);
    put(mono, 5, 6, 'u', 0x01);
    const Frame underlined = frameOf(mono, Pointer{}, true);
    // Both attributes show as 0x07, so comparing the cells alone would miss the change; the
    // underlines have to be compared too.
    EXPECT_EQ(plain.cells, underlined.cells);
    EXPECT_EQ(changedSpans(plain, underlined), (std::vector<CellSpan>{{6, 5, 1}}));
}

// The idle window's blink, worked out from the cursor alone, is what a whole new frame gives: the
// same frame and the same spans, for every way the cursor can stand or change with the cells kept.
TEST(WindowFrame, ReblinkIsTheWholeFramesCursor) {
    struct Case {
        const char* what;
        // May change only the cursor, never a cell: reblink is meant for a screen whose cells are
        // kept.
        std::function<void(Video&)> change;
    };
    const Case cases[] = {
        {"nothing", [](Video&) {}},
        {"moved along its row", [](Video& v) { v.setCursorPos(9, 3); }},
        {"moved back along its row", [](Video& v) { v.setCursorPos(1, 3); }},
        {"moved up", [](Video& v) { v.setCursorPos(4, 1); }},
        {"moved down", [](Video& v) { v.setCursorPos(4, 20); }},
        {"hidden", [](Video& v) { v.setCursorShape(0x20, 0); }},
        {"reshaped", [](Video& v) { v.setCursorShape(0, 7); }},
        {"off the screen", [](Video& v) { v.setCursorPos(80, 3); }},
    };
    for (const Case& c : cases) {
        for (const bool phaseBefore : {true, false}) {
            for (const bool phaseAfter : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (phaseBefore ? " on" : " off") +
                             (phaseAfter ? " to on" : " to off"));
                Video video;
                video.setCursorPos(4, 3);
                put(video, 4, 3, 'k', 0x1E);
                // The pointer stands away from the cursor and is not passed to reblink, so its
                // inverted cell has to survive from the frame given.
                const Pointer pointer{true, 40, 12};
                Frame frame = frameOf(video, pointer, phaseBefore);
                // Copied because reblink updates its frame in place. For the move from column 4 to
                // 9, on to on expects {3, 4, 6}, on to off {3, 4, 1}, off to on {3, 9, 1} and off
                // to off nothing.
                const Frame before = frame;
                c.change(video);
                const Frame after = frameOf(video, pointer, phaseAfter);
                EXPECT_EQ(reblink(frame, video, phaseAfter), changedSpans(before, after));
                EXPECT_EQ(frame, after);
            }
        }
    }
}

// A span drawn alone is that part of the whole picture: the cursor, the pointer and mode 7's
// underline included, wherever the span starts.
TEST(WindowFrame, ASpanDrawnAloneIsThatPartOfTheWholePicture) {
    TextFont font;
    // Wraps at 256, and as 37 is odd, 256 rows in succession all differ, so a glyph or line taken
    // from the wrong place is likely to show.
    for (size_t i = 0; i < font.rows.size(); ++i) font.rows[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int mode : {3, 7}) {
        SCOPED_TRACE(mode);
        Video video;
        video.setMode(mode);
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                put(video, column, row, static_cast<uint8_t>(row * 80 + column),
                    static_cast<uint8_t>(column * 7 + row));
            }
        }
        video.setCursorPos(33, 7);
        const Frame frame = frameOf(video, Pointer{true, 35, 7}, true);
        const RgbImage whole = drawFrame(frame, font);
        // In turn: the cursor's cell alone, a stretch holding cursor and pointer, a full row, the
        // last cell of the screen, and a span that starts just after the cursor and ends on the
        // pointer.
        for (const CellSpan& span : {CellSpan{7, 33, 1}, CellSpan{7, 30, 10}, CellSpan{0, 0, 80},
                                     CellSpan{24, 79, 1}, CellSpan{7, 34, 2}}) {
            const RgbImage part = drawFrameSpan(frame, span, font);
            // The size is asserted first because the loops below run over the part's own width and
            // height and use them to index the whole picture.
            ASSERT_EQ(part.width, span.count * GLYPH_WIDTH);
            ASSERT_EQ(part.height, GLYPH_HEIGHT);
            // Gathers the pixel comparisons into one result, so a mismatch stops both loops and is
            // reported once for the span.
            bool same = true;
            for (int y = 0; y < part.height && same; ++y) {
                for (int x = 0; x < part.width && same; ++x) {
                    same = part.at(x, y) ==
                           whole.at(span.column * GLYPH_WIDTH + x, span.row * GLYPH_HEIGHT + y);
                }
            }
            EXPECT_TRUE(same) << "row " << span.row << " from " << span.column;
        }
    }
}

}  // namespace
}  // namespace platform::window

#include "platform/render/text_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/video.h"

namespace platform {
namespace {

// Glyph 'A' a diagonal whose row r has pixel r % 8 set, so that rows and columns are told apart;
// 0xDB the full block; every other glyph empty.
TextFont testFont() {
    TextFont font;
    for (int line = 0; line < GLYPH_HEIGHT; ++line) {
        font.rows['A' * GLYPH_HEIGHT + line] = static_cast<uint8_t>(0x80 >> (line % 8));
        font.rows[0xDB * GLYPH_HEIGHT + line] = 0xFF;
    }
    return font;
}

bool diagonalSet(int x, int line) { return x == line % 8; }

struct Cells {
    int columns, rows;
    std::vector<uint8_t> bytes;
    Cells(int c, int r, uint8_t ch = ' ', uint8_t attr = 0x07)
        : columns(c), rows(r), bytes(static_cast<size_t>(c * r * 2)) {
        for (int i = 0; i < c * r; ++i) {
            bytes[static_cast<size_t>(2 * i)] = ch;
            bytes[static_cast<size_t>(2 * i + 1)] = attr;
        }
    }
    void set(int column, int row, uint8_t ch, uint8_t attr) {
        bytes[static_cast<size_t>(2 * (row * columns + column))] = ch;
        bytes[static_cast<size_t>(2 * (row * columns + column) + 1)] = attr;
    }
    TextScreen screen() const {
        TextScreen s;
        s.cells = bytes.data();
        s.columns = columns;
        s.rows = rows;
        s.cursorVisible = false;
        return s;
    }
};

TEST(TextColour, IsTheVgaDefaultPaletteWithBrownAndTakesTheIndexModulo16) {
    EXPECT_EQ(textColour(0), (Rgb{0x00, 0x00, 0x00}));
    EXPECT_EQ(textColour(1), (Rgb{0x00, 0x00, 0xAA}));
    EXPECT_EQ(textColour(6), (Rgb{0xAA, 0x55, 0x00}));
    EXPECT_EQ(textColour(7), (Rgb{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(textColour(8), (Rgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(textColour(14), (Rgb{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(textColour(15), (Rgb{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(textColour(0x1E), textColour(14));
}

// Every pixel of a cell is the foreground where the glyph has a bit, else the background; bit 7
// of the attribute brightens the background and never blanks the character.
TEST(RenderTextScreen, GlyphBitsTakeTheForegroundAndTheRestTheBackground) {
    struct Case {
        uint8_t attr;
        int foreground, background;
    } cases[] = {
        {0x07, 7, 0},  {0x1F, 15, 1}, {0x4E, 14, 4},  {0x70, 0, 7}, {0x06, 6, 0},
        {0x8F, 15, 8}, {0xF0, 0, 15}, {0xCE, 14, 12}, {0x00, 0, 0},
    };
    const TextFont font = testFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attr});
        Cells cells(1, 1, 'A', c.attr);
        RgbImage image = renderTextScreen(cells.screen(), font);
        ASSERT_EQ(image.width, GLYPH_WIDTH);
        ASSERT_EQ(image.height, GLYPH_HEIGHT);
        for (int y = 0; y < GLYPH_HEIGHT; ++y) {
            for (int x = 0; x < GLYPH_WIDTH; ++x) {
                EXPECT_EQ(image.at(x, y),
                          textColour(diagonalSet(x, y) ? c.foreground : c.background))
                    << x << "," << y;
            }
        }
    }
}

TEST(RenderTextScreen, EachCellLandsAtItsColumnTimesEightAndRowTimesSixteen) {
    Cells cells(3, 2, ' ', 0x10);  // blanks on blue
    cells.set(2, 1, 'A', 0x2F);    // white on green, bottom right
    cells.set(0, 1, 0xDB, 0x04);   // full red block, bottom left
    RgbImage image = renderTextScreen(cells.screen(), testFont());
    ASSERT_EQ(image.width, 24);
    ASSERT_EQ(image.height, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 24; ++x) {
            Rgb want = textColour(1);
            if (y >= 16 && x >= 16) want = textColour(diagonalSet(x - 16, y - 16) ? 15 : 2);
            if (y >= 16 && x < 8) want = textColour(4);
            ASSERT_EQ(image.at(x, y), want) << x << "," << y;
        }
    }
}

// The cursor fills its scan lines across the cell in the cell's foreground colour, over the
// glyph; the other lines and cells are drawn as without it.
TEST(RenderTextScreen, TheCursorCoversItsScanLines) {
    struct Case {
        const char* name;
        bool visible;
        uint8_t start, end;
        int first, last;  // lines of the 16 it covers; first > last for none
    } cases[] = {
        {"CGA underline, the BIOS default", true, 6, 7, 12, 15},
        {"CGA full block", true, 0, 7, 0, 15},
        {"CGA middle line", true, 3, 3, 6, 7},
        {"VGA lines", true, 13, 14, 13, 14},
        {"VGA lines past the cell", true, 2, 20, 2, 15},
        {"start after end", true, 7, 6, 1, 0},
        {"hidden", false, 6, 7, 1, 0},
    };
    const TextFont font = testFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cells cells(2, 1, 'A', 0x1E);  // yellow on blue
        TextScreen screen = cells.screen();
        screen.cursorColumn = 1;
        screen.cursorVisible = c.visible;
        screen.cursorStart = c.start;
        screen.cursorEnd = c.end;
        RgbImage image = renderTextScreen(screen, font);
        for (int y = 0; y < GLYPH_HEIGHT; ++y) {
            for (int x = 0; x < 2 * GLYPH_WIDTH; ++x) {
                const bool cursor = x >= GLYPH_WIDTH && y >= c.first && y <= c.last;
                const bool glyph = diagonalSet(x % GLYPH_WIDTH, y);
                ASSERT_EQ(image.at(x, y), textColour(cursor || glyph ? 14 : 1)) << x << "," << y;
            }
        }
    }
}

TEST(RenderTextScreen, ACursorOffTheScreenIsNotDrawn) {
    const TextFont font = testFont();
    Cells cells(2, 2, ' ', 0x07);
    const RgbImage plain = renderTextScreen(cells.screen(), font);
    for (auto [column, row] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {80, 25}}) {
        TextScreen screen = cells.screen();
        screen.cursorVisible = true;
        screen.cursorStart = 0;
        screen.cursorEnd = 15;
        screen.cursorColumn = column;
        screen.cursorRow = row;
        EXPECT_EQ(renderTextScreen(screen, font).pixels, plain.pixels) << column << "," << row;
    }
}

// A fresh video is 80 x 25 blanks on 07h with the underline cursor at the top left: black but
// for light-grey lines 12 to 15 of the first cell; moving and hiding the cursor are followed.
TEST(RenderTextScreen, DrawsTheVideoAsItStands) {
    Video video;
    const TextFont font = testFont();
    RgbImage image = renderTextScreen(textScreenOf(video), font);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    auto lit = [&](const RgbImage& picture) {
        std::vector<std::pair<int, int>> points;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (!(picture.at(x, y) == textColour(0))) {
                    EXPECT_EQ(picture.at(x, y), textColour(7));
                    points.emplace_back(x, y);
                }
            }
        }
        return points;
    };
    std::vector<std::pair<int, int>> expected;
    for (int y = 12; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) expected.emplace_back(x, y);
    }
    EXPECT_EQ(lit(image), expected);

    video.setCursorPos(79, 24);
    expected.clear();
    for (int y = 24 * 16 + 12; y < 400; ++y) {
        for (int x = 632; x < 640; ++x) expected.emplace_back(x, y);
    }
    EXPECT_EQ(lit(renderTextScreen(textScreenOf(video), font)), expected);

    video.setCursorShape(0x26, 0x07);  // bit 5: hidden
    EXPECT_TRUE(lit(renderTextScreen(textScreenOf(video), font)).empty());
}

}  // namespace
}  // namespace platform

/*
 * Turns a text screen held as character and attribute bytes into an RGB picture. textScreenOf
 * gathers the cell pointer, size and cursor from a Video, and renderTextScreen walks the cells,
 * looking up each character in the font and each attribute nibble in the palette. The cursor is
 * reduced to a range of scan lines once per picture, then painted over the glyph of its cell.
 */
#include "platform/render/text_image.h"

#include <algorithm>

#include "platform/video.h"

namespace platform {

namespace {

// Scan lines of the 16-line cell that the cursor covers, [first, last]; first > last for none.
std::pair<int, int> cursorLines(const TextScreen& screen) {
    int start = screen.cursorStart, end = screen.cursorEnd;
    if (!screen.cursorVisible || start > end) return {1, 0};
    constexpr int CGA_CELL_LINES = 8;
    // Each line of an 8-line cell becomes two of the 16: 6 to 7 gives 12 to 15, the + 1 taking in
    // the second half of the last pair.
    if (end < CGA_CELL_LINES) return {start * 2, end * 2 + 1};
    // A start below the cell also ends up as no cursor: 20 to 25 gives {20, 15}, an empty range.
    return {start, std::min(end, GLYPH_HEIGHT - 1)};
}

}  // namespace

Rgb textColour(int index) {
    static constexpr std::array<Rgb, 16> PALETTE = {{
        {0x00, 0x00, 0x00},
        {0x00, 0x00, 0xAA},
        {0x00, 0xAA, 0x00},
        {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00},
        {0xAA, 0x00, 0xAA},
        {0xAA, 0x55, 0x00},
        {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55},
        {0x55, 0x55, 0xFF},
        {0x55, 0xFF, 0x55},
        {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55},
        {0xFF, 0x55, 0xFF},
        {0xFF, 0xFF, 0x55},
        {0xFF, 0xFF, 0xFF},
    }};
    return PALETTE[static_cast<size_t>(index & 0x0F)];
}

TextScreen textScreenOf(const Video& video) {
    TextScreen screen;
    // This is a pointer, not a copy, so the cell memory must stay valid until the screen has been
    // drawn.
    screen.cells = video.cells();
    screen.columns = video.columns();
    screen.rows = video.rows();
    screen.cursorColumn = video.cursorColumn();
    screen.cursorRow = video.cursorRow();
    screen.cursorVisible = video.cursorVisible();
    screen.cursorStart = video.cursorStart();
    screen.cursorEnd = video.cursorEnd();
    return screen;
}

RgbImage renderTextScreen(const TextScreen& screen, const TextFont& font) {
    RgbImage image;
    // A negative size counts as 0, which keeps the resize below from getting a huge unsigned
    // count.
    image.width = std::max(screen.columns, 0) * GLYPH_WIDTH;
    image.height = std::max(screen.rows, 0) * GLYPH_HEIGHT;
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    const auto [cursorFirst, cursorLast] = cursorLines(screen);
    for (int row = 0; row < screen.rows; ++row) {
        for (int column = 0; column < screen.columns; ++column) {
            const uint8_t* cell = screen.cells + 2 * (row * screen.columns + column);
            // 'A' (65) starts at byte 1040; even character 255 stays inside the 4096 bytes of the
            // font.
            const uint8_t* glyph = font.rows.data() + cell[0] * GLYPH_HEIGHT;
            const Rgb foreground = textColour(cell[1] & 0x0F);
            // Bit 7 is the background's intensity, never blinking.
            const Rgb background = textColour(cell[1] >> 4);
            const bool cursorHere = column == screen.cursorColumn && row == screen.cursorRow;
            for (int line = 0; line < GLYPH_HEIGHT; ++line) {
                const bool cursorLine = cursorHere && line >= cursorFirst && line <= cursorLast;
                const uint8_t bits = cursorLine ? 0xFF : glyph[line];
                Rgb* out = &image.pixels[static_cast<size_t>(
                    (row * GLYPH_HEIGHT + line) * image.width + column * GLYPH_WIDTH)];
                for (int x = 0; x < GLYPH_WIDTH; ++x) {
                    out[x] = bits & (0x80 >> x) ? foreground : background;
                }
            }
        }
    }
    return image;
}

}  // namespace platform

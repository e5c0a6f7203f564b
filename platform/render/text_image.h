// The PC's text screen as a VGA shows it: 8 x 16 character cells drawn from a font in code page
// 437 order, the 16 colours, bit 7 of an attribute as a bright background, and the cursor. Video
// memory in, RGB pixels out, nothing else: pictures of the screen and a graphical frontend both
// draw through it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class Video;

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

// 256 glyphs in code page 437 order, GLYPH_HEIGHT rows each, top row first, bit 7 the leftmost
// pixel.
struct TextFont {
    std::array<uint8_t, 256 * GLYPH_HEIGHT> rows{};
};

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The 16 attribute colours as a VGA's default palette gives them (6 is brown, not dark yellow);
// index taken modulo 16.
Rgb textColour(int index);

// What is drawn: the cells as video memory holds them (character, attribute; row by row) and the
// cursor. cursorStart and cursorEnd are scan lines as INT 10h AH=01h sets them: both below 8 are
// lines of an 8-line cell, each covering two of the 16 (the VGA BIOS takes the CGA values the
// same way), others are lines of the 16-line cell; no cursor when start > end or it is hidden.
struct TextScreen {
    const uint8_t* cells = nullptr;
    int columns = 0, rows = 0;
    int cursorColumn = 0, cursorRow = 0;
    bool cursorVisible = false;
    uint8_t cursorStart = 0, cursorEnd = 0;
};

// The screen the video shows now.
TextScreen textScreenOf(const Video& video);

struct RgbImage {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row by row, top first
    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// columns * GLYPH_WIDTH by rows * GLYPH_HEIGHT pixels. The cursor is drawn in the foreground
// colour of its cell, as it is shown while on (it blinks on a PC); a cursor off the screen is
// not drawn.
RgbImage renderTextScreen(const TextScreen& screen, const TextFont& font);

}  // namespace platform

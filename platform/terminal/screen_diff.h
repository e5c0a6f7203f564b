// What changed between two text screens, as runs of cells per row.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/terminal/attributes.h"

namespace platform::terminal {

// A text screen as the video memory holds it: character and attribute per cell, row by row.
struct ScreenImage {
    int columns = 0;
    int rows = 0;
    std::vector<uint8_t> cells;  // 2 bytes a cell
    int cursorColumn = 0;
    int cursorRow = 0;
    bool cursorVisible = true;
    bool blockCursor = false;  // a tall cursor (insert mode, say) rather than the underline
    bool monochrome = false;

    uint8_t charAt(int column, int row) const { return cells[(row * columns + column) * 2]; }
    uint8_t attrAt(int column, int row) const { return cells[(row * columns + column) * 2 + 1]; }
    bool operator==(const ScreenImage&) const = default;
};

// What a cell shows: a glyph in a style. Every blank (space, NUL, FFh, a hidden cell) is the
// glyph ' ', and a hidden cell has the terminal's own style, as it is drawn.
struct CellLook {
    uint8_t glyph = ' ';
    TextStyle style;
};
CellLook lookOf(const ScreenImage& image, int column, int row);
// Whether two cells look alike: a blank shows no foreground (nor bold), only its background,
// underline and reverse (which shows the foreground as the background).
bool sameLook(const CellLook& a, const CellLook& b);

// Cells first..last (inclusive) of one row.
struct CellRun {
    int row;
    int first;
    int last;
    bool operator==(const CellRun&) const = default;
};

// Runs of cells of `after` that look different from `before`, within the first `columns` x `rows`
// cells (the part the terminal shows). Changed cells at most `joinGap` unchanged cells apart share
// a run, since rewriting a few cells costs less than moving the cursor. A `before` of another size
// counts as entirely different.
std::vector<CellRun> changedRuns(const ScreenImage& before, const ScreenImage& after, int columns,
                                 int rows, int joinGap);

}  // namespace platform::terminal

/*
 * Compares two text screens cell by cell, from the top row down, and gathers the differing cells
 * into runs. Each cell is first reduced to its look, so bytes that differ but draw alike make no
 * run.
 */
#include "platform/terminal/screen_diff.h"

#include <algorithm>

namespace platform::terminal {

CellLook lookOf(const ScreenImage& image, int column, int row) {
    const uint8_t ch = image.charAt(column, row);
    const TextStyle style = styleForAttribute(image.attrAt(column, row), image.monochrome);
    if (style.hidden) return CellLook{};
    const bool blank = ch == ' ' || ch == 0x00 || ch == 0xFF;
    return CellLook{blank ? static_cast<uint8_t>(' ') : ch, style};
}

bool sameLook(const CellLook& a, const CellLook& b) {
    if (a.glyph != b.glyph) return false;
    if (a.glyph != ' ') return a.style == b.style;
    const TextStyle& x = a.style;
    const TextStyle& y = b.style;
    // Past this test both cells agree on reverse, so asking x alone settles it for y too.
    if (x.underline != y.underline || x.reverse != y.reverse) return false;
    if (x.reverse) return x.foreground == y.foreground && x.bold == y.bold;
    return x.background == y.background;
}

std::vector<CellRun> changedRuns(const ScreenImage& before, const ScreenImage& after, int columns,
                                 int rows, int joinGap) {
    std::vector<CellRun> runs;
    columns = std::min(columns, after.columns);
    rows = std::min(rows, after.rows);
    // When this is false, the || below skips lookOf(before), which could otherwise index past the
    // end of a smaller image.
    const bool comparable = before.columns == after.columns && before.rows == after.rows &&
                            before.cells.size() == after.cells.size();
    for (int row = 0; row < rows; ++row) {
        int runStart = -1, lastChanged = -1;
        for (int column = 0; column < columns; ++column) {
            const bool changed =
                !comparable || !sameLook(lookOf(before, column, row), lookOf(after, column, row));
            if (!changed) continue;
            // With joinGap 4, changes at columns 1 and 6 leave 6 - 1 - 1 = 4 cells between and
            // share a run; column 7 leaves 5 and starts another.
            if (runStart >= 0 && column - lastChanged - 1 > joinGap) {
                runs.push_back({row, runStart, lastChanged});
                runStart = -1;
            }
            if (runStart < 0) runStart = column;
            lastChanged = column;
        }
        // The row's last run is still open here.
        if (runStart >= 0) runs.push_back({row, runStart, lastChanged});
    }
    return runs;
}

}  // namespace platform::terminal

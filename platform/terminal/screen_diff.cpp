#include "platform/terminal/screen_diff.h"

#include <algorithm>

namespace platform::terminal {

std::vector<CellRun> changedRuns(const ScreenImage& before, const ScreenImage& after, int columns,
                                 int rows, int joinGap) {
    std::vector<CellRun> runs;
    columns = std::min(columns, after.columns);
    rows = std::min(rows, after.rows);
    const bool comparable = before.columns == after.columns && before.rows == after.rows &&
                            before.cells.size() == after.cells.size();
    for (int row = 0; row < rows; ++row) {
        int runStart = -1, lastChanged = -1;
        for (int column = 0; column < columns; ++column) {
            bool changed = !comparable || before.charAt(column, row) != after.charAt(column, row) ||
                           before.attrAt(column, row) != after.attrAt(column, row);
            if (!changed) continue;
            if (runStart >= 0 && column - lastChanged - 1 > joinGap) {
                runs.push_back({row, runStart, lastChanged});
                runStart = -1;
            }
            if (runStart < 0) runStart = column;
            lastChanged = column;
        }
        if (runStart >= 0) runs.push_back({row, runStart, lastChanged});
    }
    return runs;
}

}  // namespace platform::terminal

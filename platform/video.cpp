/*
 * Keeps the text screen as one row-by-row array of character and attribute bytes, along with the
 * cursor and the mode number. Programs draw straight into the array through memory(), and charAt()
 * and attrAt() read the same bytes back. A real size change in setSize() replaces the array, so
 * pointers taken earlier from memory() or cells() must be fetched again.
 */
#include "platform/video.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {
constexpr uint8_t BLANK_CHAR = 0x20;
constexpr uint8_t BLANK_ATTR = 0x07;

std::vector<uint8_t> blankCells(int columns, int rows) {
    std::vector<uint8_t> cells(static_cast<size_t>(columns) * rows * 2);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = BLANK_CHAR;
        cells[i + 1] = BLANK_ATTR;
    }
    return cells;
}
}  // namespace

Video::Video() : cells_(blankCells(cols_, rows_)) {}

uint8_t* Video::memory(uint16_t seg) { return seg == segment() ? cells_.data() : nullptr; }

void Video::setSize(int columns, int rows) {
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // Returning here also keeps pointers into the cells valid.
    if (columns == cols_ && rows == rows_) return;
    std::vector<uint8_t> cells = blankCells(columns, rows);
    const int keepColumns = std::min(columns, cols_);
    const int keepRows = std::min(rows, rows_);
    for (int r = 0; r < keepRows; ++r) {
        // Rows are copied singly because the stride changes: going from 80 to 100 columns, row 1
        // moves from byte 160 to byte 200.
        std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(r) * cols_ * 2, keepColumns * 2,
                    cells.begin() + static_cast<std::ptrdiff_t>(r) * columns * 2);
    }
    cells_ = std::move(cells);
    cols_ = columns;
    rows_ = rows;
    cursorCol_ = std::min(cursorCol_, cols_ - 1);
    cursorRow_ = std::min(cursorRow_, rows_ - 1);
}

void Video::setCursorPos(int column, int row) {
    // The BIOS stores whatever it is given; a cursor off the screen is simply not seen.
    cursorCol_ = column;
    cursorRow_ = row;
}

void Video::setCursorShape(uint8_t start, uint8_t end) {
    cursorStart_ = start;
    cursorEnd_ = end;
    // Bit 5 of the start line (or the value 20h as commonly used) turns the cursor off.
    cursorVisible_ = (start & 0x20) == 0;
}

uint8_t Video::charAt(int column, int row) const {
    if (column < 0 || row < 0 || column >= cols_ || row >= rows_) return 0;
    // At 80 columns, column 3 of row 2 is cell 163, so its character is byte 326 and its attribute
    // byte 327.
    return cells_[(static_cast<size_t>(row) * cols_ + column) * 2];
}

uint8_t Video::attrAt(int column, int row) const {
    if (column < 0 || row < 0 || column >= cols_ || row >= rows_) return 0;
    return cells_[(static_cast<size_t>(row) * cols_ + column) * 2 + 1];
}

void Video::setMode(int mode) { mode_ = mode; }

}  // namespace platform

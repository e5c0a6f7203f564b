#include "platform/terminal/encoder.h"

#include <algorithm>

#include "platform/cp437.h"

namespace platform::terminal {

namespace {

// Rewriting more cells than this never beats a cursor movement.
constexpr int LONGEST_REWRITE = 8;

std::string csi(int count, char final) {
    return "\x1b[" + (count == 1 ? std::string() : std::to_string(count)) + final;
}

// Absolute position: ESC[H for the corner, ESC[rH at the start of a row.
std::string cursorPosition(int column, int row) {
    if (column == 0) return row == 0 ? "\x1b[H" : "\x1b[" + std::to_string(row + 1) + "H";
    return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

const std::string& shorter(const std::string& a, const std::string& b) {
    return b.size() < a.size() ? b : a;
}

// The shortest sequence from a known (fromColumn, fromRow) to (column, row).
std::string cursorMove(int fromColumn, int fromRow, int column, int row) {
    std::string vertical;
    if (row != fromRow) {
        vertical = shorter(row > fromRow ? csi(row - fromRow, 'B') : csi(fromRow - row, 'A'),
                           csi(row + 1, 'd'));
    }
    std::string horizontal;
    if (column != fromColumn) {
        horizontal = column == 0 ? "\r" : csi(column + 1, 'G');
        horizontal = shorter(horizontal, column > fromColumn ? csi(column - fromColumn, 'C')
                                                             : csi(fromColumn - column, 'D'));
    }
    return shorter(vertical + horizontal, cursorPosition(column, row));
}

// The image as the terminal shows it just after a reset and an erase: blanks in its own style,
// which only monochrome attributes (07h, the hidden ones) share; in colour every cell differs.
ScreenImage erased(const ScreenImage& image) {
    if (!image.monochrome) return ScreenImage{};
    ScreenImage blank = image;
    for (size_t i = 0; i < blank.cells.size(); i += 2) {
        blank.cells[i] = ' ';
        blank.cells[i + 1] = 0x07;
    }
    return blank;
}

}  // namespace

void ScreenEncoder::setTerminalSize(int columns, int rows) {
    if (columns != terminalColumns_ || rows != terminalRows_) valid_ = false;
    terminalColumns_ = columns;
    terminalRows_ = rows;
}

void ScreenEncoder::draw(std::string& out, const CellLook& look, TextStyle& pen,
                         int* column) const {
    if (!sameLook(CellLook{look.glyph, pen}, look)) {
        TextStyle next = look.style;
        if (look.glyph == ' ') {
            // A blank needs only what shows of it: the pen keeps its foreground where it can.
            TextStyle kept = pen;
            kept.background = next.background;
            kept.underline = next.underline;
            kept.reverse = next.reverse;
            if (next.reverse) {
                kept.foreground = next.foreground;
                kept.bold = next.bold;
            }
            if (sgrChange(pen, kept).size() < sgrChange(pen, next).size()) next = kept;
        }
        out += sgrChange(pen, next);
        pen = next;
    }
    out += cp437ToUtf8(look.glyph);
    // Without line wrap the cursor stays on the last column once it is written.
    if (*column + 1 < terminalColumns_) ++*column;
}

void ScreenEncoder::travel(std::string& out, const ScreenImage& image, int column, int row) {
    if (cursorColumn_ == column && cursorRow_ == row) return;
    if (cursorColumn_ < 0 || cursorRow_ < 0) {
        out += cursorPosition(column, row);
    } else {
        std::string move = cursorMove(cursorColumn_, cursorRow_, column, row);
        if (row == cursorRow_ && column > cursorColumn_ &&
            column - cursorColumn_ <= LONGEST_REWRITE) {
            // The cells in between look as they should already: written again, they stay so.
            std::string rewrite;
            TextStyle pen = pen_;
            int at = cursorColumn_;
            for (int c = cursorColumn_; c < column; ++c)
                draw(rewrite, lookOf(image, c, row), pen, &at);
            if (rewrite.size() < move.size() && at == column) {
                out += rewrite;
                pen_ = pen;
                cursorColumn_ = column;
                return;
            }
        }
        out += move;
    }
    cursorColumn_ = column;
    cursorRow_ = row;
}

std::string ScreenEncoder::encode(const ScreenImage& image) {
    std::string out;
    const bool full = !valid_ || shown_.columns != image.columns || shown_.rows != image.rows ||
                      shown_.monochrome != image.monochrome;
    if (full) {
        // A reset and an erase: also blanks what lies beyond a smaller image. The cursor is
        // hidden while the whole screen is drawn, and where it stands is not known.
        out += "\x1b[0m\x1b[2J";
        pen_ = TextStyle{};
        cursorColumn_ = cursorRow_ = -1;
        if (!valid_) blockShape_ = -1;
        if (cursorShown_ != 0) out += "\x1b[?25l";
        cursorShown_ = 0;
    }
    for (const CellRun& run :
         changedRuns(full ? erased(image) : shown_, image, terminalColumns_, terminalRows_, 0)) {
        travel(out, image, run.first, run.row);
        for (int column = run.first; column <= run.last; ++column) {
            draw(out, lookOf(image, column, run.row), pen_, &cursorColumn_);
        }
    }

    const bool inside = image.cursorColumn >= 0 && image.cursorRow >= 0 &&
                        image.cursorColumn < std::min(image.columns, terminalColumns_) &&
                        image.cursorRow < std::min(image.rows, terminalRows_);
    if (image.cursorVisible && inside) {
        const int block = image.blockCursor ? 1 : 0;
        if (blockShape_ != block) out += block ? "\x1b[2 q" : "\x1b[4 q";  // steady
        blockShape_ = block;
        travel(out, image, image.cursorColumn, image.cursorRow);
        if (cursorShown_ != 1) out += "\x1b[?25h";
        cursorShown_ = 1;
    } else if (cursorShown_ != 0) {
        out += "\x1b[?25l";
        cursorShown_ = 0;
    }
    shown_ = image;
    valid_ = true;
    return out;
}

std::string bellFor(int hz, bool linuxConsole) {
    if (!linuxConsole || hz <= 0) return "\a";
    // Linux console private sequences: bell pitch in Hz and duration in ms.
    return "\x1b[10;" + std::to_string(std::clamp(hz, 21, 32767)) + "]\x1b[11;150]\a";
}

}  // namespace platform::terminal

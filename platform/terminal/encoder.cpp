#include "platform/terminal/encoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/terminal/attributes.h"

namespace platform::terminal {

namespace {

void moveTo(std::string& out, int column, int row) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
}

}  // namespace

void ScreenEncoder::setTerminalSize(int columns, int rows) {
    if (columns != terminalColumns_ || rows != terminalRows_) valid_ = false;
    terminalColumns_ = columns;
    terminalRows_ = rows;
}

std::string ScreenEncoder::encode(const ScreenImage& image) {
    std::string out;
    const bool full = !valid_ || shown_.columns != image.columns || shown_.rows != image.rows ||
                      shown_.monochrome != image.monochrome;
    if (full) out += "\x1b[0m\x1b[2J";  // also blanks what lies beyond a smaller image
    const std::vector<CellRun> runs = changedRuns(full ? ScreenImage{} : shown_, image,
                                                  terminalColumns_, terminalRows_, JOIN_GAP);
    if (!runs.empty()) out += "\x1b[?25l";  // no cursor flying over the cells being drawn
    std::string sgr;
    for (const CellRun& run : runs) {
        moveTo(out, run.first, run.row);
        for (int column = run.first; column <= run.last; ++column) {
            TextStyle style = styleForAttribute(image.attrAt(column, run.row), image.monochrome);
            std::string next = sgrFor(style);
            if (next != sgr) {
                out += next;
                sgr = std::move(next);
            }
            out += style.hidden ? std::string(" ") : cp437ToUtf8(image.charAt(column, run.row));
        }
    }

    const bool inside = image.cursorColumn >= 0 && image.cursorRow >= 0 &&
                        image.cursorColumn < std::min(image.columns, terminalColumns_) &&
                        image.cursorRow < std::min(image.rows, terminalRows_);
    const bool visible = image.cursorVisible && inside;
    const bool wasVisible = valid_ && !full && shown_.cursorVisible &&
                            shown_.cursorColumn < std::min(shown_.columns, terminalColumns_) &&
                            shown_.cursorRow < std::min(shown_.rows, terminalRows_);
    if (visible && (full || !wasVisible || shown_.blockCursor != image.blockCursor)) {
        out += image.blockCursor ? "\x1b[2 q" : "\x1b[4 q";  // steady block / underline
    }
    if (visible) {
        bool moved = full || !runs.empty() || !wasVisible ||
                     shown_.cursorColumn != image.cursorColumn ||
                     shown_.cursorRow != image.cursorRow;
        if (moved) moveTo(out, image.cursorColumn, image.cursorRow);
        if (full || !runs.empty() || !wasVisible) out += "\x1b[?25h";
    } else if (full || wasVisible) {
        out += "\x1b[?25l";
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

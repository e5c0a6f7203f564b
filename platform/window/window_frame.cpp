/*
 * Turns the video state into a Frame, finds what differs between two frames and draws a frame or
 * part of it as pixels. frameOf takes the full snapshot, changedSpans compares it with an earlier
 * one, and drawFrameSpan renders each span found. When only the blink has moved on, reblink
 * updates the cursor in an existing frame and returns its spans without comparing cells. Nothing
 * is kept here between calls: the state is in the Frame the caller holds, and unseen cursors are
 * stored in one fixed form so that frames compare equal.
 */
#include "platform/window/window_frame.h"

#include <algorithm>

#include "platform/video.h"

namespace platform::window {

namespace {

// XORed into an attribute, it flips the three colour bits of foreground and background and leaves
// bits 3 and 7: 07h becomes 70h, 1Fh becomes 68h.
constexpr uint8_t POINTER_INVERT = 0x77;
constexpr int UNDERLINE_LINE = 14;  // of the 16-line cell; the adapter's is the cell's last but one

// A monochrome adapter knows normal, bright, reverse, underlined and invisible; as colours: grey
// (7) or white (15) on black, black on grey, black on black. Bit 7 stays the bright background.
uint8_t monochromeAttribute(uint8_t attribute, bool* underline) {
    const uint8_t foreground = attribute & 0x07, background = (attribute >> 4) & 0x07;
    const uint8_t bright = attribute & 0x08, high = attribute & 0x80;
    *underline = false;
    // Reverse drops the intensity bit, so 70h and 78h both give 70h. It must be tested before the
    // next line, which would take any foreground of 0 as invisible.
    if (background == 7 && foreground == 0) return static_cast<uint8_t>(0x70 | high);
    if (foreground == 0) return high;  // invisible
    *underline = foreground == 1;
    // The background colour is dropped here: 1Fh becomes 0Fh. Foreground 1 is the underlined one,
    // so 01h becomes 07h with a line and 09h becomes 0Fh with a line.
    return static_cast<uint8_t>(0x07 | bright | high);
}

// The cursor as the frame shows it: where the video has it, when it is visible, on the screen
// and in the shown half of its blink; else nowhere.
void setCursor(Frame& frame, const Video& video, bool cursorPhase) {
    frame.cursorColumn = video.cursorColumn();
    frame.cursorRow = video.cursorRow();
    frame.cursorStart = video.cursorStart();
    frame.cursorEnd = video.cursorEnd();
    // Reads the frame's columns and rows, which must be set before the cursor is.
    const bool onScreen = frame.cursorColumn >= 0 && frame.cursorColumn < frame.columns &&
                          frame.cursorRow >= 0 && frame.cursorRow < frame.rows;
    frame.cursorOn = video.cursorVisible() && onScreen && cursorPhase;
    // Position and shape are both cleared so that frames with an unseen cursor compare equal
    // wherever the video has it; otherwise a program moving a hidden cursor would cause redraws.
    if (!frame.cursorOn) {
        // Where an unseen cursor stands changes nothing on the screen.
        frame.cursorColumn = frame.cursorRow = 0;
        frame.cursorStart = frame.cursorEnd = 0;
    }
}

}  // namespace

// Shown from 0 to 113 ms, hidden from 114 to 227, shown again from 228.
bool cursorPhaseOn(uint64_t nowMs) { return (nowMs / CURSOR_BLINK_MS) % 2 == 0; }

// Gives 1 to 114, never 0: at 113 ms it is 1, and at 114, just after a change, the full 114. A
// wait of this length therefore reaches the next phase.
int msUntilBlinkChange(uint64_t nowMs) {
    return static_cast<int>(CURSOR_BLINK_MS - nowMs % CURSOR_BLINK_MS);
}

Frame frameOf(const Video& video, const Pointer& pointer, bool cursorPhase) {
    Frame frame;
    frame.columns = video.columns();
    frame.rows = video.rows();
    // A copy of two bytes a cell, 4000 for 80 by 25, so later writes to video memory leave the
    // frame as it was and the changes below do not reach the video.
    frame.cells.assign(video.cells(), video.cells() + frame.columns * frame.rows * 2);
    frame.monochrome = video.getVideoMode() == 7;
    if (frame.monochrome) {
        // Filled in mode 7 only. The other functions here take an empty list to mean that no cell
        // is underlined.
        frame.underlined.assign(static_cast<size_t>(frame.columns * frame.rows), false);
        for (size_t cell = 0; cell < frame.underlined.size(); ++cell) {
            bool underline = false;
            frame.cells[2 * cell + 1] = monochromeAttribute(frame.cells[2 * cell + 1], &underline);
            frame.underlined[cell] = underline;
        }
    }
    if (pointer.shown && pointer.column >= 0 && pointer.column < frame.columns &&
        pointer.row >= 0 && pointer.row < frame.rows) {
        // Comes after the monochrome mapping, which would otherwise alter the inverted attribute:
        // 0Fh inverts to 78h, and mapping that would lose its intensity bit.
        frame.cells[2 * static_cast<size_t>(pointer.row * frame.columns + pointer.column) + 1] ^=
            POINTER_INVERT;
    }
    setCursor(frame, video, cursorPhase);
    return frame;
}

// Keeps the old cursor in locals, since setCursor overwrites it, and works out the spans from old
// and new. The frame's size is not read again, so after a mode change the caller needs frameOf
// instead.
std::vector<CellSpan> reblink(Frame& frame, const Video& video, bool cursorPhase) {
    const bool wasOn = frame.cursorOn;
    const int column = frame.cursorColumn, row = frame.cursorRow;
    const uint8_t start = frame.cursorStart, end = frame.cursorEnd;
    setCursor(frame, video, cursorPhase);
    std::vector<CellSpan> spans;
    if (wasOn == frame.cursorOn && column == frame.cursorColumn && row == frame.cursorRow &&
        start == frame.cursorStart && end == frame.cursorEnd) {
        return spans;
    }
    // An unseen cursor stands at 0, 0 and marks no cell.
    if (wasOn) spans.push_back({row, column, 1});
    if (frame.cursorOn) {
        const CellSpan now{frame.cursorRow, frame.cursorColumn, 1};
        if (spans.empty()) {
            spans.push_back(now);
        } else if (now.row == row) {
            // One span a row, from its first changed cell to its last.
            const int first = std::min(column, now.column), last = std::max(column, now.column);
            // A move from column 5 to column 9 gives one span of 5 cells starting at 5, the
            // unchanged ones between included. A change of shape alone gives a span of 1.
            spans[0] = {row, first, last - first + 1};
        } else {
            // Keeps the top row first, the order changedSpans produces.
            spans.insert(now.row < row ? spans.begin() : spans.end(), now);
        }
    }
    return spans;
}

// The underlines are painted over the finished image because TextScreen is given none; they
// therefore also cover a cursor drawn on the same line.
RgbImage drawFrame(const Frame& frame, const TextFont& font) {
    TextScreen screen;
    screen.cells = frame.cells.data();
    screen.columns = frame.columns;
    screen.rows = frame.rows;
    screen.cursorColumn = frame.cursorColumn;
    screen.cursorRow = frame.cursorRow;
    screen.cursorVisible = frame.cursorOn;
    screen.cursorStart = frame.cursorStart;
    screen.cursorEnd = frame.cursorEnd;
    RgbImage image = renderTextScreen(screen, font);
    for (size_t cell = 0; cell < frame.underlined.size(); ++cell) {
        if (!frame.underlined[cell]) continue;
        const int column = static_cast<int>(cell) % frame.columns;
        const int row = static_cast<int>(cell) / frame.columns;
        // The low four bits are the foreground as already mapped, with the pointer in it: under
        // the pointer 07h has become 70h, so the line is drawn in colour 0.
        const Rgb colour = textColour(frame.cells[2 * cell + 1] & 0x0F);
        const int y = row * GLYPH_HEIGHT + UNDERLINE_LINE;
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            image.pixels[static_cast<size_t>(y * image.width + column * GLYPH_WIDTH + x)] = colour;
        }
    }
    return image;
}

// Builds a one-row frame from the span and sends it through drawFrame, so a part is drawn by the
// same code as the whole picture. The span must lie inside the frame, as the cell indexes are not
// checked.
RgbImage drawFrameSpan(const Frame& frame, const CellSpan& span, const TextFont& font) {
    Frame part;  // the span's cells alone: not a copy of the whole screen's
    part.columns = span.count;
    part.rows = 1;
    part.monochrome = frame.monochrome;
    part.cursorStart = frame.cursorStart;
    part.cursorEnd = frame.cursorEnd;
    part.cells.reserve(2 * static_cast<size_t>(span.count));
    for (int column = span.column; column < span.column + span.count; ++column) {
        const auto cell = static_cast<size_t>(span.row * frame.columns + column);
        part.cells.push_back(frame.cells[2 * cell]);
        part.cells.push_back(frame.cells[2 * cell + 1]);
        if (!frame.underlined.empty()) part.underlined.push_back(frame.underlined[cell]);
    }
    // Moves the cursor into the span's own coordinates: for a span at row 3, column 10, a cursor
    // at row 3, column 12 lands at 0, 2. One outside the span may come out negative, and cursorOn
    // is then false.
    part.cursorRow = frame.cursorRow - span.row;
    part.cursorColumn = frame.cursorColumn - span.column;
    part.cursorOn = frame.cursorOn && part.cursorRow == 0 && part.cursorColumn >= 0 &&
                    part.cursorColumn < span.count;
    return drawFrame(part, font);
}

std::vector<CellSpan> changedSpans(const Frame& before, const Frame& after) {
    std::vector<CellSpan> spans;
    // Must come before the cell comparison, which uses one index for both frames and would run
    // past the end of the smaller. A default Frame as before therefore yields every row of after.
    if (before.columns != after.columns || before.rows != after.rows ||
        before.monochrome != after.monochrome || before.cells.size() != after.cells.size() ||
        before.underlined.size() != after.underlined.size()) {
        for (int row = 0; row < after.rows; ++row) spans.push_back({row, 0, after.columns});
        return spans;
    }
    // Guards the cursor marks below: a cursor that is shown but has not changed must not mark its
    // cell, or equal frames would give a span.
    const bool cursorChanged =
        before.cursorOn != after.cursorOn || before.cursorColumn != after.cursorColumn ||
        before.cursorRow != after.cursorRow || before.cursorStart != after.cursorStart ||
        before.cursorEnd != after.cursorEnd;
    for (int row = 0; row < after.rows; ++row) {
        // Starts as an empty range, so last stays -1 unless mark is called and the row then gives
        // no span.
        int first = after.columns, last = -1;
        auto mark = [&](int column) {
            first = std::min(first, column);
            last = std::max(last, column);
        };
        for (int column = 0; column < after.columns; ++column) {
            const auto cell = static_cast<size_t>(row * after.columns + column);
            if (before.cells[2 * cell] != after.cells[2 * cell] ||
                before.cells[2 * cell + 1] != after.cells[2 * cell + 1] ||
                (!after.underlined.empty() && before.underlined[cell] != after.underlined[cell])) {
                mark(column);
            }
        }
        if (cursorChanged) {
            // An unseen cursor stands at 0, 0 (frameOf): only a shown one marks its cell.
            if (before.cursorOn && row == before.cursorRow) mark(before.cursorColumn);
            if (after.cursorOn && row == after.cursorRow) mark(after.cursorColumn);
        }
        // Changes at columns 3 and 7 give one span of 5 cells from 3, so the unchanged cells 4 to
        // 6 are redrawn with them.
        if (last >= 0) spans.push_back({row, first, last - first + 1});
    }
    return spans;
}

}  // namespace platform::window

// What the window shows at one moment, from the machine's state: the video memory with the mouse
// pointer drawn into it, mode 7 in the monochrome adapter's look, the cursor in its blink phase.
// Two equal frames look the same, so the window redraws only when the frame changes.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/render/text_image.h"

namespace platform {
class Video;
}

namespace platform::window {

// The hardware cursor blinks as a VGA's does: 16 frames of 70 Hz a period, half of it shown.
constexpr int CURSOR_BLINK_MS = 114;

struct Pointer {
    bool shown = false;
    int column = 0, row = 0;
};

struct Frame {
    std::vector<uint8_t> cells;    // character, attribute: as drawn (pointer in, monochrome mapped)
    std::vector<bool> underlined;  // mode 7: cells whose attribute underlines
    int columns = 0, rows = 0;
    bool monochrome = false;
    int cursorColumn = 0, cursorRow = 0;
    bool cursorOn = false;  // visible, on the screen and in the shown half of its blink
    uint8_t cursorStart = 0, cursorEnd = 0;
    bool operator==(const Frame&) const = default;
};

// Cells of one row, [column, column + count), that look different in two frames.
struct CellSpan {
    int row = 0, column = 0, count = 0;
    bool operator==(const CellSpan&) const = default;
};

// Whether the cursor is in the shown half of its blink at this time.
bool cursorPhaseOn(uint64_t nowMs);
// Milliseconds until that changes.
int msUntilBlinkChange(uint64_t nowMs);

// The INT 33h text pointer keeps the character and inverts the attribute's colours (the driver's
// default masks, screen 77FFh and cursor 7700h: bit 7 and the intensity stay).
Frame frameOf(const Video& video, const Pointer& pointer, bool cursorPhase);
// The blink alone, for a frame of this video whose cells are as they were: its cursor set as
// frameOf would set it at this phase, and the spans that changes (none, or the cursor's cell as it
// was and as it is), as changedSpans gives them. Touches none of the cells: an idle window's wake.
std::vector<CellSpan> reblink(Frame& frame, const Video& video, bool cursorPhase);

// The frame as pixels: what the renderer draws for it, with mode 7's underlines.
RgbImage drawFrame(const Frame& frame, const TextFont& font);
// One span for each row that looks different, from its first changed cell to its last (the cells
// of a blinking or moving cursor included); every row whole when the frames differ in size or
// adapter. Top row first; none for two frames that look the same.
std::vector<CellSpan> changedSpans(const Frame& before, const Frame& after);
// The cells of one span alone, as drawn in the whole picture.
RgbImage drawFrameSpan(const Frame& frame, const CellSpan& span, const TextFont& font);

}  // namespace platform::window

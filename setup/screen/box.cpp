// Boxes: geometry defaults, save buffers, save/restore, frame and the interior scrolls.
#include "setup/screen/box.h"

#include <cstddef>

#include "setup/screen/kit_pc.h"
#include "setup/screen/screen_cells.h"

namespace setup {

namespace {

constexpr int FRAME_VERTICAL = 179;
constexpr int FRAME_HORIZONTAL = 196;
constexpr int FRAME_TOP_LEFT = 218;
constexpr int FRAME_BOTTOM_LEFT = 192;
constexpr int FRAME_TOP_RIGHT = 191;
constexpr int FRAME_BOTTOM_RIGHT = 217;

long heapLeft = -1;  // bytes boxInit may still take; negative: no limit

// The limit is checked first and charged once the block exists, so a failed request costs nothing.
// A request equal to the remainder still fits: with 100 left, 100 bytes pass and leave 0.
uint8_t* allocate(size_t size) {
    if (heapLeft >= 0 && static_cast<long>(size) > heapLeft) return nullptr;
    uint8_t* block = kitpc::allocate(size);
    if (block == nullptr) return nullptr;
    if (heapLeft >= 0) heapLeft -= static_cast<long>(size);
    return block;
}

}  // namespace

void resetKitHeap() { heapLeft = -1; }

void limitKitHeapForTests(long bytes) { heapLeft = bytes; }

void boxMenuDefaults(Box& box) { box.bottom = static_cast<int16_t>(box.top + box.count + 1); }

void boxBarDefaults(Box& box) {
    box.right = static_cast<int16_t>(79 - box.left);
    if (box.bottom == 0) box.bottom = static_cast<int16_t>(box.top + 2);
}

// The ground masks leave out the blink bit. For 71h with highlight 2Fh, ground 7 exceeds text 1,
// so the body is dark on light and becomes 70h; the grounds 7 and 2 differ, so the highlight
// becomes 0Fh.
void boxMonoColours(Box& box) {
    const int normal = box.normalAttr;
    const int highlight = box.highlightAttr;
    const bool sameGround = (normal & 0x70) == (highlight & 0x70);
    const bool darkOnLight = ((normal & 0x70) >> 4) > (normal & 0x0F);
    box.normalAttr = darkOnLight ? 0x70 : 0x07;
    box.highlightAttr = sameGround == darkOnLight ? 0x70 : 0x0F;
    box.frameAttr = box.normalAttr;
}

// A menu is tested by its bottom and a bar by its right, so a bar that declares its right must
// declare its bottom too. screenInit has to come first, because colourScreen decides whether the
// attributes are replaced.
void boxInit(Box& box, int kind) {
    if (kind == BOX_MENU) {
        if (box.bottom == 0) boxMenuDefaults(box);
    } else if (box.right == 0) {
        boxBarDefaults(box);
    }
    // 16-bit arithmetic, as the record's fields are: a full screen is 4000 bytes.
    const auto size =
        static_cast<uint16_t>((box.right - box.left + 1) * 2 * (box.bottom - box.top + 1));
    uint8_t* buffer = allocate(size);
    if (buffer == nullptr) {
        kitpc::print("\nERROR: Out of memory.\n");
        quitSetup();
    }
    box.saveBuffer = buffer;
    if (colourScreen == 0) boxMonoColours(box);
}

void boxSave(Box& box) {
    if (box.saved == 1) return;  // keeps the background of the first showing
    if (box.saveBuffer == nullptr) {
        kitpc::print("\nERROR: Internal allocation error!!!");
        quitSetup();
    }
    // The block's real size bounds the copy. The offset advances in the loop header, so a skipped
    // cell still keeps offset and position in step.
    const size_t room = kitpc::capacity(box.saveBuffer);
    size_t at = 0;
    for (int row = box.top; row <= box.bottom; ++row) {
        for (int column = box.left; column <= box.right; ++column, at += 2) {
            if (at + 2 > room) continue;
            if (!readCell(column, row, &box.saveBuffer[at], &box.saveBuffer[at + 1])) {
                // A cell that cannot be read is stored as a blank in 07h, so its two bytes are
                // defined when boxRestore reads them.
                box.saveBuffer[at] = ' ';
                box.saveBuffer[at + 1] = 0x07;
            }
        }
    }
    for (int row = box.top; row <= box.bottom; ++row) {
        fillSpaces(box.left, row, box.right, box.normalAttr);
    }
    box.saved = 1;
}

// Walks the cells in the order boxSave used, so the corners must not change while the box is
// shown. Overlapping boxes must come off last shown first, since each buffer holds what lay under
// its own box.
void boxRestore(Box& box) {
    if (box.saved == 0) return;
    if (box.saveBuffer != nullptr) {
        const size_t room = kitpc::capacity(box.saveBuffer);
        size_t at = 0;
        for (int row = box.top; row <= box.bottom; ++row) {
            for (int column = box.left; column <= box.right; ++column, at += 2) {
                if (at + 2 > room) continue;
                putCell(column, row, box.saveBuffer[at], box.saveBuffer[at + 1]);
            }
        }
    }
    box.saved = 0;
}

void boxFrame(const Box& box) {
    const int attr = box.frameAttr;
    for (int row = box.top + 1; row <= box.bottom - 1; ++row) {
        putCell(box.left, row, FRAME_VERTICAL, attr);
        putCell(box.right, row, FRAME_VERTICAL, attr);
    }
    for (int column = box.left + 1; column <= box.right - 1; ++column) {
        putCell(column, box.top, FRAME_HORIZONTAL, attr);
        putCell(column, box.bottom, FRAME_HORIZONTAL, attr);
    }
    putCell(box.left, box.top, FRAME_TOP_LEFT, attr);
    putCell(box.left, box.bottom, FRAME_BOTTOM_LEFT, attr);
    putCell(box.right, box.top, FRAME_TOP_RIGHT, attr);
    putCell(box.right, box.bottom, FRAME_BOTTOM_RIGHT, attr);
}

namespace {

// Copies the interior part of one row (characters and attributes) onto another row.
void copyInteriorRow(const Box& box, int from, int to) {
    for (int column = box.left + 1; column <= box.right - 1; ++column) {
        uint8_t character = 0, attribute = 0;
        if (readCell(column, from, &character, &attribute))
            putCell(column, to, character, attribute);
    }
}

}  // namespace

// Runs from the top down, so each row is read before it is overwritten: with corners 5 and 10,
// rows 7, 8 and 9 go to 6, 7 and 8.
void boxScrollUp(const Box& box) {
    for (int row = box.top + 2; row <= box.bottom - 1; ++row) copyInteriorRow(box, row, row - 1);
}

void boxScrollDown(const Box& box) {
    // Runs from the bottom up for the same reason; the other direction would spread the first
    // interior row over the whole box.
    for (int row = box.bottom - 2; row >= box.top + 1; --row) copyInteriorRow(box, row, row + 1);
}

}  // namespace setup

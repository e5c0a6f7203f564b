// Menus (one item per row) and bars (items side by side), with the pointer following the highlight.
#include "setup/screen/input.h"

namespace setup {

namespace {

// Draws menus and bars and runs the loops that let the user choose from them. Both kinds share the
// highlight and redraw steps and pass in the function that draws one item. The loops repaint only
// the items that change, so a box has to be drawn before a selection starts. Keys pass between the
// parts through pendingKey: a pointer outside the items leaves an arrow there, and a menu can
// leave a key there for a bar to apply.
constexpr int UNITS = 8;  // mouse units per text cell
// Means no item under the pointer, or a key handed back by menuSelect; kept apart from -1, which
// reports Esc.
constexpr int OUTSIDE = -2;

// Cell width of a bar; a box without items is treated as one item wide rather than divided by 0.
int barWidth(const Box& box) {
    // Edges 10 and 32 with two items give (32 - 10 - 1) / 2 = 10; the odd column stays unused at
    // the right.
    return (box.right - box.left - 1) / (box.count > 0 ? box.count : 1);
}

using DrawItem = void (*)(const Box&, int, int);

void moveHighlight(Box& box, int to, DrawItem draw) {
    // The old item must be repainted first, while current still names it.
    draw(box, box.current, box.normalAttr);
    draw(box, to, box.highlightAttr);
    box.current = static_cast<int16_t>(to);
}

void drawAll(Box& box, DrawItem draw) {
    boxSave(box);  // nothing when shown: a redraw keeps the first background
    boxFrame(box);
    for (int i = 0; i < box.count; ++i) {
        draw(box, i, i == box.current ? box.highlightAttr : box.normalAttr);
    }
}

void confinePointer(const Box& box) {
    // The interior in driver units: columns 21 to 39 become 168 to 312. The upper limits are the
    // start of the last cell, not its end.
    mouseSetLimits(static_cast<uint16_t>((box.left + 1) * UNITS),
                   static_cast<uint16_t>((box.top + 1) * UNITS),
                   static_cast<uint16_t>((box.right - 1) * UNITS),
                   static_cast<uint16_t>((box.bottom - 1) * UNITS));
}

// Moves the highlight to the item under the pointer, if that is another item.
void followPointer(Box& box, int vertical, DrawItem draw) {
    // With the mouse off this is the current item, so nothing is redrawn.
    const int item = itemUnderPointer(box, vertical);
    if (item != box.current && item != OUTSIDE) moveHighlight(box, item, draw);
}

}  // namespace

void drawMenuItem(const Box& box, int item, int attr) {
    const int row = box.top + 1 + item;
    // Filling the whole interior width first makes the highlight a full strip.
    fillSpaces(box.left + 1, row, box.right - 1, attr);
    putText(box.left + 2, row, box.items[item], attr);
}

void drawBarItem(const Box& box, int item, int attr) {
    const int width = barWidth(box);
    const int start = box.left + 1 + item * width;
    fillSpaces(start, box.top + 1, start + width - 1, attr);
    putText(start + 1, box.top + 1, box.items[item], attr);
}

void menuDraw(Box& box) { drawAll(box, drawMenuItem); }

void barDraw(Box& box) { drawAll(box, drawBarItem); }

void pointerToItem(const Box& box, int vertical) {
    if (vertical != 0) {
        // The half cell added to y still divides back to the same row: 52 / 8 = 6.
        mouseSetPos(static_cast<uint16_t>((box.left + 1) * UNITS),
                    static_cast<uint16_t>((box.top + 1 + box.current) * UNITS + UNITS / 2));
    } else {
        const int width = barWidth(box);
        mouseSetPos(static_cast<uint16_t>((box.left + box.current * width + width / 2 + 1) * UNITS),
                    static_cast<uint16_t>((box.top + 1) * UNITS));
    }
}

int itemUnderPointer(const Box& box, int vertical) {
    if (mouseOn == 0) return box.current;
    uint16_t x = 0, y = 0;
    mouseGetPos(&x, &y);
    // Division truncates towards zero, so a pointer on a bar's left frame column gives -1 / 10 = 0
    // and counts as the first item.
    const int item =
        vertical != 0 ? y / UNITS - box.top - 1 : (x / UNITS - box.left - 1) / barWidth(box);
    if (item < 0) {
        pendingKey = vertical != 0 ? KEY_UP : KEY_LEFT;
    } else if (item > box.count - 1) {
        pendingKey = vertical != 0 ? KEY_DOWN : KEY_RIGHT;
    } else {
        return item;
    }
    // Put back on the current item, so one move outside does not give the same arrow again on the
    // next call.
    pointerToItem(box, vertical);
    return OUTSIDE;
}

int menuSelect(Box& box, int passKeys) {
    confinePointer(box);
    pointerToItem(box, 1);
    for (;;) {
        const uint16_t key = readKey();
        // Tested before the pointer is followed, so Enter picks the item that was lit when the key
        // was read.
        if (key == KEY_ENTER) return box.current;
        followPointer(box, 1, drawMenuItem);
        switch (key) {
            // No key this time round; without this case passKeys would hand back an empty key.
            case 0:
                break;
            case KEY_ESC:
                return -1;
            case KEY_UP:
                if (box.current != 0) {
                    moveHighlight(box, box.current - 1, drawMenuItem);
                    pointerToItem(box, 1);
                }
                break;
            case KEY_DOWN:
                if (box.current != box.count - 1) {
                    moveHighlight(box, box.current + 1, drawMenuItem);
                    pointerToItem(box, 1);
                }
                break;
            case KEY_PGUP:
                moveHighlight(box, 0, drawMenuItem);
                pointerToItem(box, 1);
                break;
            case KEY_PGDN:
                moveHighlight(box, box.count - 1, drawMenuItem);
                pointerToItem(box, 1);
                break;
            default:
                if (passKeys == 1) {
                    pendingKey = key;
                    return OUTSIDE;
                }
                break;
        }
    }
}

int barSelect(Box& box, int oneKey) {
    confinePointer(box);
    pointerToItem(box, 0);
    for (;;) {
        uint16_t key = 0;
        if (oneKey == 1) {
            // Takes the key already waiting and makes a single pass without reading input; Enter
            // has no case of its own here and simply returns the current item.
            key = pendingKey;
        } else {
            key = readKey();
            if (key == KEY_ENTER) return box.current;
            followPointer(box, 0, drawBarItem);
        }
        if (key == KEY_ESC) return -1;
        if (key == KEY_LEFT && box.current != 0) {
            moveHighlight(box, box.current - 1, drawBarItem);
            pointerToItem(box, 0);
        } else if (key == KEY_RIGHT && box.current != box.count - 1) {
            moveHighlight(box, box.current + 1, drawBarItem);
            pointerToItem(box, 0);
        }
        if (oneKey == 1) return box.current;
    }
}

}  // namespace setup

/*
 * Draws a window's border, title and close icon, and turns a mouse press on the top row into a
 * move or a close. Title and flags are read from the owning TWindow and the active state from the
 * owner at each draw, so the frame keeps no copy. Both mouse actions loop inside one handleEvent
 * call until the button is released. Closing is only posted, as cmClose naming the owner, and
 * TWindow::handleEvent carries it out.
 */
#include "tv/frame.h"

#include <algorithm>

#include "tv/dialogs.h"

namespace {
// CP437 box-drawing characters: corners, horizontal and vertical lines.
struct Lines {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr Lines SINGLE{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'};
constexpr Lines DOUBLE{'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};
constexpr char CLOSE_GLYPH = '\xFE';
}  // namespace

// Moves and releases are not in the mask, because the mouseEvent loops fetch them.
TFrame::TFrame(const TRect& bounds) : TView(bounds) { eventMask = evMouseDown | evBroadcast; }

TPalette TFrame::getPalette() const { return tvpal::frame(); }

void TFrame::setState(uint16_t flag, bool enable) {
    TView::setState(flag, enable);
    // Both flags change the line style and colours.
    if (flag & (sfActive | sfDragging)) drawView();
}

void TFrame::draw() {
    // Null when the owner is no TWindow; the border is then drawn without title or icon.
    auto* window = dynamic_cast<TWindow*>(owner);
    bool active = owner != nullptr && owner->getState(sfActive);
    bool dragging = (state & sfDragging) != 0;
    // While dragged: single lines, and lines, title and icon all in the icons' colour.
    uint8_t frameAttr = mapColor(dragging ? 5 : active ? 3 : 1);
    uint8_t titleAttr = mapColor(dragging ? 5 : active ? 4 : 2);
    uint8_t iconAttr = mapColor(5);
    uint8_t fillAttr = mapColor(1);
    const Lines& l = active && !dragging ? DOUBLE : SINGLE;
    int w = size.x, h = size.y;
    TDrawBuffer b;

    b.moveChar(0, l.horizontal, frameAttr, w);
    // Attribute 0 keeps the colour the line before has put there.
    b.moveChar(0, l.topLeft, 0, 1);
    b.moveChar(w - 1, l.topRight, 0, 1);
    if (window != nullptr && !window->title.empty()) {
        // The title stays clear of the icons at both ends.
        int room = w - 10;
        if (room > 0) {
            // At w = 30 room is 20: the title is cut to 18, its two spaces make 20, and x = 5
            // leaves five cells free at each end.
            std::string t = window->title.substr(0, static_cast<size_t>(std::max(room - 2, 0)));
            int len = static_cast<int>(t.size()) + 2;
            int x = (w - len) / 2;
            b.moveStr(x, " " + t + " ", titleAttr);
        }
    }
    if (active && window != nullptr && (window->flags & wfClose) && w >= closeIconLeft + 4) {
        b.moveStr(closeIconLeft, "[", frameAttr);
        b.moveStr(closeIconLeft + 1, std::string(1, CLOSE_GLYPH), iconAttr);
        b.moveStr(closeIconLeft + 2, "]", frameAttr);
    }
    writeLine(0, 0, w, 1, b);

    b.moveChar(0, ' ', fillAttr, w);
    b.moveChar(0, l.vertical, frameAttr, 1);
    b.moveChar(w - 1, l.vertical, frameAttr, 1);
    // One buffer serves all the rows between top and bottom.
    writeLine(0, 1, w, h - 2, b);

    b.moveChar(0, l.horizontal, frameAttr, w);
    b.moveChar(0, l.bottomLeft, 0, 1);
    b.moveChar(w - 1, l.bottomRight, 0, 1);
    writeLine(0, h - 1, w, 1, b);
}

// The window follows the pointer while the button is held; at least its title line stays on
// its owner, so it can always be taken back.
void TFrame::dragWindow(TWindow* window, TEvent& event) {
    // The grip is the pointer's offset inside the window. Held at (5, 0) and moved to (12, 3) on
    // the owner, the window gets origin (7, 3).
    TPoint grip = window->makeLocal(event.mouse.where);
    TGroup* desk = window->owner;
    TEvent e = event;
    setState(sfDragging, true);
    while (mouseEvent(e, evMouseMove)) {
        TPoint at = desk->makeLocal(e.mouse.where) - grip;
        // A window 20 wide on an owner 80 wide may go from -19 to 79, so one column stays in
        // reach.
        at.x = std::clamp(at.x, 1 - window->size.x, desk->size.x - 1);
        at.y = std::clamp(at.y, 0, desk->size.y - 1);
        if (!(at == window->origin)) window->changeBounds(TRect(at, at + window->size));
    }
    setState(sfDragging, false);
    clearEvent(event);
}

void TFrame::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (event.what != evMouseDown) return;
    auto* window = dynamic_cast<TWindow*>(owner);
    TPoint p = makeLocal(event.mouse.where);
    bool onIcon = p.y == 0 && p.x >= closeIconLeft && p.x < closeIconLeft + closeIconWidth;
    if (window != nullptr && !onIcon && p.y == 0 && (window->flags & wfMove) &&
        window->owner != nullptr) {
        dragWindow(window, event);
        return;
    }
    // The icon is drawn only on an active window, so only there does it react.
    if (window == nullptr || !(window->flags & wfClose) || !owner->getState(sfActive) || !onIcon)
        return;
    // Closes on release over the icon, as a button would.
    TEvent e = event;
    // The loop has no body: it waits for the release, whose position is then in e.
    while (mouseEvent(e, evMouseMove | evMouseAuto)) {
    }
    TPoint up = makeLocal(e.mouse.where);
    if (up.y == 0 && up.x >= closeIconLeft && up.x < closeIconLeft + closeIconWidth) {
        putEvent(messageEvent(evCommand, cmClose, owner));
    }
    clearEvent(event);
}

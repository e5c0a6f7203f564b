/*
 * Draws a tree of views into the application's screen buffer and routes events, focus and modal
 * execution through it. A group keeps its subviews in drawing order, the last on top, and owns
 * them. Cells pass through screenIndex, which climbs the owners and drops those covered by a later
 * sibling, so a partly covered view can redraw itself without damaging what lies above. A modal
 * group's execute loop fetches events and hands them down through handleEvent until a handler
 * clears them; execView nests such a loop and restores the selection afterwards.
 */
#include "tv/views.h"

#include <algorithm>
#include <cstring>

#include "tv/app.h"

// ---- TDrawBuffer

namespace {
TScreenCell cell(uint8_t c, uint8_t attr) { return static_cast<TScreenCell>(c | (attr << 8)); }
}  // namespace

// A zero c keeps the characters already there and a zero attr keeps the attributes, which is how
// putAttribute works. The range is clipped to the buffer: indent -2 with count 5 fills cells 0 to
// 2.
void TDrawBuffer::moveChar(int indent, char c, uint8_t attr, int count) {
    for (int i = std::max(indent, 0); i < std::min(indent + count, maxWidth); ++i) {
        if (c != 0) cells_[i] = static_cast<TScreenCell>((cells_[i] & 0xFF00) | uint8_t(c));
        if (attr != 0) cells_[i] = static_cast<TScreenCell>((cells_[i] & 0x00FF) | (attr << 8));
    }
}

// The result counts clipped characters too, so it is the length of the text and not the number of
// cells changed.
int TDrawBuffer::moveStr(int indent, std::string_view text, uint8_t attr) {
    int n = 0;
    for (char c : text) {
        int i = indent + n++;
        if (i >= 0 && i < maxWidth) cells_[i] = cell(static_cast<uint8_t>(c), attr);
    }
    return n;
}

// A tilde takes no cell but switches between the low and the high attribute byte: "~N~ame" with
// 0x0F07 writes N in 0F, "ame" in 07, and returns 4.
int TDrawBuffer::moveCStr(int indent, std::string_view text, TAttrPair attrs) {
    bool high = false;
    int n = 0;
    for (char c : text) {
        if (c == '~') {
            high = !high;
            continue;
        }
        int i = indent + n++;
        uint8_t attr = high ? uint8_t(attrs >> 8) : uint8_t(attrs & 0xFF);
        if (i >= 0 && i < maxWidth) cells_[i] = cell(static_cast<uint8_t>(c), attr);
    }
    return n;
}

void TDrawBuffer::moveBuf(int indent, const TScreenCell* cells, int count) {
    for (int i = 0; i < count; ++i) {
        if (indent + i >= 0 && indent + i < maxWidth) cells_[indent + i] = cells[i];
    }
}

void TDrawBuffer::putAttribute(int indent, uint8_t attr, int count) {
    moveChar(indent, 0, attr, count);
}

void TDrawBuffer::putChar(int indent, char c) {
    if (indent >= 0 && indent < maxWidth)
        cells_[indent] = static_cast<TScreenCell>((cells_[indent] & 0xFF00) | uint8_t(c));
}

// ---- Where a cell of a view lands on the screen

namespace {

// The shadow is two strips that share the lower right corner. With shadowSize 2 by 1, a view over
// (0,0)-(10,5) shades columns 10-11 in rows 1-5, and columns 2-11 in row 5.
bool inShadowOf(const TView* v, TPoint p) {
    TRect r = v->getBounds();
    const TPoint s = TView::shadowSize;
    bool right = p.x >= r.b.x && p.x < r.b.x + s.x && p.y >= r.a.y + s.y && p.y < r.b.y + s.y;
    bool below = p.y >= r.b.y && p.y < r.b.y + s.y && p.x >= r.a.x + s.x && p.x < r.b.x + s.x;
    return right || below;
}

// Follows the point p of group g's coordinates (coming from its subview `from`, or from the
// group itself when from is null) up to the screen. Returns the cell index in the application's
// screen buffer, or -1 when the point is hidden; shadowed tells whether a shadow lies over it.
int screenIndex(const TView* from, const TView* g, TPoint p, bool& shadowed) {
    const TView* child = from;
    const TView* v = g;
    while (true) {
        if (!(v->state & sfVisible)) return -1;
        if (!v->getExtent().contains(p)) return -1;
        // A null child occurs only in the first round, when a view without an owner writes its own
        // cells; there are then no siblings to check.
        if (child != nullptr) {
            const auto* group = static_cast<const TGroup*>(v);
            if (group->clipsOut(p)) return -1;
            const auto& subs = group->subviews();
            auto it = std::find(subs.begin(), subs.end(), child);
            if (it == subs.end()) return -1;
            // Only siblings after the child lie above it. A shadow does not end the search,
            // because a later sibling, or one of an owner further up, may still hide the point.
            for (++it; it != subs.end(); ++it) {
                const TView* s = *it;
                if (!(s->state & sfVisible)) continue;
                if (s->getBounds().contains(p)) return -1;
                if ((s->state & sfShadow) && inShadowOf(s, p)) shadowed = true;
            }
        }
        if (v->owner == nullptr) break;
        // Changes p to the owner's coordinates: (3,1) in a view with origin (5,2) becomes (8,3).
        p += v->origin;
        child = v;
        v = v->owner;
    }
    TProgram* app = TProgram::application;
    // A tree that does not end in the application is not on the screen.
    if (v != app) return -1;
    return p.y * app->size.x + p.x;
}

}  // namespace

// ---- TView

TPoint TView::shadowSize{2, 1};
bool TView::showMarkers = false;

TView::TView(const TRect& bounds) : origin(bounds.a), size(bounds.b - bounds.a) {}

TView::~TView() {
    // Lets a view that is deleted directly leave its group. TGroup::shutDown clears owner
    // beforehand, so nothing happens here then.
    if (owner != nullptr) owner->remove(this);
}

TRect TView::getBounds() const { return TRect(origin, origin + size); }
TRect TView::getExtent() const { return TRect(0, 0, size.x, size.y); }

TRect TView::getShadowedBounds() const {
    TRect r = getBounds();
    if (state & sfShadow) r.b += shadowSize;
    return r;
}

void TView::changeBounds(const TRect& bounds) {
    TRect old = getShadowedBounds();
    origin = bounds.a;
    size = bounds.b - bounds.a;
    if (owner != nullptr) {
        // The old area is redrawn together with the new one, shadows included, so that the views
        // underneath repaint the cells this one has left.
        owner->redrawRect(old.Union(getShadowedBounds()));
    } else {
        drawView();
    }
}

TPoint TView::makeGlobal(TPoint local) const {
    for (const TView* v = this; v != nullptr; v = v->owner) local += v->origin;
    return local;
}

TPoint TView::makeLocal(TPoint global) const {
    for (const TView* v = this; v != nullptr; v = v->owner) global -= v->origin;
    return global;
}

bool TView::mouseInView(TPoint global) const { return getExtent().contains(makeLocal(global)); }
bool TView::containsMouse(const TEvent& e) const { return mouseInView(e.mouse.where); }

void TView::draw() {
    TDrawBuffer b;
    b.moveChar(0, ' ', mapColor(1), size.x);
    writeLine(0, 0, size.x, size.y, b);
}

// Checks that the view and its owners are visible and lead up to the application. Being covered by
// siblings does not matter here; screenIndex decides that cell by cell.
bool TView::exposed() const {
    for (const TView* v = this; v != nullptr; v = v->owner) {
        if (!(v->state & sfVisible)) return false;
        if (v->owner == nullptr) return v == TProgram::application;
    }
    return false;
}

void TView::drawView() {
    if (!exposed()) return;
    draw();
    if (state & sfShadow) drawShadow();
}

void TView::drawShadow() {
    if (owner == nullptr) return;
    TProgram* app = TProgram::application;
    TRect r = getBounds();
    TRect area(r.a.x, r.a.y + shadowSize.y, r.b.x + shadowSize.x, r.b.y + shadowSize.y);
    for (int y = area.a.y; y < area.b.y; ++y) {
        for (int x = area.a.x; x < area.b.x; ++x) {
            TPoint p{x, y};
            // The area is a bounding box that also takes in most of the view itself, so cells
            // outside the two strips are skipped.
            if (!inShadowOf(this, p)) continue;
            bool shadowed = false;
            int i = screenIndex(this, owner, p, shadowed);
            if (i < 0) continue;
            auto& screen = app->screenBuffer();
            // Only the attribute is replaced, so the text under the shadow stays readable.
            screen[i] = static_cast<TScreenCell>((screen[i] & 0x00FF) | (shadowAttr << 8));
        }
    }
}

// Cells outside the view's own size are dropped one by one, as are those that screenIndex reports
// as hidden; the others keep their place in the row.
void TView::writeCells(int x, int y, int w, const TScreenCell* cells) {
    if (y < 0 || y >= size.y) return;
    TProgram* app = TProgram::application;
    if (app == nullptr) return;
    auto& screen = app->screenBuffer();
    for (int i = 0; i < w; ++i) {
        TPoint local{x + i, y};
        if (local.x < 0 || local.x >= size.x) continue;
        bool shadowed = false;
        int at;
        if (owner == nullptr) {
            at = screenIndex(nullptr, this, local, shadowed);
        } else {
            at = screenIndex(this, owner, local + origin, shadowed);
        }
        if (at < 0) continue;
        TScreenCell c = cells[i];
        if (shadowed) c = static_cast<TScreenCell>((c & 0x00FF) | (shadowAttr << 8));
        screen[at] = c;
    }
}

void TView::writeBuf(int x, int y, int w, int h, const TScreenCell* cells) {
    for (int row = 0; row < h; ++row) writeCells(x, y + row, w, cells + row * w);
}

// Repeats one buffer row h times, whereas writeBuf moves on by w cells for each row.
void TView::writeLine(int x, int y, int w, int h, const TDrawBuffer& b) {
    for (int row = 0; row < h; ++row) writeCells(x, y + row, w, b.data());
}

void TView::writeChar(int x, int y, char c, uint8_t colorIndex, int count) {
    TDrawBuffer b;
    b.moveChar(0, c, mapColor(colorIndex), count);
    writeLine(x, y, count, 1, b);
}

void TView::writeStr(int x, int y, std::string_view text, uint8_t colorIndex) {
    TDrawBuffer b;
    int n = b.moveStr(0, text, mapColor(colorIndex));
    writeLine(x, y, n, 1, b);
}

TPalette TView::getPalette() const { return {}; }

// Each non-empty palette on the way up turns the index into one for the owner; an empty one passes
// it on. Through the frame, blue window and colour application palettes, index 3 becomes 2, then
// 9, then attribute 0x2F. A 0 at any step gives the error colour.
uint8_t TView::mapColor(uint8_t index) const {
    if (index == 0) return errorAttr;
    for (const TView* v = this; v != nullptr; v = v->owner) {
        TPalette p = v->getPalette();
        if (p.empty()) continue;
        index = p[index];
        if (index == 0) return errorAttr;
    }
    return index;
}

TAttrPair TView::getColor(uint16_t indices) const {
    uint8_t lo = mapColor(static_cast<uint8_t>(indices & 0xFF));
    // Without a second index both halves get the same attribute, so moveCStr shows marked letters
    // like the rest of the text.
    uint8_t hi = (indices >> 8) ? mapColor(static_cast<uint8_t>(indices >> 8)) : lo;
    return static_cast<TAttrPair>(lo | (hi << 8));
}

void TView::setCursor(int x, int y) { cursor = {x, y}; }

void TView::handleEvent(TEvent& event) {
    if (event.what == evMouseDown && !(state & (sfSelected | sfDisabled)) &&
        (options & ofSelectable)) {
        // The click that selects a view is used up, unless focusing worked and ofFirstClick lets
        // the view act on that click too.
        if (!focus() || !(options & ofFirstClick)) clearEvent(event);
    }
}

void TView::clearEvent(TEvent& event) {
    event.what = evNothing;
    // Names the view that took the event; message() returns this pointer to the sender.
    event.message.infoPtr = this;
}

void TView::getEvent(TEvent& event) {
    if (owner != nullptr) {
        owner->getEvent(event);
    } else {
        event.what = evNothing;
    }
}

void TView::putEvent(const TEvent& event) {
    if (owner != nullptr) owner->putEvent(event);
}

bool TView::eventAvail() {
    TProgram* app = TProgram::application;
    return app != nullptr && app->pollEvent();
}

// Drops events outside the mask while waiting. False means the button was released, so a caller
// can loop on the result to follow a drag.
bool TView::mouseEvent(TEvent& event, uint16_t mask) {
    do {
        getEvent(event);
    } while (!(event.what & (mask | evMouseUp)));
    return event.what != evMouseUp;
}

void TView::setState(uint16_t flag, bool enable) {
    uint16_t before = state;
    if (enable) {
        state |= flag;
    } else {
        state &= static_cast<uint16_t>(~flag);
    }
    // Setting a flag that already has the wanted value must not redraw or broadcast again.
    if (state == before) return;
    if (flag & sfSelected) {
        // A view gains focus with the selection only if its owner has the focus, and loses it on
        // deselection. The nested call is virtual, so a group passes the change on to its current
        // subview.
        if (enable && owner != nullptr && owner->getState(sfFocused)) setState(sfFocused, true);
        if (!enable) setState(sfFocused, false);
    }
    if (flag & sfVisible) {
        if (enable) {
            drawView();
        } else if (owner != nullptr) {
            owner->redrawRect(getShadowedBounds());
        }
    }
    if (flag & sfFocused && owner != nullptr) {
        message(owner, evBroadcast, enable ? cmReceivedFocus : cmReleasedFocus, this);
    }
    if (flag & sfShadow && owner != nullptr) {
        // Computed with the shadow added by hand, because getShadowedBounds() leaves it out once
        // the flag has been cleared.
        TRect r = getBounds();
        r.b += shadowSize;
        owner->redrawRect(r);
    }
}

void TView::select() {
    if (!(options & ofSelectable) || owner == nullptr) return;
    // The order of subviews_ also steers selectNext and the layout of getData and setData, so
    // raising a view shifts its place in both.
    if (options & ofTopSelect) {
        // Bring it to the front: it is drawn last and covers the others.
        auto& subs = owner->subviews_;
        auto it = std::find(subs.begin(), subs.end(), this);
        if (it != subs.end() && it + 1 != subs.end()) {
            subs.erase(it);
            subs.push_back(this);
            drawView();
        }
    }
    owner->setCurrent(this);
}

bool TView::focus() {
    // Owners are focused first, since selecting gives focus only inside a focused owner. The climb
    // stops below the root. A view that cannot be selected counts as success.
    if (owner != nullptr && !owner->getState(sfSelected) && owner->owner != nullptr) {
        if (!owner->focus()) return false;
    }
    select();
    return getState(sfSelected) || !(options & ofSelectable);
}

uint16_t TView::execute() { return cmCancel; }

// Climbs until a group with sfModal takes the command as its endState.
void TView::endModal(uint16_t command) {
    if (owner != nullptr) owner->endModal(command);
}

bool TView::valid(uint16_t) { return true; }
uint16_t TView::dataSize() { return 0; }
void TView::getData(void*) {}
void TView::setData(void*) {}

TView* TView::nextView() const {
    if (owner == nullptr) return nullptr;
    const auto& subs = owner->subviews_;
    auto it = std::find(subs.begin(), subs.end(), this);
    return (it == subs.end() || it + 1 == subs.end()) ? nullptr : *(it + 1);
}

TView* TView::prevView() const {
    if (owner == nullptr) return nullptr;
    const auto& subs = owner->subviews_;
    auto it = std::find(subs.begin(), subs.end(), this);
    return (it == subs.end() || it == subs.begin()) ? nullptr : *(it - 1);
}

// ---- TGroup

TGroup::TGroup(const TRect& bounds) : TView(bounds) {}

// Virtual calls in a destructor do not reach derived classes, so the version is named outright.
// After destroy() the list is already empty and this does nothing.
TGroup::~TGroup() { TGroup::shutDown(); }

void TGroup::shutDown() {
    current = nullptr;
    // Last first, so no view is redrawn over a sibling already gone.
    while (!subviews_.empty()) {
        TView* p = subviews_.back();
        subviews_.pop_back();
        // Cleared first so that the destructor of p does not call remove() on a group being taken
        // apart.
        p->owner = nullptr;
        TObject::destroy(p);
    }
}

// The group takes ownership, and a view still held elsewhere leaves that group first. Centring
// replaces the given origin: a width of 36 in a group of 42 gives x = 3.
void TGroup::insert(TView* p) {
    if (p == nullptr) return;
    if (p->owner != nullptr) p->owner->remove(p);
    if (p->options & ofCenterX) p->origin.x = (size.x - p->size.x) / 2;
    if (p->options & ofCenterY) p->origin.y = (size.y - p->size.y) / 2;
    p->owner = this;
    subviews_.push_back(p);
    if (p->options & ofSelectable) setCurrent(p);
    p->drawView();
}

// Gives p back to the caller without deleting it; a view that is not in this group is ignored.
void TGroup::remove(TView* p) {
    auto it = std::find(subviews_.begin(), subviews_.end(), p);
    if (it == subviews_.end()) return;
    if (current == p) {
        // Done while p still has its owner, so that the loss of focus is broadcast to the
        // siblings.
        p->setState(sfSelected, false);
        current = nullptr;
    }
    TRect area = p->getShadowedBounds();
    subviews_.erase(it);
    p->owner = nullptr;
    redrawRect(area);
}

void TGroup::selectNext(bool backwards) {
    if (subviews_.empty()) return;
    int n = static_cast<int>(subviews_.size());
    auto it = std::find(subviews_.begin(), subviews_.end(), current);
    // With nothing current, the start is chosen so that the first step lands on the first view
    // going forwards and on the last going backwards.
    int start = it == subviews_.end() ? (backwards ? 0 : n - 1) : int(it - subviews_.begin());
    for (int step = 1; step <= n; ++step) {
        // The remainder of a negative number is negative in C++, hence the added n: with n = 4, -1
        // becomes 3. The last step comes back to the starting view.
        int i = ((start + (backwards ? -step : step)) % n + n) % n;
        TView* p = subviews_[i];
        if ((p->options & ofSelectable) && (p->state & sfVisible) && !(p->state & sfDisabled)) {
            p->select();
            return;
        }
    }
}

bool TGroup::focusNext(bool backwards) {
    if (current != nullptr && !current->valid(cmReleasedFocus)) return false;
    selectNext(backwards);
    return true;
}

// With enterSelect the old view loses only its focus and stays selected under the modal one. With
// leaveSelect such a view just gets its focus back, since setting sfSelected again would change
// nothing.
void TGroup::setCurrent(TView* p, SelectMode mode) {
    if (current == p) return;
    TView* old = current;
    current = p;
    if (old != nullptr) {
        if (mode == enterSelect) {
            old->setState(sfFocused, false);
        } else {
            old->setState(sfSelected, false);
        }
    }
    if (p == nullptr) return;
    if (mode == leaveSelect && p->getState(sfSelected)) {
        if (getState(sfFocused)) p->setState(sfFocused, true);
    } else {
        p->setState(sfSelected, true);
    }
}

uint16_t TGroup::execView(TView* p) {
    if (p == nullptr) return cmCancel;
    uint16_t saveOptions = p->options;
    TGroup* saveOwner = p->owner;
    TView* saveCurrent = current;
    // Not selectable while it runs: inserting it, or a click, must not deselect what lies under.
    p->options &= static_cast<uint16_t>(~ofSelectable);
    // A view without an owner is inserted for the run only and removed afterwards, not destroyed,
    // so the caller can still read its data. One that belongs to another group runs there and
    // leaves the selection here alone.
    if (saveOwner == nullptr) insert(p);
    if (saveOwner == nullptr || saveOwner == this) setCurrent(p, enterSelect);
    p->setState(sfModal, true);
    uint16_t result = p->execute();
    p->setState(sfModal, false);
    if (saveOwner == nullptr) remove(p);
    // The view that had the selection may have gone meanwhile (destroyed by a handler).
    auto it = std::find(subviews_.begin(), subviews_.end(), saveCurrent);
    setCurrent(it != subviews_.end() ? saveCurrent : nullptr, leaveSelect);
    p->options = saveOptions;
    return result;
}

uint16_t TGroup::execute() {
    do {
        // If valid() refuses the command, endState is cleared and the loop carries on, so the view
        // stays open.
        endState = 0;
        do {
            TEvent e;
            getEvent(e);
            handleEvent(e);
        } while (endState == 0);
    } while (!valid(endState));
    return endState;
}

void TGroup::endModal(uint16_t command) {
    if (state & sfModal) {
        endState = command;
    } else {
        TView::endModal(command);
    }
}

bool TGroup::valid(uint16_t command) {
    // Moving the focus asks only the current view; other commands ask the subviews in turn and
    // stop at the first refusal.
    if (command == cmReleasedFocus) return current == nullptr || current->valid(command);
    for (TView* p : subviews_) {
        if (!p->valid(command)) return false;
    }
    return true;
}

namespace {
void dispatch(TView* p, TEvent& e) {
    if (p == nullptr || e.what == evNothing) return;
    // A disabled view gets no positional or focused events, but other kinds can still reach it.
    if ((p->state & sfDisabled) && (e.what & (positionalEvents | focusedEvents))) return;
    if (!(p->eventMask & e.what)) return;
    p->handleEvent(e);
}
}  // namespace

void TGroup::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    // The base handler may have used up a click that only selected this group.
    if (event.what == evNothing) return;
    // A handler may insert or remove views (a button that runs a dialog): walk a copy and skip
    // views that are gone by the time their turn comes.
    std::vector<TView*> subs = subviews_;
    auto live = [this](TView* p) {
        return std::find(subviews_.begin(), subviews_.end(), p) != subviews_.end();
    };
    // Views with ofPreProcess see the event before the current view and those with ofPostProcess
    // after it, until one clears it. While a handler runs, phase tells which pass this is.
    if (event.what & focusedEvents) {
        phase = phPreProcess;
        for (TView* p : subs) {
            if (event.what == evNothing) break;
            if ((p->options & ofPreProcess) && live(p)) dispatch(p, event);
        }
        phase = phFocused;
        if (current != nullptr) dispatch(current, event);
        phase = phPostProcess;
        for (TView* p : subs) {
            if (event.what == evNothing) break;
            if ((p->options & ofPostProcess) && live(p)) dispatch(p, event);
        }
        phase = phFocused;
    } else if (event.what & positionalEvents) {
        phase = phFocused;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            TView* p = *it;
            if ((p->state & sfVisible) && p->containsMouse(event)) {
                dispatch(p, event);
                // Only the topmost visible view under the mouse is offered the event, even if it
                // is disabled, so clicks do not fall through to views below.
                break;
            }
        }
    } else {
        phase = phFocused;
        for (TView* p : subs) {
            if (event.what == evNothing) break;
            if (live(p)) dispatch(p, event);
        }
    }
}

void TGroup::draw() {
    for (TView* p : subviews_) {
        if (!(p->state & sfVisible)) continue;
        // Leaves out subviews that do not touch the clip area even with their shadow; the
        // intersection changes a temporary copy only.
        if (clipping_ && TRect(p->getShadowedBounds()).intersect(clip_).isEmpty()) continue;
        p->drawView();
    }
}

void TGroup::redrawRect(const TRect& r) {
    if (!exposed()) return;
    bool saveClipping = clipping_;
    TRect saveClip = clip_;
    clip_ = r;
    // A redraw started inside another one stays within both areas; the outer clip is put back at
    // the end.
    if (saveClipping) clip_.intersect(saveClip);
    clipping_ = true;
    // Cells of the group itself that no subview covers (a group without a frame or background)
    // are left as they were.
    draw();
    clipping_ = saveClipping;
    clip_ = saveClip;
}

void TGroup::setState(uint16_t flag, bool enable) {
    TView::setState(flag, enable);
    // Focus goes down to the current subview only, while sfActive goes to all of them.
    if ((flag & sfFocused) && current != nullptr) current->setState(sfFocused, enable);
    if (flag & sfActive) {
        for (TView* p : subviews_) p->setState(sfActive, enable);
    }
}

uint16_t TGroup::dataSize() {
    uint16_t n = 0;
    for (TView* p : subviews_) n = static_cast<uint16_t>(n + p->dataSize());
    return n;
}

void TGroup::getData(void* rec) {
    auto* at = static_cast<uint8_t*>(rec);
    for (TView* p : subviews_) {
        p->getData(at);
        // The record is packed, with fields in subview order; a view whose dataSize() is 0 takes
        // no room. The caller's buffer must hold dataSize() bytes of the whole group.
        at += p->dataSize();
    }
}

void TGroup::setData(void* rec) {
    auto* at = static_cast<uint8_t*>(rec);
    for (TView* p : subviews_) {
        p->setData(at);
        at += p->dataSize();
    }
}

TView* message(TView* receiver, uint16_t what, uint16_t command, void* infoPtr) {
    if (receiver == nullptr) return nullptr;
    TEvent e = messageEvent(what, command, infoPtr);
    receiver->handleEvent(e);
    // Returns the view that cleared the event, as left in infoPtr by clearEvent, or null if the
    // event was not taken.
    return e.what == evNothing ? static_cast<TView*>(e.message.infoPtr) : nullptr;
}

// Views and groups: bounds in owner coordinates, state and options, focus, events in three
// phases, modal execution, data records, and drawing into the application's screen buffer.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "tv/events.h"
#include "tv/objects.h"
#include "tv/palette.h"

// TView::state
constexpr uint16_t sfVisible = 0x0001;
constexpr uint16_t sfCursorVis = 0x0002;
constexpr uint16_t sfCursorIns = 0x0004;  // block cursor (overwrite mode)
constexpr uint16_t sfShadow = 0x0008;
constexpr uint16_t sfActive = 0x0010;
constexpr uint16_t sfSelected = 0x0020;
constexpr uint16_t sfFocused = 0x0040;
constexpr uint16_t sfDragging = 0x0080;
constexpr uint16_t sfDisabled = 0x0100;
constexpr uint16_t sfModal = 0x0200;
constexpr uint16_t sfDefault = 0x0400;
constexpr uint16_t sfExposed = 0x0800;  // visible and inside an application on the screen

// TView::options
constexpr uint16_t ofSelectable = 0x0001;
constexpr uint16_t ofTopSelect = 0x0002;   // selecting brings it to the front
constexpr uint16_t ofFirstClick = 0x0004;  // the click that selects it is also handled
constexpr uint16_t ofFramed = 0x0008;
constexpr uint16_t ofPreProcess = 0x0010;
constexpr uint16_t ofPostProcess = 0x0020;
constexpr uint16_t ofBuffered = 0x0040;
constexpr uint16_t ofTileable = 0x0080;
constexpr uint16_t ofCenterX = 0x0100;  // centred horizontally in the owner when inserted
constexpr uint16_t ofCenterY = 0x0200;
constexpr uint16_t ofCentered = ofCenterX | ofCenterY;

// Shadow: TView::shadowSize columns to the right and rows below, this attribute over what is
// under it.
constexpr uint8_t shadowAttr = 0x08;

// Two attributes in one word: low byte normal, high byte highlighted (hot key) text.
using TAttrPair = uint16_t;

// One screen cell: character low byte, attribute high byte (the video memory's layout).
using TScreenCell = uint16_t;

// A line of cells that a view fills and then writes with writeLine / writeBuf.
class TDrawBuffer {
  public:
    static constexpr int maxWidth = 512;
    // count cells from indent: character c (kept when 0) and attribute attr (kept when 0).
    void moveChar(int indent, char c, uint8_t attr, int count);
    // Text from indent in attr; returns the cells written.
    int moveStr(int indent, std::string_view text, uint8_t attr);
    // "~X~" markup: text in the low byte of attrs, the marked letters in the high byte.
    int moveCStr(int indent, std::string_view text, TAttrPair attrs);
    void moveBuf(int indent, const TScreenCell* cells, int count);
    // Sets only the attribute of count cells.
    void putAttribute(int indent, uint8_t attr, int count = 1);
    void putChar(int indent, char c);
    const TScreenCell* data() const { return cells_; }
    TScreenCell& operator[](int i) { return cells_[i]; }

  private:
    TScreenCell cells_[maxWidth] = {};
};

class TGroup;

class TView : public TObject {
  public:
    explicit TView(const TRect& bounds);
    ~TView() override;  // removes itself from its owner
    TView(const TView&) = delete;
    TView& operator=(const TView&) = delete;

    // Geometry, in the owner's coordinates.
    TRect getBounds() const;
    TRect getExtent() const;  // (0, 0)-(size)
    // The bounds the view covers on its owner, shadow included.
    TRect getShadowedBounds() const;
    virtual void changeBounds(const TRect& bounds);  // moves/resizes and redraws what changed
    void locate(const TRect& bounds) { changeBounds(bounds); }
    TPoint makeGlobal(TPoint local) const;
    TPoint makeLocal(TPoint global) const;
    bool mouseInView(TPoint global) const;
    bool containsMouse(const TEvent& e) const;

    // Drawing. draw() fills the view's cells through the write functions; drawView() draws it now
    // if it can be seen (with its shadow). Nothing else is redrawn.
    virtual void draw();
    void drawView();
    bool exposed() const;
    void writeBuf(int x, int y, int w, int h, const TScreenCell* cells);  // h rows of w cells
    void writeLine(int x, int y, int w, int h, const TDrawBuffer& b);     // the same row h times
    void writeChar(int x, int y, char c, uint8_t colorIndex, int count);
    void writeStr(int x, int y, std::string_view text, uint8_t colorIndex);

    // Colours: index into this view's palette, mapped through its owners to an attribute.
    virtual TPalette getPalette() const;
    uint8_t mapColor(uint8_t index) const;
    // Two indices, low byte first: the pair of their attributes.
    TAttrPair getColor(uint16_t indices) const;

    // Cursor, in view coordinates; shown at the focused view's position when it asks for it.
    void setCursor(int x, int y);
    void showCursor() { setState(sfCursorVis, true); }
    void hideCursor() { setState(sfCursorVis, false); }
    void normalCursor() { setState(sfCursorIns, false); }
    void blockCursor() { setState(sfCursorIns, true); }
    TPoint cursor;

    // Events.
    virtual void handleEvent(TEvent& event);  // the base view selects itself on a mouse press
    void clearEvent(TEvent& event);
    virtual void getEvent(TEvent& event);        // from the application, waiting without spinning
    virtual void putEvent(const TEvent& event);  // queued for the next getEvent
    bool eventAvail();  // whether an event is waiting (looks once, without waiting for one)
    // Waits for the next mouse event of the kinds in mask or a mouse-up; false on mouse-up.
    bool mouseEvent(TEvent& event, uint16_t mask);

    // State, options and focus.
    virtual void setState(uint16_t flag, bool enable);
    bool getState(uint16_t flags) const { return (state & flags) == flags; }
    void select();  // makes this view its owner's current one
    void show() { setState(sfVisible, true); }
    void hide() { setState(sfVisible, false); }
    bool focus();  // selects it and every owner up to the top; false if refused

    // Modal runs: execute() runs a modal view's event loop until endModal; endModal goes to the
    // nearest modal view.
    virtual uint16_t execute();
    virtual void endModal(uint16_t command);
    // Whether the view may close for command (cmValid: whether it may run at all).
    virtual bool valid(uint16_t command);

    // Data records: dataSize bytes copied from or into rec.
    virtual uint16_t dataSize();
    virtual void getData(void* rec);
    virtual void setData(void* rec);

    // Next view in the owner's Tab order, or null at the end.
    TView* nextView() const;
    TView* prevView() const;
    TGroup* owner = nullptr;
    TPoint origin;
    TPoint size;
    uint16_t state = sfVisible;
    uint16_t options = 0;
    uint16_t eventMask = evMouseDown | evKeyDown | evCommand;
    uint16_t helpCtx = 0;

    // Set by the program for its screen: two columns and one row where colours (or grey shades)
    // can show a shadow; none on a monochrome screen, which marks the focus with characters
    // instead (showMarkers).
    static TPoint shadowSize;
    static bool showMarkers;

  protected:
    void drawShadow();

  private:
    friend class TGroup;
    void writeCells(int x, int y, int w, const TScreenCell* cells);
};

// A view of views. It owns its subviews: destroying a group destroys them. Insertion order is
// the Tab order; later views lie on top of earlier ones.
class TGroup : public TView {
  public:
    explicit TGroup(const TRect& bounds);
    ~TGroup() override;
    void shutDown() override;  // destroys the subviews

    // Adds p on top (centred first if its options ask); selects it when it is selectable.
    void insert(TView* p);
    // Takes p out without destroying it (what lay under it is redrawn).
    void remove(TView* p);
    const std::vector<TView*>& subviews() const { return subviews_; }
    TView* first() const { return subviews_.empty() ? nullptr : subviews_.front(); }

    // Moves the selection to the next selectable view in Tab order (wrapping), or the previous
    // one when backwards. After inserting, selectNext(false) selects the first control.
    void selectNext(bool backwards);
    bool focusNext(bool backwards);  // the same, but asks the current view's valid(cmReleasedFocus)
    // How setCurrent treats the views: normalSelect deselects the old current view and selects
    // p; enterSelect (a modal run begins) only takes the focus from the old one, which stays
    // selected, so a window under a modal view stays the active one; leaveSelect (the run ends)
    // deselects the old one and gives the focus back to p.
    enum SelectMode { normalSelect, enterSelect, leaveSelect };
    void setCurrent(TView* p, SelectMode mode = normalSelect);
    TView* current = nullptr;

    // Runs p modally (inserted here for the run if it has no owner) and returns the command that
    // ended it; p keeps its owner afterwards only if it had one before. The view that was current
    // stays selected (and a window active) under p; p is not selectable while it runs.
    uint16_t execView(TView* p);
    uint16_t execute() override;
    void endModal(uint16_t command) override;
    bool valid(uint16_t command) override;  // every subview must agree
    uint16_t endState = 0;

    void handleEvent(TEvent& event) override;
    void draw() override;
    // Redraws what lies in r (owner coordinates of the subviews), bottom up.
    void redrawRect(const TRect& r);
    // Whether p (this group's coordinates) lies outside the region being redrawn.
    bool clipsOut(TPoint p) const { return clipping_ && !clip_.contains(p); }
    void setState(uint16_t flag, bool enable) override;

    // Data records: the subviews' records concatenated in insertion order.
    uint16_t dataSize() override;
    void getData(void* rec) override;
    void setData(void* rec) override;

    // The event phase now being dispatched to the subviews (controls with ofPreProcess /
    // ofPostProcess check it to accept plain-letter hot keys only after the focused view).
    enum Phase { phFocused, phPreProcess, phPostProcess };
    Phase phase = phFocused;

  private:
    friend class TView;
    std::vector<TView*> subviews_;
    TRect clip_;  // the region being redrawn by redrawRect, empty for none
    bool clipping_ = false;
};

// Sends an event to receiver (if not null) and returns the view that cleared it, if any.
TView* message(TView* receiver, uint16_t what, uint16_t command, void* infoPtr);

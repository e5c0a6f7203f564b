// Dialog controls: buttons, input lines, labels, static text, check boxes and radio buttons.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tv/views.h"

// TButton flags
constexpr uint8_t bfNormal = 0x00;
constexpr uint8_t bfDefault = 0x01;    // pressed by Enter anywhere in the dialog
constexpr uint8_t bfLeftJust = 0x02;   // title at the left instead of centred
constexpr uint8_t bfBroadcast = 0x04;  // sends its command as a broadcast
constexpr uint8_t bfGrabFocus = 0x08;  // a click on it also gives it the focus

// A button of one text row and its shadow (the last column and the row below); its first column
// shows the dialog's background. It sends its command when pressed: by mouse (press and release
// over its face, between the first and the last column), Space when focused, Enter when it is
// the default, its hot key (Alt+letter always, the plain letter when the focused control does
// not take it). None of these moves the focus, unless bfGrabFocus asks a click to. Where the
// screen shows no colours (TView::showMarkers) every face is drawn "[...]", the selected button
// marked "»[...]«" and the default one "→[...]←".
class TButton : public TView {
  public:
    TButton(const TRect& bounds, std::string_view title, uint16_t command, uint8_t flags);
    void draw() override;
    void handleEvent(TEvent& event) override;
    void setState(uint16_t flag, bool enable) override;
    TPalette getPalette() const override;
    virtual void press();
    void makeDefault(bool enable);  // takes or gives back the Enter key of the dialog
    void drawState(bool down);      // down: drawn shifted right without its shadow
    // Whether it is drawn as the selected button: focused, or the current control of a window
    // that stays active under a modal view.
    bool showsSelected() const;
    TRect clickArea() const;  // the cells a press is taken on, in the button's coordinates

    std::string title;
    uint16_t command;
    uint8_t flags;
    bool amDefault;

  private:
    void pressLook();  // shows the pressed look for a moment
};

// One-line text entry. maxLen counts the terminating NUL: the record holds maxLen bytes and the
// text at most maxLen - 1 characters. Entering it selects the whole text, so typing replaces it.
// Keys: the arrows, Home and End move (with Shift they select from where the selection was
// begun), Ctrl+Left and Ctrl+Right go by words; typing, Backspace and Del replace or remove the
// selection, else one character; Ctrl+Backspace (or Alt+Backspace) removes the word before the
// cursor, Ctrl+Y the whole line; Ins switches insert and overwrite. The mouse: a click places the
// cursor, a drag selects (scrolling at the ends), a double click selects all; the arrows at the
// ends show text scrolled out of view and scroll it while pressed.
class TInputLine : public TView {
  public:
    TInputLine(const TRect& bounds, int maxLen);
    void draw() override;
    void handleEvent(TEvent& event) override;
    void setState(uint16_t flag, bool enable) override;
    TPalette getPalette() const override;
    uint16_t dataSize() override;
    void getData(void* rec) override;  // the text, NUL-padded to maxLen bytes
    void setData(void* rec) override;  // at most maxLen - 1 characters, up to the first NUL
    void selectAll(bool enable);

    std::string data;
    int maxLen;
    int curPos = 0;
    int firstPos = 0;  // first character shown
    int selStart = 0, selEnd = 0;
    bool overwrite = false;

  private:
    void deleteSelect();
    void adjustFirst();
    // The selection from anchor to the cursor, whichever way round.
    void selectFromAnchor();
    int mousePos(const TEvent& event) const;    // the text position under the pointer
    int mouseDelta(const TEvent& event) const;  // -1 or 1 on the arrows' columns, else 0
    bool canScroll(int delta) const;
    int anchor = 0;
};

// Text with a hot key, linked to a control: the hot key (or a click) focuses the control, and the
// label is highlighted while the control has the focus (marked "»" before it where the screen
// shows no colours).
class TLabel : public TView {
  public:
    TLabel(const TRect& bounds, std::string_view text, TView* link);
    void draw() override;
    void handleEvent(TEvent& event) override;
    TPalette getPalette() const override;

    std::string text;
    TView* link;
    bool light = false;

  private:
    void focusLink(TEvent& event);
};

// Text wrapped at word boundaries to the view's width; '\n' breaks a line, a line beginning with
// character 3 is centred.
class TStaticText : public TView {
  public:
    TStaticText(const TRect& bounds, std::string_view text);
    void draw() override;
    TPalette getPalette() const override;
    // The rows as drawn (for layout decisions and tests).
    std::vector<std::string> lines() const;

    std::string text;
};

// The list of item texts of a cluster, as a chain: new TSItem("a", new TSItem("b", nullptr)).
// The cluster takes the chain and deletes it.
struct TSItem {
    TSItem(std::string_view text, TSItem* next) : value(text), next(next) {}
    std::string value;
    TSItem* next;
};

// Items in columns of the view's height, each with a marker and a hot key; the value is 16 bits.
// Where the screen shows no colours the item with the cursor is marked "»...«" across its column
// while the cluster has the focus.
class TCluster : public TView {
  public:
    TCluster(const TRect& bounds, TSItem* items);
    TCluster(const TRect& bounds, std::initializer_list<std::string_view> items);
    void handleEvent(TEvent& event) override;
    void setState(uint16_t flag, bool enable) override;
    TPalette getPalette() const override;
    uint16_t dataSize() override;  // 2
    void getData(void* rec) override;
    void setData(void* rec) override;
    virtual bool mark(int item) = 0;   // whether item is marked
    virtual void press(int item) = 0;  // Space, hot key or click on item
    virtual void movedTo(int item);    // the arrows moved the selection to item
    int itemAt(TPoint local) const;    // -1 when no item is there
    TPoint itemPos(int item) const;    // column and row of the item's marker

    uint16_t value = 0;
    int sel = 0;  // item with the cursor (none when outside the items)
    std::vector<std::string> strings;

  protected:
    // Draws every item: icon (e.g. " [ ] ") with marker at markerPos, marker char when marked.
    void drawBox(std::string_view icon, char marker);

  private:
    int columnWidth(int column) const;
};

// Each item toggles its own bit of value (item 0 bit 0).
class TCheckBoxes : public TCluster {
  public:
    using TCluster::TCluster;
    void draw() override;
    bool mark(int item) override;
    void press(int item) override;
};

// value is the index of the marked item; a value outside the items marks none and leaves the
// cursor on no item: Space there changes nothing, an arrow takes it to the first or last item.
class TRadioButtons : public TCluster {
  public:
    using TCluster::TCluster;
    void draw() override;
    bool mark(int item) override;
    void press(int item) override;
    void movedTo(int item) override;
    void setData(void* rec) override;  // the cursor goes to the marked item
};

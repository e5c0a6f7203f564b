/*
 * Implements the controls of a dialog: buttons, an input line, labels, static text, check boxes
 * and radio buttons. Events come in through handleEvent, which changes the control's fields and
 * redraws; drawing builds rows in a TDrawBuffer and writes them out. Controls cooperate through
 * broadcasts to their owner: buttons pass the default role between them, and a label lights up
 * when its linked view gains the focus. The owner's phase decides whether a plain letter counts as
 * a hot key. Values travel through getData and setData in records whose size dataSize gives.
 */
#include "tv/controls.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/machine.h"
#include "tv/app.h"

namespace {
// std::toupper is undefined for negative values other than EOF, and char may be signed, so the
// cast is needed for characters above 0x7F.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A hot key typed: Alt+letter anywhere, the plain letter when `plainOk`.
bool hotKeyHit(const TEvent& e, char key, bool plainOk) {
    // A key of 0 stands for no hot key and must match nothing. Below, a typed letter is raised to
    // upper case and compared with key as it is, so key must be passed in upper case: 'k' typed
    // matches 'K'.
    if (key == 0 || e.what != evKeyDown) return false;
    if (e.keyDown.keyCode == getAltCode(key)) return true;
    char c = e.keyDown.charCode();
    return plainOk && c != 0 && upper(c) == key;
}

// In this phase the focused view has already had the event and left it, so a plain letter can
// serve as a hot key without stealing text from an input line.
bool postProcessing(const TView* v) {
    return v->owner != nullptr && v->owner->phase == TGroup::phPostProcess;
}

// These values are code page 437 characters, not Latin-1 or UTF-8.
constexpr char SHADOW_LOWER = '\xDC';  // lower half block: the shadow beside the button
constexpr char SHADOW_UPPER = '\xDF';  // upper half block: the shadow under it
// Drawn at both ends of a button where no colour can tell its state (TView::showMarkers).
constexpr char MARK_SELECTED_LEFT = '\xAF';   // »
constexpr char MARK_SELECTED_RIGHT = '\xAE';  // «
constexpr char MARK_DEFAULT_LEFT = '\x1A';    // →
constexpr char MARK_DEFAULT_RIGHT = '\x1B';   // ←
// Around every button's face where no colours show; the markers above go outside them.
constexpr char FACE_LEFT = '[';
constexpr char FACE_RIGHT = ']';
constexpr char ARROW_LEFT = '\x11';
constexpr char ARROW_RIGHT = '\x10';
// As the first character of a paragraph in TStaticText it asks for centring; it is removed and not
// shown.
constexpr char CENTRE_MARK = '\x03';
}  // namespace

// ---- TButton

TButton::TButton(const TRect& bounds, std::string_view title, uint16_t command, uint8_t flags)
    : TView(bounds), title(title), command(command), flags(flags), amDefault(flags & bfDefault) {
    // The pre-process and post-process options let the button see keys while another control has
    // the focus, which its hot key needs. Broadcasts must be let in for cmDefault and for the
    // passing of the default role.
    options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
    eventMask |= evBroadcast;
}

TPalette TButton::getPalette() const { return tvpal::button(); }

void TButton::draw() { drawState(false); }

bool TButton::showsSelected() const {
    // Also under a modal view: its window stays active and the button its current control.
    return (state & sfFocused) ||
           ((state & sfSelected) && owner != nullptr && owner->getState(sfActive));
}

// A button 10 wide and 2 high has its face on columns 1 to 8 of row 0. A button of one row has no
// shadow row to leave out and keeps its row.
TRect TButton::clickArea() const {
    TRect r = getExtent();
    r.a.x += 1;  // the first column is the dialog's, the last one the shadow's
    r.b.x -= 1;
    if (size.y > 1) r.b.y -= 1;
    return r;
}

void TButton::drawState(bool down) {
    uint8_t body, hot;
    // The order of the tests is the rule of precedence: disabled hides selected, and selected
    // hides default.
    if (state & sfDisabled) {
        body = mapColor(4), hot = mapColor(4);
    } else if (showsSelected()) {
        body = mapColor(3), hot = mapColor(7);
    } else if (amDefault) {
        body = mapColor(2), hot = mapColor(6);
    } else {
        body = mapColor(1), hot = mapColor(5);
    }
    uint8_t shadow = mapColor(8);
    int w = size.x, h = size.y;
    int bodyRows = h >= 2 ? h - 1 : 1;  // the last row is the shadow below
    int last = w - 1;                   // the shadow beside; column 0 belongs to the dialog
    bool shadowChars = !showMarkers;    // a monochrome screen has no shadows, only blanks
    TDrawBuffer b;
    for (int y = 0; y < bodyRows; ++y) {
        b.moveChar(0, ' ', body, w);
        b.putAttribute(0, shadow);
        if (down) {
            // The last column keeps the body colour in this case, so the face appears one column
            // further right.
            b.putAttribute(1, shadow);  // pressed: moved onto its shadow
        } else {
            b.putAttribute(last, shadow);
            if (shadowChars && y == 0) b.putChar(last, SHADOW_LOWER);
        }
        // The title goes on the middle row of the face: with three face rows that is row 1.
        if (y == (bodyRows - 1) / 2) {
            int len = cstrLen(title);
            // For a button 10 wide and a title of two characters, x is (9 - 2 - 1) / 2 = 3 and the
            // title starts at column 4, with three blanks on either side of it within the face.
            // Pressed, it starts at 5.
            int x = (flags & bfLeftJust) ? 1 : std::max((last - len - 1) / 2, 0);
            // The low byte colours the normal text and the high byte the highlighted letter.
            b.moveCStr((down ? 2 : 1) + x, title, static_cast<TAttrPair>(body | (hot << 8)));
            if (showMarkers && !down) {
                char left = ' ', right = ' ';
                if (showsSelected()) {
                    left = MARK_SELECTED_LEFT, right = MARK_SELECTED_RIGHT;
                } else if (amDefault) {
                    left = MARK_DEFAULT_LEFT, right = MARK_DEFAULT_RIGHT;
                }
                b.putChar(0, left);
                b.putChar(last, right);
            }
        }
        // A button narrower than three columns has no room for brackets between its two outer
        // columns.
        if (showMarkers && !down && last >= 2) {
            b.putChar(1, FACE_LEFT);
            b.putChar(last - 1, FACE_RIGHT);
        }
        writeLine(0, y, w, 1, b);
    }
    if (h >= 2) {
        b.moveChar(0, ' ', shadow, w);
        // The face starts at column 1, so starting at column 2 sets the shadow one column to the
        // right.
        if (!down && shadowChars) b.moveChar(2, SHADOW_UPPER, 0, w - 2);
        writeLine(0, h - 1, w, 1, b);
    }
}

// The base class must set the flag first, because the drawing reads it from state. A change of
// focus also goes to makeDefault, which may pass the default role and redraws in any case.
void TButton::setState(uint16_t flag, bool enable) {
    TView::setState(flag, enable);
    if (flag & (sfSelected | sfActive)) drawView();
    if (flag & sfFocused) makeDefault(enable);
}

void TButton::makeDefault(bool enable) {
    // A button built as the default does not follow its own focus; its amDefault changes through
    // the broadcasts of the others, in handleEvent.
    if (flags & bfDefault) {
        drawView();
        return;
    }
    // A focused normal button takes the Enter key from the default one and gives it back.
    if (amDefault != enable) {
        // When Cancel gets the focus it sends cmGrabDefault and OK drops its default look; when
        // Cancel loses the focus, cmReleaseDefault gives it back. The sender may get its own
        // broadcast too, but ignores it for lack of bfDefault.
        amDefault = enable;
        message(owner, evBroadcast, enable ? cmGrabDefault : cmReleaseDefault, this);
    }
    drawView();
}

// With bfBroadcast the owner's views get the message within this call. Otherwise the command is
// put back as an event and handled when it is next fetched.
void TButton::press() {
    if (flags & bfBroadcast) {
        message(owner, evBroadcast, command, this);
        return;
    }
    putEvent(messageEvent(evCommand, command, this));
}

void TButton::pressLook() {
    // A hidden button has nothing to show, and without a program object there is no screen to
    // flush.
    if (!exposed() || TProgram::application == nullptr) return;
    drawState(true);
    TProgram::application->flushScreen();
    // The machine's delay shows the screen before it waits, so the pressed look is seen.
    if (platform::haveMachine()) platform::machine().speaker().delay(100);
    drawState(false);
}

void TButton::handleEvent(TEvent& event) {
    // Outside its face a press is not the button's; on its face it takes the focus only when
    // made to grab it, so a click leaves Enter with the control that had it.
    if (event.what == evMouseDown && !clickArea().contains(makeLocal(event.mouse.where)))
        clearEvent(event);
    // When the press was cleared above, event.what no longer matches a case below, so the switch
    // does nothing with it.
    if (flags & bfGrabFocus) TView::handleEvent(event);
    switch (event.what) {
        case evMouseDown: {
            // The event is left uncleared for a disabled button.
            if (state & sfDisabled) break;
            TRect area = clickArea();
            bool down = true;
            drawState(down);
            TEvent e = event;
            // Follows the pointer until the button is released; down holds the look last drawn, so
            // a redraw takes place just when the pointer crosses the edge of the face.
            while (mouseEvent(e, evMouseMove | evMouseAuto)) {
                bool inside = area.contains(makeLocal(e.mouse.where));
                if (inside != down) drawState(down = inside);
            }
            // Judged again at the place of release: letting go outside the face cancels the press.
            // The button is drawn up before its command goes out.
            down = area.contains(makeLocal(e.mouse.where));
            drawState(false);
            if (down) press();
            clearEvent(event);
            break;
        }
        case evKeyDown: {
            // Alt with the hot letter works in whatever phase the event arrives, the plain letter
            // just in post-processing. The space bar presses a focused button, and then only in
            // the focused phase, so that it is not taken twice or from another control.
            bool hit = hotKeyHit(event, hotKey(title), postProcessing(this)) ||
                       ((state & sfFocused) && owner != nullptr &&
                        owner->phase == TGroup::phFocused && event.keyDown.charCode() == ' ');
            if (hit && !(state & sfDisabled)) {
                pressLook();
                press();
                clearEvent(event);
            }
            break;
        }
        case evBroadcast:
            switch (event.message.command) {
                case cmDefault:
                    // Sent to the owner's views to press whichever button is the default at the
                    // moment. Clearing the event marks it as answered, so no other view acts on
                    // it.
                    if (amDefault && !(state & sfDisabled)) {
                        pressLook();
                        press();
                        clearEvent(event);
                    }
                    break;
                case cmGrabDefault:
                case cmReleaseDefault:
                    // Just the button built as the default gives up the role and takes it back.
                    // The event is not cleared, so it goes on to the other views.
                    if (flags & bfDefault) {
                        amDefault = event.message.command == cmReleaseDefault;
                        drawView();
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// ---- TInputLine

TInputLine::TInputLine(const TRect& bounds, int maxLen)
    : TView(bounds), maxLen(std::max(maxLen, 1)) {
    // maxLen counts the closing zero of the record, so a line made with 4 holds three characters.
    // Its lower limit of 1 keeps the maxLen - 1 used elsewhere from going below 0.
    options |= ofSelectable | ofFirstClick;
    state |= sfCursorVis;
}

TPalette TInputLine::getPalette() const { return tvpal::inputLine(); }

// Columns 0 and w - 1 are kept for the scroll arrows, and the text between them shows data from
// firstPos on. The text has room for w - 2 characters.
void TInputLine::draw() {
    uint8_t colour = mapColor((state & sfFocused) ? 2 : 1);
    uint8_t selected = mapColor(3);
    uint8_t arrows = mapColor(4);
    int w = size.x;
    int room = std::max(w - 2, 0);
    TDrawBuffer b;
    b.moveChar(0, ' ', colour, w);
    // The start is limited to the length because substr throws when it lies beyond the end.
    std::string shown = data.substr(std::min<size_t>(firstPos, data.size()), room);
    b.moveStr(1, shown, colour);
    if ((state & sfFocused) && selStart < selEnd) {
        // Turns the selection into visible cells and cuts it to the window: with 3..10 selected,
        // firstPos 5 and room for 6, l is 0 and r is 5, so columns 1 to 5 are coloured.
        int l = std::max(selStart - firstPos, 0);
        int r = std::min(selEnd - firstPos, room);
        if (l < r) b.putAttribute(1 + l, selected, r - l);
    }
    if (firstPos > 0) b.moveChar(0, ARROW_LEFT, arrows, 1);
    // The arrow appears when more is left than fits: 20 characters from firstPos 12 with room for
    // 8 leave exactly 8, so there is none.
    if (static_cast<int>(data.size()) - firstPos > room) b.moveChar(w - 1, ARROW_RIGHT, arrows, 1);
    writeLine(0, 0, w, size.y, b);
    setCursor(curPos - firstPos + 1, 0);
}

// Scrolls just far enough to keep the cursor in view. With a width of 10, room is 8; for 20
// characters and the cursor at 20, firstPos becomes 12 and the cursor stands in column 9, the last
// one. firstPos ends between 0 and curPos.
void TInputLine::adjustFirst() {
    int room = std::max(size.x - 2, 1);
    if (curPos < firstPos) firstPos = curPos;
    if (curPos - firstPos > room) firstPos = curPos - room;
    // Keep the line filled when text was deleted at the end.
    firstPos = std::max(0, std::min(firstPos, static_cast<int>(data.size()) - room + 1));
    firstPos = std::min(firstPos, curPos);
}

// The cursor goes to the end of the text whether the selection is set or removed. Starting from
// firstPos 0 makes adjustFirst scroll no further than the cursor requires.
void TInputLine::selectAll(bool enable) {
    selStart = 0;
    selEnd = enable ? static_cast<int>(data.size()) : 0;
    curPos = static_cast<int>(data.size());
    firstPos = 0;
    adjustFirst();
    drawView();
}

// With nothing selected the text and the cursor stay as they are. Otherwise the cursor moves to
// where the removed part began.
void TInputLine::deleteSelect() {
    if (selStart < selEnd) {
        data.erase(selStart, selEnd - selStart);
        curPos = selStart;
    }
    selStart = selEnd = 0;
}

void TInputLine::setState(uint16_t flag, bool enable) {
    TView::setState(flag, enable);
    // Gaining the focus selects the whole text, so the first character typed replaces it; losing
    // the focus drops the selection.
    if (flag & sfFocused) selectAll(enable);
}

uint16_t TInputLine::dataSize() { return static_cast<uint16_t>(maxLen); }

void TInputLine::getData(void* rec) {
    auto* out = static_cast<char*>(rec);
    // The record must have maxLen bytes. Clearing it all and copying at most maxLen - 1 characters
    // guarantees the closing zero and leaves no old bytes behind it.
    std::memset(out, 0, maxLen);
    std::memcpy(out, data.data(), std::min<size_t>(data.size(), maxLen - 1));
}

void TInputLine::setData(void* rec) {
    const auto* in = static_cast<const char*>(rec);
    // Reading stops at a zero byte or after maxLen - 1 characters, so text in a record without a
    // closing zero is cut there.
    size_t n = 0;
    while (n < static_cast<size_t>(maxLen - 1) && in[n] != '\0') ++n;
    data.assign(in, n);
    selectAll((state & sfFocused) != 0);
}

// The anchor is the fixed end of a selection and the cursor the moving one, on either side: anchor
// 5 and cursor 2 select 2..5.
void TInputLine::selectFromAnchor() {
    selStart = std::min(anchor, curPos);
    selEnd = std::max(anchor, curPos);
}

int TInputLine::mousePos(const TEvent& event) const {
    // Column 1 shows the character at firstPos, so with firstPos 4 a click in column 3 gives
    // position 6. Clicks left of the text count as column 1, and clicks behind the text give its
    // end.
    int x = std::max(makeLocal(event.mouse.where).x, 1);
    return std::clamp(firstPos + x - 1, 0, static_cast<int>(data.size()));
}

int TInputLine::mouseDelta(const TEvent& event) const {
    int x = makeLocal(event.mouse.where).x;
    return x <= 0 ? -1 : x >= size.x - 1 ? 1 : 0;
}

// Uses the same conditions as the arrows in draw, so a click scrolls exactly where an arrow is
// shown.
bool TInputLine::canScroll(int delta) const {
    if (delta < 0) return firstPos > 0;
    if (delta > 0) return static_cast<int>(data.size()) - firstPos > size.x - 2;
    return false;
}

namespace {
// Start of the word before pos (a word begins after a blank), 0 when none.
int prevWord(const std::string& s, int pos) {
    // Starting one before pos makes the cursor move back even from the start of a word: in "ab
    // cd", position 5 gives 3, and 3 gives 0.
    for (int i = pos - 1; i >= 1; --i)
        if (s[i] != ' ' && s[i - 1] == ' ') return i;
    return 0;
}

// Start of the next word after pos, the end when none.
int nextWord(const std::string& s, int pos) {
    // In "ab cd", position 0 gives 3, the start of "cd"; from 3 no further word follows and the
    // result is 5, the end.
    for (int i = pos; i + 1 < static_cast<int>(s.size()); ++i)
        if (s[i] == ' ' && s[i + 1] != ' ') return i + 1;
    return static_cast<int>(s.size());
}

// The keys that move the cursor and, with Shift, stretch the selection.
bool movesCursor(uint16_t key) {
    return key == kbLeft || key == kbRight || key == kbHome || key == kbEnd || key == kbCtrlLeft ||
           key == kbCtrlRight;
}
}  // namespace

void TInputLine::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    // The base class comes first because a click may select the line there. A line that is still
    // not selected leaves the event alone.
    if (!(state & sfSelected)) return;
    int len = static_cast<int>(data.size());
    if (event.what == evMouseDown) {
        // Scrolling is tested before the double click, so quick clicks on an arrow go on scrolling
        // and do not select the text.
        int delta = mouseDelta(event);
        if (canScroll(delta)) {
            // The arrows scroll, one character a step, repeating while the button is held.
            TEvent e = event;
            // The body runs once for the press itself before waiting for repeats. The direction
            // stays the one found at the press.
            do {
                if (canScroll(delta)) firstPos += delta;
                // Scrolling takes the cursor along to the edge it moves towards, so that it stays
                // in view and within the text.
                curPos = delta < 0 ? firstPos : std::min(firstPos + size.x - 2, len);
                selStart = selEnd = 0;
                drawView();
            } while (mouseEvent(e, evMouseAuto));
        } else if (event.mouse.doubleClick) {
            selectAll(true);
        } else {
            // Press, drag and release select from where the button went down to where it is;
            // held beyond an end, the text scrolls under the pointer.
            TEvent e = event;
            anchor = mousePos(e);
            do {
                // Scrolling waits for the repeat events, so its speed does not depend on how much
                // the mouse is moved.
                if (e.what == evMouseAuto && canScroll(mouseDelta(e))) firstPos += mouseDelta(e);
                curPos = mousePos(e);
                selectFromAnchor();
                drawView();
            } while (mouseEvent(e, evMouseMove | evMouseAuto));
        }
        clearEvent(event);
        return;
    }
    if (event.what != evKeyDown) return;
    uint16_t key = event.keyDown.keyCode;
    char c = event.keyDown.charCode();
    bool extend = movesCursor(key) && (event.keyDown.controlKeyState & kbShift);
    // With 2..5 selected and the cursor at 5, the anchor is 2 and Shift+Left leaves 2..4. With the
    // cursor at 2 the anchor is 5, and Shift+Left gives 1..5. This must be settled before the
    // switch moves the cursor.
    if (extend) {
        // Stretched from the end away from the cursor; a fresh selection starts at the cursor.
        if (curPos == selEnd) {
            anchor = selStart;
        } else if (selStart == selEnd) {
            anchor = curPos;
        } else {
            anchor = selEnd;
        }
    }
    switch (key) {
        case kbLeft:
            curPos = std::max(curPos - 1, 0);
            break;
        case kbRight:
            curPos = std::min(curPos + 1, len);
            break;
        case kbCtrlLeft:
            curPos = prevWord(data, curPos);
            break;
        case kbCtrlRight:
            curPos = nextWord(data, curPos);
            break;
        case kbHome:
            curPos = 0;
            break;
        case kbEnd:
            curPos = len;
            break;
        case kbBack:
            // With no selection, the character before the cursor is selected first, so
            // deleteSelect does the removal and sets the cursor in both cases. At position 0
            // nothing is selected and nothing is removed.
            if (selStart == selEnd && curPos > 0) selStart = curPos - 1, selEnd = curPos;
            deleteSelect();
            break;
        case kbCtrlBack:
        case kbAltBack:
            // In "ab cd" with the cursor at the end this removes "cd" and keeps the blank.
            if (selStart == selEnd) selStart = prevWord(data, curPos), selEnd = curPos;
            deleteSelect();
            break;
        case kbDel:
            // At the end of the text the range stays empty, and the key has no effect.
            if (selStart == selEnd && curPos < len) selStart = curPos, selEnd = curPos + 1;
            deleteSelect();
            break;
        case kbIns:
            overwrite = !overwrite;
            setState(sfCursorIns, overwrite);
            break;
        default:
            // The cast lets characters above 0x7F count as text where char is signed.
            if (static_cast<unsigned char>(c) >= ' ' && key != kbEnter && key != kbEsc &&
                key != kbTab) {
                // Typing replaces a selection. It is removed before the length is tested, so a
                // full line accepts the new character in its place.
                deleteSelect();
                // Overwriting leaves the length as it is, so it works in a full line too. At the
                // end of the text there is nothing to overwrite and the character is inserted, if
                // there is room.
                if (overwrite && curPos < static_cast<int>(data.size())) {
                    data[curPos++] = c;
                } else if (static_cast<int>(data.size()) < maxLen - 1) {
                    data.insert(data.begin() + curPos++, c);
                }
            } else if (key == kbCtrlY) {
                data.clear();
                curPos = 0;
            } else {
                // A key the line does not use leaves without being cleared, so other views can
                // still act on it, and the selection stays.
                return;
            }
            break;
    }
    // Runs after the switch because it needs the new cursor position. A cursor key without Shift
    // drops the selection.
    if (extend) {
        selectFromAnchor();
    } else {
        selStart = selEnd = 0;
    }
    adjustFirst();
    drawView();
    clearEvent(event);
}

// ---- TLabel

TLabel::TLabel(const TRect& bounds, std::string_view text, TView* link)
    : TView(bounds), text(text), link(link) {
    // A label is not selectable, so it depends on the pre-process and post-process phases to see
    // its hot key. The broadcasts tell it about the focus of its linked view.
    options |= ofPreProcess | ofPostProcess;
    eventMask |= evBroadcast;
}

TPalette TLabel::getPalette() const { return tvpal::label(); }

void TLabel::draw() {
    // Each pair names two palette entries: the low byte the text's, the high byte the hot
    // letter's. Lit, these are entries 2 and 4; otherwise 1 and 3.
    TAttrPair colours = light ? getColor(0x0402) : getColor(0x0301);
    TDrawBuffer b;
    b.moveChar(0, ' ', static_cast<uint8_t>(colours & 0xFF), size.x);
    b.moveCStr(1, text, colours);
    if (showMarkers) b.putChar(0, light ? MARK_SELECTED_LEFT : ' ');
    writeLine(0, 0, size.x, 1, b);
}

void TLabel::focusLink(TEvent& event) {
    // A missing, unselectable or disabled link gets no focus, yet the event is used up all the
    // same.
    if (link != nullptr && (link->options & ofSelectable) && !(link->state & sfDisabled))
        link->focus();
    clearEvent(event);
}

void TLabel::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (event.what == evMouseDown) {
        focusLink(event);
    } else if (event.what == evKeyDown) {
        if (hotKeyHit(event, hotKey(text), postProcessing(this))) focusLink(event);
    } else if (event.what == evBroadcast && link != nullptr &&
               (event.message.command == cmReceivedFocus ||
                event.message.command == cmReleasedFocus) &&
               event.message.infoPtr == link) {
        // The state is read from the link itself, so one branch serves both broadcasts. The event
        // is not cleared, because other views may be waiting for it too.
        light = (link->state & sfFocused) != 0;
        drawView();
    }
}

// ---- TStaticText

TStaticText::TStaticText(const TRect& bounds, std::string_view text) : TView(bounds), text(text) {}

TPalette TStaticText::getPalette() const { return tvpal::staticText(); }

std::vector<std::string> TStaticText::lines() const {
    std::vector<std::string> out;
    // A width of at least 1 makes every pass of the wrapping loop take something from the
    // paragraph, so that it ends.
    int width = std::max(size.x, 1);
    size_t pos = 0;
    // The test includes text.size(), so an empty text gives one empty line, and a line break at
    // the very end adds one.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string para = text.substr(pos, end - pos);
        // The mark counts for its own paragraph, and for all the lines that paragraph is wrapped
        // into.
        bool centre = !para.empty() && para[0] == CENTRE_MARK;
        if (centre) para.erase(0, 1);
        // Greedy wrap at the last blank that fits; a word longer than the line is cut.
        do {
            std::string line;
            if (static_cast<int>(para.size()) <= width) {
                line = para;
                para.clear();
            } else {
                // A blank exactly at index width still counts, as the line before it then fills
                // the width: "hello world" at width 5 gives "hello" and "world".
                size_t cut = para.rfind(' ', width);
                // With no blank to break at, the word is cut: "abcdefgh" at width 5 gives "abcde"
                // and "fgh". A cut at 0 would give an empty line.
                if (cut == std::string::npos || cut == 0) cut = width;
                line = para.substr(0, cut);
                size_t next = cut;
                while (next < para.size() && para[next] == ' ') ++next;
                para.erase(0, next);
            }
            if (centre) {
                while (!line.empty() && line.back() == ' ') line.pop_back();
                // Trailing blanks are gone by now, as they would push the text off centre. For
                // width 10 and "abc", (10 - 3) / 2 puts 3 blanks in front.
                line.insert(0, (width - static_cast<int>(line.size())) / 2, ' ');
            }
            out.push_back(line);
        } while (!para.empty());
        if (end == text.size()) break;
        pos = end + 1;
    }
    return out;
}

void TStaticText::draw() {
    uint8_t colour = mapColor(1);
    std::vector<std::string> rows = lines();
    TDrawBuffer b;
    for (int y = 0; y < size.y; ++y) {
        // Rows below the text are written as blanks too, so nothing old remains there. Lines
        // beyond the view's height are dropped.
        b.moveChar(0, ' ', colour, size.x);
        if (y < static_cast<int>(rows.size())) b.moveStr(0, rows[y].substr(0, size.x), colour);
        writeLine(0, y, size.x, 1, b);
    }
}

// ---- TCluster

TCluster::TCluster(const TRect& bounds, TSItem* items) : TView(bounds) {
    options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
    state |= sfCursorVis;
    // Takes over the list: each string is copied and its node deleted, so the nodes must come from
    // new and the caller must not use them afterwards. The next pointer is read before the delete.
    while (items != nullptr) {
        strings.push_back(items->value);
        TSItem* next = items->next;
        delete items;
        items = next;
    }
    setCursor(2, 0);
}

TCluster::TCluster(const TRect& bounds, std::initializer_list<std::string_view> items)
    : TView(bounds) {
    options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
    state |= sfCursorVis;
    for (std::string_view s : items) strings.emplace_back(s);
    // Column 2 of an item is the cell between its brackets, where the marker goes.
    setCursor(2, 0);
}

TPalette TCluster::getPalette() const { return tvpal::cluster(); }

uint16_t TCluster::dataSize() { return sizeof(uint16_t); }

// Copying bytes means that the record needs no particular alignment.
void TCluster::getData(void* rec) { std::memcpy(rec, &value, sizeof value); }

void TCluster::setData(void* rec) {
    std::memcpy(&value, rec, sizeof value);
    drawView();
}

void TCluster::setState(uint16_t flag, bool enable) {
    TView::setState(flag, enable);
    // The highlight of the current item depends on the focus, so it has to be redrawn when the
    // focus changes.
    if (flag & sfFocused) drawView();
}

// Called after the cursor moves to an item. Nothing happens here by default; radio buttons
// override it so that the value follows the cursor.
void TCluster::movedTo(int) {}

// Items fill a column from top to bottom, size.y to a column. The added 6 are the five cells of
// the icon and one blank before the next column, so a longest text of 4 gives a width of 10.
int TCluster::columnWidth(int column) const {
    int rows = std::max(size.y, 1);
    int width = 0;
    for (int i = column * rows; i < std::min<int>((column + 1) * rows, strings.size()); ++i)
        width = std::max(width, cstrLen(strings[i]));
    return width + 6;
}

// With three rows, item 5 is in column 1, row 2, and its x is the width of column 0.
TPoint TCluster::itemPos(int item) const {
    int rows = std::max(size.y, 1);
    int x = 0;
    for (int c = 0; c < item / rows; ++c) x += columnWidth(c);
    return {x, item % rows};
}

// The reverse of itemPos. Gives -1 outside the view, right of the last column and on the empty
// cells below the last item: with 7 items in 3 rows, row 1 of column 2 would be item 7, which does
// not exist.
int TCluster::itemAt(TPoint local) const {
    if (!getExtent().contains(local)) return -1;
    int rows = std::max(size.y, 1);
    int x = 0;
    for (int c = 0; c * rows < static_cast<int>(strings.size()); ++c) {
        int w = columnWidth(c);
        if (local.x >= x && local.x < x + w) {
            int item = c * rows + local.y;
            return item < static_cast<int>(strings.size()) ? item : -1;
        }
        x += w;
    }
    return -1;
}

void TCluster::drawBox(std::string_view icon, char marker) {
    TAttrPair normal = getColor(0x0301);
    TAttrPair selected = getColor(0x0402);
    TDrawBuffer b;
    int rows = std::max(size.y, 1);
    for (int y = 0; y < size.y; ++y) {
        b.moveChar(0, ' ', static_cast<uint8_t>(normal & 0xFF), size.x);
        // Row y holds items y, y + rows, y + 2 * rows and so on, one from each column.
        for (int item = y; item < static_cast<int>(strings.size()); item += rows) {
            TPoint at = itemPos(item);
            // Without the focus no item is highlighted, though sel keeps its place.
            bool current = item == sel && (state & sfFocused);
            TAttrPair colours = current ? selected : normal;
            // Each item's colour runs on to the right until the next column's item takes over.
            b.moveChar(at.x, ' ', static_cast<uint8_t>(colours & 0xFF), size.x - at.x);
            b.moveStr(at.x, icon, static_cast<uint8_t>(colours & 0xFF));
            if (mark(item)) b.putChar(at.x + 2, marker);
            b.moveCStr(at.x + static_cast<int>(icon.size()), strings[item], colours);
            if (showMarkers && current) {
                // Around the whole column: its last cell is the gap before the next one.
                b.putChar(at.x, MARK_SELECTED_LEFT);
                b.putChar(at.x + columnWidth(item / rows) - 1, MARK_SELECTED_RIGHT);
            }
        }
        writeLine(0, y, size.x, 1, b);
    }
    // When sel names no item, the cursor is set on the first one, so itemPos does not get a
    // position outside the group.
    TPoint c = itemPos(sel >= 0 && sel < static_cast<int>(strings.size()) ? sel : 0);
    setCursor(c.x + 2, c.y);
}

void TCluster::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (state & sfDisabled) return;
    int count = static_cast<int>(strings.size());
    // An empty group must stop here, because count is a divisor for the arrow keys below.
    if (count == 0) return;
    if (event.what == evMouseDown) {
        int item = itemAt(makeLocal(event.mouse.where));
        TEvent e = event;
        // Waits for the release with an empty body; e is left at the place where the button was
        // let go.
        while (mouseEvent(e, evMouseMove | evMouseAuto)) {
        }
        // Chosen on release over the item that was pressed.
        if (item >= 0 && itemAt(makeLocal(e.mouse.where)) == item) {
            sel = item;
            press(item);
            movedTo(item);
            drawView();
        }
        clearEvent(event);
        return;
    }
    if (event.what != evKeyDown) return;
    // Arrows and the space bar belong to the group with the focus, and just while its owner offers
    // the event to the focused view; in the other phases they are left for others.
    bool focusedPhase =
        (state & sfFocused) && owner != nullptr && owner->phase == TGroup::phFocused;
    if (focusedPhase) {
        int rows = std::max(size.y, 1);
        int to = -1;
        // With the cursor on no item (a radio value outside the items) the arrows forward start
        // at the first item and the arrows back at the last.
        bool onItem = sel >= 0 && sel < count;
        switch (event.keyDown.keyCode) {
            case kbUp:
                // Adding count - 1 steps back without a negative remainder: of three items, item 0
                // leads to (0 + 2) % 3 = 2.
                to = onItem ? (sel + count - 1) % count : count - 1;
                break;
            case kbDown:
                to = onItem ? (sel + 1) % count : 0;
                break;
            case kbRight:
                // Right and Left move by a whole column and do not wrap. With 5 items in 3 rows,
                // item 1 leads to 4, while item 2 stays, since 5 is no item.
                to = !onItem ? 0 : sel + rows < count ? sel + rows : sel;
                break;
            case kbLeft:
                to = !onItem ? count - 1 : sel - rows >= 0 ? sel - rows : sel;
                break;
            default:
                break;
        }
        // -1 means that the key was no arrow. An arrow that finds no further column still counts
        // as used.
        if (to >= 0) {
            sel = to;
            movedTo(sel);
            drawView();
            clearEvent(event);
            return;
        }
        if (event.keyDown.charCode() == ' ') {
            press(sel);  // on no item: a radio group keeps its value
            drawView();
            clearEvent(event);
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        // Alt with the letter is accepted in whatever phase it arrives; the plain letter needs the
        // focus or post-processing. When two items share a letter, the first one wins.
        if (hotKeyHit(event, hotKey(strings[i]), focusedPhase || postProcessing(this))) {
            // If the group cannot get the focus, its value and cursor stay as they were and the
            // event is not cleared.
            if (!focus()) return;
            sel = i;
            press(i);
            movedTo(i);
            drawView();
            clearEvent(event);
            return;
        }
    }
}

// ---- TCheckBoxes, TRadioButtons

void TCheckBoxes::draw() { drawBox(" [ ] ", 'X'); }
// Item 0 is the lowest bit of value, so 5 marks items 0 and 2. The value has 16 bits; items from
// 16 on show no mark.
bool TCheckBoxes::mark(int item) { return item < 16 && (value >> item) & 1; }
void TCheckBoxes::press(int item) {
    // Exclusive-or flips the item's own bit and leaves the rest: pressing item 2 turns 5 into 1.
    if (item < 16) value = static_cast<uint16_t>(value ^ (1u << item));
}

void TRadioButtons::draw() { drawBox(" ( ) ", '\x07'); }
// The value is the number of the chosen item itself, so at most one item is marked, and none when
// the value lies beyond the items.
bool TRadioButtons::mark(int item) { return item == value; }
void TRadioButtons::press(int item) { value = static_cast<uint16_t>(item); }
// Moving the cursor chooses the item at once, without the space bar.
void TRadioButtons::movedTo(int item) { value = static_cast<uint16_t>(item); }
void TRadioButtons::setData(void* rec) {
    TCluster::setData(rec);
    // The cursor goes with the value, onto no item when the value names none.
    sel = value;
    // The base class has already drawn the group with the old cursor, so it is drawn again once
    // sel is right.
    drawView();
}

#include "tv/app.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

TProgram* TProgram::application = nullptr;
TDeskTop* TProgram::deskTop = nullptr;
TMenuBar* TProgram::menuBar = nullptr;
TStatusLine* TProgram::statusLine = nullptr;

namespace {

// Mode 7 is the monochrome adapter, mode 2 black-and-white text; every other mode has colours.
int paletteForMode(int mode) {
    return mode == 7 ? apMonochrome : mode == 2 ? apBlackWhite : apColor;
}

// A monochrome screen cannot show a shadow (its attribute is a blank that hides what lies under
// it), so it has none and marks the focus with characters; colour and grey screens keep both.
void useScreenFor(int appPalette) {
    bool mono = appPalette == apMonochrome;
    TView::shadowSize = mono ? TPoint{0, 0} : TPoint{2, 1};
    TView::showMarkers = mono;
}

}  // namespace

// ---- TBackground, TDeskTop

TBackground::TBackground(const TRect& bounds, char pattern) : TView(bounds), pattern(pattern) {}

TPalette TBackground::getPalette() const { return tvpal::background(); }

void TBackground::draw() {
    TDrawBuffer b;
    b.moveChar(0, pattern, mapColor(1), size.x);
    writeLine(0, 0, size.x, size.y, b);
}

TDeskTop::TDeskTop(const TRect& bounds) : TGroup(bounds) {
    options |= ofSelectable;
    background = initBackground(getExtent());
    if (background != nullptr) insert(background);
}

TBackground* TDeskTop::initBackground(TRect bounds) {
    return new TBackground(bounds, defaultBkgrnd);
}

void TDeskTop::handleEvent(TEvent& event) {
    TGroup::handleEvent(event);
    if (event.what == evCommand &&
        (event.message.command == cmNext || event.message.command == cmPrev)) {
        selectNext(event.message.command == cmPrev);
        clearEvent(event);
    }
}

// ---- TProgInit

TProgInit::TProgInit(StatusLineFactory cStatusLine, MenuBarFactory cMenuBar,
                     DeskTopFactory cDeskTop)
    : createStatusLine(cStatusLine), createMenuBar(cMenuBar), createDeskTop(cDeskTop) {}

TProgInit::TProgInit()
    : TProgInit(&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop) {}

// ---- TProgram

namespace {
TRect hostExtent() {
    const platform::HostScreen& host = platform::machine().hostScreen();
    return TRect(0, 0, std::max(host.columns, 1), std::max(host.rows, 1));
}

uint16_t videoSegment(int mode) {
    return mode == 7 ? platform::SEG_MONO_TEXT : platform::SEG_COLOUR_TEXT;
}
}  // namespace

TProgram::TProgram() : TGroup(hostExtent()) {
    platform::Machine& m = platform::machine();
    platform::Video& video = m.video();
    // What was on the screen, to give it back at the end.
    savedColumns_ = video.columns();
    savedRows_ = video.rows();
    savedVideo_.assign(video.cells(), video.cells() + savedColumns_ * savedRows_ * 2);
    savedCursorCol_ = video.cursorColumn();
    savedCursorRow_ = video.cursorRow();
    savedCursorVisible_ = video.cursorVisible();

    video.setSize(size.x, size.y);
    screen_.assign(static_cast<size_t>(size.x) * size.y, 0x0720);
    application = this;
    state = sfVisible | sfSelected | sfFocused | sfActive | sfModal | sfExposed;
    appPalette = paletteForMode(video.getVideoMode());
    useScreenFor(appPalette);

    platform::Mouse& mouse = m.mouse();
    mouse.reset();
    mouse.setXLimits(0, static_cast<uint16_t>(size.x * 8 - 1));
    mouse.setYLimits(0, static_cast<uint16_t>(size.y * 8 - 1));
    mouse.show();
    // The driver's state as it stands, without function 3's wait for the host: input that is on
    // its way arrives with the first event poll, after the first screen is shown.
    lastButtons_ = mouse.buttons();
    lastWhere_ = {mouse.x() / 8, mouse.y() / 8};
    mouse.setTransitionQueue(true);

    if (createDeskTop != nullptr && (deskTop = createDeskTop(getExtent())) != nullptr)
        insert(deskTop);
    if (createStatusLine != nullptr && (statusLine = createStatusLine(getExtent())) != nullptr)
        insert(statusLine);
    if (createMenuBar != nullptr && (menuBar = createMenuBar(getExtent())) != nullptr)
        insert(menuBar);
    if (deskTop != nullptr) setCurrent(deskTop);
    drawView();
}

TProgram::~TProgram() {
    TProgram::shutDown();
    if (platform::haveMachine()) {
        platform::Machine& m = platform::machine();
        platform::Video& video = m.video();
        m.mouse().setTransitionQueue(false);
        m.mouse().hide();
        video.setSize(savedColumns_, savedRows_);
        if (uint8_t* mem = video.memory(videoSegment(video.getVideoMode())))
            std::memcpy(mem, savedVideo_.data(), savedVideo_.size());
        video.setCursorPos(savedCursorCol_, savedCursorRow_);
        if (savedCursorVisible_) {
            video.setCursorShape(6, 7);
        } else {
            video.setCursorShape(0x20, 0);
        }
    }
    if (application == this) application = nullptr;
}

void TProgram::shutDown() {
    TGroup::shutDown();
    deskTop = nullptr;
    menuBar = nullptr;
    statusLine = nullptr;
}

TStatusLine* TProgram::initStatusLine(TRect r) {
    r.a.y = r.b.y - 1;
    return new TStatusLine(
        r, *new TStatusDef(0, 0xFFFF) + *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit));
}

TMenuBar* TProgram::initMenuBar(TRect r) {
    r.b.y = r.a.y + 1;
    return new TMenuBar(r, static_cast<TMenu*>(new TMenu()));
}

TDeskTop* TProgram::initDeskTop(TRect r) {
    // Between the top line and the bottom line, which the bar and the status line take.
    r.a.y += 1;
    r.b.y -= 1;
    return new TDeskTop(r);
}

TPalette TProgram::getPalette() const {
    switch (appPalette) {
        case apBlackWhite:
            return blackWhiteAppPalette();
        case apMonochrome:
            return monochromeAppPalette();
        default:
            return colorAppPalette();
    }
}

void TProgram::setScreenMode(int mode) {
    appPalette = paletteForMode(mode);
    useScreenFor(appPalette);
    drawView();
}

void TProgram::run() { execute(); }

void TProgram::handleEvent(TEvent& event) {
    TGroup::handleEvent(event);
    if (event.what == evCommand && event.message.command == cmQuit) {
        endModal(cmQuit);
        clearEvent(event);
    } else if (event.what == evCommand && event.message.command == cmMenu && menuBar != nullptr) {
        // As if F10 reached the bar: it opens its first menu.
        clearEvent(event);
        TEvent open;
        open.what = evKeyDown;
        open.keyDown.keyCode = kbF10;
        menuBar->handleEvent(open);
    }
}

void TProgram::putEvent(const TEvent& event) { pending_.push_back(event); }

bool TProgram::pollMouse(TEvent& event) {
    platform::Machine& m = platform::machine();
    uint16_t x = 0, y = 0;
    platform::Mouse& mouse = m.mouse();
    uint16_t buttons = mouse.getPos(&x, &y);
    // Button changes come from the driver's queue, one per poll, in the order they happened: a
    // click shorter than the time between two polls is still a click.
    platform::MouseTransition change;
    if (mouse.takeTransition(&change)) {
        buttons = change.buttons;
        x = change.x;
        y = change.y;
    }
    buttons &= platform::MOUSE_LEFT | platform::MOUSE_RIGHT;
    TPoint where{x / 8, y / 8};
    uint64_t now = m.frontend().nowMs();
    event.mouse.where = where;
    event.mouse.buttons = static_cast<uint8_t>(buttons);
    event.mouse.doubleClick = false;
    if (buttons & ~lastButtons_) {
        event.what = evMouseDown;
        event.mouse.doubleClick =
            now - lastDownMs_ <= doubleClickMs && where == lastDownWhere_ && lastDownMs_ != 0;
        lastDownMs_ = now;
        lastDownWhere_ = where;
        nextAutoMs_ = now + repeatDelayMs;
    } else if (lastButtons_ & ~buttons) {
        event.what = evMouseUp;
        event.mouse.buttons = static_cast<uint8_t>(lastButtons_ & ~buttons);
    } else if (!(where == lastWhere_)) {
        event.what = evMouseMove;
    } else if (buttons != 0 && now >= nextAutoMs_) {
        event.what = evMouseAuto;
        nextAutoMs_ = now + repeatIntervalMs;
    } else {
        return false;
    }
    lastButtons_ = buttons;
    lastWhere_ = where;
    return true;
}

bool TProgram::pollInput(TEvent& event) {
    platform::Keyboard& keyboard = platform::machine().keyboard();
    // peekKey waits briefly for the host when nothing is there: a loop of polls does not spin.
    if (keyboard.peekKey()) {
        event.what = evKeyDown;
        event.keyDown.keyCode = keyboard.takeKey();
        // The BIOS keeps Shift apart from the key: Shift+Left is Left with a shift flag set.
        event.keyDown.controlKeyState = keyboard.shiftFlags();
        return true;
    }
    return pollMouse(event);
}

bool TProgram::pollEvent() {
    if (!pending_.empty()) return true;
    flushScreen();
    TEvent e;
    if (!pollInput(e)) return false;
    pending_.push_back(e);
    return true;
}

void TProgram::getEvent(TEvent& event) {
    while (!pollEvent()) idle();
    event = pending_.front();
    pending_.pop_front();
    // The status line's keys and clicks work in modal views too.
    if (statusLine != nullptr && (event.what == evKeyDown || (event.what == evMouseDown &&
                                                              statusLine->containsMouse(event)))) {
        statusLine->handleEvent(event);
    }
}

void TProgram::idle() {
    if (statusLine != nullptr) statusLine->update();
    followHostScreen();
}

// The bar keeps the top line, the status line the bottom one, the desktop what lies between;
// windows keep their places, centred ones are centred again.
void TProgram::followHostScreen() {
    const platform::HostScreen& host = platform::machine().hostScreen();
    TPoint want{std::max(host.columns, 1), std::max(host.rows, 1)};
    if (want == size) return;
    size = want;
    screen_.assign(static_cast<size_t>(size.x) * size.y, 0x0720);
    platform::Mouse& mouse = platform::machine().mouse();
    mouse.setXLimits(0, static_cast<uint16_t>(size.x * 8 - 1));
    mouse.setYLimits(0, static_cast<uint16_t>(size.y * 8 - 1));
    if (menuBar != nullptr) {
        menuBar->size.x = size.x;
    }
    if (statusLine != nullptr) {
        statusLine->origin.y = size.y - 1;
        statusLine->size.x = size.x;
    }
    if (deskTop != nullptr) {
        int top = menuBar != nullptr ? 1 : 0;
        int bottom = statusLine != nullptr ? size.y - 1 : size.y;
        deskTop->origin = {0, top};
        deskTop->size = {size.x, std::max(bottom - top, 0)};
        if (deskTop->background != nullptr) deskTop->background->size = deskTop->size;
        for (TView* w : deskTop->subviews()) {
            if (w->options & ofCenterX) w->origin.x = (deskTop->size.x - w->size.x) / 2;
            if (w->options & ofCenterY) w->origin.y = (deskTop->size.y - w->size.y) / 2;
        }
    }
    drawView();
    flushScreen();
}

TView* TProgram::validView(TView* p) {
    if (p == nullptr) return nullptr;
    if (lowMemory()) {
        TObject::destroy(p);
        outOfMemory();
        return nullptr;
    }
    if (!p->valid(cmValid)) {
        TObject::destroy(p);
        return nullptr;
    }
    return p;
}

bool TProgram::lowMemory() { return lowMemoryFlag; }

void TProgram::flushScreen() {
    platform::Video& video = platform::machine().video();
    if (video.columns() != size.x || video.rows() != size.y) video.setSize(size.x, size.y);
    uint8_t* mem = video.memory(videoSegment(video.getVideoMode()));
    if (mem != nullptr) {
        // Only the cells that changed are written.
        for (size_t i = 0; i < screen_.size(); ++i) {
            auto c = static_cast<uint8_t>(screen_[i] & 0xFF);
            auto a = static_cast<uint8_t>(screen_[i] >> 8);
            if (mem[2 * i] != c) mem[2 * i] = c;
            if (mem[2 * i + 1] != a) mem[2 * i + 1] = a;
        }
    }
    placeCursor();
}

void TProgram::placeCursor() {
    platform::Video& video = platform::machine().video();
    TView* v = this;
    while (auto* g = dynamic_cast<TGroup*>(v)) {
        if (g->current == nullptr) break;
        v = g->current;
    }
    bool show = v != this && (v->state & (sfCursorVis | sfFocused)) == (sfCursorVis | sfFocused) &&
                v->getExtent().contains(v->cursor) && v->exposed();
    if (show) {
        // Hidden when another view lies over the cursor cell.
        TPoint at = v->makeGlobal(v->cursor);
        TScreenCell saved = screen_[at.y * size.x + at.x];
        TScreenCell probe = static_cast<TScreenCell>(saved ^ 0xFFFF);
        v->writeBuf(v->cursor.x, v->cursor.y, 1, 1, &probe);
        show = (screen_[at.y * size.x + at.x] & 0xFF) == (probe & 0xFF);
        screen_[at.y * size.x + at.x] = saved;
        if (show) {
            video.setCursorPos(at.x, at.y);
            bool mono = video.getVideoMode() == 7;
            if (v->state & sfCursorIns) {
                video.setCursorShape(0, mono ? 13 : 7);
            } else {
                video.setCursorShape(mono ? 11 : 6, mono ? 12 : 7);
            }
        }
    }
    if (!show) video.setCursorShape(0x20, 0);
}

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

// The program object: screen, event source, menu bar, status line and desktop.
//
//   class TMyApp : public TApplication {
//   public:
//       TMyApp() : TProgInit(&TMyApp::initStatusLine, &TMyApp::initMenuBar, &TMyApp::initDeskTop)
//       {} static TMenuBar* initMenuBar(TRect r); static TStatusLine* initStatusLine(TRect r);
//   };
//
// The three parts are built by the factories handed to TProgInit (virtual calls do not reach a
// derived class during construction); run() is virtual and may be replaced.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "tv/menus.h"
#include "tv/views.h"

class TBackground : public TView {
  public:
    TBackground(const TRect& bounds, char pattern);
    void draw() override;
    TPalette getPalette() const override;
    char pattern;
};

// The area between the menu bar and the status line, where windows and dialogs are run.
class TDeskTop : public TGroup {
  public:
    explicit TDeskTop(const TRect& bounds);
    static TBackground* initBackground(TRect bounds);
    void handleEvent(TEvent& event) override;  // Tab / Shift+Tab between windows
    TBackground* background = nullptr;
    static constexpr char defaultBkgrnd = '\xB0';
};

class TProgram;

class TProgInit {
  public:
    using StatusLineFactory = TStatusLine* (*)(TRect);
    using MenuBarFactory = TMenuBar* (*)(TRect);
    using DeskTopFactory = TDeskTop* (*)(TRect);
    TProgInit(StatusLineFactory cStatusLine, MenuBarFactory cMenuBar, DeskTopFactory cDeskTop);
    TProgInit();  // the standard three
    virtual ~TProgInit() = default;

  protected:
    StatusLineFactory createStatusLine;
    MenuBarFactory createMenuBar;
    DeskTopFactory createDeskTop;
};

// Takes over the host screen (the whole of it) at construction and gives it back as it was at
// destruction. Needs a platform::Machine.
class TProgram : public TGroup, public virtual TProgInit {
  public:
    TProgram();
    ~TProgram() override;
    void shutDown() override;

    // The standard parts: an empty bar, the line with "~Alt-X~ Exit", the desktop with its
    // pattern. Each gets the program's full extent and takes its own share of it.
    static TStatusLine* initStatusLine(TRect r);
    static TMenuBar* initMenuBar(TRect r);
    static TDeskTop* initDeskTop(TRect r);

    // The event loop: runs until cmQuit.
    virtual void run();
    void handleEvent(TEvent& event) override;  // cmQuit ends run(); cmMenu opens the bar
    // Keys, then mouse, then (when nothing came) idle() and a wait through the platform.
    void getEvent(TEvent& event) override;
    void putEvent(const TEvent& event) override;
    // One look for input without waiting for it; what arrived is kept for getEvent.
    bool pollEvent();
    // Status line follows the focus; the program follows a resized host screen.
    virtual void idle();
    TPalette getPalette() const override;  // the application palette of the screen's mode
    void setScreenMode(int mode);          // chooses the palette for a BIOS video mode and redraws

    // p when it may run, else null after destroying it: refused when p is null, memory is low,
    // or p->valid(cmValid) says no.
    TView* validView(TView* p);
    // Whether memory is short; the host never runs out, so this is a hook (lowMemoryFlag).
    virtual bool lowMemory();
    virtual void outOfMemory() {}
    bool lowMemoryFlag = false;

    // Writes every changed cell of the screen buffer into the video memory and places the
    // hardware cursor for the focused view; called before each wait for input.
    void flushScreen();
    // The screen buffer the views draw into (columns x rows cells).
    std::vector<TScreenCell>& screenBuffer() { return screen_; }
    TPoint screenSize() const { return size; }

    int appPalette = apColor;
    // Program-wide, as programs expect of the framework: the running program and its parts.
    static TProgram* application;
    static TDeskTop* deskTop;
    static TMenuBar* menuBar;
    static TStatusLine* statusLine;

    // Mouse timing, in milliseconds of the machine's clock.
    static constexpr int doubleClickMs = 250;
    static constexpr int repeatDelayMs = 300;  // first evMouseAuto after a press
    static constexpr int repeatIntervalMs = 60;

  private:
    bool pollMouse(TEvent& event);
    bool pollInput(TEvent& event);
    void followHostScreen();
    void placeCursor();
    std::vector<TScreenCell> screen_;
    std::vector<uint8_t> savedVideo_;
    int savedColumns_ = 80, savedRows_ = 25;
    int savedCursorCol_ = 0, savedCursorRow_ = 0;
    bool savedCursorVisible_ = true;
    std::deque<TEvent> pending_;
    uint16_t lastButtons_ = 0;
    TPoint lastWhere_;
    uint64_t lastDownMs_ = 0, nextAutoMs_ = 0;
    TPoint lastDownWhere_;
};

class TApplication : public TProgram {
  public:
    TApplication();
    ~TApplication() override;
};

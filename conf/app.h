// The DVCONF application: a banner menu bar, a status line of two hints, and one modal main
// dialog in place of the framework's event loop.
#pragma once
#include "tv/app.h"

namespace platform {
class Machine;
}

namespace conf {

class TParamApp : public TApplication {
  public:
    TParamApp();
    // The top line: the program's banner, which cannot be opened while the main dialog runs.
    static TMenuBar* initMenuBar(TRect r);
    // The bottom line: "~ESC~ Exit without saving" and "~TAB~ Switch items", hints only.
    static TStatusLine* initStatusLine(TRect r);
    // The program's colours on a colour screen; the framework's on black-and-white and mono.
    TPalette getPalette() const override;
    // Builds and executes the main dialog; returns when it closes.
    void run() override;
    // Ctrl+C, the host's key for stopping a program, acts as Esc: in the main dialog that is the
    // closing check of Quit.
    void getEvent(TEvent& event) override;
    // Once the host input has ended, no one is left to answer: every dialog is left as Esc leaves
    // it, and the main dialog closes without asking (nothing is saved).
    void idle() override;

  private:
    bool inputEndTold_ = false;
};

// The program's 63 colour entries, numbered from 1.
const TPalette& paramAppColorPalette();

// The banner shown as the menu bar's only title.
inline constexpr const char* BANNER = " DVCONF - ZUN-14 driver parameter editor ";

// The whole program on the given machine; returns the exit code (always 0). After a save it names
// the host file written, once the screen is gone.
int runParamEditor(platform::Machine& machine);

}  // namespace conf

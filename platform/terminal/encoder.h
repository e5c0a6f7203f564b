// Text screens to terminal output: only the cells that changed since the last frame, CP437 glyphs
// in UTF-8, attributes as SGR, then the hardware cursor.
#pragma once
#include <string>

#include "platform/terminal/screen_diff.h"

namespace platform::terminal {

class ScreenEncoder {
  public:
    // Unchanged cells between two changed ones that are rewritten rather than skipped.
    static constexpr int JOIN_GAP = 4;

    // The terminal's size: cells beyond it are not drawn. A new size redraws everything.
    void setTerminalSize(int columns, int rows);
    // Forgets what the terminal shows (it was cleared or resumed): the next frame redraws it all.
    void invalidate() { valid_ = false; }
    // Output that turns what the terminal shows into image; empty when nothing changed.
    std::string encode(const ScreenImage& image);

  private:
    ScreenImage shown_;
    bool valid_ = false;
    int terminalColumns_ = 80, terminalRows_ = 25;
};

// What makes a tone heard: the bell, on the Linux console first tuned to the tone's pitch.
std::string bellFor(int hz, bool linuxConsole);

}  // namespace platform::terminal

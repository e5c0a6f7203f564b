// Text screens to terminal output: only the cells whose look changed since the last frame, CP437
// glyphs in UTF-8, attributes as the SGR changes from the terminal's current style, the cursor
// moved the shortest way and shown or hidden only when that changes.
#pragma once
#include <string>

#include "platform/terminal/attributes.h"
#include "platform/terminal/screen_diff.h"

namespace platform::terminal {

class ScreenEncoder {
  public:
    // The terminal's size: cells beyond it are not drawn. A new size redraws everything.
    void setTerminalSize(int columns, int rows);
    // Forgets what the terminal shows (it was cleared or resumed): the next frame redraws it all
    // and sets the style and cursor afresh.
    void invalidate() { valid_ = false; }
    // Output that turns what the terminal shows into image; empty when nothing changed.
    std::string encode(const ScreenImage& image);

  private:
    // The cheapest way from where the cursor is to (column, row): a cursor movement or, along
    // the row, the cells in between written again as they look.
    void travel(std::string& out, const ScreenImage& image, int column, int row);
    // Writes one cell as it looks, changing the style only where the look needs it.
    void draw(std::string& out, const CellLook& look, TextStyle& pen, int* column) const;

    ScreenImage shown_;
    bool valid_ = false;
    int terminalColumns_ = 80, terminalRows_ = 25;
    // What the terminal is in now, as far as it is known (-1: not known).
    TextStyle pen_;
    int cursorColumn_ = -1, cursorRow_ = -1;
    int cursorShown_ = -1;  // 0 hidden, 1 shown
    int blockShape_ = -1;   // 0 underline, 1 block
};

// What makes a tone heard: the bell, on the Linux console first tuned to the tone's pitch.
std::string bellFor(int hz, bool linuxConsole);

}  // namespace platform::terminal

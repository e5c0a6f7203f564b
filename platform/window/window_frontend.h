// The PC in a desktop window (SDL2): the text screen drawn with the console font and scaled by
// whole factors, real key events as BIOS codes, the pointer in cells, the speaker as a square
// wave. Closing the window types Ctrl+C, the key with which each program ends as its own exit
// key does.
#pragma once
#include <memory>

#include "platform/frontend.h"

namespace platform::window {

// StartRefused from start() when there is no display, or no console font to draw with.
std::unique_ptr<Frontend> makeWindowFrontend();

}  // namespace platform::window

// The PC in a desktop window (SDL2): the text screen drawn with the console font and scaled by
// whole factors, real key events as BIOS codes, the pointer in cells, the speaker as a square
// wave. Closing the window types Ctrl+C, the key with which each program ends as its own exit
// key does.
#pragma once
#include <string>

#include "platform/frontend.h"

// The module's entry point, looked up by name once the program has loaded it: a new frontend,
// owned by the caller. Its start() throws StartRefused when there is no display, or no console
// font to draw with.
extern "C" __attribute__((visibility("default"))) platform::Frontend* zun_window_frontend();

// Shows why the program cannot start in a message window of its own, where there is a display,
// and returns once it has been dismissed: a desktop start has no terminal for standard error.
extern "C" __attribute__((visibility("default"))) void zun_window_show_refusal(const char* title,
                                                                               const char* text);

// The least an X client can spend on a blinking cursor: a window of the programs' size whose one
// cell (16 x 32 pixels) changes at the cursor's blink, copied from a pixmap holding both phases,
// with a poll of the connection between blinks. The window bench runs it beside dvsetup, as the
// floor its idle figure is measured against. Usage: blink_floor (DISPLAY from the environment);
// it runs until killed.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

#include "platform/window/window_frame.h"

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("blink_floor: no display\n", stderr);
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1280, 800,
                                              0, 0, BlackPixel(display, screen));
    XStoreName(display, window, "blink_floor");
    XMapWindow(display, window);
    const Pixmap phases = XCreatePixmap(display, window, 32, 32,
                                        static_cast<unsigned>(DefaultDepth(display, screen)));
    XGCValues values{};
    values.graphics_exposures = False;
    const GC gc = XCreateGC(display, window, GCGraphicsExposures, &values);
    XSetForeground(display, gc, BlackPixel(display, screen));
    XFillRectangle(display, phases, gc, 0, 0, 32, 32);
    XSetForeground(display, gc, WhitePixel(display, screen));
    XFillRectangle(display, phases, gc, 0, 26, 16, 4);  // the cursor's lines: the shown phase
    XFlush(display);

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(platform::window::CURSOR_BLINK_MS);
    auto next = Clock::now() + period;
    bool shown = false;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (::poll(&connection, 1, left > 0 ? static_cast<int>(left) : 0) > 0) continue;
        shown = !shown;
        next += period;
        XCopyArea(display, phases, window, gc, shown ? 0 : 16, 0, 16, 32, 320, 320);
        XFlush(display);
    }
}

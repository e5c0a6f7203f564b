// Asks an X window to close as a window manager does when its close button is pressed: the
// WM_DELETE_WINDOW message of the ICCCM; with --destroy, destroys it as another client may.
// Usage: close_window [--destroy] WINDOW-ID (DISPLAY from the environment).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    const bool destroy = argc == 3 && std::string_view(argv[1]) == "--destroy";
    if (argc != 2 && !destroy) {
        std::fputs("usage: close_window [--destroy] WINDOW-ID\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("close_window: no display\n", stderr);
        return 2;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[argc - 1], nullptr, 0));
    if (destroy) {
        XDestroyWindow(display, window);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}

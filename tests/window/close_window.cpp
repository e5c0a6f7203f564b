// Asks an X window to close as a window manager does when its close button is pressed: the
// WM_DELETE_WINDOW message of the ICCCM; with --destroy, destroys it as another client may; with
// --find, prints the id of the top-level window of that title (its UTF-8 name too, which xdotool
// does not read), or nothing. Usage: close_window [--destroy] WINDOW-ID | --find TITLE (DISPLAY
// from the environment).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    const bool destroy = argc == 3 && std::string_view(argv[1]) == "--destroy";
    const bool find = argc == 3 && std::string_view(argv[1]) == "--find";
    if (argc != 2 && !destroy && !find) {
        std::fputs("usage: close_window [--destroy] WINDOW-ID | --find TITLE\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("close_window: no display\n", stderr);
        return 2;
    }
    if (find) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* name = nullptr;
                XGetWindowProperty(display, children[i], XInternAtom(display, property, False), 0,
                                   1024, False, AnyPropertyType, &type, &format, &items, &after,
                                   &name);
                const bool match =
                    name != nullptr && std::string_view(reinterpret_cast<char*>(name), items) ==
                                           std::string_view(argv[2]);
                if (name != nullptr) XFree(name);
                if (match) {
                    std::printf("%lu\n", children[i]);
                    XFree(children);
                    XCloseDisplay(display);
                    return 0;
                }
            }
        }
        if (children != nullptr) XFree(children);
        XCloseDisplay(display);
        return 0;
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

// Reports what a program sends to its X window: every rectangle of the window's damage (the
// DAMAGE extension, raw rectangles), one "x y width height" line each, after a first line
// "ready". Usage: damage_watch WINDOW-ID (DISPLAY from the environment); it ends when its standard
// input closes.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: damage_watch WINDOW-ID\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("damage_watch: no display\n", stderr);
        return 2;
    }
    int event = 0, error = 0;
    if (!XDamageQueryExtension(display, &event, &error)) {
        std::fputs("damage_watch: the X server has no DAMAGE extension\n", stderr);
        return 2;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    // The server reports the whole window once as the watch begins: that is no drawing.
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != event + XDamageNotify) continue;
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(e);
            std::printf("%d %d %d %d\n", damage.area.x, damage.area.y, damage.area.width,
                        damage.area.height);
            std::fflush(stdout);
        }
        if (poll(fds, 2, -1) < 0) return 1;
        if (fds[0].revents != 0) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0) break;
        }
    }
    XCloseDisplay(display);
    return 0;
}

#include "platform/window/window_frontend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/button_hold.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/render/console_font.h"
#include "platform/window/bios_keys.h"
#include "platform/window/square_wave.h"
#include "platform/window/window_frame.h"

namespace platform::window {

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr int AUDIO_BUFFER_SAMPLES = 512;  // about 12 ms: the latency of a tone's start and end
constexpr int CONNECT_TRIES = 20;          // to the display, CONNECT_RETRY_MS apart
constexpr Uint32 CONNECT_RETRY_MS = 100;
constexpr uint64_t AUDIO_IDLE_CLOSE_MS = 1000;  // silence after which the device is let go
// An idle window's wake that brought nothing lets SDL read the display this often at least.
constexpr uint64_t SDL_PUMP_INTERVAL_MS = 1000;
// A program that keeps polling for this long after a close request waits for a key.
constexpr uint64_t CLOSE_AFTER_POLLING_MS = 300;
constexpr std::string_view WINDOW_GONE = "the window is gone";

// The X window being shown, and whether it (or the connection to the display) has gone: another
// client may destroy the window, or the server drop the connection, at any moment. Xlib's
// handlers are process-wide, so this state is too.
Window watchedWindow = 0;
std::atomic<bool> windowDestroyed{false}, displayLost{false};
XErrorHandler previousErrorHandler = nullptr;

// Marks the end; an event wakes a wait with no timer, which would otherwise never end.
void windowGoes(std::atomic<bool>& flag) {
    if (flag.exchange(true)) return;
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

// Requests on a window destroyed by someone else fail; that is the window's end, not a fault.
int onXError(Display* display, XErrorEvent* error) {
    const bool ours = watchedWindow != 0 && error->resourceid == watchedWindow;
    if (ours && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        windowGoes(windowDestroyed);
        return 0;
    }
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

// The connection is gone: said once by the program, as the end of its input, not by Xlib.
int onXConnectionLost(Display*) {
    windowGoes(displayLost);
    return 0;
}

void keepRunningAfterConnectionLost(Display*, void*) { windowGoes(displayLost); }

// Libraries that open the sound device may print their own complaints (ALSA's several lines)
// on standard error; while they try, it goes nowhere, and the outcome is said in one line.
class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

bool nonEmpty(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

bool isButton(const SDL_Event& event) {
    return event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
}

uint16_t buttonBit(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MOUSE_LEFT;
        case SDL_BUTTON_RIGHT:
            return MOUSE_RIGHT;
        case SDL_BUTTON_MIDDLE:
            return MOUSE_MIDDLE;
        default:
            return 0;
    }
}

class WindowFrontend : public Frontend {
  public:
    ~WindowFrontend() override { stop(); }

    HostScreen start() override {
        std::string error;
        std::optional<TextFont> font = loadConsoleFont(ZUN_CONSOLE_FONT_PATH, &error);
        if (!font) throw StartRefused{error};
        font_ = *font;
        // Signals end the program as they would any other; the window's close button is a key.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The picture is small: drawn in memory straight into the window's own surface (shared
        // memory with the X server), it costs less than a GPU context, and only the changed cells
        // are sent.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Without a desktop SDL would fall back to the console's framebuffer, which the user
        // of a terminal does not see; SDL_VIDEODRIVER still chooses any of its drivers.
        const bool desktop = nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
        if (!nonEmpty("SDL_VIDEODRIVER")) {
            if (!desktop) {
                throw StartRefused{"no display for the window (DISPLAY and WAYLAND_DISPLAY unset)"};
            }
            // Only the desktop the environment names: a library trying another prints to
            // standard error.
            std::string drivers = nonEmpty("DISPLAY") ? "x11" : "";
            if (nonEmpty("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
            SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        }
        // A display server that is busy (or has only just started) may turn a connection away
        // for a moment: a few more tries before that counts as no display.
        int tries = 0;
        while (SDL_Init(SDL_INIT_VIDEO) != 0) {
            if (++tries == CONNECT_TRIES) {
                throw StartRefused{std::string("no display for the window (") + SDL_GetError() +
                                   ")"};
            }
            SDL_Delay(CONNECT_RETRY_MS);
        }
        videoUp_ = true;
        const int width = 80 * GLYPH_WIDTH, height = 25 * GLYPH_HEIGHT;
        int scale = 1;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            while (width * (scale + 1) <= usable.w && height * (scale + 1) <= usable.h) ++scale;
        }
        window_ = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, width * scale, height * scale,
                                   SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
            const std::string why = SDL_GetError();
            stop();
            throw StartRefused{"cannot open the window (" + why + ")"};
        }
        SDL_SetWindowMinimumSize(window_, width, height);
        SDL_StopTextInput();  // keys are read as keys, with no input method in between
        watchX11();
        HostScreen screen;
        screen.columns = 80;
        screen.rows = 25;
        screen.colour = true;
        screen.mousePresent = true;
        return screen;
    }

    bool pump(Machine& machine, int timeoutMs) override {
        if (!videoUp_ || gone()) {
            sleepMs(timeoutMs);
            return false;
        }
        // A close request waits for the program's next wait for a key: at a pump with no
        // deadline (the machine is idle), or once it has polled a while with no key waiting.
        const uint64_t startedMs = nowMs();
        hold_.polled();
        stale_ = true;                           // the program ran since the last pump
        if (timeoutMs == 0) closePolledMs_ = 0;  // a look between two steps of work
        const bool waiting = timeoutMs < 0 || closePolledMs_ >= CLOSE_AFTER_POLLING_MS;
        // A negative timeout: no deadline at all, only the window's own timers wake the wait.
        const bool untilInput = timeoutMs < 0;
        const uint64_t deadline = nowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
        bool arrived = false;
        for (;;) {
            arrived |= releaseHeld(machine);
            draw(machine);  // sent before the wait below sleeps
            if (waiting) arrived |= deliverClose(machine);
            releaseIdleAudio();
            const uint64_t now = nowMs();
            int wait = untilInput ? -1 : now < deadline ? static_cast<int>(deadline - now) : 0;
            auto wakeWithin = [&wait](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
            // Only a cursor being shown needs waking for its blink.
            if (machine.video().cursorVisible()) wakeWithin(msUntilBlinkChange(now));
            if (!held_.empty() && hold_.waitingForTime()) wakeWithin(hold_.msUntilDue(now));
            if (audio_ != 0 && hz_.load() == 0) wakeWithin(msUntilAudioIdle(now));
            if (arrived) wakeWithin(0);  // only what else is there already
            SDL_Event event;
            if (waitEvent(event, wait)) {
                arrived |= accept(machine, event);
                while (SDL_PollEvent(&event)) arrived |= accept(machine, event);
            }
            if (gone()) return arrived;
            if (arrived || (!untilInput && nowMs() >= deadline)) break;
        }
        present(machine);
        releaseIdleAudio();
        if (closeWanted_ && timeoutMs > 0) closePolledMs_ += nowMs() - startedMs;
        return arrived;
    }

    void present(Machine& machine) override {
        stale_ = true;
        draw(machine);
        if (display_ != nullptr && !gone()) XFlush(display_);
    }

    // The clock the waits' timeouts run on (SDL's ticks follow another, which drifts from it).
    uint64_t nowMs() override { return monotonicMs(); }

    void tone(int hz) override {
        hz_.store(hz);
        if (hz > 0) {
            openAudio();
        } else {
            silentSince_ = nowMs();
        }
    }

    void sleepMs(int ms) override {
        if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
    }

    // The window takes nothing from the terminal it was started from: text goes straight there.
    void writeOutput(std::string_view text) override { writeAll(STDOUT_FILENO, text); }
    void writeError(std::string_view text) override { writeAll(STDERR_FILENO, text); }

    std::string_view inputEnd() const override { return gone() ? WINDOW_GONE : std::string_view(); }

    void stop() override {
        if (audio_ != 0) SDL_CloseAudioDevice(audio_);
        audio_ = 0;
        if (audioUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioUp_ = false;
        surface_ = nullptr;
        // Our own drawing resources name no window, so they go even when the window has gone (on
        // a lost connection Xlib sends nothing more and only frees their memory).
        dropX11Image();
        if (blinkCells_ != 0) XFreePixmap(display_, blinkCells_);
        blinkCells_ = 0;
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        gc_ = nullptr;
        display_ = nullptr;
        if (gone()) {
            // Nothing more is said to the display: requests still on their way about the window
            // that is no more would come back as errors. The process ends soon after.
            window_ = nullptr;
            videoUp_ = false;
            return;
        }
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        window_ = nullptr;
        watchedWindow = 0;
        if (videoUp_) SDL_Quit();
        videoUp_ = false;
    }

  private:
    bool gone() const { return windowDestroyed || displayLost; }

    // The frame into the window's surface, and the changed part of it to the display: on X only
    // queued (present() or the next wait sends it).
    void draw(Machine& machine) {
        if (window_ == nullptr || gone()) return;
        const bool phase = cursorPhaseOn(nowMs());
        if (!stale_ && !redraw_) {
            // Since the last frame the program has not run and no event came: at most the blink
            // changed, and only the cursor's cell is looked at (an idle window's every wake).
            SDL_Surface* surface = SDL_GetWindowSurface(window_);
            if (surface != nullptr && surface == surface_) {
                const std::vector<CellSpan> spans = reblink(shown_, machine.video(), phase);
                if (!copyBlink(spans, phase)) {
                    drawSpans(surface, shown_, spans, false);
                    keepBlink(spans, phase);
                }
                return;
            }
        }
        blinkKept_[0] = blinkKept_[1] = false;  // the cells may change from here on
        Pointer pointer;
        const Mouse& mouse = machine.mouse();
        pointer.shown = mouse.pointerVisible();
        pointer.column = mouse.x() / 8;
        pointer.row = mouse.y() / 8;
        // Over the window the program's pointer stands for the host's, as in a DOS emulator.
        if (pointer.shown == hostCursorShown_) {
            hostCursorShown_ = !pointer.shown;
            SDL_ShowCursor(hostCursorShown_ ? SDL_ENABLE : SDL_DISABLE);
        }
        Frame frame = frameOf(machine.video(), pointer, phase);
        if (!redraw_ && frame == shown_) {
            stale_ = false;
            return;
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        const int width = frame.columns * GLYPH_WIDTH, height = frame.rows * GLYPH_HEIGHT;
        // Whole factors only, the picture centred: every cell the same size, aspect kept.
        const int scale = std::max(1, std::min(surface->w / width, surface->h / height));
        const bool whole = redraw_ || surface != surface_ || scale != scale_;
        std::vector<CellSpan> spans;
        if (whole) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            for (int row = 0; row < frame.rows; ++row) spans.push_back({row, 0, frame.columns});
        } else {
            spans = changedSpans(shown_, frame);
        }
        surface_ = surface;
        scale_ = scale;
        left_ = std::max(0, (surface->w - width * scale) / 2);
        top_ = std::max(0, (surface->h - height * scale) / 2);
        drawSpans(surface, frame, spans, whole);
        shown_ = std::move(frame);
        redraw_ = false;
        stale_ = false;
    }

    // Only the changed cells are drawn and handed to the display: a blink is one cell.
    void drawSpans(SDL_Surface* surface, const Frame& frame, const std::vector<CellSpan>& spans,
                   bool whole) {
        std::vector<SDL_Rect> rects;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        for (const CellSpan& span : spans) {
            const RgbImage line = drawFrameSpan(frame, span, font_);
            const SDL_Rect rect = cellRect(span);
            blit(surface, line, scale_, rect);
            rects.push_back(rect);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (whole) {
            SDL_UpdateWindowSurface(window_);
        } else if (!rects.empty() && !putX11(surface, rects)) {
            SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
        }
    }

    // On X, once the idle cursor's cell has been drawn in both halves of its blink, the server
    // keeps both (a pixmap of two cells), and each blink after is a copy between two of its own
    // drawables: a request of a few bytes where the cell's pixels took two kilobytes. The window's
    // surface then keeps the cell as last drawn there, which is drawn anew before it is sent again.
    bool copyBlink(const std::vector<CellSpan>& spans, bool phase) {
        if (spans.size() != 1 || !blinkKept_[phase] || !(spans[0] == blinkSpan_) || gone()) {
            return false;
        }
        const SDL_Rect rect = cellRect(blinkSpan_);
        XCopyArea(display_, blinkCells_, watchedWindow, gc_, phase ? rect.w : 0, 0,
                  static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h), rect.x, rect.y);
        return true;
    }

    // The cell just drawn for a blink, into the server's pixmap (made when first needed).
    void keepBlink(const std::vector<CellSpan>& spans, bool phase) {
        // Only from pixels putX11 could send: SDL's framebuffer, as the image reads it.
        if (display_ == nullptr || image_ == nullptr || imageSurface_ != surface_ ||
            image_->bits_per_pixel != surface_->format->BitsPerPixel || gone() ||
            spans.size() != 1 || spans[0].count != 1) {
            return;
        }
        const SDL_Rect rect = cellRect(spans[0]);
        if (rect.x < 0 || rect.y < 0 || rect.x + rect.w > image_->width ||
            rect.y + rect.h > image_->height) {
            return;
        }
        if (!(spans[0] == blinkSpan_) || rect.w != blinkCellWidth_) {
            blinkKept_[0] = blinkKept_[1] = false;
        }
        if (blinkCells_ == 0 || rect.w != blinkCellWidth_) {
            if (blinkCells_ != 0) XFreePixmap(display_, blinkCells_);
            blinkCells_ =
                XCreatePixmap(display_, watchedWindow, static_cast<unsigned>(2 * rect.w),
                              static_cast<unsigned>(rect.h), static_cast<unsigned>(depth_));
            blinkCellWidth_ = rect.w;
        }
        XPutImage(display_, blinkCells_, gc_, image_, rect.x, rect.y, phase ? rect.w : 0, 0,
                  static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h));
        blinkSpan_ = spans[0];
        blinkKept_[phase] = true;
    }

    SDL_Rect cellRect(const CellSpan& span) const {
        return SDL_Rect{left_ + span.column * GLYPH_WIDTH * scale_,
                        top_ + span.row * GLYPH_HEIGHT * scale_, span.count * GLYPH_WIDTH * scale_,
                        GLYPH_HEIGHT * scale_};
    }

    // On X: the window's destruction by another client, and a lost connection, end the input
    // in order instead of Xlib's error and exit.
    void watchX11() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
        watchedWindow = info.info.x11.window;
        windowDestroyed = false;
        displayLost = false;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        previousErrorHandler = XSetErrorHandler(onXError);
        XSetIOErrorHandler(onXConnectionLost);
        XSetIOErrorExitHandler(info.info.x11.display, keepRunningAfterConnectionLost, nullptr);
        // Changed cells go to the X server straight from the window's surface, and the idle wait
        // sleeps on the connection itself (putX11, waitEvent); only with SDL's own framebuffer in
        // memory, as chosen in start().
        const char* acceleration = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        XWindowAttributes attributes;
        if (acceleration == nullptr || std::string_view(acceleration) != "0" ||
            !XGetWindowAttributes(info.info.x11.display, watchedWindow, &attributes)) {
            return;
        }
        display_ = info.info.x11.display;
        visual_ = attributes.visual;
        depth_ = attributes.depth;
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, watchedWindow, GCGraphicsExposures, &values);
    }

    // Until an event comes, for at most timeoutMs (none: no limit). On X the wait is a poll of
    // the connection: SDL's own wait looks at the connection several times over at every wake
    // (each a system call), which a cursor blinking nine times a second makes the main cost of
    // an idle window. SDL is still asked first, so that what it has read or holds is never
    // slept on.
    bool waitEvent(SDL_Event& event, int timeoutMs) {
        if (display_ == nullptr) return SDL_WaitEventTimeout(&event, timeoutMs) != 0;
        const uint64_t deadline = nowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
        for (;;) {
            // SDL reads the connection when something came on it, and now and then for its own
            // timed work (the screen saver kept off, a change of focus it defers); otherwise only
            // what it already holds is taken.
            const uint64_t now = nowMs();
            if (connectionStirred_ || now - lastPumpMs_ >= SDL_PUMP_INTERVAL_MS) {
                connectionStirred_ = false;
                lastPumpMs_ = now;
                if (SDL_PollEvent(&event)) return true;
            } else if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
                return true;
            }
            if (gone()) return false;
            // What was drawn, and what SDL asked of the server meanwhile, go before the sleep;
            // events the flush read on the way are not slept on either.
            if (XEventsQueued(display_, QueuedAfterFlush) > 0) {
                connectionStirred_ = true;
                continue;
            }
            int wait = -1;
            if (timeoutMs >= 0) {
                const uint64_t now = nowMs();
                if (now >= deadline) return false;
                wait = static_cast<int>(deadline - now);
            }
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            const int ready = ::poll(&connection, 1, wait);
            if (ready <= 0) return false;  // the time is up, or a signal: the caller looks again
            connectionStirred_ = true;
            if ((connection.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                (connection.revents & POLLIN) == 0) {
                windowGoes(displayLost);  // nothing more will ever come on it
            }
        }
    }

    // The changed rectangles of the window's surface, sent as they are now: Xlib copies the pixels
    // into its request at once, so no round trip is needed before the next change (SDL's update
    // waits for the server's answer to every one). False where this is not SDL's X11 framebuffer.
    bool putX11(SDL_Surface* surface, const std::vector<SDL_Rect>& rects) {
        if (display_ == nullptr || gone()) return false;
        if (image_ == nullptr || imageSurface_ != surface || image_->data != surface->pixels ||
            image_->width != surface->w || image_->height != surface->h ||
            image_->bytes_per_line != surface->pitch) {
            dropX11Image();
            image_ =
                XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                             static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
                             static_cast<unsigned>(surface->h), 32, surface->pitch);
            imageSurface_ = surface;
            if (image_ == nullptr) return false;
            // SDL's pixel format is the visual's in the host's byte order; Xlib converts.
            image_->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
        }
        if (image_->bits_per_pixel != surface->format->BitsPerPixel) return false;
        for (const SDL_Rect& rect : rects) {
            SDL_Rect clip;
            if (!SDL_IntersectRect(&rect, &surface->clip_rect, &clip)) continue;
            XPutImage(display_, watchedWindow, gc_, image_, clip.x, clip.y, clip.x, clip.y,
                      static_cast<unsigned>(clip.w), static_cast<unsigned>(clip.h));
        }
        return true;
    }

    void dropX11Image() {
        if (image_ != nullptr) {
            image_->data = nullptr;  // the surface's pixels, SDL's to free
            XDestroyImage(image_);
        }
        image_ = nullptr;
        imageSurface_ = nullptr;
    }

    // An image, each pixel made scale x scale, into the surface at rect (clipped to it).
    static void blit(SDL_Surface* surface, const RgbImage& image, int scale, SDL_Rect rect) {
        const int x = 0, count = image.width;
        SDL_Rect clip;
        if (!SDL_IntersectRect(&rect, &surface->clip_rect, &clip)) return;
        const int bytes = surface->format->BytesPerPixel;
        std::vector<Uint32> mapped(static_cast<size_t>(count));
        // A text cell has two colours: each is mapped once, not at every pixel.
        Rgb last = image.at(x, 0);
        Uint32 lastValue = SDL_MapRGB(surface->format, last.red, last.green, last.blue);
        for (int line = 0; line < image.height; ++line) {
            for (int i = 0; i < count; ++i) {
                const Rgb& p = image.at(x + i, line);
                if (!(p == last)) {
                    last = p;
                    lastValue = SDL_MapRGB(surface->format, p.red, p.green, p.blue);
                }
                mapped[static_cast<size_t>(i)] = lastValue;
            }
            for (int dy = 0; dy < scale; ++dy) {
                const int y = rect.y + line * scale + dy;
                if (y < clip.y || y >= clip.y + clip.h) continue;
                auto* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
                for (int px = clip.x; px < clip.x + clip.w; ++px) {
                    const Uint32 value = mapped[static_cast<size_t>((px - rect.x) / scale)];
                    Uint8* at = row + px * bytes;
                    switch (bytes) {
                        case 4:
                            std::memcpy(at, &value, 4);
                            break;
                        case 2: {
                            const auto v16 = static_cast<Uint16>(value);
                            std::memcpy(at, &v16, 2);
                            break;
                        }
                        default:
                            for (int b = 0; b < bytes; ++b) {
                                const int shift =
                                    SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * b : 8 * (bytes - 1 - b);
                                at[b] = static_cast<Uint8>(value >> shift);
                            }
                    }
                }
            }
        }
    }

    // Button events wait for the hold; events after a held one wait behind it, so that their
    // order stays.
    bool accept(Machine& machine, const SDL_Event& event) {
        if (!held_.empty() || (isButton(event) && !hold_.due(nowMs()))) {
            held_.push_back(event);
            return false;
        }
        return handle(machine, event);
    }

    bool releaseHeld(Machine& machine) {
        bool arrived = false;
        while (!held_.empty() && (!isButton(held_.front()) || hold_.due(nowMs()))) {
            arrived |= handle(machine, held_.front());
            held_.pop_front();
        }
        return arrived;
    }

    // One event; true when it brought the program input.
    bool handle(Machine& machine, const SDL_Event& event) {
        stale_ = true;  // the pointer may move, or the program see a key
        switch (event.type) {
            // SDL_QUIT follows the close of the last window: the close alone is the key, once.
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    if (!closeWanted_) closePolledMs_ = 0;
                    closeWanted_ = true;
                    return true;
                }
                redraw_ = true;  // exposed, resized, restored: draw it all again
                return false;
            case SDL_SYSWMEVENT: {
                const XEvent& x = event.syswm.msg->msg.x11.event;
                if (x.type == DestroyNotify && x.xdestroywindow.window == watchedWindow) {
                    windowDestroyed = true;
                }
                return false;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                return key(machine, event.key);
            case SDL_MOUSEMOTION:
                moveTo(machine, event.motion.x, event.motion.y);
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                moveTo(machine, event.button.x, event.button.y);
                const uint16_t bit = buttonBit(event.button.button);
                buttons_ = event.type == SDL_MOUSEBUTTONDOWN ? (buttons_ | bit) : (buttons_ & ~bit);
                machine.mouse().hostButtons(buttons_);
                hold_.delivered(nowMs());
                return true;
            }
            default:
                return false;
        }
    }

    bool key(Machine& machine, const SDL_KeyboardEvent& event) {
        const SDL_Scancode code = event.keysym.scancode;
        const uint16_t modifiers = event.keysym.mod;
        if (event.type == SDL_KEYDOWN && code == SDL_SCANCODE_INSERT && !event.repeat) {
            insert_ = !insert_;
        }
        machine.keyboard().setShiftFlags(biosShiftFlags(modifiers, insert_));
        const bool altKey = code == SDL_SCANCODE_LALT || code == SDL_SCANCODE_RALT;
        if (event.type == SDL_KEYUP) {
            // Alt let go after keypad digits types the character of that code, as on a PC.
            if (altKey && composing_) {
                machine.keyboard().pushKey(static_cast<uint16_t>(composed_ & 0xFF));
                composing_ = false;
                composed_ = 0;
                return true;
            }
            return false;
        }
        if ((modifiers & KMOD_ALT) && keypadDigit(code) >= 0) {
            composing_ = true;
            composed_ = composed_ * 10 + keypadDigit(code);
            return false;
        }
        const uint16_t bios = biosKeyFor(code, modifiers);
        if (bios == 0) return false;
        machine.keyboard().pushKey(bios);
        return true;
    }

    // Window pixels to cells of the picture as last drawn (margins count as the nearest cell).
    void moveTo(Machine& machine, int x, int y) {
        const int scale = std::max(scale_, 1);
        const int column =
            std::clamp((x - left_) / scale / GLYPH_WIDTH, 0, machine.video().columns() - 1);
        const int row =
            std::clamp((y - top_) / scale / GLYPH_HEIGHT, 0, machine.video().rows() - 1);
        machine.mouse().hostMoveToCell(column, row);
    }

    // Closing the window asks the program to end as Ctrl+C does, once every key typed before it
    // has been taken: a key waiting, or one thrown away as type-ahead, would take the close along.
    bool deliverClose(Machine& machine) {
        if (!closeWanted_ || !machine.keyboard().empty()) return false;
        machine.keyboard().pushKey(KEY_CTRL_C);
        closeWanted_ = false;
        return true;
    }

    void openAudio() {
        if (audio_ != 0 || noAudio_) return;
        std::string why;
        {
            QuietStandardError quiet;
            why = tryOpenAudio();
        }
        if (why.empty()) return;
        // Without sound the programs go on silent; the host is asked once, not at every tone.
        noAudio_ = true;
        writeError(std::string(program_invocation_short_name) +
                   ": no sound, the speaker stays silent (" + why + ")\n");
    }

    // Empty when the device plays, else why not.
    std::string tryOpenAudio() {
        if (!audioUp_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
            audioUp_ = true;
        }
        SDL_AudioSpec want{};
        want.freq = SAMPLE_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = AUDIO_BUFFER_SAMPLES;
        want.callback = &WindowFrontend::fillAudio;
        want.userdata = this;
        SDL_AudioSpec have{};
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio_ == 0) return SDL_GetError();
        wave_ = SquareWave(have.freq);
        SDL_PauseAudioDevice(audio_, 0);
        return {};
    }

    // The device's thread wakes every buffer while open: after a while of silence it is closed.
    int msUntilAudioIdle(uint64_t now) const {
        const uint64_t idle = silentSince_ + AUDIO_IDLE_CLOSE_MS;
        return now < idle ? static_cast<int>(idle - now) : 0;
    }

    void releaseIdleAudio() {
        if (audio_ == 0 || hz_.load() != 0 || nowMs() - silentSince_ < AUDIO_IDLE_CLOSE_MS) return;
        SDL_CloseAudioDevice(audio_);
        audio_ = 0;
    }

    static void fillAudio(void* self, Uint8* stream, int bytes) {
        auto* frontend = static_cast<WindowFrontend*>(self);
        frontend->wave_.fill(reinterpret_cast<int16_t*>(stream),
                             bytes / static_cast<int>(sizeof(int16_t)), frontend->hz_.load());
    }

    TextFont font_;
    bool videoUp_ = false, audioUp_ = false, noAudio_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into
    // On X: the connection and what drawing straight to the window needs (none elsewhere).
    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;        // over the pixels of imageSurface_
    bool connectionStirred_ = true;  // it may hold what SDL has not read yet
    uint64_t lastPumpMs_ = 0;
    SDL_Surface* imageSurface_ = nullptr;
    Pixmap blinkCells_ = 0;  // the cursor's cell off, then on
    int blinkCellWidth_ = 0;
    CellSpan blinkSpan_;
    bool blinkKept_[2] = {false, false};  // by phase: whether blinkCells_ holds it
    int scale_ = 0, left_ = 0, top_ = 0;
    uint64_t closePolledMs_ = 0;
    Frame shown_;
    bool redraw_ = true;
    // Whether anything shown_ was made from may have changed since, other than the time.
    bool stale_ = true;
    bool hostCursorShown_ = true;
    uint16_t buttons_ = 0;
    std::deque<SDL_Event> held_;
    ButtonHold hold_;
    bool insert_ = false;
    bool composing_ = false;
    int composed_ = 0;
    bool closeWanted_ = false;
    SDL_AudioDeviceID audio_ = 0;
    std::atomic<int> hz_{0};
    SquareWave wave_{SAMPLE_RATE};
    uint64_t silentSince_ = 0;
};

}  // namespace

}  // namespace platform::window

platform::Frontend* zun_window_frontend() { return new platform::window::WindowFrontend(); }

void zun_window_show_refusal(const char* title, const char* text) {
    using platform::window::nonEmpty;
    if (!nonEmpty("DISPLAY") && !nonEmpty("WAYLAND_DISPLAY")) return;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

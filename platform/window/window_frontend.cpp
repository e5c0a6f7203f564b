#include "platform/window/window_frontend.h"

#include <SDL.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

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
constexpr uint64_t BUTTON_HOLD_MS = 40;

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
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // The picture is small: drawn in memory and blitted to the window, it costs less than a
        // GPU context (with software GL, many times less). SDL_RENDER_DRIVER still decides.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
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
        if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr) {
            const std::string why = SDL_GetError();
            stop();
            throw StartRefused{"cannot open the window (" + why + ")"};
        }
        SDL_SetWindowMinimumSize(window_, width, height);
        SDL_StopTextInput();  // keys are read as keys, with no input method in between
        HostScreen screen;
        screen.columns = 80;
        screen.rows = 25;
        screen.colour = true;
        screen.mousePresent = true;
        return screen;
    }

    bool pump(Machine& machine, int timeoutMs) override {
        if (!videoUp_) {
            sleepMs(timeoutMs);
            return false;
        }
        // A negative timeout: no deadline at all, only the window's own timers wake the wait.
        const bool untilInput = timeoutMs < 0;
        const uint64_t deadline = nowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
        bool arrived = false;
        for (;;) {
            arrived |= releaseHeld(machine);
            present(machine);
            deliverClose(machine);
            releaseIdleAudio();
            const uint64_t now = nowMs();
            int wait = untilInput ? -1 : now < deadline ? static_cast<int>(deadline - now) : 0;
            auto wakeWithin = [&wait](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
            // Only a cursor being shown needs waking for its blink.
            if (machine.video().cursorVisible()) wakeWithin(msUntilBlinkChange(now));
            if (!held_.empty()) wakeWithin(msUntilButtonDue(now));
            if (audio_ != 0 && hz_.load() == 0) wakeWithin(msUntilAudioIdle(now));
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, wait)) {
                arrived |= accept(machine, event);
                while (SDL_PollEvent(&event)) arrived |= accept(machine, event);
            }
            if (arrived || (!untilInput && nowMs() >= deadline)) break;
        }
        present(machine);
        releaseIdleAudio();
        return arrived;
    }

    void present(Machine& machine) override {
        if (renderer_ == nullptr) return;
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
        Frame frame = frameOf(machine.video(), pointer, cursorPhaseOn(nowMs()));
        if (!redraw_ && frame == shown_) return;
        const bool newTexture = texture_ == nullptr ||
                                frame.columns * GLYPH_WIDTH != textureWidth_ ||
                                frame.rows * GLYPH_HEIGHT != textureHeight_;
        if (newTexture) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            textureWidth_ = frame.columns * GLYPH_WIDTH;
            textureHeight_ = frame.rows * GLYPH_HEIGHT;
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                  textureWidth_, textureHeight_);
            // Whole factors only, the picture centred: every cell the same size, aspect kept.
            SDL_RenderSetLogicalSize(renderer_, textureWidth_, textureHeight_);
            SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
        }
        if (texture_ == nullptr) return;
        // Only the rows that changed are drawn again (the blinking cursor's, mostly).
        std::vector<bool> rows = newTexture
                                     ? std::vector<bool>(static_cast<size_t>(frame.rows), true)
                                     : changedRows(shown_, frame);
        for (int row = 0; row < frame.rows;) {
            if (!rows[static_cast<size_t>(row)]) {
                ++row;
                continue;
            }
            int count = 1;
            while (row + count < frame.rows && rows[static_cast<size_t>(row + count)]) ++count;
            const RgbImage part = drawFrameRows(frame, row, count, font_);
            static_assert(sizeof(Rgb) == 3);
            const SDL_Rect area{0, row * GLYPH_HEIGHT, part.width, part.height};
            SDL_UpdateTexture(texture_, &area, part.pixels.data(), part.width * 3);
            row += count;
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        shown_ = std::move(frame);
        redraw_ = false;
    }

    void tone(int hz) override {
        hz_.store(hz);
        if (hz > 0) {
            openAudio();
        } else {
            silentSince_ = nowMs();
        }
    }

    uint64_t nowMs() override { return SDL_GetTicks64(); }

    void sleepMs(int ms) override {
        if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
    }

    // The window takes nothing from the terminal it was started from: text goes straight there.
    void writeOutput(std::string_view text) override { writeAll(STDOUT_FILENO, text); }
    void writeError(std::string_view text) override { writeAll(STDERR_FILENO, text); }

    void stop() override {
        if (audio_ != 0) SDL_CloseAudioDevice(audio_);
        audio_ = 0;
        if (audioUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioUp_ = false;
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (videoUp_) SDL_Quit();
        videoUp_ = false;
    }

  private:
    // A change of the buttons stays at least BUTTON_HOLD_MS, as a finger holds it: a press and
    // its release that reach the window together would otherwise fall between two polls. Events
    // after a held one wait behind it, so that their order stays.
    bool accept(Machine& machine, const SDL_Event& event) {
        if (!held_.empty() || (isButton(event) && msUntilButtonDue(nowMs()) > 0)) {
            held_.push_back(event);
            return false;
        }
        return handle(machine, event);
    }

    bool releaseHeld(Machine& machine) {
        bool arrived = false;
        while (!held_.empty() && (!isButton(held_.front()) || msUntilButtonDue(nowMs()) == 0)) {
            arrived |= handle(machine, held_.front());
            held_.pop_front();
        }
        return arrived;
    }

    int msUntilButtonDue(uint64_t now) const {
        const uint64_t due = lastButtonMs_ + BUTTON_HOLD_MS;
        return now >= due ? 0 : static_cast<int>(due - now);
    }

    // One event; true when it brought the program input.
    bool handle(Machine& machine, const SDL_Event& event) {
        switch (event.type) {
            // SDL_QUIT follows the close of the last window: the close alone is the key, once.
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    closeWanted_ = true;
                    deliverClose(machine);
                    return true;
                }
                redraw_ = true;  // exposed, resized, restored: draw it all again
                return false;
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
                lastButtonMs_ = nowMs();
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

    void moveTo(Machine& machine, int x, int y) {
        const int column = std::clamp(x / GLYPH_WIDTH, 0, machine.video().columns() - 1);
        const int row = std::clamp(y / GLYPH_HEIGHT, 0, machine.video().rows() - 1);
        machine.mouse().hostMoveToCell(column, row);
    }

    // Closing the window asks the program to end as Ctrl+C does; held until the buffer has room.
    void deliverClose(Machine& machine) {
        if (!closeWanted_ || machine.keyboard().full()) return;
        machine.keyboard().pushKey(KEY_CTRL_C);
        closeWanted_ = false;
    }

    void openAudio() {
        if (audio_ != 0 || noAudio_) return;
        // Without sound the programs go on silent; the host is asked once, not at every tone.
        if (!audioUp_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                noAudio_ = true;
                return;
            }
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
        if (audio_ == 0) {
            noAudio_ = true;
            return;
        }
        wave_ = SquareWave(have.freq);
        SDL_PauseAudioDevice(audio_, 0);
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
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    Frame shown_;
    bool redraw_ = true;
    bool hostCursorShown_ = true;
    uint16_t buttons_ = 0;
    std::deque<SDL_Event> held_;
    uint64_t lastButtonMs_ = 0;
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

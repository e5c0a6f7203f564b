// The PC on the user's terminal: the video memory drawn with escape sequences (only what changed),
// keys and the mouse decoded from the terminal's input, tones as the bell.
#pragma once
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/button_hold.h"
#include "platform/frontend.h"
#include "platform/terminal/decoder.h"
#include "platform/terminal/encoder.h"
#include "platform/video.h"

namespace platform::terminal {

class TerminalFrontend : public Frontend {
  public:
    explicit TerminalFrontend(int inFd = 0, int outFd = 1);
    ~TerminalFrontend() override;

    HostScreen start() override;
    bool pump(Machine& machine, int timeoutMs) override;
    void present(Machine& machine) override;
    void tone(int hz) override;
    uint64_t nowMs() override;
    void sleepMs(int ms) override;
    // Held while the screen is up and written once the terminal is restored.
    void writeOutput(std::string_view text) override;
    void stop() override;
    std::string_view inputEnd() const override;
    void writeError(std::string_view text) override;

  private:
    HostScreen hostScreen() const;
    void followTerminal(Machine& machine);

    int in_, out_;
    bool started_ = false;
    bool inputEnded_ = false;
    bool colour_ = true;
    bool linuxConsole_ = false;
    int columns_ = 80, rows_ = 25;
    int hz_ = 0;
    uint64_t lastBellMs_ = 0;
    InputDecoder decoder_;
    ScreenEncoder encoder_;
    ScreenImage image_;  // the last presented frame
    bool redraw_ = true;
    // Input read but held back: the program reads the shift flags when it takes a key, so a key
    // whose flags differ from those of the keys still in the buffer waits until they are taken
    // (Shift+Left and a letter in one read must not make the Left plain); a change of the
    // mouse buttons waits for the hold of the one before.
    std::deque<InputEvent> waiting_;
    ButtonHold hold_;
};

// Without a terminal (input or output redirected): no screen, keys decoded from the input bytes,
// output passed straight through, no mouse.
class PlainFrontend : public Frontend {
  public:
    explicit PlainFrontend(int inFd = 0, int outFd = 1) : in_(inFd), out_(outFd) {}

    HostScreen start() override;
    bool pump(Machine& machine, int timeoutMs) override;
    void present(Machine&) override {}
    void tone(int) override {}
    uint64_t nowMs() override;
    void sleepMs(int ms) override;
    void writeOutput(std::string_view text) override;
    void stop() override {}
    std::string_view inputEnd() const override;
    void writeError(std::string_view text) override;

  private:
    int in_, out_;
    bool inputEnded_ = false;
    bool inputIsTerminal_ = false;
    InputDecoder decoder_;
    // Keys read but not yet delivered: the input may hold more than the keyboard buffer takes,
    // and every key in it is meant.
    std::deque<InputEvent> waiting_;
};

// Whether a terminal of this TERM can place the cursor: not when TERM is unset, empty or "dumb".
bool terminalAddressesCursor(const char* term);

// Whether the screen is in colour: not when NO_COLOR is set and not empty, nor on a terminal
// known to have no colours (TERM unset, "dumb", or the vt100 family without "color" in its name)
// unless COLORTERM says otherwise. Null arguments count as unset variables.
bool terminalHasColour(const char* term, const char* noColor, const char* colorTerm);
// The same for the process's environment.
bool colourWanted();
// Applies decoded input to the machine: keys, with their shift flags, to the keyboard, reports to
// the mouse driver.
void deliver(Machine& machine, const std::vector<InputEvent>& events);
// Delivers waiting input from the front, stopping before a key whose shift flags differ from
// those of keys the buffer still holds, and before a change of the mouse buttons that `hold`
// still holds back (unless `unheld`: the input has ended, no later poll is to be waited for).
// Returns whether anything was delivered.
bool deliverInOrder(Machine& machine, std::deque<InputEvent>& waiting, ButtonHold& hold,
                    bool unheld = false);

}  // namespace platform::terminal

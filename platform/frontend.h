// Where the PC meets the host: a terminal or, for tests, a headless script. The machine calls it;
// the programs never see it, only the video mode and the input it delivers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Machine;

struct HostScreen {
    int columns = 80;
    int rows = 25;
    bool colour = true;  // false: monochrome (mode 7)
    bool mousePresent = true;
    // Keys come from a person at a terminal, who may type ahead of what the program shows; false
    // when they are read from a file or a pipe, where every key is meant.
    bool typedKeys = true;
};

// The host cannot run the program at all (a terminal that cannot place the cursor, a drive
// variable naming no directory): one line saying why, for standard error, before any screen.
struct StartRefused {
    std::string message;
};

class Frontend {
  public:
    virtual ~Frontend() = default;
    // Called once when the machine starts, before anything else.
    virtual HostScreen start() = 0;
    // Waits at most timeoutMs for host input (never spinning) and delivers it to the machine:
    // keys through machine.keyboard().pushKey, the pointer through machine.mouse().host*; also
    // shows the video memory if it changed. Returns true when anything arrived. A negative
    // timeout waits, with no timer, until input arrives or the host screen needs the program
    // (a resize, a resume); the machine asks for it only while the program sits idle.
    virtual bool pump(Machine& machine, int timeoutMs) = 0;
    // Shows the video memory and cursor now (only what changed needs to be sent).
    virtual void present(Machine& machine) = 0;
    // Speaker state: hz > 0 sounding, 0 silent.
    virtual void tone(int hz) = 0;
    // Monotonic milliseconds and a wait on that clock (the headless clock is virtual).
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
    // Program text for standard output (fatal messages): must stay readable after the screen goes.
    virtual void writeOutput(std::string_view text) = 0;
    // Leaves the host screen as it was before start(); safe to call twice.
    virtual void stop() = 0;
    // Why no key will ever come again: empty while input can still arrive, else "end of input"
    // (a file or a pipe ran out) or "the terminal is gone" (hung up, closed).
    virtual std::string_view inputEnd() const { return {}; }
    // Text for standard error; a terminal frontend shows it once the host screen is back.
    virtual void writeError(std::string_view text) = 0;
};

}  // namespace platform

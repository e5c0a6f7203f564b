// How long a change of the mouse buttons that reached a frontend (the window, the terminal) is
// held from the next one, as a finger holds a button: a press and its release that arrive
// together would otherwise both go in between two of the program's looks at the buttons, and the
// click would never be seen.
#pragma once
#include <cstdint>
#include <optional>

namespace platform {

class ButtonHold {
  public:
    // A change stays at least this long...
    static constexpr uint64_t MS = 40;
    // ... and for this many of the program's polls after the one that brought it: a program that
    // looks at the keyboard and then at the buttons sees a press even when the host is too busy
    // to come back to the second look within MS.
    static constexpr int POLLS = 2;

    // The program polls for input again.
    void polled() {
        if (polls_ < POLLS) ++polls_;
    }
    // A change of the buttons went to the program.
    void delivered(uint64_t nowMs) {
        lastMs_ = nowMs;
        polls_ = 0;
    }
    // The next change may go to the program.
    bool due(uint64_t nowMs) const { return polls_ >= POLLS && msUntilDue(nowMs) == 0; }
    // Whether the clock alone holds it: a wait may then end at msUntilDue, while a change held for
    // polls waits for the next poll.
    bool waitingForTime() const { return polls_ >= POLLS; }
    int msUntilDue(uint64_t nowMs) const {
        if (!lastMs_) return 0;  // nothing delivered yet
        const uint64_t due = *lastMs_ + MS;
        return nowMs >= due ? 0 : static_cast<int>(due - nowMs);
    }

  private:
    std::optional<uint64_t> lastMs_;
    int polls_ = POLLS;
};

}  // namespace platform

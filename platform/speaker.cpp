/*
 * Keeps the current pitch and the time it began, and turns each change of pitch into a closed
 * interval, stored and, if a log path is set, appended to that file. Silence is pitch 0, so rests
 * are measured like tones. start has to run first, or the first interval is counted from clock
 * value 0.
 */
#include "platform/speaker.h"

#include <cstdio>

#include "platform/machine.h"

namespace platform {

void Speaker::closeInterval() {
    Frontend& frontend = machine_.frontend();
    const uint64_t now = frontend.nowMs();
    const int ms = static_cast<int>(now - since_);
    since_ = now;
    if (ms <= 0) return;
    history_.push_back({hz_, ms});
    if (logPath_.empty()) return;
    if (std::FILE* log = std::fopen(logPath_.c_str(), "a")) {
        if (hz_ > 0) {
            std::fprintf(log, "tone %d %d\n", hz_, ms);
        } else {
            std::fprintf(log, "rest %d\n", ms);
        }
        std::fclose(log);
    }
}

void Speaker::start() { since_ = machine_.frontend().nowMs(); }

void Speaker::toneOn(int hz) {
    if (hz < 0) hz = 0;
    if (hz == hz_) return;
    // This must come before hz_ changes, as the interval is recorded under the old pitch.
    closeInterval();
    hz_ = hz;
    machine_.noteActivity();
    machine_.frontend().tone(hz);
}

void Speaker::toneOff() { toneOn(0); }

void Speaker::delay(int ms) {
    if (ms <= 0) return;
    // What was drawn before a tone is seen while it sounds.
    machine_.frontend().present(machine_);
    machine_.frontend().sleepMs(ms);
}

void Speaker::finish() {
    if (hz_ != 0) toneOff();
}

}  // namespace platform

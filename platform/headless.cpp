#include "platform/headless.h"

#include <algorithm>

#include "platform/keys.h"
#include "platform/machine.h"

namespace platform {

HeadlessFrontend::HeadlessFrontend(HostScreen screen) : screen_(screen) {}

void HeadlessFrontend::push(Step step) {
    // Steps added to a finished script are due from now, not from when it ran out.
    if (script_.empty() && now_ >= waitUntil_) due_ = now_;
    script_.push_back(step);
}

HeadlessFrontend& HeadlessFrontend::key(uint16_t code) {
    push({Step::KEY, code, 0});
    return *this;
}

HeadlessFrontend& HeadlessFrontend::text(std::string_view chars) {
    for (char c : chars) key(keyForChar(c));
    return *this;
}

HeadlessFrontend& HeadlessFrontend::moveToCell(int column, int row) {
    push({Step::MOVE, column, row});
    return *this;
}

HeadlessFrontend& HeadlessFrontend::buttons(uint16_t state) {
    push({Step::BUTTONS, state, 0});
    return *this;
}

HeadlessFrontend& HeadlessFrontend::click(int column, int row, uint16_t button) {
    // The waits let a program polling between them see the button down, then up.
    constexpr int HOLD_MS = 50;
    return moveToCell(column, row).buttons(button).wait(HOLD_MS).buttons(0).wait(HOLD_MS);
}

HeadlessFrontend& HeadlessFrontend::wait(int ms) {
    push({Step::WAIT, std::max(ms, 0), 0});
    return *this;
}

bool HeadlessFrontend::scriptDone() const { return script_.empty() && now_ >= waitUntil_; }

HostScreen HeadlessFrontend::start() {
    stopped_ = false;
    return screen_;
}

bool HeadlessFrontend::pump(Machine& machine, int timeoutMs) {
    present(machine);
    ++pumps_;
    const bool untilInput = timeoutMs < 0;
    if (untilInput) ++idlePumps_;
    // Even a zero timeout moves the virtual clock, so a loop of pumps always reaches the next step.
    uint64_t left = untilInput ? UINT64_MAX : static_cast<uint64_t>(std::max(timeoutMs, 1));
    for (;;) {
        if (now_ < waitUntil_) {
            // Nothing may arrive before the wait is over: time passes up to the timeout.
            const uint64_t step = std::min(left, waitUntil_ - now_);
            now_ += step;
            left -= step;
            if (now_ < waitUntil_) return false;
        }
        bool delivered = false, waiting = false;
        while (!script_.empty() && !waiting) {
            const Step step = script_.front();
            if (step.kind == Step::KEY && machine.keyboard().full()) break;
            script_.pop_front();
            switch (step.kind) {
                case Step::KEY:
                    machine.keyboard().pushKey(static_cast<uint16_t>(step.a));
                    delivered = true;
                    break;
                case Step::MOVE:
                    machine.mouse().hostMoveToCell(step.a, step.b);
                    delivered = true;
                    break;
                case Step::BUTTONS:
                    machine.mouse().hostButtons(static_cast<uint16_t>(step.a));
                    delivered = true;
                    break;
                case Step::WAIT:
                    // A wait counts from the delivery of the steps before it; waits in a row and
                    // a wait heading the script count from the end of the one before (or start).
                    waitUntil_ = (delivered ? now_ : due_) + static_cast<uint64_t>(step.a);
                    due_ = waitUntil_;
                    waiting = true;
                    break;
            }
        }
        if (delivered) {
            if (!waiting) due_ = now_;
            idle_ = 0;
            return true;
        }
        if (waiting) continue;  // a wait first: spend the rest of the timeout on it
        // Nothing to deliver now: an empty script, or keys held back while the buffer is full
        // (a program that never takes them must not wait forever either).
        now_ += untilInput ? IDLE_PUMP_MS : left;
        if (++idle_ > idleLimit_) throw ScriptEnded{};
        return false;
    }
}

void HeadlessFrontend::present(Machine& machine) {
    machine_ = &machine;
    ++presents_;
}

void HeadlessFrontend::tone(int hz) { tones_.push_back(hz); }

std::string HeadlessFrontend::screenRow(int row) const {
    std::string out;
    if (!machine_) return out;
    const Video& video = machine_->video();
    if (row < 0 || row >= video.rows()) return out;
    for (int column = 0; column < video.columns(); ++column) {
        out += cp437ToUtf8(video.charAt(column, row));
    }
    return out;
}

std::string HeadlessFrontend::screenText() const {
    std::string out;
    if (!machine_) return out;
    for (int row = 0; row < machine_->video().rows(); ++row) {
        out += screenRow(row);
        out += '\n';
    }
    return out;
}

uint8_t HeadlessFrontend::attrAt(int column, int row) const {
    return machine_ ? machine_->video().attrAt(column, row) : 0;
}

uint8_t HeadlessFrontend::charAt(int column, int row) const {
    return machine_ ? machine_->video().charAt(column, row) : 0;
}

}  // namespace platform

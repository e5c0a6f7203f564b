#include "platform/headless.h"

#include <algorithm>

#include "platform/keys.h"
#include "platform/machine.h"

namespace platform {

HeadlessFrontend::HeadlessFrontend(HostScreen screen) : screen_(screen) {}

HeadlessFrontend& HeadlessFrontend::key(uint16_t code) {
    script_.push_back({Step::KEY, code, 0});
    return *this;
}

HeadlessFrontend& HeadlessFrontend::text(std::string_view chars) {
    for (char c : chars) key(keyForChar(c));
    return *this;
}

HeadlessFrontend& HeadlessFrontend::moveToCell(int column, int row) {
    script_.push_back({Step::MOVE, column, row});
    return *this;
}

HeadlessFrontend& HeadlessFrontend::buttons(uint16_t state) {
    script_.push_back({Step::BUTTONS, state, 0});
    return *this;
}

HeadlessFrontend& HeadlessFrontend::click(int column, int row, uint16_t button) {
    // The waits let a program polling between them see the button down, then up.
    constexpr int HOLD_MS = 50;
    return moveToCell(column, row).buttons(button).wait(HOLD_MS).buttons(0).wait(HOLD_MS);
}

HeadlessFrontend& HeadlessFrontend::wait(int ms) {
    script_.push_back({Step::WAIT, std::max(ms, 0), 0});
    return *this;
}

bool HeadlessFrontend::scriptDone() const { return script_.empty() && now_ >= waitUntil_; }

HostScreen HeadlessFrontend::start() {
    stopped_ = false;
    return screen_;
}

bool HeadlessFrontend::pump(Machine& machine, int timeoutMs) {
    present(machine);
    const uint64_t timeout = static_cast<uint64_t>(std::max(timeoutMs, 0));
    if (now_ < waitUntil_) {
        // Nothing may arrive before the wait is over: time passes up to the timeout.
        now_ += std::min(timeout, waitUntil_ - now_);
        if (now_ < waitUntil_) return false;
    }
    if (script_.empty()) {
        now_ += timeout;
        if (++idle_ > idleLimit_) throw ScriptEnded{};
        return false;
    }
    bool delivered = false;
    while (!script_.empty()) {
        const Step step = script_.front();
        if (step.kind == Step::KEY && machine.keyboard().full()) break;
        script_.pop_front();
        switch (step.kind) {
            case Step::KEY:
                machine.keyboard().pushKey(static_cast<uint16_t>(step.a));
                break;
            case Step::MOVE:
                machine.mouse().hostMoveToCell(step.a, step.b);
                break;
            case Step::BUTTONS:
                machine.mouse().hostButtons(static_cast<uint16_t>(step.a));
                break;
            case Step::WAIT:
                waitUntil_ = now_ + static_cast<uint64_t>(step.a);
                idle_ = 0;
                return delivered;
        }
        delivered = true;
    }
    if (delivered) {
        idle_ = 0;
    } else {
        // Only held-back keys: a program that never takes them must not wait forever either.
        now_ += timeout;
        if (++idle_ > idleLimit_) throw ScriptEnded{};
    }
    return delivered;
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

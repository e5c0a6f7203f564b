/*
 * Runs the parsed commands from inside pump, which the program calls when it waits for input. Each
 * call first compares the screen with the last one seen, then lets play advance as far as it can,
 * and finally hands over to the headless frontend. Input is queued there in batches, and a batch
 * must be finished before a later shot or count is looked at.
 */
#include "tools/screenshot/shot_frontend.h"

#include <cstring>

#include "platform/machine.h"

namespace screenshot {

ShotFrontend::ShotFrontend(std::vector<Command> script, Writer write)
    : script_(std::move(script)), write_(std::move(write)) {}

bool ShotFrontend::pump(platform::Machine& machine, int timeoutMs) {
    const platform::Video& video = machine.video();
    const size_t size = static_cast<size_t>(video.columns() * video.rows() * 2);
    // The size is compared first so that memcmp never reads past lastCells_. It starts empty, so
    // the first call counts as a change.
    const bool changed =
        lastCells_.size() != size || std::memcmp(lastCells_.data(), video.cells(), size) != 0 ||
        lastCursor_[0] != video.cursorColumn() || lastCursor_[1] != video.cursorRow();
    if (changed) {
        lastCells_.assign(video.cells(), video.cells() + size);
        lastCursor_[0] = video.cursorColumn();
        lastCursor_[1] = video.cursorRow();
        ++changes_;
    }
    play(machine);
    if (next_ >= script_.size() && scriptDone()) throw ScriptDone{};
    return HeadlessFrontend::pump(machine, timeoutMs);
}

void ShotFrontend::play(platform::Machine& machine) {
    while (next_ < script_.size() && scriptDone()) {
        const Command& command = script_[next_];
        switch (command.kind) {
            case Command::SHOT:
                // If the writer throws, next_ still points at this shot, and pending() reports it.
                write_(command.file, machine.video());
                ++shots_;
                break;
            case Command::CHANGES:
                if (changes_ < command.a) return;
                break;
            default:
                // Input steps up to the next shot or count go to the headless script at once.
                for (; next_ < script_.size(); ++next_) {
                    // The batch stops in front of a shot or count without consuming it. For key,
                    // wait, shot, the first two are queued together and the shot is left for a
                    // later pump.
                    const Command& step = script_[next_];
                    if (step.kind == Command::SHOT || step.kind == Command::CHANGES) break;
                    switch (step.kind) {
                        case Command::WAIT:
                            wait(step.a);
                            break;
                        case Command::KEY:
                            key(static_cast<uint16_t>(step.a));
                            break;
                        case Command::MOVE:
                            moveToCell(step.a, step.b);
                            break;
                        default:
                            click(step.a, step.b, static_cast<uint16_t>(step.c));
                            break;
                    }
                }
                // Counting starts afresh once the input is queued, so earlier screen changes do
                // not satisfy a following CHANGES.
                changes_ = 0;
                return;
        }
        ++next_;
        changes_ = 0;
    }
}

}  // namespace screenshot

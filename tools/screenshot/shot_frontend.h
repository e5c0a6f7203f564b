// A headless frontend that plays a screenshot script: its input steps go to the program as the
// headless script does, and at each `shot` the video as it stands is handed to a writer. A shot
// is taken at the program's first wait for input once everything before it has been delivered
// and every wait has passed, so a wait before it lets the program draw.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/video.h"
#include "tools/screenshot/script.h"

namespace screenshot {

// Thrown from pump once the script has been played to its end: the run is over.
struct ScriptDone {};

class ShotFrontend : public platform::HeadlessFrontend {
  public:
    // write(file, video) stores one shot; an exception it throws ends the run.
    using Writer = std::function<void(const std::string& file, const platform::Video& video)>;
    ShotFrontend(std::vector<Command> script, Writer write);

    bool pump(platform::Machine& machine, int timeoutMs) override;
    // The command the run stopped before (nullptr when the whole script was played).
    const Command* pending() const { return next_ < script_.size() ? &script_[next_] : nullptr; }
    int shotsTaken() const { return shots_; }

  private:
    void play(platform::Machine& machine);
    std::vector<Command> script_;
    size_t next_ = 0;
    Writer write_;
    int shots_ = 0;
    std::vector<uint8_t> lastCells_;
    int lastCursor_[2] = {-1, -1};
    int changes_ = 0;  // screen changes seen since the current CHANGES command became due
};

}  // namespace screenshot

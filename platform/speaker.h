// PC speaker: tone on, tone off, and a millisecond delay that waits on the machine's clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Machine;

struct SpeakerInterval {
    int hz;  // 0 while silent
    int ms;
};

class Speaker {
  public:
    explicit Speaker(Machine& machine) : machine_(machine) {}
    void toneOn(int hz);
    void toneOff();
    // Waits ms milliseconds (real time on a terminal, virtual time headless).
    void delay(int ms);
    // Closed intervals so far, also appended to ZUN_SPEAKER_LOG as "tone HZ MS" / "rest MS".
    const std::vector<SpeakerInterval>& history() const { return history_; }
    void setLogFile(std::string path) { logPath_ = std::move(path); }
    int currentTone() const { return hz_; }
    // Machine side: the clock starts now (first interval); at the end a sounding tone stops.
    void start();
    void finish();

  private:
    void closeInterval();
    Machine& machine_;
    std::vector<SpeakerInterval> history_;
    std::string logPath_;
    int hz_ = 0;
    uint64_t since_ = 0;
};

}  // namespace platform

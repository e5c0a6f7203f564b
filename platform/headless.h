// Headless frontend for tests: a script of keystrokes, pointer moves, button states and waits on a
// virtual clock; the screen readable as text; output and tones recorded.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/frontend.h"

namespace platform {

// The script ran out while the program still waited for input (a test that would hang otherwise).
struct ScriptEnded {};

class HeadlessFrontend : public Frontend {
  public:
    explicit HeadlessFrontend(HostScreen screen = {});
    // Script steps, applied in order by pump(): every step up to the next wait is delivered at
    // once; a wait holds the rest back for that many virtual milliseconds (so a press, a wait and a
    // release is a click seen by a poll in between, while a press and a release with no wait
    // between them fall between two polls). A wait counts from the delivery of the steps before
    // it; one heading the script counts from the start (or the end of the wait before), so program
    // delays pass it too. Keys are held back while the 15-key keyboard buffer is full and
    // delivered as it drains, so a long text() arrives whole. Each pump with nothing to deliver
    // moves the virtual clock by its timeout; one without a timeout (an idle program's) moves it
    // to the end of the wait in the way, or by IDLE_PUMP_MS when the script has nothing left.
    HeadlessFrontend& key(uint16_t code);
    HeadlessFrontend& text(std::string_view chars);  // printable characters as keys
    HeadlessFrontend& moveToCell(int column, int row);
    HeadlessFrontend& buttons(uint16_t state);
    // Move, press, wait 50 ms, release, wait 50 ms.
    HeadlessFrontend& click(int column, int row, uint16_t button = 1);
    HeadlessFrontend& wait(int ms);
    // Pumps allowed with nothing to deliver (an empty script, or only keys waiting for room in a
    // full buffer) before ScriptEnded is thrown (default 1000).
    void setIdleLimit(int pumps) { idleLimit_ = pumps; }
    bool scriptDone() const;

    // What the program showed and said: the machine's screen as it is now (blank before start).
    std::string screenRow(int row) const;  // characters of one row, CP437 decoded to UTF-8
    std::string screenText() const;        // all rows, '\n' after each
    uint8_t attrAt(int column, int row) const;
    uint8_t charAt(int column, int row) const;    // raw CP437 code
    int presents() const { return presents_; }    // present() calls so far
    int pumps() const { return pumps_; }          // pump() calls so far
    int idlePumps() const { return idlePumps_; }  // of them, those without a timeout
    static constexpr int IDLE_PUMP_MS = 100;
    const std::string& output() const { return output_; }
    const std::vector<int>& tones() const { return tones_; }  // every tone() call, 0 for off

    HostScreen start() override;
    bool pump(Machine& machine, int timeoutMs) override;
    void present(Machine& machine) override;
    void tone(int hz) override;
    uint64_t nowMs() override { return now_; }
    void sleepMs(int ms) override { now_ += ms; }
    void writeOutput(std::string_view text) override { output_ += text; }
    void writeError(std::string_view text) override { errors_ += text; }
    const std::string& errors() const { return errors_; }
    void stop() override { stopped_ = true; }
    bool stopped() const { return stopped_; }

  private:
    struct Step {
        enum Kind { KEY, MOVE, BUTTONS, WAIT } kind;
        int a = 0, b = 0;
    };
    HostScreen screen_;
    std::deque<Step> script_;
    uint64_t now_ = 0;
    uint64_t waitUntil_ = 0;
    uint64_t due_ = 0;  // when the head of the script became due
    void push(Step step);
    int idle_ = 0, idleLimit_ = 1000;
    std::string output_;
    std::string errors_;
    std::vector<int> tones_;
    Machine* machine_ = nullptr;  // the owner, known from the first present() or pump()
    int presents_ = 0;
    int pumps_ = 0, idlePumps_ = 0;
    bool stopped_ = false;
};

}  // namespace platform

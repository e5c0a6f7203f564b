#include "platform/terminal/terminal_frontend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/terminal/tty.h"

namespace platform::terminal {

namespace {

void sleepFor(int ms) {
    const uint64_t until = monotonicMs() + static_cast<uint64_t>(std::max(ms, 0));
    for (uint64_t now = monotonicMs(); now < until; now = monotonicMs()) {
        ::poll(nullptr, 0, static_cast<int>(until - now));
    }
}

// Waits up to timeoutMs (shortened to when held bytes fall due; negative: no limit) for input on
// fd, or for wakeFd (when not -1) to become readable, and decodes the input. Sets *ended when the
// input is gone, so later calls sleep instead of spinning on it.
void readInput(int fd, int timeoutMs, InputDecoder& decoder, bool* ended,
               std::vector<InputEvent>& events, int wakeFd = -1) {
    const int due = decoder.msUntilDue(monotonicMs());
    int wait = timeoutMs;
    if (due >= 0 && (wait < 0 || due < wait)) wait = due;
    if (*ended) {
        // Nothing can end an unlimited wait any more: the machine asks for none once it knows.
        sleepFor(std::max(wait, 0));
        decoder.expire(monotonicMs(), events);
        return;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = ::poll(p, wakeFd >= 0 ? 2 : 1, wait);
    if (ready > 0 && (p[0].revents & POLLIN)) {
        char buffer[4096];
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            decoder.feed(std::string_view(buffer, static_cast<size_t>(count)), monotonicMs(),
                         events);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            *ended = true;
        }
    } else if (ready > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        *ended = true;
    }
    decoder.expire(monotonicMs(), events);
}

// Scan lines start..end of an 8-line cell: half of it or more shows as a block.
bool blockCursor(const Video& video) {
    return (video.cursorEnd() & 0x1F) - (video.cursorStart() & 0x1F) >= 3;
}

// Modes 7 (monochrome) and 2 (grey) draw attributes as a monochrome adapter would.
bool monochrome(const Video& video) {
    return video.getVideoMode() == 7 || video.getVideoMode() == 2;
}

ScreenImage frameOf(const Video& video) {
    ScreenImage image;
    image.columns = video.columns();
    image.rows = video.rows();
    image.cells.assign(video.cells(), video.cells() + image.columns * image.rows * 2);
    image.cursorColumn = video.cursorColumn();
    image.cursorRow = video.cursorRow();
    image.cursorVisible = video.cursorVisible();
    image.blockCursor = blockCursor(video);
    image.monochrome = monochrome(video);
    return image;
}

}  // namespace

bool terminalHasColour(const char* term, const char* noColor, const char* colorTerm) {
    if (noColor != nullptr && noColor[0] != '\0') return false;
    if (colorTerm != nullptr && colorTerm[0] != '\0') return true;
    if (term == nullptr || term[0] == '\0') return false;
    const std::string_view name(term);
    if (name == "dumb") return false;
    const bool vtFamily = name.size() > 2 && name.substr(0, 2) == "vt" &&
                          std::isdigit(static_cast<unsigned char>(name[2]));
    return !vtFamily || name.find("color") != std::string_view::npos;
}

bool terminalAddressesCursor(const char* term) {
    return term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb";
}

bool colourWanted() {
    return terminalHasColour(std::getenv("TERM"), std::getenv("NO_COLOR"),
                             std::getenv("COLORTERM"));
}

void deliver(Machine& machine, const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        if (event.kind == InputEvent::Kind::KEY) {
            machine.keyboard().setShiftFlags(event.shiftFlags);
            machine.keyboard().pushKey(event.key);
        } else {
            machine.mouse().hostMoveToCell(event.mouse.column, event.mouse.row);
            machine.mouse().hostButtons(event.mouse.buttons);
        }
    }
}

namespace {
bool changesButtons(Machine& machine, const InputEvent& event) {
    return event.kind == InputEvent::Kind::MOUSE &&
           event.mouse.buttons != machine.mouse().buttons();
}
}  // namespace

bool deliverInOrder(Machine& machine, std::deque<InputEvent>& waiting, ButtonHold& hold,
                    bool unheld) {
    bool delivered = false;
    while (!waiting.empty()) {
        const InputEvent& event = waiting.front();
        const Keyboard& keyboard = machine.keyboard();
        if (event.kind == InputEvent::Kind::KEY && !keyboard.empty() &&
            event.shiftFlags != keyboard.shiftFlags()) {
            break;
        }
        const bool buttons = changesButtons(machine, event);
        if (buttons && !unheld && !hold.due(monotonicMs())) break;
        deliver(machine, {event});
        if (buttons) hold.delivered(monotonicMs());
        waiting.pop_front();
        delivered = true;
    }
    return delivered;
}

TerminalFrontend::TerminalFrontend(int inFd, int outFd) : in_(inFd), out_(outFd) {}

TerminalFrontend::~TerminalFrontend() { stop(); }

HostScreen TerminalFrontend::hostScreen() const {
    HostScreen screen;
    screen.columns = columns_;
    screen.rows = rows_;
    screen.colour = colour_;
    screen.mousePresent = true;
    return screen;
}

HostScreen TerminalFrontend::start() {
    colour_ = colourWanted();
    const char* term = std::getenv("TERM");
    if (!terminalAddressesCursor(term)) {
        const std::string name = term == nullptr ? "TERM unset" : "TERM=" + std::string(term);
        throw StartRefused{"the terminal (" + name + ") cannot place the cursor"};
    }
    linuxConsole_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
    tty::Options options;
    options.linuxConsole = linuxConsole_;
    started_ = tty::enter(in_, out_, options);
    if (!tty::size(&columns_, &rows_)) {
        columns_ = 80;
        rows_ = 25;
    }
    encoder_.setTerminalSize(columns_, rows_);
    encoder_.invalidate();
    return hostScreen();
}

void TerminalFrontend::followTerminal(Machine& machine) {
    if (tty::takeResumed()) {
        encoder_.invalidate();
        redraw_ = true;
    }
    if (!tty::takeResized()) return;
    int columns = columns_, rows = rows_;
    if (!tty::size(&columns, &rows) || (columns == columns_ && rows == rows_)) return;
    columns_ = columns;
    rows_ = rows;
    encoder_.setTerminalSize(columns_, rows_);
    redraw_ = true;
    machine.hostResized(hostScreen());
}

bool TerminalFrontend::pump(Machine& machine, int timeoutMs) {
    followTerminal(machine);
    present(machine);
    hold_.polled();
    // Input held back goes in as soon as the buffer and the hold let it, without a wait for more.
    if (deliverInOrder(machine, waiting_, hold_)) return true;
    // A held change of the buttons ends the wait when its time is up (one held for the program's
    // polls as well goes in at the next of them).
    if (!waiting_.empty() && changesButtons(machine, waiting_.front())) {
        const int due = hold_.msUntilDue(monotonicMs());
        if (timeoutMs < 0 || due < timeoutMs) timeoutMs = due;
    }
    std::vector<InputEvent> events;
    const bool ended = inputEnded_;
    readInput(in_, timeoutMs, decoder_, &inputEnded_, events, tty::wakeupFd());
    tty::drainWakeups();  // what woke the wait is taken below
    waiting_.insert(waiting_.end(), events.begin(), events.end());
    deliverInOrder(machine, waiting_, hold_, inputEnded_);
    // A terminal gone while a button was down would leave the program waiting for its release.
    if (inputEnded_ && !ended) machine.mouse().hostButtons(0);
    followTerminal(machine);
    return !events.empty();
}

std::string_view TerminalFrontend::inputEnd() const {
    return inputEnded_ ? "the terminal is gone" : "";
}

void TerminalFrontend::writeError(std::string_view text) {
    // While the screen is up, standard error goes to the capture that leave() shows.
    tty::writeAll(STDERR_FILENO, text);
}

void TerminalFrontend::present(Machine& machine) {
    if (!started_ || !tty::active()) return;
    // Polling loops present very often: only a frame that differs from the last one is encoded.
    ScreenImage frame = frameOf(machine.video());
    if (!redraw_ && frame == image_) return;
    image_ = std::move(frame);
    redraw_ = false;
    std::string output = encoder_.encode(image_);
    if (!output.empty()) tty::writeAll(out_, output);
}

void TerminalFrontend::tone(int hz) {
    // A tone's start rings the bell; a run of short tones rings it once.
    constexpr uint64_t BELL_GAP_MS = 100;
    if (hz > 0 && hz_ == 0 && started_ && tty::active()) {
        uint64_t now = nowMs();
        if (lastBellMs_ == 0 || now - lastBellMs_ >= BELL_GAP_MS) {
            tty::writeAll(out_, bellFor(hz, linuxConsole_));
            lastBellMs_ = now;
        }
    }
    hz_ = hz;
}

uint64_t TerminalFrontend::nowMs() { return monotonicMs(); }

void TerminalFrontend::sleepMs(int ms) { sleepFor(ms); }

void TerminalFrontend::writeOutput(std::string_view text) {
    if (started_ && tty::active()) {
        tty::holdOutput(text);
    } else {
        tty::writeAll(out_, text);
    }
}

void TerminalFrontend::stop() {
    if (!started_) return;
    started_ = false;
    tty::leave();
}

HostScreen PlainFrontend::start() {
    HostScreen screen;
    screen.colour = colourWanted();
    screen.mousePresent = false;
    screen.typedKeys = false;
    // Output redirected only, as under nohup. A terminal already hung up answers EIO, not
    // ENOTTY: it was a terminal all the same.
    inputIsTerminal_ = ::isatty(in_) != 0 || errno == EIO;
    return screen;
}

bool PlainFrontend::pump(Machine& machine, int timeoutMs) {
    std::vector<InputEvent> events;
    // Keys already read come first; the input is read further only when they are all delivered.
    if (waiting_.empty()) {
        readInput(in_, timeoutMs, decoder_, &inputEnded_, events);
        waiting_.insert(waiting_.end(), events.begin(), events.end());
    }
    bool delivered = false;
    while (!waiting_.empty() && !machine.keyboard().full()) {
        deliver(machine, {waiting_.front()});
        waiting_.pop_front();
        delivered = true;
    }
    // A full keyboard buffer that nobody empties must not turn a polling loop into a spin.
    if (!delivered && !waiting_.empty()) sleepFor(timeoutMs);
    return delivered;
}

std::string_view PlainFrontend::inputEnd() const {
    // A lone Esc at the very end is still held by the decoder until its moment passes.
    const bool drained = waiting_.empty() && !decoder_.holding();
    if (!inputEnded_ || !drained) return "";
    return inputIsTerminal_ ? "the terminal is gone" : "end of input";
}

void PlainFrontend::writeError(std::string_view text) { tty::writeAll(STDERR_FILENO, text); }

uint64_t PlainFrontend::nowMs() { return monotonicMs(); }

void PlainFrontend::sleepMs(int ms) { sleepFor(ms); }

void PlainFrontend::writeOutput(std::string_view text) { tty::writeAll(out_, text); }

}  // namespace platform::terminal

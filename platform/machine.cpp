#include "platform/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk_image.h"

namespace platform {

namespace {
Machine* current = nullptr;

int modeFor(const HostScreen& screen) {
    if (screen.columns < 80 || screen.rows < 25) return 1;  // no 80-column text mode
    return screen.colour ? 3 : 7;
}

// ZUN_VIDEO_MODE=N (0-255) overrides what the host screen suggests.
bool modeFromEnvironment(int* mode) {
    const char* value = std::getenv("ZUN_VIDEO_MODE");
    if (!value || !*value) return false;
    char* end = nullptr;
    const long parsed = std::strtol(value, &end, 0);
    if (*end != '\0' || parsed < 0 || parsed > 255) return false;
    *mode = static_cast<int>(parsed);
    return true;
}
// Makes a DOS path ("C:\\DV", "C:/DV") the current drive and directory; on a directory drive the
// host's working directory follows, as a shell's cd would.
bool startIn(Dos& dos, const std::string& path) {
    const bool lettered = path.size() >= 2 && path[1] == ':';
    if (lettered) {
        const int letter = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
        int drives = 0;
        if (letter < 0 || letter >= 26 || !dos.driveMapped(letter) ||
            dos.selectDrive(letter, &drives) != DOS_OK) {
            return false;
        }
    }
    const std::string directory = lettered ? path.substr(2) : path;
    if (!directory.empty() && dos.changeDirectory(directory) != DOS_OK) return false;
    std::string host;
    if (dos.resolve(".", &host) != DOS_OK) return false;
    return !diskImagePlace(host).empty() || ::chdir(host.c_str()) == 0;
}
}  // namespace

struct Machine::Impl {
    Impl(Machine& machine, std::unique_ptr<Frontend> fe, std::unique_ptr<FileSystem> fs)
        : frontend(std::move(fe)),
          files(fs ? std::move(fs) : makeHostFileSystem()),
          keyboard(machine),
          mouse(machine),
          speaker(machine),
          dos(*files) {}
    std::unique_ptr<Frontend> frontend;
    std::unique_ptr<FileSystem> files;
    Video video;
    Keyboard keyboard;
    Mouse mouse;
    Speaker speaker;
    Dos dos;
    HostScreen screen;
    bool stopped = false;
    bool drivesFinished = false;
    // Idle detection: empty polls in a row, and the screen as the last of them saw it.
    int quietPolls = 0;
    std::vector<uint8_t> seenCells;
    int seenCursor[4] = {};
    Machine* previous = nullptr;  // a machine built while another lives hands it back at its end

    // Whether the screen and cursor are as the previous poll saw them; remembers them if not.
    bool screenUnchanged() {
        const size_t size = static_cast<size_t>(video.columns() * video.rows() * 2);
        const int cursor[4] = {video.cursorColumn(), video.cursorRow(), video.cursorStart(),
                               video.cursorEnd()};
        if (seenCells.size() == size && std::memcmp(seenCells.data(), video.cells(), size) == 0 &&
            std::equal(std::begin(cursor), std::end(cursor), std::begin(seenCursor))) {
            return true;
        }
        seenCells.assign(video.cells(), video.cells() + size);
        std::copy(std::begin(cursor), std::end(cursor), std::begin(seenCursor));
        return false;
    }

    // Once, at exit() or destruction: the last tone and frame go out before the host screen goes.
    void stop(Machine& machine) {
        if (stopped) return;
        speaker.finish();
        frontend->present(machine);
        frontend->stop();
        stopped = true;
    }
};

Machine::Machine(std::unique_ptr<Frontend> frontend, std::unique_ptr<FileSystem> files,
                 std::string (*beforeScreen)(Dos&))
    : impl_(std::make_unique<Impl>(*this, std::move(frontend), std::move(files))) {
    // The drives first: a variable naming no directory stops the program before any screen.
    std::vector<std::string> problems = impl_->dos.configureFromEnvironment();
    if (const char* start = std::getenv("ZUN_START_DIR"); problems.empty() && start && *start) {
        if (!startIn(impl_->dos, start)) {
            problems.push_back("ZUN_START_DIR names " + std::string(start) +
                               ", which is no directory on a drive");
        }
    }
    if (!problems.empty()) {
        removeDiskImageDrives();
        std::string message;
        for (const std::string& line : problems) message += (message.empty() ? "" : "\n") + line;
        throw StartRefused{message};
    }
    if (beforeScreen) {
        if (std::string refused = beforeScreen(impl_->dos); !refused.empty()) {
            throw StartRefused{refused};
        }
    }
    impl_->screen = impl_->frontend->start();
    int mode = modeFor(impl_->screen);
    modeFromEnvironment(&mode);
    impl_->video.setMode(mode);
    impl_->mouse.setPresent(impl_->screen.mousePresent);
    if (const char* log = std::getenv("ZUN_SPEAKER_LOG"); log && *log) {
        impl_->speaker.setLogFile(log);
    }
    impl_->speaker.start();
    impl_->previous = current;
    current = this;
    impl_->frontend->present(*this);
}

Machine::~Machine() {
    if (!impl_->drivesFinished) {
        bool failed = false;
        for (const std::string& line : finishDrives(&failed)) printError(line + "\n");
    }
    if (current == this) current = impl_->previous;
}

std::vector<std::string> Machine::finishDrives(bool* failed) {
    impl_->dos.closeAll();
    impl_->stop(*this);
    std::vector<std::string> lines;
    if (impl_->drivesFinished) return lines;
    impl_->drivesFinished = true;
    for (const DiskImageCommit& done : commitDiskImageDrives()) {
        if (!done.written) *failed = true;
        lines.push_back(done.line);
    }
    return lines;
}

Video& Machine::video() { return impl_->video; }
Keyboard& Machine::keyboard() { return impl_->keyboard; }
Mouse& Machine::mouse() { return impl_->mouse; }
Speaker& Machine::speaker() { return impl_->speaker; }
Dos& Machine::dos() { return impl_->dos; }
FileSystem& Machine::files() { return *impl_->files; }
Frontend& Machine::frontend() { return *impl_->frontend; }

const HostScreen& Machine::hostScreen() const { return impl_->screen; }

void Machine::hostResized(const HostScreen& screen) {
    impl_->screen = screen;
    noteActivity();
}

bool Machine::pump(int timeoutMs) { return impl_->frontend->pump(*this, timeoutMs); }

bool Machine::pollInput(int timeoutMs) {
    // Two dozen polls are a few tenths of a second of a polling loop's own waits: long enough
    // for anything a program does between polls to show, short enough to be idle before long.
    constexpr int IDLE_AFTER_POLLS = 24;
    Impl& m = *impl_;
    const bool quiet =
        m.keyboard.empty() && m.mouse.buttons() == 0 && inputEnd().empty() && m.screenUnchanged();
    if (!quiet) {
        m.quietPolls = 0;
    } else if (m.quietPolls < IDLE_AFTER_POLLS) {
        ++m.quietPolls;
    }
    const bool idle = m.quietPolls >= IDLE_AFTER_POLLS;
    const bool arrived = m.frontend->pump(*this, idle ? -1 : timeoutMs);
    if (arrived) m.quietPolls = 0;
    return arrived;
}

void Machine::noteActivity() { impl_->quietPolls = 0; }

void Machine::print(std::string_view text) { impl_->frontend->writeOutput(text); }

void Machine::printError(std::string_view text) { impl_->frontend->writeError(text); }

std::string_view Machine::inputEnd() const { return impl_->frontend->inputEnd(); }

void Machine::exit(int code) {
    impl_->dos.closeAll();
    impl_->stop(*this);
    throw ProgramExit{code};
}

Machine& machine() {
    if (!current) {
        std::fputs("platform: no machine constructed\n", stderr);
        std::abort();
    }
    return *current;
}

bool haveMachine() { return current != nullptr; }

}  // namespace platform

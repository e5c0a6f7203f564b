// The host's frontend and the programs' entry point.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/drives_file.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_frontend.h"
#ifdef ZUN_HAVE_WINDOW
#include "platform/window/window_frontend.h"
#endif

namespace platform {

namespace {

void say(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// For a run that its options make without a screen: nothing is drawn, no key is read (standard
// input may be closed) and the program's text goes straight to standard output.
class ScreenlessFrontend : public Frontend {
  public:
    HostScreen start() override {
        HostScreen screen;
        screen.mousePresent = false;
        screen.typedKeys = false;
        return screen;
    }
    bool pump(Machine&, int) override { return false; }
    void present(Machine&) override {}
    void tone(int) override {}
    uint64_t nowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void writeOutput(std::string_view text) override { say(stdout, text); }
    void writeError(std::string_view text) override { say(stderr, text); }
    void stop() override {}
    std::string_view inputEnd() const override { return "no input without a screen"; }
};

}  // namespace

std::unique_ptr<Frontend> makeHostFrontend() {
    // ZUN_FRONTEND=window puts the PC in a desktop window; terminal (or nothing) as below.
    if (const char* chosen = std::getenv("ZUN_FRONTEND"); chosen && *chosen) {
        const std::string_view name = chosen;
        if (name == "window") {
#ifdef ZUN_HAVE_WINDOW
            return window::makeWindowFrontend();
#else
            throw StartRefused{"ZUN_FRONTEND=window: this build has no window frontend (SDL2)"};
#endif
        }
        if (name != "terminal") {
            throw StartRefused{"ZUN_FRONTEND=" + std::string(name) + ": not window or terminal"};
        }
    }
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        return std::make_unique<terminal::TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
    }
    return std::make_unique<terminal::PlainFrontend>(STDIN_FILENO, STDOUT_FILENO);
}

int runProgram(const Program& program, int argc, char** argv) {
    const std::string name = program.name;
    // Everything about the command line is settled before any screen is drawn.
    std::function<int(Machine&)> body = program.body;
    bool screen = true;
    if (argc > 1) {
        const std::string_view argument = argv[1];
        OptionRun run;
        if (argc == 2 && argument == "--help") {
            run = OptionRun::help();
        } else if (argc == 2 && argument == "--version") {
            run = OptionRun::version();
        } else if (program.options) {
            run = program.options(std::vector<std::string>(argv + 1, argv + argc));
        } else {
            say(stderr, "usage: " + name + " [--help | --version]\n");
            return 2;
        }
        switch (run.then) {
            case OptionRun::Then::EXIT:
                return run.status;
            case OptionRun::Then::HELP:
                say(stdout, program.summary);
                return 0;
            case OptionRun::Then::VERSION:
                say(stdout, name + " (ZUN-14) " + ZUN_VERSION + "\n");
                return 0;
            case OptionRun::Then::SCREEN:
                break;
            case OptionRun::Then::SCREENLESS:
                body = std::move(run.body);
                screen = false;
                break;
        }
    }
    // The drives file fills in what the environment leaves unset, for every frontend alike.
    std::vector<std::string> notes;
    if (const std::string problem = applyDrivesFile(&notes); !problem.empty()) {
        say(stderr, name + ": " + problem + "\n");
        return 2;
    }
    for (const std::string& note : notes) say(stderr, name + ": " + note + "\n");
    if (program.noDriveMessage != nullptr && !Dos::environmentMapsDrive()) {
        say(stderr, name + ": " + program.noDriveMessage + "\n");
        return 2;
    }
    try {
        // Without a screen nothing is drawn and no key is read: the input may be closed.
        Machine machine(screen ? makeHostFrontend() : std::make_unique<ScreenlessFrontend>(),
                        nullptr, program.beforeScreen);
        int code = 0;
        try {
            code = body(machine);
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        // A change that could not reach its disk image is no success.
        bool failed = false;
        std::string lines;
        for (const std::string& line : machine.finishDrives(&failed)) {
            lines += name + ": " + line + "\n";
        }
        say(stderr, lines);
        return failed && code == 0 ? 1 : code;
    } catch (const ProgramExit& exit) {
        return exit.code;  // the machine's own start or end asked to stop
    } catch (const StartRefused& refused) {
        // One line per reason, each naming the program; nothing was drawn.
        std::string lines;
        size_t start = 0;
        while (start <= refused.message.size()) {
            size_t end = refused.message.find('\n', start);
            if (end == std::string::npos) end = refused.message.size();
            lines += name + ": " + refused.message.substr(start, end - start) + "\n";
            start = end + 1;
        }
        say(stderr, lines);
        return 2;
    } catch (...) {
        // The machine is gone and the terminal with it: whatever went wrong is now readable.
        throw;
    }
}

}  // namespace platform

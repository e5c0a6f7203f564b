// The host's frontend and the programs' entry point.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/drives_file.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_frontend.h"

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
    uint64_t nowMs() override { return monotonicMs(); }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void writeOutput(std::string_view text) override { say(stdout, text); }
    void writeError(std::string_view text) override { say(stderr, text); }
    void stop() override {}
    std::string_view inputEnd() const override { return "no input without a screen"; }
};

// The frontend ZUN_FRONTEND names; empty when it is unset.
std::string_view chosenFrontend() {
    const char* chosen = std::getenv("ZUN_FRONTEND");
    return chosen != nullptr ? std::string_view(chosen) : std::string_view();
}

#ifdef ZUN_HAVE_WINDOW
bool windowChosen() { return chosenFrontend() == "window"; }

// The window frontend lives in a module of its own, in the programs' prefix (bin/../lib/...),
// so that only a window start loads SDL and the desktop's libraries. Found from the executable's
// own place, it works from the build tree as from an installed or a staged tree.
struct WindowModule {
    Frontend* (*make)() = nullptr;
    void (*showRefusal)(const char*, const char*) = nullptr;
};

// Loaded once; nullptr when it is not (yet) loaded.
WindowModule* loadedWindow = nullptr;

WindowModule& windowModule() {
    static WindowModule module;
    if (loadedWindow != nullptr) return *loadedWindow;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string path = (program.parent_path().parent_path() / ZUN_WINDOW_MODULE).string();
    // Never closed: SDL's threads and handlers outlive any frontend object.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw StartRefused{"ZUN_FRONTEND=window: cannot load the window frontend (" +
                           std::string(why ? why : path) + ")"};
    }
    module.make = reinterpret_cast<Frontend* (*)()>(::dlsym(handle, "zun_window_frontend"));
    module.showRefusal = reinterpret_cast<void (*)(const char*, const char*)>(
        ::dlsym(handle, "zun_window_show_refusal"));
    if (module.make == nullptr || module.showRefusal == nullptr) {
        throw StartRefused{"ZUN_FRONTEND=window: " + path + " is no window frontend"};
    }
    loadedWindow = &module;
    return module;
}
#endif

}  // namespace

std::unique_ptr<Frontend> makeHostFrontend() {
    // ZUN_FRONTEND=window puts the PC in a desktop window; terminal (or nothing) as below.
    if (const std::string_view name = chosenFrontend(); !name.empty()) {
        if (name == "window") {
#ifdef ZUN_HAVE_WINDOW
            return std::unique_ptr<Frontend>(windowModule().make());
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
    // One line on standard error per reason, each naming the program; and, for a window start,
    // the reason in a message window too: nothing else was drawn, and a desktop shows no
    // standard error. Where no drives file is there yet, the window says where it goes.
    auto refuse = [&name](const std::string& message) {
        std::string lines;
        size_t start = 0;
        while (start <= message.size()) {
            size_t end = message.find('\n', start);
            if (end == std::string::npos) end = message.size();
            lines += name + ": " + message.substr(start, end - start) + "\n";
            start = end + 1;
        }
        say(stderr, lines);
#ifdef ZUN_HAVE_WINDOW
        if (loadedWindow != nullptr) {
            std::string shown = message;
            if (const std::string file = drivesFilePath(); !std::filesystem::exists(file)) {
                shown += "\n\nThe drives go in " + file +
                         ", one a line, for example:\nZUN_DRIVE_A=~/dos/floppy\n"
                         "ZUN_DRIVE_C=~/dos/c";
            }
            loadedWindow->showRefusal((name + " cannot start").c_str(), shown.c_str());
        }
#endif
        return 2;
    };
    try {
#ifdef ZUN_HAVE_WINDOW
        // Loaded before anything is judged, so that every refusal can be shown in a window.
        if (screen && windowChosen()) windowModule();
#endif
        // The drives file fills in what the environment leaves unset, for every frontend alike.
        std::vector<std::string> notes;
        if (const std::string problem = applyDrivesFile(&notes); !problem.empty()) {
            return refuse(problem);
        }
        for (const std::string& note : notes) say(stderr, name + ": " + note + "\n");
        if (program.noDriveMessage != nullptr && !Dos::environmentMapsDrive()) {
            return refuse(program.noDriveMessage);
        }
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
        return refuse(refused.message);
    } catch (...) {
        // The machine is gone and the terminal with it: whatever went wrong is now readable.
        throw;
    }
}

}  // namespace platform

// The host's frontend and the programs' entry point.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_frontend.h"

namespace platform {

namespace {

void say(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

#ifdef ZUN_HAVE_WINDOW
bool windowChosen() {
    const char* chosen = std::getenv("ZUN_FRONTEND");
    return chosen != nullptr && std::string_view(chosen) == "window";
}

// The window frontend lives in a module of its own, in the programs' prefix (bin/../lib/...),
// so that only a window start loads SDL and the desktop's libraries. Found from the executable's
// own place, it works from the build tree as from an installed or a staged tree.
struct WindowModule {
    Frontend* (*make)() = nullptr;
    bool (*applyDrivesFile)(std::string*) = nullptr;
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
    module.applyDrivesFile =
        reinterpret_cast<bool (*)(std::string*)>(::dlsym(handle, "zun_window_apply_drives_file"));
    module.showRefusal = reinterpret_cast<void (*)(const char*, const char*)>(
        ::dlsym(handle, "zun_window_show_refusal"));
    if (module.make == nullptr || module.applyDrivesFile == nullptr ||
        module.showRefusal == nullptr) {
        throw StartRefused{"ZUN_FRONTEND=window: " + path + " is no window frontend"};
    }
    loadedWindow = &module;
    return module;
}
#endif

}  // namespace

std::unique_ptr<Frontend> makeHostFrontend() {
    // ZUN_FRONTEND=window puts the PC in a desktop window; terminal (or nothing) as below.
    if (const char* chosen = std::getenv("ZUN_FRONTEND"); chosen && *chosen) {
        const std::string_view name = chosen;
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
    if (argc > 1) {
        const std::string_view argument = argv[1];
        if (argc == 2 && argument == "--help") {
            say(stdout, program.summary);
            return 0;
        }
        if (argc == 2 && argument == "--version") {
            say(stdout, name + " (ZUN-14) " + ZUN_VERSION + "\n");
            return 0;
        }
        say(stderr, "usage: " + name + " [--help | --version]\n");
        return 2;
    }
    // One line on standard error per reason, each naming the program; and, for a window start,
    // the reason in a message window too: nothing else was drawn, and a desktop shows no
    // standard error.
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
            loadedWindow->showRefusal((name + " cannot start").c_str(), message.c_str());
        }
#endif
        return 2;
    };
    try {
#ifdef ZUN_HAVE_WINDOW
        // A desktop start names its drives file: read before the drives are looked at.
        if (windowChosen()) {
            std::string why;
            if (!windowModule().applyDrivesFile(&why)) return refuse(why);
        }
#endif
        if (program.noDriveMessage != nullptr && !Dos::environmentMapsDrive()) {
            return refuse(program.noDriveMessage);
        }
        Machine machine(makeHostFrontend());
        try {
            return program.body(machine);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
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

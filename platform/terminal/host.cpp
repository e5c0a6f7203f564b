// The host's frontend and the programs' entry point.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_frontend.h"
#ifdef ZUN_HAVE_WINDOW
#include "platform/window/window_frontend.h"
#endif

namespace platform {

namespace {

void say(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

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
    if (program.noDriveMessage != nullptr && !Dos::environmentMapsDrive()) {
        say(stderr, name + ": " + program.noDriveMessage + "\n");
        return 2;
    }
    try {
        Machine machine(makeHostFrontend(), nullptr, program.beforeScreen);
        try {
            return program.body(machine);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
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

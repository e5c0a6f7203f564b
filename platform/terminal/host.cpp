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
    bool screenless = false;
    // Everything about the command line is settled before any screen is drawn.
    if (argc > 1) {
        const std::string_view argument = argv[1];
        Arguments asked = Arguments::USAGE_ERROR;
        if (argc == 2 && argument == "--help") {
            asked = Arguments::HELP;
        } else if (argc == 2 && argument == "--version") {
            asked = Arguments::VERSION;
        } else if (program.parseArguments) {
            asked = program.parseArguments(argc, argv);
        } else {
            say(stderr, "usage: " + name + " [--help | --version]\n");
        }
        switch (asked) {
            case Arguments::HELP:
                say(stdout, program.summary);
                return 0;
            case Arguments::VERSION:
                say(stdout, name + " (ZUN-14) " + ZUN_VERSION + "\n");
                return 0;
            case Arguments::USAGE_ERROR:
                return 2;
            case Arguments::SCREENLESS:
                screenless = program.screenlessBody != nullptr;
                break;
            case Arguments::SCREEN:
                break;
        }
    }
    if (program.noDriveMessage != nullptr && !Dos::environmentMapsDrive()) {
        say(stderr, name + ": " + program.noDriveMessage + "\n");
        return 2;
    }
    try {
        // Without a screen nothing is drawn and no key is read: the input may be closed.
        Machine machine(screenless
                            ? std::make_unique<terminal::PlainFrontend>(STDIN_FILENO, STDOUT_FILENO)
                            : makeHostFrontend(),
                        nullptr, program.beforeScreen);
        try {
            return screenless ? program.screenlessBody(machine, argc, argv) : program.body(machine);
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

// The host's frontend and the programs' entry point.
#include <unistd.h>

#include <memory>

#include "platform/machine.h"
#include "platform/terminal/terminal_frontend.h"

namespace platform {

std::unique_ptr<Frontend> makeHostFrontend() {
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        return std::make_unique<terminal::TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
    }
    return std::make_unique<terminal::PlainFrontend>(STDIN_FILENO, STDOUT_FILENO);
}

int runProgram(int (*body)(Machine&)) {
    try {
        Machine machine(makeHostFrontend());
        try {
            return body(machine);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
    } catch (const ProgramExit& exit) {
        return exit.code;  // the machine's own start or end asked to stop
    } catch (...) {
        // The machine is gone and the terminal with it: whatever went wrong is now readable.
        throw;
    }
}

}  // namespace platform

// DVSETUP without its screen: `dvsetup --destination X --source Y` makes the same checks, copies,
// boot-file changes and backups as a run on the screen that is given the same two answers, and
// says what it does one line a step: on standard output what succeeded, on standard error
// "dvsetup: WHAT: TEXT" with the text of the failing step's error box. It reads no key.
#pragma once
#include <string>
#include <vector>

#include "platform/machine.h"

namespace setup {

// What the command line asks for.
enum class Asked {
    SCREEN,       // the run on the screen, as without arguments
    SCREENLESS,   // the unattended install
    HELP,         // the summary
    VERSION,      // the version line
    USAGE_ERROR,  // *problem says why
};

struct UnattendedChoice {
    char destination = 0;  // drive letters as given, upper case
    char source = 0;
};

// Reads the command line (GNU long options: --destination, --source, --help, --version; a value
// after '=' or as the next argument; unambiguous abbreviations). A drive is one letter, with or
// without a colon. SCREENLESS with *choice filled when both drives are given; a usage error when
// only one is, or anything else is wrong, with *problem the line saying why.
Asked readCommandLine(int argc, char** argv, UnattendedChoice* choice, std::string* problem);

// As Program::options: on a usage error, the line and the usage on standard error (status 2).
platform::OptionRun takeSetupOptions(const std::vector<std::string>& arguments);

// The installation with the drives chosen: 0 when every step succeeded, else 1.
int runUnattended(platform::Machine& machine, const UnattendedChoice& choice);

// The usage lines, for --help and usage errors.
extern const char* const SETUP_USAGE;

}  // namespace setup

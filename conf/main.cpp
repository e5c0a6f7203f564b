// dvconf: edits the operating parameters of ZUN01.SYS in the current directory on the screen, or
// shows and sets them from the command line without one.
#include "conf/app.h"
#include "conf/command_line.h"
#include "platform/machine.h"

namespace {

// A raw string, so line breaks and column alignment print as typed here. The compiler checks none
// of it against the code: when an option, parameter name, range or exit status changes, this text
// has to be changed by hand as well, or --help goes on describing the old behaviour.
constexpr const char* SUMMARY = R"(usage: dvconf [--help | --version]
       dvconf --show [--json]
       dvconf --set NAME=VALUE...
Edits the nine operating parameters (port, IRQ, timeouts, dialling) that the ZUN-14
driver keeps in ZUN01.SYS, always the one in the directory dvconf is started in. After
a save it names the host file it wrote.

Without options it runs on the screen. The options work without one:
  --show             print the parameters, one NAME=VALUE a line, in the dialogs' forms
  --json             print them as one JSON object
  --set NAME=VALUE...
                     change the named parameters as the dialogs would for the same
                     input, write only their bytes and print "dvconf: saved HOSTPATH";
                     a value a dialog refuses is named on standard error, status 1,
                     and nothing is written
  --help             print this text
  --version          print the version
Names: com-base (hexadecimal, as typed in the dialog), irq (1-7), interface-level
(1-4), dial-count (1-255), dial-tone-timeout, busy-timeout, hang-up-timeout (seconds,
as the timeouts dialog shows them), aoh-status (0-3), dial-check (on or off).
Status: 0 done, 1 a value refused or the file unreadable or unwritable, 2 usage.

Drives: ZUN_DRIVE_A ... ZUN_DRIVE_Z (or ~/.config/zun14/drives) map DOS drive letters
to host directories and disk images; dvconf needs none.

Keys: Tab and Shift+Tab move between controls, Enter presses the default button, Esc
cancels a dialog, Alt+letter presses a button or focuses a control; the mouse works
everywhere. Save writes the file after a question; Quit, Esc or Ctrl+C leave, asking
first when there are unsaved changes.

See man dvconf.
)";

}  // namespace

// Does no work of its own: it describes the program to runProgram, whose result becomes the exit
// status. The 0, 1 and 2 promised in SUMMARY must therefore come out of that call.
int main(int argc, char** argv) {
    platform::Program program{"dvconf", SUMMARY, conf::runParamEditor};
    // Has to be set before runProgram, which is handed takeOptions through this struct.
    program.options = conf::takeOptions;
    return platform::runProgram(program, argc, argv);
}

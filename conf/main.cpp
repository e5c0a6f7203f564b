// dvconf: edits the operating parameters of ZUN01.SYS in the current directory. It takes no
// arguments but --help and --version.
#include "conf/app.h"
#include "platform/machine.h"

namespace {

constexpr const char* SUMMARY = R"(usage: dvconf [--help | --version]
Edits the nine operating parameters (port, IRQ, timeouts, dialling) that the ZUN-14
driver keeps in ZUN01.SYS, always the one in the directory dvconf is started in. After
a save it names the host file it wrote.

Drives: ZUN_DRIVE_A ... ZUN_DRIVE_Z map DOS drive letters to host directories; dvconf
needs none.

Keys: Tab and Shift+Tab move between controls, Enter presses the default button, Esc
cancels a dialog, Alt+letter presses a button or focuses a control; the mouse works
everywhere. Save writes the file after a question; Quit, Esc or Ctrl+C leave, asking
first when there are unsaved changes.

See man dvconf.
)";

}  // namespace

int main(int argc, char** argv) {
    platform::Program program{"dvconf", SUMMARY, conf::runParamEditor};
    return platform::runProgram(program, argc, argv);
}

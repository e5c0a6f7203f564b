// The host's start of the installation sequence: the claim on drive C: that DOS has no means for.
#include <string>

#include "platform/machine.h"
#include "setup/install.h"

namespace setup {

std::string claimBootDrive(platform::Dos& dos) {
    if (dos.lockDirectory("C:\\") == platform::DOS_LOCK_VIOLATION) {
        return "another dvsetup is installing on drive C: now; run this one once it has ended";
    }
    return "";
}

int runSetup(platform::Machine& machine) {
    // As the program's start claims it (before the screen), for a machine that was not started so.
    if (std::string refused = claimBootDrive(machine.dos()); !refused.empty()) {
        machine.printError("dvsetup: " + refused + "\n");
        machine.exit(2);
    }
    runSequence();
}

}  // namespace setup

// DVSETUP, the hard-disk installer. Arguments are ignored; the exit code is always 1.
#include "platform/machine.h"
#include "setup/install.h"

int main() { return platform::runProgram(setup::runSetup); }

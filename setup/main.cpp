// DVSETUP, the hard-disk installer. It takes no arguments but --help and --version; the exit
// code of a run is always 1.
#include "platform/machine.h"
#include "setup/install.h"

namespace {

constexpr const char* SUMMARY = R"(usage: dvsetup [--help | --version]
Installs the ZUN-14 caller-ID package: copies the fifteen distribution files from the
diskette (drive A: or B:) into X:\DV of the drive you choose (C: to Z:), then adds the
driver to C:\CONFIG.SYS and its three start-up commands to C:\AUTOEXEC.BAT, keeping the
old files as C:\CONFIG.ZUN and C:\AUTOEXEC.ZUN.

Drives: each DOS drive letter is the host directory named by ZUN_DRIVE_A ... ZUN_DRIVE_Z.
Map the diskette, C: and the destination, for example
  ZUN_DRIVE_A=~/dos/floppy ZUN_DRIVE_C=~/dos/c dvsetup

Keys: Enter or a left click accepts the letter offered, Esc or a right click goes back,
any key or click dismisses a message box, Alt+X or Ctrl+C ends the program at any prompt.

The exit code is always 1. See man dvsetup.
)";

}  // namespace

int main(int argc, char** argv) {
    platform::Program program{"dvsetup", SUMMARY, setup::runSetup,
                              "no drive is mapped: set ZUN_DRIVE_A (or ZUN_DRIVE_B) to the "
                              "diskette's directory and ZUN_DRIVE_C to the hard disk's",
                              setup::claimBootDrive};
    return platform::runProgram(program, argc, argv);
}

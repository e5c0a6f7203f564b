// DVSETUP, the hard-disk installer: on the screen without arguments (the exit code of a run is
// always 1), or unattended with --destination and --source.
#include "platform/machine.h"
#include "setup/install.h"
#include "setup/unattended.h"

namespace {

// The raw literal keeps each line break and blank as typed: the text begins right after the
// opening parenthesis, and it ends with a newline because the closing delimiter stands on a line
// of its own. Nothing in main is derived from it, so a changed option, drive range or exit code
// must be entered here by hand.
constexpr const char* SUMMARY = R"(usage: dvsetup [--help | --version]
       dvsetup --destination X --source Y
Installs the ZUN-14 caller-ID package: copies the fifteen distribution files from the
diskette (drive A: or B:) into X:\DV of the drive you choose (C: to Z:), then adds the
driver to C:\CONFIG.SYS and its three start-up commands to C:\AUTOEXEC.BAT, keeping the
old files as C:\CONFIG.ZUN and C:\AUTOEXEC.ZUN.

Drives: ZUN_DRIVE_A ... ZUN_DRIVE_Z name each drive's host directory or disk image
(FILE#N for partition N), in the environment or in ~/.config/zun14/drives (which may
also name a DOSBox configuration: dosbox=PATH). Map the diskette, C: and the
destination, for example
  ZUN_DRIVE_A=~/dos/floppy ZUN_DRIVE_C=~/dos/c dvsetup

Keys: Enter or a left click accepts the letter offered, Esc or a right click goes back,
any key or click dismisses a message box, Alt+X or Ctrl+C ends the program at any prompt.

Options:
  --destination X  install on drive X (C to Z, with or without a colon) without the
                   screen, taking the same steps as the screen with the same answers,
                   one line a step on standard output, each failure on standard error;
                   needs --source, reads no key
  --source Y       the diskette drive (A or B) for --destination
  --help           this text
  --version        the version

The exit code is always 1 after a run on the screen; after --destination it is 0 when
every step succeeded, else 1; 2 for a usage error, a bad drives-file line, a drive
that cannot serve, or a drive another dvsetup holds.
See man dvsetup.
)";

}  // namespace

int main(int argc, char** argv) {
    // The record is filled by position, and the setup functions are handed over uncalled. The
    // message is one string made of two adjacent literals, so the blank that ends the first half
    // is needed between the words.
    platform::Program program{"dvsetup",
                              SUMMARY,
                              setup::runSetup,
                              "no drive is mapped: set ZUN_DRIVE_A (or ZUN_DRIVE_B) to the "
                              "diskette's directory and ZUN_DRIVE_C to the hard disk's",
                              setup::claimBootDrive,
                              setup::takeSetupOptions};
    // The result becomes the process's exit code unchanged, so the codes promised in SUMMARY have
    // to come from below this call.
    return platform::runProgram(program, argc, argv);
}

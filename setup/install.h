// DVSETUP's installation sequence: title screen, destination and source drive prompts, the DV
// directory with its free-space check, the copy of the fifteen distribution files, the two
// boot-file steps each announced by a prompt, and the closing box ("Success!", only when every step
// succeeded). Every result is shown in a
// framed box with a tone; Alt+X at any wait ends the program. The exit code is always 1.
#pragma once
#include <cstdint>

#include "setup/bootfiles.h"
#include "setup/screen/box.h"

#ifndef ZUN_DOS16
#include <string>

namespace platform {
class Dos;
class Machine;
}  // namespace platform
#endif

namespace setup {

// The boxes of the sequence, shown over backgroundBox.
extern Box destBox;      // 2,2 to 34,5: the prompt and the answer, initially "C:\DV "
extern Box sourceBox;    // 5,5 to 37,8: the prompt and the answer, initially "A:\ "
extern Box fileListBox;  // 30,3 to 50,19: the fifteen names, current = the file being copied
extern Box messageBox;   // 21,11 to 59,14: one of the three text pairs below
extern Box errorBox;     // 19,11 to 61,14: the title and a 40-character slot for the code's text

// Texts of the result codes 1 to 6, indexed by code (index 0 is unused and empty).
extern const char* const errorTexts[7];

// The distribution, in copy order, as stored on the diskette.
constexpr int DISTRIBUTION_COUNT = 15;
extern char* distributionFiles[DISTRIBUTION_COUNT];

// The source root, "A:\" until checkSource writes the accepted letter.
extern char sourcePrefix[4];

// More than this many bytes must be free on the destination drive.
constexpr uint32_t FREE_SPACE_THRESHOLD = 360000;

// The messageBox text pairs: before CONFIG.SYS, before AUTOEXEC.BAT, at the end.
enum MessagePair { PAIR_CONFIG = 0, PAIR_AUTOEXEC = 1, PAIR_SUCCESS = 2 };
void useMessagePair(MessagePair pair);

// boxInit(BOX_MENU) on backgroundBox, destBox, sourceBox, errorBox, messageBox, fileListBox.
void prepareBoxes();
// Checks the destination answer (C: to Z:, a drive the host has mapped), writes its letter into
// the boot-file templates, makes it current with \DV (made when missing) as its directory and
// checks the free space. 0; 1 invalid or unmapped drive; 2 no DV directory, or another run
// installing on that drive now; 3 too little space.
int checkDestination(const char* answer);
// Accepts A: or B: (a drive the host has mapped) into sourcePrefix: 0, else 1.
int checkSource(const char* answer);
// Copies sourcePrefix + name into the current directory, binary, committed to the disk, replacing
// a copy already there whole (see Replacement): 0; 4 the
// source cannot be opened; 5 the copy cannot be created, read through, fully written, committed or
// closed. An existing notebook (DVTR.DVB, DVTE.DVB) is kept and counts as copied (*kept set).
int copyFile(const char* name, bool* kept = nullptr);
// Shows messageBox (code 0) or errorBox with the code's text, throws away waiting keys, sounds the
// box's tones, waits for a key or a click and takes the box off.
void showMessage(int16_t code);

// The sequence on the screen, from screenInit to quitSetup (exit code 1).
[[noreturn]] void runSequence();

#ifndef ZUN_DOS16
// Claims drive C: for this run: a lock on its root held until the run ends, so that a second run
// on the same C: cannot mix its changes into this one's. Empty, or the line saying that another
// run holds it. The destination drive is claimed likewise by checkDestination. (DOS has no locks:
// the DOS build claims nothing.)
std::string claimBootDrive(platform::Dos& dos);

// The whole run on the host: the claim, then runSequence; ends through quitSetup (exit code 1)
// and never returns normally.
int runSetup(platform::Machine& machine);
#endif

// Puts the boxes, the answers, sourcePrefix and the templates back to their declared values.
void resetSetupForTests();

}  // namespace setup

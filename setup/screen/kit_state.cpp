// The kit-wide variables and the one box the kit declares itself.
#include <cstring>

#include "setup/screen/box.h"
#include "setup/screen/input.h"
#include "setup/screen/mouse.h"
#include "setup/screen/screen_cells.h"

namespace setup {

// Holds the state that the kit's drawing, key and mouse code share, together with the background
// box and its title. One function puts everything here back to its starting value, so a test
// cannot see what an earlier one left behind; a variable added here needs a line there too.
uint16_t screenSeg = 0;
uint16_t pageOffset = 0;
uint16_t colourScreen = 0;
uint16_t mouseOn = 0;
uint16_t pendingKey = 0;
char editSaved[80] = {};
uint8_t startAttr = 0x07;

namespace {

constexpr char TITLE[] = "             ZUN-14 (AON) Installation Utility v. 1.4 ";
// Writable because a box holds plain char pointers; TITLE is the untouched copy the reset restores
// it from, terminator included.
char backgroundTitle[sizeof TITLE] = "             ZUN-14 (AON) Installation Utility v. 1.4 ";
char* backgroundItems[] = {backgroundTitle};

constexpr Box BACKGROUND_DECLARED = {1, 0, 0x17, 0x0E, 0x1F, nullptr,
                                     0, 0, 0,    79,   24,   backgroundItems};

}  // namespace

Box backgroundBox = BACKGROUND_DECLARED;

void resetKitForTests() {
    screenSeg = 0;
    pageOffset = 0;
    colourScreen = 0;
    mouseOn = 0;
    pendingKey = 0;
    std::memset(editSaved, 0, sizeof editSaved);
    startAttr = 0x07;
    std::memcpy(backgroundTitle, TITLE, sizeof TITLE);
    backgroundItems[0] = backgroundTitle;
    backgroundBox = BACKGROUND_DECLARED;
    resetKitHeap();
}

}  // namespace setup

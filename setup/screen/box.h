// DVSETUP's text screen and boxes: an 80 x 25 text screen written directly in video memory, two
// bytes a cell (CP437 character, attribute), and framed boxes that save the cells under them when
// shown and put them back when removed. Coordinates are 0-based, column first.
//
// The kit is C-style on purpose: boxes are static records the program declares, the kit-wide
// variables are program-wide. Nothing checks a box's geometry (0 <= left < right <= 79,
// 0 <= top < bottom <= 24) or that its texts fit; only cells outside the video memory are never
// touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "setup/screen/mouse.h"

namespace setup {

// One screen box. Declared as static data with count, current, the attributes, the corners and the
// item table; saveBuffer and saved start at 0. A right or bottom of 0 asks boxInit for defaults.
struct Box {
    int16_t count;          // number of items, at least 1
    int16_t current;        // current item, 0 .. count - 1
    int16_t normalAttr;     // body and items that are not current (low byte reaches the screen)
    int16_t highlightAttr;  // current item and the edit line
    int16_t frameAttr;      // frame characters
    uint8_t* saveBuffer;    // (bottom-top+1) x (right-left+1) cells, character then attribute
    int16_t saved;          // 1 while the buffer holds the cells under the box (box on screen)
    int16_t left;           // frame corners, inclusive
    int16_t top;
    int16_t right;
    int16_t bottom;
    char** items;  // count NUL-terminated texts, owned by the caller (the line editor writes them)
};
static_assert(std::is_standard_layout_v<Box> && std::is_trivially_copyable_v<Box>);
static_assert(offsetof(Box, count) == 0 && offsetof(Box, current) == 2 &&
              offsetof(Box, normalAttr) == 4 && offsetof(Box, highlightAttr) == 6 &&
              offsetof(Box, frameAttr) == 8 && offsetof(Box, saved) > offsetof(Box, saveBuffer) &&
              offsetof(Box, left) == offsetof(Box, saved) + 2 &&
              offsetof(Box, bottom) == offsetof(Box, left) + 6 &&
              offsetof(Box, items) > offsetof(Box, bottom));

constexpr int BOX_BAR = 0;  // any kind other than BOX_MENU is a bar
constexpr int BOX_MENU = 1;

constexpr int CURSOR_NONE = 0;    // hardware cursor hidden
constexpr int CURSOR_NORMAL = 2;  // the adapter's normal underline cursor

// Kit-wide variables, set by screenInit.
extern uint16_t screenSeg;     // 0xB000 in mode 7, else 0xB800
extern uint16_t pageOffset;    // always 0 (page 0)
extern uint16_t colourScreen;  // 1 in mode 3, else 0 (modes 2 and 7 get monochrome attributes)

// The full-screen title box, shown first and under all others; quitSetup restores it.
// 0,0 to 79,24, attributes 17h / 0Eh / 1Fh, one item: the title line.
extern Box backgroundBox;

// Checks the video mode (2, 3 or 7, else prints "ERROR: Must be 80 simbols text mode" and ends
// the program with exit code 1), sets the kit-wide variables, starts the mouse with its pointer
// hidden, hides the hardware cursor and remembers the attribute under it for quitSetup. Called
// once, first of all kit operations.
void screenInit();
// INT 10h AH=0Fh: the current video mode.
int getVideoMode();
// INT 10h AH=02h, page 0: places the hardware cursor.
void setCursorPos(int column, int row);
// INT 10h AH=01h: CURSOR_NONE hides the hardware cursor, CURSOR_NORMAL shows the underline one.
void setCursorType(int kind);

// Completes the geometry (BOX_MENU: bottom 0 -> boxMenuDefaults; other kinds: right 0 ->
// boxBarDefaults), allocates the save buffer (on failure prints "\nERROR: Out of memory.\n" and
// calls quitSetup) and, without colour, applies boxMonoColours. Draws nothing; once per box.
void boxInit(Box& box, int kind);
// bottom = top + count + 1: one interior row per item.
void boxMenuDefaults(Box& box);
// right = 79 - left (centred); then, if bottom is 0, bottom = top + 2 (one interior row).
void boxBarDefaults(Box& box);
// Replaces the three attributes by monochrome ones (70h / 07h / 0Fh), frame = new normal.
void boxMonoColours(Box& box);
// Saves the cells under the box, frame included, and blanks the area in normalAttr; nothing when
// already saved. Without a save buffer prints "\nERROR: Internal allocation error!!!" and calls
// quitSetup.
void boxSave(Box& box);
// Writes the saved cells back, characters and attributes exactly; nothing when not saved.
void boxRestore(Box& box);
// Draws the single-line frame in frameAttr; the interior is not touched.
void boxFrame(const Box& box);

// Writes one cell: character and the attribute's low byte.
void putCell(int column, int row, int character, int attribute);
// The character byte of one cell (0 outside the video memory).
int getCellChar(int column, int row);
// Writes text up to its NUL into consecutive cells; past column 79 it goes on at the next row.
void putText(int column, int row, const char* text, int attribute);
// Writes blanks from firstColumn to lastColumn inclusive; nothing when last < first.
void fillSpaces(int firstColumn, int row, int lastColumn, int attribute);
// The speaker at hz for ms milliseconds, then silent.
void tone(int hz, int ms);
// Moves the interior up one row; the last interior row keeps its content.
void boxScrollUp(const Box& box);
// Moves the interior down one row; the first interior row keeps its content.
void boxScrollDown(const Box& box);

// Ends the program: restores backgroundBox, closes every open file, clears the screen in the
// start-up cursor cell's attribute (bit 7 cleared), cursor to 0,0 and shown again, exit code 1
// (platform::ProgramExit propagates to main; the terminal is restored).
[[noreturn]] void quitSetup();

// Puts every kit-wide variable and backgroundBox back to their declared values and lifts the test
// heap limit, as at program start (each test builds its own machine).
void resetKitForTests();
// Lets boxInit allocate at most this many more bytes (negative: no limit), so a test can reach the
// out-of-memory path.
void limitKitHeapForTests(long bytes);

}  // namespace setup

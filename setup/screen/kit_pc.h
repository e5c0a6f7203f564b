// What the box kit needs of the PC. Each build provides it: the host's over platform::machine()
// (kit_pc_host.cpp), the DOS build's over the BIOS, the mouse driver, the speaker ports and the
// timer tick (kit_pc_dos.cpp). Everything else of the kit is the same code in both.
#pragma once
#include <cstddef>
#include <cstdint>

namespace setup::kitpc {

// ---- Video: INT 10h and the text memory ----
int videoMode();  // INT 10h AH=0Fh, the mode in the low byte
// The two bytes of the cell at `offset` in the text memory at `segment`; false (nothing read or
// written) where that lies outside the 80 x 25 screen's memory.
bool readCell(uint16_t segment, long offset, uint8_t* character, uint8_t* attribute);
bool writeCell(uint16_t segment, long offset, uint8_t character, uint8_t attribute);
void setCursorPos(int column, int row);
void setCursorShape(int startLine, int endLine);
void cursorPos(int* column, int* row);

// ---- Keyboard: INT 16h ----
// Whether a keystroke waits. The host waits briefly for its input (no busy loop) and, once no
// key can come any more, says why and ends the program as Alt+X does.
bool keyWaiting();
uint16_t takeKey();
// Throws away the keys typed ahead (INT 16h 01h and 00h until none waits); keys the host reads
// from a file or a pipe are kept, for each of them is meant.
void dropTypeAhead();

// ---- Mouse driver: INT 33h ----
struct ButtonReport {
    uint16_t count;  // presses (releases) since the last call
    uint16_t state;  // all buttons now
    uint16_t x, y;   // at the last press (release)
};
void mouseReset();
void mouseShow();
void mouseHide();
uint16_t mouseGetPos(uint16_t* x, uint16_t* y);
void mouseSetPos(uint16_t x, uint16_t y);
ButtonReport mousePress(uint16_t button);
ButtonReport mouseRelease(uint16_t button);
void mouseSetXLimits(uint16_t low, uint16_t high);
void mouseSetYLimits(uint16_t low, uint16_t high);

// ---- Speaker ----
void toneOn(int hertz);
void toneOff();
void delay(int ms);

// ---- Memory and the program ----
// A block that stays the caller's to the end of the run; null when none is free.
uint8_t* allocate(std::size_t size);
// The size of a block allocate gave; SIZE_MAX for any other buffer (its owner vouches for it).
std::size_t capacity(const uint8_t* block);
// The program's standard output.
void print(const char* text);
// screenInit found no 80-column text mode and has said so: anything more the build can tell.
void explainNoTextMode();
// screenInit is past its check: where DOS stands now, for what the end may tell.
void noteStart();
// Lets the screen show what was drawn while the program works without reading input.
void present();
void closeAllFiles();
// quitSetup has put the screen back: anything the build tells about where the run left the user.
void noteEnd();
// Ends the program with `status`.
[[noreturn]] void exit(int status);

}  // namespace setup::kitpc

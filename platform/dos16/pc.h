// The PC under the DOS build: the BIOS video service and the text screen's memory, the BIOS
// keyboard, the mouse driver, the speaker and the timer tick.
#pragma once
#include <cstdint>

namespace dos16::pc {

// ---- Video (INT 10h, and the text memory at B800h, B000h in mode 7) ----
inline constexpr uint8_t MODE_MONO = 7;
// The current video mode.
uint8_t videoMode();
void setVideoMode(uint8_t mode);
// The segment of the text screen in the current mode.
uint16_t textSegment();
// Moves the cursor of page 0.
void setCursor(uint8_t row, uint8_t column);
// The character (low byte) and attribute (high byte) at the cursor of page 0, as the BIOS reads
// it back from the screen.
uint16_t cellAtCursor();
// A 16-bit word of memory outside the program's segment.
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);
uint16_t peekWord(uint16_t segment, uint16_t offset);

// ---- Keyboard (INT 16h): key codes with the scan code high and the character low ----
// True when a key waits; it stays waiting.
bool keyWaiting();
// Waits for a key and takes it.
uint16_t readKey();
// Puts a key code into the BIOS's keyboard buffer; false when the buffer is full.
bool storeKey(uint16_t code);

// ---- Mouse driver (INT 33h) ----
// Resets the driver: the number of buttons, 0 when no driver is installed.
int mouseReset();

// ---- Speaker (ports 42h, 43h and 61h) and the timer tick (0040:006C, about 18.2 a second) ----
void toneOn(uint16_t hertz);
void toneOff();
// Port 61h: bits 0 and 1 set while a tone sounds.
uint8_t speakerPort();
uint32_t ticks();
// Waits at least `ms` milliseconds, to the tick.
void delay(uint32_t ms);

}  // namespace dos16::pc

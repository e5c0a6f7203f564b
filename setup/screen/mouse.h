// DVSETUP's thin layer over the mouse driver (INT 33h). Positions are driver units: a virtual
// 640 x 200 screen, 8 units per text cell. Button state: bit 0 left, bit 1 right, bit 2 middle.
// Everything of the box kit lives in namespace setup.
#pragma once
#include <cstdint>

namespace setup {

constexpr uint16_t MOUSE_BUTTON_LEFT = 1;
constexpr uint16_t MOUSE_BUTTON_RIGHT = 2;

// Divides positions read from the driver and multiplies positions written to it; always 1.
constexpr uint16_t mouseScale = 1;
// 1 once screenInit has started the driver; the key readers use the mouse only when it is 1,
// the pointer test only when it is not 0.
extern uint16_t mouseOn;

// Function 0 (reset the driver), then function 1 (show the pointer); the reset's answer is ignored.
void mouseInit();
// Function 1: shows the pointer.
void mouseShow();
// Function 2: hides the pointer; movement and buttons are still reported.
void mouseHide();
// Function 3: returns the button state; the position goes to *x, *y (either may be null).
uint16_t mouseGetPos(uint16_t* x, uint16_t* y);
// Function 4: moves the pointer to (x, y), which the driver clamps to its limits.
void mouseSetPos(uint16_t x, uint16_t y);
// Function 5 for button 0 left, 1 right, 2 middle: returns the presses of that button since the
// last call; *state gets the current state of all buttons, *x, *y the last press's position
// (any out pointer may be null).
uint16_t mouseButtonPress(uint16_t button, uint16_t* state, uint16_t* x, uint16_t* y);
// Function 6: as mouseButtonPress, for releases.
uint16_t mouseButtonRelease(uint16_t button, uint16_t* state, uint16_t* x, uint16_t* y);
// Function 7 with xMin, xMax, then function 8 with yMin, yMax (no scaling).
void mouseSetLimits(uint16_t xMin, uint16_t yMin, uint16_t xMax, uint16_t yMax);

}  // namespace setup

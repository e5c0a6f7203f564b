// Inside the kit: where a cell lives in video memory, and the attribute found at start-up.
#pragma once
#include <cstdint>

namespace setup {

// The two bytes (character, attribute) of a cell at row * 160 + column * 2 + pageOffset in
// screenSeg; null when that lies outside the video memory, which the kit never writes past.
uint8_t* cellAddress(int column, int row);

// Attribute under the cursor when screenInit ran; quitSetup clears the screen in it.
extern uint8_t startAttr;

// Lifts the test heap limit; blocks already given stay with the boxes that hold them.
void resetKitHeap();

}  // namespace setup

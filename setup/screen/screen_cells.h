// Inside the kit: where a cell lives in video memory, and the attribute found at start-up.
#pragma once
#include <cstdint>

namespace setup {

// Reads the two bytes (character, attribute) of the cell at row * 160 + column * 2 + pageOffset
// in screenSeg; false when that lies outside the video memory, which the kit never writes past.
bool readCell(int column, int row, uint8_t* character, uint8_t* attribute);

// Attribute under the cursor when screenInit ran; quitSetup clears the screen in it.
extern uint8_t startAttr;

// Lifts the test heap limit; blocks already given stay with the boxes that hold them.
void resetKitHeap();

}  // namespace setup

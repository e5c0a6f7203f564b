// The text screen: video-mode check, BIOS cursor, direct cell access and the program's end.
#include "setup/screen/box.h"
#include "setup/screen/kit_pc.h"
#include "setup/screen/mouse.h"
#include "setup/screen/screen_cells.h"

namespace setup {

namespace {

// Draws and reads text cells straight in video memory, while the cursor, the mode and the sound go
// through kitpc. screenInit has to run first: it sets the segment and page offset from which
// cellOffset and the cell functions work, and keeps the attribute that quitSetup later clears the
// screen with. Text and fills go through putCell one cell at a time.
constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr int ROW_BYTES = COLUMNS * 2;
constexpr uint16_t SEG_MONO_TEXT = 0xB000;
constexpr uint16_t SEG_COLOUR_TEXT = 0xB800;

// Two bytes a cell, 160 a row: column 10 of row 2 lies at 2 * 160 + 10 * 2 = 340, plus pageOffset.
long cellOffset(int column, int row) {
    return long{row} * ROW_BYTES + long{column} * 2 + pageOffset;
}

}  // namespace

bool readCell(int column, int row, uint8_t* character, uint8_t* attribute) {
    return kitpc::readCell(screenSeg, cellOffset(column, row), character, attribute);
}

int getVideoMode() { return kitpc::videoMode(); }

void setCursorPos(int column, int row) { kitpc::setCursorPos(column, row); }

void setCursorType(int kind) {
    if (kind == CURSOR_NONE) {
        kitpc::setCursorShape(0x20, 0x00);  // start line bit 5: cursor off
    } else if (screenSeg == SEG_MONO_TEXT) {
        kitpc::setCursorShape(0x0B, 0x0C);  // underline of the 14-line monochrome cell
    } else {
        kitpc::setCursorShape(0x06, 0x07);  // underline of the 8-line colour cell
    }
}

void screenInit() {
    int mode = getVideoMode();
    // Checked before anything is changed, so the exit here has nothing to put back.
    if (mode != 2 && mode != 3 && mode != 7) {
        kitpc::print("ERROR: Must be 80 simbols text mode");
        kitpc::explainNoTextMode();
        kitpc::exit(1);
    }
    kitpc::noteStart();
    pageOffset = 0;
    screenSeg = mode == 7 ? SEG_MONO_TEXT : SEG_COLOUR_TEXT;
    colourScreen = mode == 3 ? 1 : 0;

    int column = 0, row = 0;
    kitpc::cursorPos(&column, &row);
    uint8_t character = 0;
    // readCell needs screenSeg and pageOffset, so both are set above. Where the cell cannot be
    // read, 0x07, light grey on black, stands in.
    if (!readCell(column, row, &character, &startAttr)) startAttr = 0x07;

    mouseInit();
    mouseHide();
    mouseOn = 1;
    setCursorType(CURSOR_NONE);
}

void putCell(int column, int row, int character, int attribute) {
    kitpc::writeCell(screenSeg, cellOffset(column, row), static_cast<uint8_t>(character),
                     static_cast<uint8_t>(attribute));
}

int getCellChar(int column, int row) {
    uint8_t character = 0, attribute = 0;
    // A result of 0 can also mean a cell that holds character 0.
    return readCell(column, row, &character, &attribute) ? character : 0;
}

void putText(int column, int row, const char* text, int attribute) {
    if (text == nullptr) return;
    // Consecutive cells: a text past column 79 goes on at the start of the next row.
    for (int i = 0; text[i] != '\0'; ++i) {
        putCell(column + i, row, static_cast<unsigned char>(text[i]), attribute);
    }
}

void fillSpaces(int firstColumn, int row, int lastColumn, int attribute) {
    // lastColumn is filled too; with lastColumn below firstColumn nothing is written.
    for (int column = firstColumn; column <= lastColumn; ++column) {
        putCell(column, row, ' ', attribute);
    }
}

void tone(int hz, int ms) {
    kitpc::toneOn(hz);
    kitpc::delay(ms);
    kitpc::toneOff();
}

void quitSetup() {
    boxRestore(backgroundBox);
    kitpc::closeAllFiles();
    // Bit 7, the blink bit, is dropped: 0x9F becomes 0x1F.
    const int attr = startAttr & 0x7F;
    for (int row = 0; row < ROWS; ++row) fillSpaces(0, row, COLUMNS - 1, attr);
    setCursorPos(0, 0);
    setCursorType(CURSOR_NORMAL);  // the shell gets its cursor back
    kitpc::noteEnd();
    kitpc::exit(1);
}

}  // namespace setup

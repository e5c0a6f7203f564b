// The text screen: video-mode check, BIOS cursor, direct cell access and the program's end.
#include <string>

#include "platform/disk_image.h"
#include "platform/machine.h"
#include "setup/screen/box.h"
#include "setup/screen/mouse.h"
#include "setup/screen/screen_cells.h"

namespace setup {

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr int ROW_BYTES = COLUMNS * 2;

// Where DOS stood when the program started, to tell the user where it leaves them.
int startDrive = -1;
std::string startDirectory;

// Lines for the host's user once the screen is gone: DOS would leave them in the directory the
// run went to, which a host shell cannot follow; and each drive letter met unmapped.
void noteWhereTheRunLeft() {
    platform::Machine& machine = platform::machine();
    platform::Dos& dos = machine.dos();
    const int drive = dos.currentDrive();
    if (drive != startDrive || dos.currentDirectory() != startDirectory) {
        const std::string name =
            std::string(1, static_cast<char>('A' + drive)) + ":" + dos.currentDirectory();
        std::string host;
        if (dos.resolve(name, &host) == platform::DOS_OK) {
            machine.print("dvsetup: " + name + " is " + platform::hostPlace(host) +
                          " on this host\n");
        }
    }
    const uint32_t met = dos.unmappedDrivesMet();
    for (int d = 0; d < 26; ++d) {
        if (!(met & (1u << d))) continue;
        const std::string letter(1, static_cast<char>('A' + d));
        machine.print("dvsetup: drive " + letter + ": is not mapped: set ZUN_DRIVE_" + letter +
                      " to its directory\n");
    }
}

}  // namespace

uint8_t* cellAddress(int column, int row) {
    platform::Video& video = platform::machine().video();
    uint8_t* base = video.memory(screenSeg);
    if (base == nullptr) return nullptr;
    long offset = long{row} * ROW_BYTES + long{column} * 2 + pageOffset;
    long size = long{video.columns()} * video.rows() * 2;
    if (offset < 0 || offset + 1 >= size) return nullptr;
    return base + offset;
}

int getVideoMode() { return platform::machine().video().getVideoMode() & 0xFF; }

void setCursorPos(int column, int row) { platform::machine().video().setCursorPos(column, row); }

void setCursorType(int kind) {
    platform::Video& video = platform::machine().video();
    if (kind == CURSOR_NONE) {
        video.setCursorShape(0x20, 0x00);  // start line bit 5: cursor off
    } else if (screenSeg == platform::SEG_MONO_TEXT) {
        video.setCursorShape(0x0B, 0x0C);  // underline of the 14-line monochrome cell
    } else {
        video.setCursorShape(0x06, 0x07);  // underline of the 8-line colour cell
    }
}

void screenInit() {
    int mode = getVideoMode();
    if (mode != 2 && mode != 3 && mode != 7) {
        platform::Machine& machine = platform::machine();
        machine.print("ERROR: Must be 80 simbols text mode");
        // The message does not say that the terminal is what falls short.
        const platform::HostScreen& host = machine.hostScreen();
        if (host.columns < COLUMNS || host.rows < ROWS) {
            machine.print("\ndvsetup: the terminal is " + std::to_string(host.columns) + " x " +
                          std::to_string(host.rows) + "; it needs at least 80 x 25\n");
        }
        machine.exit(1);
    }
    startDrive = platform::machine().dos().currentDrive();
    startDirectory = platform::machine().dos().currentDirectory();
    pageOffset = 0;
    screenSeg = mode == 7 ? platform::SEG_MONO_TEXT : platform::SEG_COLOUR_TEXT;
    colourScreen = mode == 3 ? 1 : 0;

    platform::Video& video = platform::machine().video();
    const uint8_t* cell = cellAddress(video.cursorColumn(), video.cursorRow());
    startAttr = cell != nullptr ? cell[1] : 0x07;

    mouseInit();
    mouseHide();
    mouseOn = 1;
    setCursorType(CURSOR_NONE);
}

void putCell(int column, int row, int character, int attribute) {
    if (uint8_t* cell = cellAddress(column, row)) {
        cell[0] = static_cast<uint8_t>(character);
        cell[1] = static_cast<uint8_t>(attribute);
    }
}

int getCellChar(int column, int row) {
    const uint8_t* cell = cellAddress(column, row);
    return cell != nullptr ? cell[0] : 0;
}

void putText(int column, int row, const char* text, int attribute) {
    if (text == nullptr) return;
    // Consecutive cells: a text past column 79 goes on at the start of the next row.
    for (int i = 0; text[i] != '\0'; ++i) {
        putCell(column + i, row, static_cast<unsigned char>(text[i]), attribute);
    }
}

void fillSpaces(int firstColumn, int row, int lastColumn, int attribute) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
        putCell(column, row, ' ', attribute);
    }
}

void quitSetup() {
    boxRestore(backgroundBox);
    platform::machine().dos().closeAll();
    const int attr = startAttr & 0x7F;
    for (int row = 0; row < ROWS; ++row) fillSpaces(0, row, COLUMNS - 1, attr);
    setCursorPos(0, 0);
    setCursorType(CURSOR_NORMAL);  // the shell gets its cursor back
    noteWhereTheRunLeft();
    platform::machine().exit(1);
}

}  // namespace setup

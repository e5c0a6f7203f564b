// The box kit's PC on the host: platform::machine(), and what the host's user needs to be told
// that a DOS user would see for themselves.
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk_image.h"
#include "platform/machine.h"
#include "setup/screen/box.h"
#include "setup/screen/kit_pc.h"

namespace setup::kitpc {

namespace {

platform::Machine& pc() { return platform::machine(); }
platform::Mouse& driver() { return pc().mouse(); }

// Where DOS stood when the program started, to tell the user where it leaves them.
int startDrive = -1;
std::string startDirectory;

// Lines for the host's user once the screen is gone: DOS would leave them in the directory the
// run went to, which a host shell cannot follow; and each drive letter met unmapped.
void noteWhereTheRunLeft() {
    platform::Machine& machine = pc();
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

uint8_t* cell(uint16_t segment, long offset) {
    platform::Video& video = pc().video();
    uint8_t* base = video.memory(segment);
    if (base == nullptr) return nullptr;
    const long size = long{video.columns()} * video.rows() * 2;
    if (offset < 0 || offset + 1 >= size) return nullptr;
    return base + offset;
}

// Blocks are taken once and never given back while the program runs; keeping them here (not
// leaked) also records each block's size, so that a box whose corners were changed after
// boxInit cannot copy past its buffer.
struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size;
};

std::vector<Block>& blocks() {
    static std::vector<Block> all;
    return all;
}

ButtonReport report(const platform::MouseButtonInfo& info) {
    return {info.count, info.state, info.x, info.y};
}

}  // namespace

int videoMode() { return pc().video().getVideoMode() & 0xFF; }

bool readCell(uint16_t segment, long offset, uint8_t* character, uint8_t* attribute) {
    const uint8_t* at = cell(segment, offset);
    if (at == nullptr) return false;
    *character = at[0];
    *attribute = at[1];
    return true;
}

bool writeCell(uint16_t segment, long offset, uint8_t character, uint8_t attribute) {
    uint8_t* at = cell(segment, offset);
    if (at == nullptr) return false;
    at[0] = character;
    at[1] = attribute;
    return true;
}

void setCursorPos(int column, int row) { pc().video().setCursorPos(column, row); }

void setCursorShape(int startLine, int endLine) {
    pc().video().setCursorShape(static_cast<uint8_t>(startLine), static_cast<uint8_t>(endLine));
}

void cursorPos(int* column, int* row) {
    *column = pc().video().cursorColumn();
    *row = pc().video().cursorRow();
}

bool keyWaiting() {
    platform::Machine& machine = pc();
    if (machine.keyboard().peekKey()) return true;  // waits briefly for host input
    const std::string_view why = machine.inputEnd();
    if (!why.empty()) {
        machine.printError("dvsetup: " + std::string(why) + ": ending as Alt+X does\n");
        quitSetup();
    }
    return false;
}

uint16_t takeKey() { return pc().keyboard().takeKey(); }

void dropTypeAhead() {
    platform::Machine& machine = pc();
    if (!machine.hostScreen().typedKeys) return;
    platform::Keyboard& keyboard = machine.keyboard();
    while (keyboard.peekKey()) keyboard.takeKey();
}

void mouseReset() { driver().reset(); }
void mouseShow() { driver().show(); }
void mouseHide() { driver().hide(); }
uint16_t mouseGetPos(uint16_t* x, uint16_t* y) { return driver().getPos(x, y); }
void mouseSetPos(uint16_t x, uint16_t y) { driver().setPos(x, y); }
ButtonReport mousePress(uint16_t button) { return report(driver().pressInfo(button)); }
ButtonReport mouseRelease(uint16_t button) { return report(driver().releaseInfo(button)); }
void mouseSetXLimits(uint16_t low, uint16_t high) { driver().setXLimits(low, high); }
void mouseSetYLimits(uint16_t low, uint16_t high) { driver().setYLimits(low, high); }

void toneOn(int hertz) { pc().speaker().toneOn(hertz); }
void toneOff() { pc().speaker().toneOff(); }
void delay(int ms) { pc().speaker().delay(ms); }

uint8_t* allocate(std::size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!bytes) return nullptr;
    uint8_t* raw = bytes.get();
    blocks().push_back({std::move(bytes), size});
    return raw;
}

std::size_t capacity(const uint8_t* block) {
    for (const Block& b : blocks()) {
        if (b.bytes.get() == block) return b.size;
    }
    return std::numeric_limits<std::size_t>::max();
}

void print(const char* text) { pc().print(text); }

void explainNoTextMode() {
    // The message does not say that the terminal is what falls short.
    const platform::HostScreen& host = pc().hostScreen();
    if (host.columns < 80 || host.rows < 25) {
        pc().print("\ndvsetup: the terminal is " + std::to_string(host.columns) + " x " +
                   std::to_string(host.rows) + "; it needs at least 80 x 25\n");
    }
}

void noteStart() {
    startDrive = pc().dos().currentDrive();
    startDirectory = pc().dos().currentDirectory();
}

void present() { pc().pump(0); }

void closeAllFiles() { pc().dos().closeAll(); }

void noteEnd() { noteWhereTheRunLeft(); }

void exit(int status) { pc().exit(status); }

}  // namespace setup::kitpc

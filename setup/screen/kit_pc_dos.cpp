// The box kit's PC under DOS: the BIOS, the text memory written directly, the mouse driver, the
// speaker ports and the timer tick. DOS leaves the user where the run went: nothing to tell.
#include <cstddef>
#include <cstdint>

#include "platform/dos16/int21.h"
#include "platform/dos16/pc.h"
#include "platform/dos16/runtime.h"
#include "setup/screen/kit_pc.h"

namespace setup::kitpc {

namespace {

constexpr long SCREEN_BYTES = 80 * 25 * 2;

dos16::Registers mouse(uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    dos16::Registers r;
    r.ax = function;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return dos16::interrupt<0x33>(r);
}

// Whether a mouse driver answers at all: with none, INT 33h's vector may lead nowhere useful,
// so the kit's calls are not made.
bool haveDriver = false;

// The boxes' blocks and their sizes; the program takes six.
struct Block {
    const uint8_t* bytes;
    std::size_t size;
};
Block blocks[16];
int blockCount = 0;

}  // namespace

int videoMode() { return dos16::pc::videoMode(); }

bool readCell(uint16_t segment, long offset, uint8_t* character, uint8_t* attribute) {
    if (offset < 0 || offset + 1 >= SCREEN_BYTES) return false;
    const uint16_t word = dos16::pc::peekWord(segment, static_cast<uint16_t>(offset));
    *character = static_cast<uint8_t>(word);
    *attribute = static_cast<uint8_t>(word >> 8);
    return true;
}

bool writeCell(uint16_t segment, long offset, uint8_t character, uint8_t attribute) {
    if (offset < 0 || offset + 1 >= SCREEN_BYTES) return false;
    dos16::pc::pokeWord(segment, static_cast<uint16_t>(offset),
                        static_cast<uint16_t>(attribute << 8 | character));
    return true;
}

void setCursorPos(int column, int row) {
    dos16::pc::setCursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void setCursorShape(int startLine, int endLine) {
    dos16::Registers r;
    r.ax = 0x0100;
    r.cx = static_cast<uint16_t>((startLine & 0xFF) << 8 | (endLine & 0xFF));
    dos16::interrupt<0x10>(r);
}

void cursorPos(int* column, int* row) {
    dos16::Registers r;
    r.ax = 0x0300;
    r.bx = 0;
    r = dos16::interrupt<0x10>(r);
    *column = r.dx & 0xFF;
    *row = r.dx >> 8;
}

bool keyWaiting() { return dos16::pc::keyWaiting(); }
uint16_t takeKey() { return dos16::pc::readKey(); }
void dropTypeAhead() {
    while (dos16::pc::keyWaiting()) dos16::pc::readKey();
}

void mouseReset() { haveDriver = dos16::pc::mouseReset() != 0; }
void mouseShow() {
    if (haveDriver) mouse(1);
}
void mouseHide() {
    if (haveDriver) mouse(2);
}
uint16_t mouseGetPos(uint16_t* x, uint16_t* y) {
    if (!haveDriver) {
        *x = *y = 0;
        return 0;
    }
    const dos16::Registers r = mouse(3);
    *x = r.cx;
    *y = r.dx;
    return r.bx;
}
void mouseSetPos(uint16_t x, uint16_t y) {
    if (haveDriver) mouse(4, 0, x, y);
}

namespace {
ButtonReport buttons(uint16_t function, uint16_t button) {
    if (!haveDriver) return {0, 0, 0, 0};
    const dos16::Registers r = mouse(function, button);
    return {r.bx, r.ax, r.cx, r.dx};
}
}  // namespace

ButtonReport mousePress(uint16_t button) { return buttons(5, button); }
ButtonReport mouseRelease(uint16_t button) { return buttons(6, button); }
void mouseSetXLimits(uint16_t low, uint16_t high) {
    if (haveDriver) mouse(7, 0, low, high);
}
void mouseSetYLimits(uint16_t low, uint16_t high) {
    if (haveDriver) mouse(8, 0, low, high);
}

void toneOn(int hertz) { dos16::pc::toneOn(static_cast<uint16_t>(hertz)); }
void toneOff() { dos16::pc::toneOff(); }
void delay(int ms) { dos16::pc::delay(static_cast<uint32_t>(ms)); }

uint8_t* allocate(std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(dos16::allocate(size == 0 ? 1 : size));
    if (bytes != nullptr && blockCount < static_cast<int>(sizeof blocks / sizeof blocks[0])) {
        blocks[blockCount++] = {bytes, size};
    }
    return bytes;
}

std::size_t capacity(const uint8_t* block) {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].bytes == block) return blocks[i].size;
    }
    return SIZE_MAX;
}

void print(const char* text) { dos16::print(text); }
void explainNoTextMode() {}
void noteStart() {}
void present() {}
void noteEnd() {}

void closeAllFiles() {
    // Handles 5 and up are the program's own; 0 to 4 are DOS's standard devices.
    for (uint16_t handle = 5; handle < 20; ++handle) {
        dos16::Registers r;
        r.ax = 0x3E00;
        r.bx = handle;
        dos16::int21(r);
    }
}

void exit(int status) { dos16::exit(status); }

}  // namespace setup::kitpc

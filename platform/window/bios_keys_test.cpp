/*
 * Pins the three key functions to literal values. A table of key and modifier pairs runs through
 * biosKeyFor, and single calls check keypadDigit and biosShiftFlags. The functions get everything
 * they need as arguments, so the tests share no state and can run in any order. A new kind of key
 * is covered by adding a row to the table.
 */
#include "platform/window/bios_keys.h"

#include <gtest/gtest.h>

namespace platform::window {
namespace {

// One table row. modifiers is a mask of SDL KMOD bits; bios holds the scan code in its high byte
// and the character in its low byte, so 0x1E61 is scan code 1Eh with 'a' (61h). A bios of 0 means
// that no key is delivered.
struct KeyCase {
    SDL_Scancode key;
    uint16_t modifiers;
    uint16_t bios;
};

// The codes INT 16h function 00h delivers on a PC with a US keyboard.
TEST(BiosKeys, EveryKindOfKeyGivesItsBiosCode) {
    // Neighbouring rows differ mostly in modifiers, to show which one wins: Caps Lock and Shift
    // together cancel out on A (back to 61h), and Alt with Ctrl on X gives the Alt code 0x2D00. A
    // low byte of 0 is not the same as no key: Ctrl+2 is 0x0300, while Ctrl+1 is 0.
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
        {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
        {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
        {SDL_SCANCODE_X, KMOD_RALT | KMOD_LCTRL, 0x2D00},
        {SDL_SCANCODE_1, KMOD_NONE, 0x0231},
        {SDL_SCANCODE_1, KMOD_LSHIFT, 0x0221},
        {SDL_SCANCODE_1, KMOD_LALT, 0x7800},
        {SDL_SCANCODE_0, KMOD_LALT, 0x8100},
        {SDL_SCANCODE_2, KMOD_LCTRL, 0x0300},
        {SDL_SCANCODE_6, KMOD_LCTRL, 0x071E},
        {SDL_SCANCODE_1, KMOD_LCTRL, 0},
        {SDL_SCANCODE_MINUS, KMOD_LALT, 0x8200},
        {SDL_SCANCODE_SEMICOLON, KMOD_LSHIFT, 0x273A},
        {SDL_SCANCODE_SEMICOLON, KMOD_LALT, 0x2700},
        {SDL_SCANCODE_LEFTBRACKET, KMOD_LCTRL, 0x1A1B},
        {SDL_SCANCODE_BACKSLASH, KMOD_LCTRL, 0x2B1C},
        {SDL_SCANCODE_SLASH, KMOD_LSHIFT, 0x353F},
        {SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
        {SDL_SCANCODE_ESCAPE, KMOD_LALT, 0x0100},
        {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
        {SDL_SCANCODE_RETURN, KMOD_LCTRL, 0x1C0A},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x1C0D},
        {SDL_SCANCODE_KP_ENTER, KMOD_LALT, 0xA600},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
        {SDL_SCANCODE_TAB, KMOD_LCTRL, 0x9400},
        {SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0x0E08},
        {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, 0x0E7F},
        {SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
        {SDL_SCANCODE_F10, KMOD_LSHIFT, 0x5D00},
        {SDL_SCANCODE_F10, KMOD_LCTRL, 0x6700},
        {SDL_SCANCODE_F1, KMOD_LALT, 0x6800},
        {SDL_SCANCODE_F11, KMOD_NONE, 0x8500},
        {SDL_SCANCODE_F12, KMOD_NONE, 0x8600},
        {SDL_SCANCODE_F11, KMOD_LSHIFT, 0x8700},
        {SDL_SCANCODE_F12, KMOD_LCTRL, 0x8A00},
        {SDL_SCANCODE_F12, KMOD_LALT, 0x8C00},
        {SDL_SCANCODE_UP, KMOD_NONE, 0x4800},
        {SDL_SCANCODE_UP, KMOD_NUM, 0x4800},  // the grey block ignores Num Lock
        {SDL_SCANCODE_LEFT, KMOD_LCTRL, 0x7300},
        {SDL_SCANCODE_RIGHT, KMOD_LALT, 0x9D00},
        {SDL_SCANCODE_DELETE, KMOD_NONE, 0x5300},
        {SDL_SCANCODE_PAGEDOWN, KMOD_LCTRL, 0x7600},
        {SDL_SCANCODE_KP_8, KMOD_NONE, 0x4800},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x4838},
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},
        {SDL_SCANCODE_KP_8, KMOD_LSHIFT, 0x4838},
        {SDL_SCANCODE_KP_7, KMOD_LCTRL, 0x7700},
        {SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x532E},
        {SDL_SCANCODE_KP_5, KMOD_NONE, 0x4C00},
        {SDL_SCANCODE_KP_PLUS, KMOD_NONE, 0x4E2B},
        {SDL_SCANCODE_KP_MINUS, KMOD_LCTRL, 0x8E00},
        {SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, 0x352F},
        {SDL_SCANCODE_KP_MULTIPLY, KMOD_LALT, 0x3700},
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0},
        {SDL_SCANCODE_LALT, KMOD_LALT, 0},
    };
    for (const KeyCase& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the message
        // names the key, since the loop alone would not tell which row failed.
        EXPECT_EQ(biosKeyFor(c.key, c.modifiers), c.bios)
            << SDL_GetScancodeName(c.key) << " with modifiers " << std::hex << c.modifiers;
    }
}

// The digit goes with the keypad key, not the character: the 9 of the top row gives -1, as does
// the keypad's period.
TEST(BiosKeys, KeypadDigitsForAltEntry) {
    EXPECT_EQ(keypadDigit(SDL_SCANCODE_KP_0), 0);
    EXPECT_EQ(keypadDigit(SDL_SCANCODE_KP_9), 9);
    EXPECT_EQ(keypadDigit(SDL_SCANCODE_KP_PERIOD), -1);
    EXPECT_EQ(keypadDigit(SDL_SCANCODE_9), -1);
    EXPECT_EQ(biosKeyFor(SDL_SCANCODE_KP_6, KMOD_LALT), 0);  // a digit of the code, no key
}

TEST(BiosKeys, ShiftFlagsAsTheBiosDataAreaHoldsThem) {
    EXPECT_EQ(biosShiftFlags(KMOD_NONE, false), 0x00);
    EXPECT_EQ(biosShiftFlags(KMOD_RSHIFT, false), 0x01);
    EXPECT_EQ(biosShiftFlags(KMOD_LSHIFT, false), 0x02);
    // The flags have one bit for Ctrl and one for Alt, whichever side is held, but a separate bit
    // for each Shift.
    EXPECT_EQ(biosShiftFlags(KMOD_RCTRL, false), 0x04);
    EXPECT_EQ(biosShiftFlags(KMOD_LALT, false), 0x08);
    // Num Lock 20h, Caps Lock 40h and Insert 80h add up to E0h. Insert is an argument of its own
    // because the SDL modifier mask has no bit for it.
    EXPECT_EQ(biosShiftFlags(KMOD_NUM | KMOD_CAPS, true), 0xE0);
    EXPECT_EQ(biosShiftFlags(KMOD_SCROLL, false), 0x10);
}

}  // namespace
}  // namespace platform::window

/*
 * Translates SDL scancodes and modifier bits into 16-bit BIOS key codes, with the scan code in the
 * high byte and the character in the low byte. Letters and F1 to F10 are computed; other keys are
 * looked up in the typing, keypad and special tables in turn, and a key found nowhere gives 0.
 * When several modifiers are held, Alt goes before Ctrl and Ctrl before Shift. The functions keep
 * no state, so the caller supplies the modifiers and the Insert state with each call.
 */
#include "platform/window/bios_keys.h"

#include <array>

#include "platform/keys.h"

namespace platform::window {

namespace {

// Keys whose codes do not follow from the character they type: normal, Shift, Ctrl, Alt.
struct Codes {
    SDL_Scancode key;
    // A 0 means that the combination produces no key, the same answer as for a key in no table.
    uint16_t normal, shift, ctrl, alt;
};

constexpr std::array<Codes, 24> SPECIAL = {{
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
    {SDL_SCANCODE_SPACE, 0x3920, 0x3920, 0x3920, 0x3920},
    {SDL_SCANCODE_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    // The grey cursor block (function 00h delivers them as the keypad's keys).
    {SDL_SCANCODE_INSERT, 0x5200, 0x5200, 0x9200, 0xA200},
    {SDL_SCANCODE_DELETE, 0x5300, 0x5300, 0x9300, 0xA300},
    {SDL_SCANCODE_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {SDL_SCANCODE_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {SDL_SCANCODE_PAGEUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {SDL_SCANCODE_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0xA100},
    {SDL_SCANCODE_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {SDL_SCANCODE_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},
    {SDL_SCANCODE_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {SDL_SCANCODE_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {SDL_SCANCODE_KP_DIVIDE, 0x352F, 0x352F, 0x9500, 0xA400},
    {SDL_SCANCODE_KP_MULTIPLY, 0x372A, 0x372A, 0x9600, 0x3700},
    {SDL_SCANCODE_KP_MINUS, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {SDL_SCANCODE_KP_PLUS, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {SDL_SCANCODE_PRINTSCREEN, 0, 0, 0x7200, 0},
    {SDL_SCANCODE_PAUSE, 0, 0, 0, 0},
}};

// The keypad with Num Lock off: its cursor-key code, its digit, its Ctrl code.
struct Keypad {
    SDL_Scancode key;
    // The high byte is also used when the key types its digit; only the low byte is then filled
    // in.
    uint16_t normal;
    char digit;
    uint16_t ctrl;
};

constexpr std::array<Keypad, 11> KEYPAD = {{
    {SDL_SCANCODE_KP_7, 0x4700, '7', 0x7700},
    {SDL_SCANCODE_KP_8, 0x4800, '8', 0x8D00},
    {SDL_SCANCODE_KP_9, 0x4900, '9', 0x8400},
    {SDL_SCANCODE_KP_4, 0x4B00, '4', 0x7300},
    {SDL_SCANCODE_KP_5, 0x4C00, '5', 0x8F00},
    {SDL_SCANCODE_KP_6, 0x4D00, '6', 0x7400},
    {SDL_SCANCODE_KP_1, 0x4F00, '1', 0x7500},
    {SDL_SCANCODE_KP_2, 0x5000, '2', 0x9100},
    {SDL_SCANCODE_KP_3, 0x5100, '3', 0x7600},
    {SDL_SCANCODE_KP_0, 0x5200, '0', 0x9200},
    {SDL_SCANCODE_KP_PERIOD, 0x5300, '.', 0x9300},
}};

// Keys that type a character: unshifted and shifted on a US keyboard.
struct Typing {
    SDL_Scancode key;
    char normal, shifted;
};

constexpr std::array<Typing, 21> TYPING = {{
    {SDL_SCANCODE_1, '1', '!'},           {SDL_SCANCODE_2, '2', '@'},
    {SDL_SCANCODE_3, '3', '#'},           {SDL_SCANCODE_4, '4', '$'},
    {SDL_SCANCODE_5, '5', '%'},           {SDL_SCANCODE_6, '6', '^'},
    {SDL_SCANCODE_7, '7', '&'},           {SDL_SCANCODE_8, '8', '*'},
    {SDL_SCANCODE_9, '9', '('},           {SDL_SCANCODE_0, '0', ')'},
    {SDL_SCANCODE_MINUS, '-', '_'},       {SDL_SCANCODE_EQUALS, '=', '+'},
    {SDL_SCANCODE_LEFTBRACKET, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
    {SDL_SCANCODE_BACKSLASH, '\\', '|'},  {SDL_SCANCODE_SEMICOLON, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, '\'', '"'}, {SDL_SCANCODE_GRAVE, '`', '~'},
    {SDL_SCANCODE_COMMA, ',', '<'},       {SDL_SCANCODE_PERIOD, '.', '>'},
    {SDL_SCANCODE_SLASH, '/', '?'},
}};

// Ctrl with a character key: the control codes the BIOS has for them.
uint16_t ctrlOfCharacter(char c) {
    // The argument is the unshifted character, so Ctrl+Shift+6 gives 0x071E just as Ctrl+6 does.
    // Ctrl with other characters of the typing table, such as Ctrl+1, produces nothing.
    switch (c) {
        case '2':
            return 0x0300;
        case '6':
            return 0x071E;
        case '-':
            return 0x0C1F;
        case '[':
            return 0x1A1B;
        case ']':
            return 0x1B1D;
        case '\\':
            return 0x2B1C;
        default:
            return 0;
    }
}

uint16_t typed(char normal, char shifted, bool shift, bool ctrl, bool alt) {
    if (alt) {
        const uint16_t code = keyForAlt(normal);
        // Where keyForAlt() has no code, the key keeps its scan code and loses its character:
        // 0x1A5B would become 0x1A00.
        return code != 0 ? code : static_cast<uint16_t>(keyForChar(normal) & 0xFF00);
    }
    if (ctrl) return ctrlOfCharacter(normal);
    return keyForChar(shift ? shifted : normal);
}

}  // namespace

uint16_t biosKeyFor(SDL_Scancode key, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        // SDL numbers the letter scancodes consecutively from A, so the distance from A is the
        // place in the alphabet: C is 2 further on and gives 'c'.
        const char letter = static_cast<char>('a' + (key - SDL_SCANCODE_A));
        if (alt) return keyForAlt(letter);
        if (ctrl) return keyForCtrl(letter);
        // Shift and Caps Lock cancel each other: either one alone gives a capital, both together a
        // small letter.
        const bool upper = shift != ((modifiers & KMOD_CAPS) != 0);
        return keyForChar(upper ? static_cast<char>(letter - 'a' + 'A') : letter);
    }
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        // F1 gives 1 and F10 gives 10. F11 and F12 are outside this range and get their codes from
        // SPECIAL.
        const int n = 1 + (key - SDL_SCANCODE_F1);
        if (alt) return keyForAltFunction(n);
        if (ctrl) return keyForCtrlFunction(n);
        return shift ? keyForShiftFunction(n) : keyForFunction(n);
    }
    for (const Typing& t : TYPING) {
        // Caps Lock is not passed on, because it affects letters only: the 1 key still types '1'
        // with it on.
        if (t.key == key) return typed(t.normal, t.shifted, shift, ctrl, alt);
    }
    for (const Keypad& k : KEYPAD) {
        if (k.key != key) continue;
        if (alt) return 0;  // Alt+keypad digits enter a character code instead
        if (ctrl) return k.ctrl;
        // Shift reverses Num Lock for as long as it is held. With Num Lock on, keypad 7 gives
        // 0x4700 | 0x37 = 0x4737; with Shift as well it is the Home key, 0x4700.
        const bool digits = shift != ((modifiers & KMOD_NUM) != 0);
        return digits ? static_cast<uint16_t>((k.normal & 0xFF00) | static_cast<uint8_t>(k.digit))
                      : k.normal;
    }
    for (const Codes& c : SPECIAL) {
        if (c.key == key) return alt ? c.alt : ctrl ? c.ctrl : shift ? c.shift : c.normal;
    }
    return 0;
}

// Gives the value 0 to 9 of a keypad digit key whatever the modifiers, which suits Alt+digit
// entry, where biosKeyFor() returns 0. The period shares the table but is no digit, so it gives -1
// like any key off the keypad.
int keypadDigit(SDL_Scancode key) {
    for (const Keypad& k : KEYPAD) {
        if (k.key == key && k.digit != '.') return k.digit - '0';
    }
    return -1;
}

// Builds the BIOS shift flag byte: the low four bits are keys held down, the high four are
// toggles. Left Shift with Num Lock on gives 0x02 | 0x20 = 0x22. Insert comes as a separate
// argument because SDL's modifier bits have none for it.
uint8_t biosShiftFlags(uint16_t modifiers, bool insert) {
    uint8_t flags = 0;
    if (modifiers & KMOD_RSHIFT) flags |= 0x01;
    if (modifiers & KMOD_LSHIFT) flags |= 0x02;
    // This mask covers both Ctrl keys, and the next one both Alt keys; only the Shift keys have a
    // bit for each side.
    if (modifiers & KMOD_CTRL) flags |= 0x04;
    if (modifiers & KMOD_ALT) flags |= 0x08;
    if (modifiers & KMOD_SCROLL) flags |= 0x10;
    if (modifiers & KMOD_NUM) flags |= 0x20;
    if (modifiers & KMOD_CAPS) flags |= 0x40;
    if (insert) flags |= 0x80;
    return flags;
}

}  // namespace platform::window

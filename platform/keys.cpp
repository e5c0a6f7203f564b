#include "platform/keys.h"

namespace platform {

namespace {

// US layout: scan code of the key that types each printable ASCII character (0x20-0x7E),
// with or without Shift. One row per key of the PC keyboard, as the BIOS numbers them.
struct KeyRow {
    uint8_t scan;
    char plain, shifted;
};
constexpr KeyRow KEY_ROWS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

int scanOf(char c) {
    for (const KeyRow& row : KEY_ROWS) {
        if (row.plain == c || row.shifted == c) return row.scan;
    }
    return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

uint16_t keyForChar(char c) {
    switch (c) {
        case '\r':
        case '\n':
            return KEY_ENTER;
        case '\t':
            return KEY_TAB;
        case '\b':
            return KEY_BACKSPACE;
        case 0x1B:
            return KEY_ESC;
        default:
            break;
    }
    const uint8_t ch = static_cast<uint8_t>(c);
    const int scan = scanOf(c);
    // Characters without a key of their own (Alt+numpad entry on a PC) arrive with scan code 0.
    return static_cast<uint16_t>((scan < 0 ? 0 : scan << 8) | ch);
}

uint16_t keyForAlt(char c) {
    c = lower(c);
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(scanOf(c) << 8);
    // Alt+1 .. Alt+9, Alt+0, Alt+- and Alt+= have scan codes of their own (0x78 .. 0x83).
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + (c - '1')) << 8);
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    return 0;
}

uint16_t keyForCtrl(char c) {
    c = lower(c);
    if (c < 'a' || c > 'z') return 0;
    return static_cast<uint16_t>(scanOf(c) << 8 | (c - 'a' + 1));
}

uint16_t keyForFunction(int n) {
    if (n < 1 || n > 10) return 0;
    return static_cast<uint16_t>(KEY_F1 + ((n - 1) << 8));
}

uint16_t keyForShiftFunction(int n) {
    if (n < 1 || n > 10) return 0;
    return static_cast<uint16_t>(0x5400 + ((n - 1) << 8));
}

uint16_t keyForCtrlFunction(int n) {
    if (n < 1 || n > 10) return 0;
    return static_cast<uint16_t>(0x5E00 + ((n - 1) << 8));
}

uint16_t keyForAltFunction(int n) {
    if (n < 1 || n > 10) return 0;
    return static_cast<uint16_t>(KEY_ALT_F1 + ((n - 1) << 8));
}

}  // namespace platform

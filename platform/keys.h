// BIOS keyboard codes as INT 16h delivers them: scan code high, character low.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_TAB = 0x0F09;
constexpr uint16_t KEY_SHIFT_TAB = 0x0F00;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_PGUP = 0x4900;
constexpr uint16_t KEY_PGDN = 0x5100;
constexpr uint16_t KEY_INS = 0x5200;
constexpr uint16_t KEY_DEL = 0x5300;
constexpr uint16_t KEY_F1 = 0x3B00;  // F1..F10 are 0x3B00..0x4400
constexpr uint16_t KEY_ALT_F1 = 0x6800;
constexpr uint16_t KEY_ALT_X = 0x2D00;
constexpr uint16_t KEY_CTRL_C = 0x2E03;

// Code for a printable ASCII character typed alone (with Shift where the US layout needs it);
// '\r' and '\n' give Enter, '\t' Tab, '\b' Backspace, ESC Esc; other characters scan code 0.
uint16_t keyForChar(char c);
// Alt+letter (a-z) or Alt+digit: scan code, character 0; 0 for other characters.
uint16_t keyForAlt(char c);
// Ctrl+letter: scan code of the letter, character 1..26; 0 for other characters.
uint16_t keyForCtrl(char c);
// F1..F10 (n = 1..10), plain and with Shift, Ctrl or Alt; 0 for n out of range.
uint16_t keyForFunction(int n);
uint16_t keyForShiftFunction(int n);
uint16_t keyForCtrlFunction(int n);
uint16_t keyForAltFunction(int n);

}  // namespace platform

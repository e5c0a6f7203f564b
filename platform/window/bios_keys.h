// Host key events as the BIOS keyboard reports them: the code INT 16h delivers for a key with the
// modifiers held (US layout, by the key's place on the keyboard), and the shift flags.
#pragma once
#include <SDL_keyboard.h>

#include <cstdint>

namespace platform::window {

// 0 for a key the BIOS gives nothing for (a modifier alone, Ctrl with a key that has no control
// code). Alt comes before Ctrl, Ctrl before Shift; Caps Lock shifts letters only, Num Lock (or
// Shift) turns the keypad's cursor keys into digits. The grey cursor block ignores Num Lock.
uint16_t biosKeyFor(SDL_Scancode key, uint16_t modifiers);

// The keypad digit of a key (for Alt+keypad entry of a character code), or -1.
int keypadDigit(SDL_Scancode key);

// The BIOS shift flags (0040:0017): right Shift, left Shift, Ctrl, Alt, Scroll, Num and Caps
// Lock, Insert.
uint8_t biosShiftFlags(uint16_t modifiers, bool insert);

}  // namespace platform::window

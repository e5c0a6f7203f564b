// The key readers: the keyboard first, then the mouse buttons turned into key codes.
#include "platform/machine.h"
#include "setup/screen/input.h"

namespace setup {

namespace {

// A keystroke waiting in the BIOS buffer, taken; Alt+X ends the program here.
bool takeWaitingKey(uint16_t* code) {
    platform::Keyboard& keyboard = platform::machine().keyboard();
    if (!keyboard.peekKey()) return false;  // waits briefly for host input: no busy loop
    *code = keyboard.takeKey();
    if (*code == KEY_ALT_X) quitSetup();
    return true;
}

// The state of all buttons (asked through button 1; its count and position are not used).
uint16_t buttonState() {
    uint16_t state = 0;
    mouseButtonPress(1, &state, nullptr, nullptr);
    return state;
}

// The keyboard is not looked at until every button is up.
void waitButtonsUp() {
    while (buttonState() != 0) {
    }
}

}  // namespace

uint16_t readKey() {
    uint16_t code = 0;
    if (takeWaitingKey(&code)) return code;
    if (mouseOn != 1) return 0;
    switch (buttonState()) {
        case platform::MOUSE_LEFT:
            waitButtonsUp();
            return KEY_ENTER;
        case platform::MOUSE_RIGHT:
            waitButtonsUp();
            return KEY_ESC;
        case platform::MOUSE_LEFT | platform::MOUSE_RIGHT:
            waitButtonsUp();
            return KEY_BOTH_BUTTONS;
        default:  // nothing, or the middle button involved
            return 0;
    }
}

uint16_t waitKey() {
    for (;;) {
        uint16_t code = 0;
        if (takeWaitingKey(&code)) return code;
        if (mouseOn != 1) continue;
        // Both buttons together are passed over until one is let go.
        switch (buttonState()) {
            case platform::MOUSE_LEFT:
                waitButtonsUp();
                return KEY_CLICK_ENTER;
            case platform::MOUSE_RIGHT:
                waitButtonsUp();
                return KEY_ESC;
            default:
                break;
        }
    }
}

}  // namespace setup

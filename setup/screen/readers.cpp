// The key readers: the keyboard first, then the mouse buttons turned into key codes.
#include "setup/screen/input.h"
#include "setup/screen/kit_pc.h"

namespace setup {

namespace {

// A keystroke waiting in the BIOS buffer, taken; Alt+X (and Ctrl+C, the host's way to stop a
// program) ends the program here, and so does an input that has ended, for no key will come.
bool takeWaitingKey(uint16_t* code) {
    if (!kitpc::keyWaiting()) return false;
    *code = kitpc::takeKey();
    if (*code == KEY_ALT_X || *code == platform::KEY_CTRL_C) quitSetup();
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
        case MOUSE_BUTTON_LEFT:
            waitButtonsUp();
            return KEY_ENTER;
        case MOUSE_BUTTON_RIGHT:
            waitButtonsUp();
            return KEY_ESC;
        case MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT:
            waitButtonsUp();
            return KEY_BOTH_BUTTONS;
        default:  // nothing, or the middle button involved
            return 0;
    }
}

void discardTypeAhead() { kitpc::dropTypeAhead(); }

uint16_t waitKey() {
    for (;;) {
        uint16_t code = 0;
        if (takeWaitingKey(&code)) return code;
        if (mouseOn != 1) continue;
        // Both buttons together are passed over until one is let go.
        switch (buttonState()) {
            case MOUSE_BUTTON_LEFT:
                waitButtonsUp();
                return KEY_CLICK_ENTER;
            case MOUSE_BUTTON_RIGHT:
                waitButtonsUp();
                return KEY_ESC;
            default:
                break;
        }
    }
}

}  // namespace setup

// The key readers: the keyboard first, then the mouse buttons turned into key codes.
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "setup/screen/input.h"

namespace setup {

namespace {

// A keystroke waiting in the BIOS buffer, taken; Alt+X (and Ctrl+C, the host's way to stop a
// program) ends the program here, and so does an input that has ended, for no key will come.
bool takeWaitingKey(uint16_t* code) {
    platform::Machine& machine = platform::machine();
    platform::Keyboard& keyboard = machine.keyboard();
    if (!keyboard.peekKey()) {  // waits briefly for host input: no busy loop
        const std::string_view why = machine.inputEnd();
        if (!why.empty()) {
            machine.printError("dvsetup: " + std::string(why) + ": ending as Alt+X does\n");
            quitSetup();
        }
        return false;
    }
    *code = keyboard.takeKey();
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

void discardTypeAhead() {
    platform::Machine& machine = platform::machine();
    // Keys from a file or a pipe were all meant for the prompts to come.
    if (!machine.hostScreen().typedKeys) return;
    platform::Keyboard& keyboard = machine.keyboard();
    while (keyboard.peekKey()) keyboard.takeKey();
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

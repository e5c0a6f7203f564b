// Events (keyboard, mouse, commands, broadcasts), their codes, and the standard commands.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/keys.h"
#include "tv/objects.h"

// TEvent::what
constexpr uint16_t evNothing = 0x0000;
constexpr uint16_t evMouseDown = 0x0001;
constexpr uint16_t evMouseUp = 0x0002;
constexpr uint16_t evMouseMove = 0x0004;
constexpr uint16_t evMouseAuto = 0x0008;  // repeats while a button is held still
constexpr uint16_t evKeyDown = 0x0010;
constexpr uint16_t evCommand = 0x0100;
constexpr uint16_t evBroadcast = 0x0200;
constexpr uint16_t evMouse = 0x000F;
constexpr uint16_t evKeyboard = 0x0010;
constexpr uint16_t evMessage = 0xFF00;
// Events that go to the focused view (with the pre- and post-process phases) rather than by
// position or to everyone.
constexpr uint16_t focusedEvents = evKeyboard | evCommand;
constexpr uint16_t positionalEvents = evMouse;

// Mouse buttons in TEvent::mouse.buttons
constexpr uint8_t mbLeftButton = 0x01;
constexpr uint8_t mbRightButton = 0x02;

// Standard commands
constexpr uint16_t cmValid = 0;  // the neutral check made before a view is run
constexpr uint16_t cmQuit = 1;
constexpr uint16_t cmError = 2;
constexpr uint16_t cmMenu = 3;
constexpr uint16_t cmClose = 4;
constexpr uint16_t cmZoom = 5;
constexpr uint16_t cmResize = 6;
constexpr uint16_t cmNext = 7;
constexpr uint16_t cmPrev = 8;
constexpr uint16_t cmHelp = 9;
constexpr uint16_t cmOK = 10;
constexpr uint16_t cmCancel = 11;
constexpr uint16_t cmYes = 12;
constexpr uint16_t cmNo = 13;
constexpr uint16_t cmDefault = 14;  // Enter in a dialog: broadcast to the default button
// Broadcasts the framework sends among its views (infoPtr: the sender)
constexpr uint16_t cmReceivedFocus = 50;
constexpr uint16_t cmReleasedFocus = 51;
constexpr uint16_t cmGrabDefault = 61;     // a focused button takes the Enter key
constexpr uint16_t cmReleaseDefault = 62;  // and gives it back

// Key codes: BIOS codes, scan code high, character low
constexpr uint16_t kbNoKey = 0;
constexpr uint16_t kbEsc = platform::KEY_ESC;
constexpr uint16_t kbEnter = platform::KEY_ENTER;
constexpr uint16_t kbTab = platform::KEY_TAB;
constexpr uint16_t kbShiftTab = platform::KEY_SHIFT_TAB;
constexpr uint16_t kbBack = platform::KEY_BACKSPACE;
constexpr uint16_t kbUp = platform::KEY_UP;
constexpr uint16_t kbDown = platform::KEY_DOWN;
constexpr uint16_t kbLeft = platform::KEY_LEFT;
constexpr uint16_t kbRight = platform::KEY_RIGHT;
constexpr uint16_t kbHome = platform::KEY_HOME;
constexpr uint16_t kbEnd = platform::KEY_END;
constexpr uint16_t kbPgUp = platform::KEY_PGUP;
constexpr uint16_t kbPgDn = platform::KEY_PGDN;
constexpr uint16_t kbIns = platform::KEY_INS;
constexpr uint16_t kbDel = platform::KEY_DEL;
constexpr uint16_t kbF10 = 0x4400;
constexpr uint16_t kbAltX = platform::KEY_ALT_X;
constexpr uint16_t kbAltSpace = 0x0200;  // not a BIOS key; lets a menu carry a system-menu hot key
constexpr uint16_t kbCtrlLeft = 0x7300;
constexpr uint16_t kbCtrlRight = 0x7400;
constexpr uint16_t kbCtrlBack = 0x0E7F;
constexpr uint16_t kbAltBack = 0x0E00;
constexpr uint16_t kbCtrlY = 0x1519;

// TEvent::keyDown.controlKeyState: the BIOS shift flags when the key was taken
constexpr uint8_t kbRightShift = 0x01;
constexpr uint8_t kbLeftShift = 0x02;
constexpr uint8_t kbShift = kbRightShift | kbLeftShift;
constexpr uint8_t kbCtrlShift = 0x04;
constexpr uint8_t kbAltShift = 0x08;

struct TEvent {
    uint16_t what = evNothing;
    struct {
        uint8_t buttons = 0;
        bool doubleClick = false;
        TPoint where;  // screen cell; views convert with makeLocal
    } mouse;
    struct {
        uint16_t keyCode = 0;
        uint8_t controlKeyState = 0;  // kbShift and the rest: the keys held with it
        char charCode() const { return static_cast<char>(keyCode & 0xFF); }
        uint8_t scanCode() const { return static_cast<uint8_t>(keyCode >> 8); }
    } keyDown;
    struct {
        uint16_t command = 0;
        void* infoPtr = nullptr;
    } message;
};

// A command or broadcast (what) carrying command and infoPtr.
inline TEvent messageEvent(uint16_t what, uint16_t command, void* infoPtr = nullptr) {
    TEvent e;
    e.what = what;
    e.message.command = command;
    e.message.infoPtr = infoPtr;
    return e;
}

// Alt+letter code for a letter or digit (either case), 0 for anything else.
uint16_t getAltCode(char c);
// The letter or digit whose Alt code this is (upper case), 0 if none.
char getAltChar(uint16_t keyCode);
// The hot-key letter of "~X~" markup, upper case; 0 when the text has none.
char hotKey(std::string_view text);
// Display width of markup text (the tildes take no room).
int cstrLen(std::string_view text);

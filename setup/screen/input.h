// DVSETUP's key readers, menus, bars and line editor. The readers merge the keyboard (INT 16h) and
// the mouse buttons into one stream of BIOS key codes (scan code high, character low), so that a
// click arrives as Enter or Esc; Alt+X (or Ctrl+C) at any reader ends the program through
// quitSetup.
//
// A menu shows item i on row top + 1 + i, its text from column left + 2. A bar shows its items side
// by side on row top + 1 in cells of w = (right - left - 1) / count columns, cell i from column
// left + 1 + i * w, its text from the cell's second column.
#pragma once
#include <cstdint>

#include "platform/keys.h"
#include "setup/screen/box.h"

namespace setup {

using platform::KEY_ALT_X;
using platform::KEY_BACKSPACE;
using platform::KEY_DEL;
using platform::KEY_DOWN;
using platform::KEY_END;
using platform::KEY_ENTER;
using platform::KEY_ESC;
using platform::KEY_HOME;
using platform::KEY_LEFT;
using platform::KEY_PGDN;
using platform::KEY_PGUP;
using platform::KEY_RIGHT;
using platform::KEY_UP;
// readKey's code for a click of the left and right buttons together (the code of Alt+F1).
constexpr uint16_t KEY_BOTH_BUTTONS = 0x6800;
// waitKey's code for a left click: Enter's character without its scan code.
constexpr uint16_t KEY_CLICK_ENTER = 0x000D;

// A key passed between operations: the key menuSelect handed back, the arrow itemUnderPointer
// points with, or the character editLine refused at its limit. barSelect in one-key mode reads it.
extern uint16_t pendingKey;
// The text as it was when editLine began (after the cut), for Esc; so maxLen is at most 79.
extern char editSaved[80];

// Returns at once: a waiting keystroke (taken), else a finished click (left 0x1C0D, right 0x011B,
// both 0x6800; a held button waits for all buttons up), else 0. Alt+X calls quitSetup.
uint16_t readKey();
// Waits for a keystroke or a click: left 0x000D, right 0x011B; both together wait until one is let
// go. Alt+X calls quitSetup.
uint16_t waitKey();
// Both readers also end the program through quitSetup on Ctrl+C, and when the host input has
// ended (a line on standard error says why).

// Throws away the keys typed ahead (INT 16h 01h and 00h until none waits), so that keys typed
// while the program worked do not answer what it shows next. Keys read from a file or a pipe are
// kept: each of them is meant.
void discardTypeAhead();

// Fills item i's menu line (left + 1 .. right - 1) in attr and writes its text.
void drawMenuItem(const Box& box, int item, int attr);
// Fills bar cell i in attr and writes its text.
void drawBarItem(const Box& box, int item, int attr);
// boxSave (nothing when shown), frame, every item: current in highlightAttr, others in normalAttr.
void menuDraw(Box& box);
// As menuDraw, with the items in bar cells.
void barDraw(Box& box);
// Puts the mouse pointer on the current item (vertical: menu, 0: bar).
void pointerToItem(const Box& box, int vertical);
// Index of the item under the pointer (current when mouseOn is 0); outside the items: -2, the
// arrow towards the pointer in pendingKey and the pointer put back on the current item.
int itemUnderPointer(const Box& box, int vertical);
// Lets the user pick a menu item (arrows, PgUp/PgDn, pointer following, click): the chosen index,
// -1 for Esc or a right click, -2 with passKeys 1 for an unused key (left in pendingKey). Confines
// the pointer to the interior; the limits stay.
int menuSelect(Box& box, int passKeys);
// Moves a bar's highlight with Left/Right: returns current on Enter, -1 on Esc. With oneKey 1 it
// applies pendingKey once, without reading input, and returns current (or -1 for Esc).
int barSelect(Box& box, int oneKey);
// Edits item's text in place on the current item's line with the hardware cursor shown: freeText 1
// any printable character with insert editing, else hexadecimal digits with overwrite editing;
// maxLen 1-79 characters (the buffer needs maxLen + 1 bytes). 0 on Enter or a left click, -1 on
// Esc or a right click (text restored as it was after the cut to maxLen). Refusals sound tones.
int editLine(Box& box, int item, int maxLen, int freeText);
// Redraws the current item's line in highlightAttr with the hardware cursor at text index cursor.
void editLineDraw(const Box& box, int cursor);

}  // namespace setup

// The script of a screenshot run: one command a line, '#' starts a comment line.
//   wait MS                 let MS virtual milliseconds pass
//   key NAME...             keys: Enter, Esc, Tab, Shift+Tab, Backspace, Up, Down, Left, Right,
//                           Home, End, PgUp, PgDn, Ins, Del, F1-F10, Alt+F1, Shift+F1, Ctrl+F1,
//                           Alt+X (letter or digit), Ctrl+X (letter), Space, or one character
//   text TEXT               the characters after the blank, typed one key each
//   move COLUMN ROW         the pointer to a text cell
//   click COLUMN ROW [BUTTON]  left (default), right or middle
//   changes N               hold the rest until the screen has changed N more times
//   shot FILE               the screen as it is now, to FILE (a name ending in .png)
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screenshot {

struct Command {
    enum Kind { WAIT, KEY, MOVE, CLICK, CHANGES, SHOT } kind = WAIT;
    int a = 0, b = 0, c = 0;  // WAIT ms; KEY code; MOVE/CLICK column, row, button; CHANGES n
    std::string file;         // SHOT
    int line = 0;             // where it stands in the script
};

// The key code a name stands for; 0 for none.
uint16_t keyNamed(std::string_view name);

// The commands of a script; nullopt with *error ("line N: ...") on the first line that is none.
std::optional<std::vector<Command>> parseScript(std::string_view text, std::string* error);

}  // namespace screenshot

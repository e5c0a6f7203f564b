/*
 * Turns the text of a screenshot script into a flat list of commands, reading one line at a time
 * and splitting it at blanks. Key names are resolved to key codes during parsing, and both key
 * names and typed text end up as KEY commands, one for each key. Numbers are range-checked here
 * too, and the first bad line gives up the whole parse, so a caller gets either the complete list
 * or none of it.
 */
#include "tools/screenshot/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/keys.h"
#include "platform/mouse.h"

namespace screenshot {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 0x7F can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whole word must be a number: "12x" stops short of the end, "+5" is not accepted by
// from_chars, and an empty or overflowing word sets ec. All of these give nullopt, as does a value
// outside min to max, both inclusive.
std::optional<int> number(std::string_view word, int min, int max) {
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// F1..F10 after a prefix already taken off; 0 when it is none.
int functionNumber(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'f' && name[0] != 'F')) return 0;
    // "f10" leaves "10" and gives 10, while "f11" is out of range and gives 0.
    return number(name.substr(1), 1, 10).value_or(0);
}

}  // namespace

uint16_t keyNamed(std::string_view name) {
    static constexpr struct {
        const char* name;
        uint16_t code;
    } NAMED[] = {
        {"enter", platform::KEY_ENTER},
        {"esc", platform::KEY_ESC},
        {"tab", platform::KEY_TAB},
        {"shift+tab", platform::KEY_SHIFT_TAB},
        {"backspace", platform::KEY_BACKSPACE},
        {"up", platform::KEY_UP},
        {"down", platform::KEY_DOWN},
        {"left", platform::KEY_LEFT},
        {"right", platform::KEY_RIGHT},
        {"home", platform::KEY_HOME},
        {"end", platform::KEY_END},
        {"pgup", platform::KEY_PGUP},
        {"pgdn", platform::KEY_PGDN},
        {"ins", platform::KEY_INS},
        {"del", platform::KEY_DEL},
    };
    // Single characters are taken before lowering, so "A" and "a" keep their case.
    if (name.size() == 1) return platform::keyForChar(name[0]);
    const std::string key = lowered(name);
    // Script words are split at blanks, so the space key needs a name of its own.
    if (key == "space") return platform::keyForChar(' ');
    // The table is searched before the prefixes: otherwise "shift+tab" would match "shift+", which
    // has no character function, and come out as 0.
    for (const auto& entry : NAMED) {
        if (key == entry.name) return entry.code;
    }
    if (int n = functionNumber(key)) return platform::keyForFunction(n);
    struct Prefix {
        const char* text;
        uint16_t (*function)(int);
        uint16_t (*character)(char);
    } prefixes[] = {
        {"alt+", platform::keyForAltFunction, platform::keyForAlt},
        {"ctrl+", platform::keyForCtrlFunction, platform::keyForCtrl},
        {"shift+", platform::keyForShiftFunction, nullptr},
    };
    for (const Prefix& prefix : prefixes) {
        const std::string_view text = prefix.text;
        if (key.rfind(text, 0) != 0) continue;
        const std::string_view rest = std::string_view(key).substr(text.size());
        // Function keys are tried first, but a lone "f" is too short to be one, so "Alt+F1" goes
        // to the function lookup and "Alt+F" to the character lookup as 'f'.
        if (int n = functionNumber(rest)) return prefix.function(n);
        if (rest.size() == 1 && prefix.character != nullptr) return prefix.character(rest[0]);
        return 0;
    }
    return 0;
}

// An empty script, or one with only comments, succeeds with an empty list. error may be null, and
// it is left untouched on success.
std::optional<std::vector<Command>> parseScript(std::string_view text, std::string* error) {
    std::vector<Command> commands;
    std::istringstream lines{std::string(text)};
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        // Lines ending in CR LF keep their CR after getline, and the text command would otherwise
        // type it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto fail = [&](const std::string& why) {
            if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        std::istringstream in(line);
        std::string verb;
        if (!(in >> verb) || verb[0] == '#') continue;
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        Command command;
        command.kind = Command::WAIT;
        command.line = lineNumber;
        if (verb == "wait" || verb == "changes") {
            std::optional<int> n;
            // With any other count of words n stays empty, so a missing, surplus or bad number
            // ends in the same message. "wait 0" is accepted, "changes 0" is not.
            if (words.size() == 1) n = number(words[0], verb == "wait" ? 0 : 1, 3600000);
            if (!n) return fail(verb + " takes one number" + (verb == "wait" ? "" : " from 1"));
            command.kind = verb == "wait" ? Command::WAIT : Command::CHANGES;
            command.a = *n;
            commands.push_back(command);
        } else if (verb == "key") {
            if (words.empty()) return fail("key takes one or more key names");
            // Each name becomes its own command with the same line number: "key Up Up Enter" adds
            // three.
            for (const std::string& name : words) {
                command.kind = Command::KEY;
                command.a = keyNamed(name);
                if (command.a == 0) return fail("no key is named \"" + name + "\"");
                commands.push_back(command);
            }
        } else if (verb == "text") {
            // The text is the rest of the line after one blank, blanks within it included.
            const size_t start = line.find("text") + 5;
            if (start > line.size()) return fail("text takes the characters to type");
            for (char c : line.substr(start)) {
                command.kind = Command::KEY;
                command.a = platform::keyForChar(c);
                commands.push_back(command);
            }
        } else if (verb == "move" || verb == "click") {
            // A third word is allowed only for click; after move it leaves column and row empty,
            // which gives the error below.
            const size_t most = verb == "click" ? 3 : 2;
            std::optional<int> column, row;
            if (words.size() >= 2 && words.size() <= most) {
                column = number(words[0], 0, 79);
                row = number(words[1], 0, 24);
            }
            if (!column || !row) return fail(verb + " takes a column 0-79 and a row 0-24");
            command.kind = verb == "click" ? Command::CLICK : Command::MOVE;
            command.a = *column;
            command.b = *row;
            command.c = platform::MOUSE_LEFT;
            if (words.size() == 3) {
                const std::string button = lowered(words[2]);
                command.c = button == "left"     ? platform::MOUSE_LEFT
                            : button == "right"  ? platform::MOUSE_RIGHT
                            : button == "middle" ? platform::MOUSE_MIDDLE
                                                 : 0;
                if (command.c == 0) return fail("the button is left, right or middle");
            }
            commands.push_back(command);
        } else if (verb == "shot") {
            // The length test comes first so that size() - 4 cannot wrap below zero, and it asks
            // for at least one character before ".png". The comparison is case-sensitive, so
            // "a.PNG" is refused.
            if (words.size() != 1 || words[0].size() < 5 ||
                words[0].compare(words[0].size() - 4, 4, ".png") != 0) {
                return fail("shot takes one file name ending in .png");
            }
            command.kind = Command::SHOT;
            command.file = words[0];
            commands.push_back(command);
        } else {
            return fail("no command \"" + verb + "\"");
        }
    }
    return commands;
}

}  // namespace screenshot

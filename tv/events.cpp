/*
 * Maps characters to Alt key codes and back through platform::keyForAlt, and reads the tilde
 * markup of hot keys.
 */
#include "tv/events.h"

#include <cctype>

uint16_t getAltCode(char c) {
    return platform::keyForAlt(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
}

char getAltChar(uint16_t keyCode) {
    // A nonzero low byte is a character, so kbCtrlY (0x1519) is turned away without a search.
    if (keyCode == 0 || (keyCode & 0xFF) != 0) return 0;
    for (const char* set : {"abcdefghijklmnopqrstuvwxyz", "0123456789"}) {
        for (const char* p = set; *p; ++p) {
            if (platform::keyForAlt(*p) == keyCode)
                return static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        }
    }
    return 0;
}

char hotKey(std::string_view text) {
    auto at = text.find('~');
    // A tilde at the very end has no letter after it.
    if (at == std::string_view::npos || at + 1 >= text.size()) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
}

int cstrLen(std::string_view text) {
    // "O~K~" counts 2.
    int n = 0;
    for (char c : text) n += c != '~';
    return n;
}

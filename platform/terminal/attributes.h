// PC text attributes as terminal styles: the 16 CGA colours in ANSI order, bit 7 as a bright
// background (never blink), and the monochrome attributes of modes 7 and 2.
#pragma once
#include <cstdint>
#include <string>

namespace platform::terminal {

struct TextStyle {
    int foreground = -1;  // ANSI colour 0-15, -1 for the terminal's own
    int background = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool hidden = false;  // nothing shows: the cell is drawn as a blank

    bool operator==(const TextStyle&) const = default;
};

// ANSI colour number (0-7) of a CGA colour number (0-7): the two orders swap red and blue.
int ansiFromCga(int cgaColour);
// Style of an attribute byte: bits 0-3 foreground with intensity, 4-6 background, 7 bright
// background. Monochrome: blank (00h, 08h, 80h, 88h), reverse (background 7, foreground 0),
// underline (foreground 1, background 0), otherwise normal; bit 3 is bright.
TextStyle styleForAttribute(uint8_t attribute, bool monochrome);
// The SGR sequence that sets exactly this style from any other.
std::string sgrFor(const TextStyle& style);
// The shortest SGR sequence that turns style `from` into `to`: the parameters that differ (22,
// 24, 27, 39 and 49 switch off), or a reset and what `to` sets, whichever is shorter; empty when
// they are the same.
std::string sgrChange(const TextStyle& from, const TextStyle& to);

}  // namespace platform::terminal

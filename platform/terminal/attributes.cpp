#include "platform/terminal/attributes.h"

namespace platform::terminal {

int ansiFromCga(int cgaColour) {
    // CGA: black, blue, green, cyan, red, magenta, brown, grey. ANSI: black, red, green, yellow,
    // blue, magenta, cyan, white.
    static constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ANSI[cgaColour & 7];
}

TextStyle styleForAttribute(uint8_t attribute, bool monochrome) {
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    const bool intense = attribute & 0x08;
    TextStyle style;
    if (!monochrome) {
        style.foreground = ansiFromCga(foreground) + (intense ? 8 : 0);
        style.background = ansiFromCga(background) + ((attribute & 0x80) ? 8 : 0);
        return style;
    }
    if (foreground == 0 && background == 0) {
        style.hidden = true;
    } else if (foreground == 0 && background == 7) {
        style.reverse = true;
    } else {
        style.underline = foreground == 1 && background == 0;
        style.bold = intense;
    }
    return style;
}

std::string sgrFor(const TextStyle& style) {
    std::string sgr = "\x1b[0";
    if (style.bold) sgr += ";1";
    if (style.underline) sgr += ";4";
    if (style.reverse) sgr += ";7";
    if (style.foreground >= 0) {
        sgr += ';';
        sgr += std::to_string(style.foreground < 8 ? 30 + style.foreground
                                                   : 90 + style.foreground - 8);
    }
    if (style.background >= 0) {
        sgr += ';';
        sgr += std::to_string(style.background < 8 ? 40 + style.background
                                                   : 100 + style.background - 8);
    }
    sgr += 'm';
    return sgr;
}

}  // namespace platform::terminal

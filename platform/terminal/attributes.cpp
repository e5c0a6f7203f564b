/*
 * Translates PC attribute bytes into terminal styles, and styles into SGR escape sequences.
 * styleForAttribute uses either colours or effects, depending on the monochrome flag, and leaves
 * the other group at its defaults. sgrFor writes a style from scratch and sgrChange writes a step
 * between two styles; both take the settings of the target from setParameters.
 */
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
        // For 1Eh the foreground is 6, which maps to 3, plus 8 for intensity: 11. The background
        // is 1, which maps to 4.
        style.foreground = ansiFromCga(foreground) + (intense ? 8 : 0);
        style.background = ansiFromCga(background) + ((attribute & 0x80) ? 8 : 0);
        return style;
    }
    // Bits 3 and 7 are already masked off here, so 08h, 80h and 88h are hidden just as 00h is.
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

namespace {

int foregroundParameter(int colour) {
    if (colour < 0) return 39;
    // Bright colours have their own range: 11 gives 93, while 3 gives 33.
    return colour < 8 ? 30 + colour : 90 + colour - 8;
}

int backgroundParameter(int colour) {
    if (colour < 0) return 49;
    return colour < 8 ? 40 + colour : 100 + colour - 8;
}

void add(std::string& parameters, int value) {
    if (!parameters.empty()) parameters += ';';
    parameters += std::to_string(value);
}

// Parameters that set what `style` has beyond the terminal's defaults.
std::string setParameters(const TextStyle& style) {
    std::string parameters;
    if (style.bold) add(parameters, 1);
    if (style.underline) add(parameters, 4);
    if (style.reverse) add(parameters, 7);
    if (style.foreground >= 0) add(parameters, foregroundParameter(style.foreground));
    if (style.background >= 0) add(parameters, backgroundParameter(style.background));
    return parameters;
}

}  // namespace

std::string sgrFor(const TextStyle& style) {
    const std::string parameters = setParameters(style);
    return "\x1b[0" + (parameters.empty() ? "" : ";" + parameters) + "m";
}

std::string sgrChange(const TextStyle& from, const TextStyle& to) {
    // hidden is not compared, because no SGR parameter is written for it: styles that differ only
    // there give an empty string.
    if (from.bold == to.bold && from.underline == to.underline && from.reverse == to.reverse &&
        from.foreground == to.foreground && from.background == to.background) {
        return "";
    }
    std::string changes;
    if (from.bold != to.bold) add(changes, to.bold ? 1 : 22);
    if (from.underline != to.underline) add(changes, to.underline ? 4 : 24);
    if (from.reverse != to.reverse) add(changes, to.reverse ? 7 : 27);
    if (from.foreground != to.foreground) add(changes, foregroundParameter(to.foreground));
    if (from.background != to.background) add(changes, backgroundParameter(to.background));
    const std::string set = setParameters(to);
    // "ESC[m" is a reset by itself; a reset followed by settings needs its 0.
    const std::string reset = set.empty() ? "" : "0;" + set;
    // From bold to reverse the changes are "22;7" and the reset is "0;7", so the reset wins; on
    // equal length the changes are used.
    return "\x1b[" + (reset.size() < changes.size() ? reset : changes) + "m";
}

}  // namespace platform::terminal

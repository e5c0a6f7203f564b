#include "platform/terminal/terminal_frontend.h"

#include <gtest/gtest.h>

namespace platform::terminal {
namespace {

struct ColourCase {
    const char* term;
    const char* noColor;
    const char* colorTerm;
    bool colour;
};

TEST(TerminalColour, FromTermNoColorAndColorTerm) {
    const ColourCase cases[] = {
        {"xterm-256color", nullptr, nullptr, true},
        {"tmux-256color", nullptr, nullptr, true},
        {"screen", nullptr, nullptr, true},
        {"linux", nullptr, nullptr, true},
        {"xterm", "1", nullptr, false},  // NO_COLOR wins over everything
        {"xterm", "1", "truecolor", false},
        {"xterm", "", nullptr, true},        // empty NO_COLOR asks for nothing
        {"vt100", nullptr, nullptr, false},  // the vt100 family has no colours
        {"vt220", nullptr, nullptr, false},
        {"vt100-color", nullptr, nullptr, true},
        {"vt100", nullptr, "truecolor", true},  // unless the terminal says it has them
        {"dumb", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
        {"vte", nullptr, nullptr, true},  // "vt" followed by no digit is another family
    };
    for (const ColourCase& c : cases) {
        EXPECT_EQ(terminalHasColour(c.term, c.noColor, c.colorTerm), c.colour)
            << "TERM=" << (c.term ? c.term : "(unset)")
            << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)")
            << " COLORTERM=" << (c.colorTerm ? c.colorTerm : "(unset)");
    }
}

}  // namespace
}  // namespace platform::terminal

/*
 * Checks attribute decoding and SGR output against tables of literal expectations. Colour and
 * monochrome decoding are tested apart, since each must leave the fields of the other at their
 * defaults. The last two tests build styles directly, so they do not depend on the decoding.
 */
#include "platform/terminal/attributes.h"

#include <gtest/gtest.h>

namespace platform::terminal {
namespace {

TEST(Attributes, CgaColoursInAnsiOrder) {
    // CGA black, blue, green, cyan, red, magenta, brown, grey.
    const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int cga = 0; cga < 8; ++cga) EXPECT_EQ(ansiFromCga(cga), expected[cga]) << cga;
}

TEST(Attributes, ColourAttributes) {
    // The expected numbers are in ANSI order, not CGA: 36h is CGA 6 on 3, which becomes 3 on 6. In
    // E0h the background bits are 6, which gives 3, and bit 7 adds 8 to make 11.
    struct Case {
        uint8_t attribute;
        int foreground, background;
    } cases[] = {
        {0x07, 7, 0},   // grey on black
        {0x0F, 15, 0},  // bright white
        {0x1E, 11, 4},  // yellow on blue
        {0x4F, 15, 1},  // white on red
        {0x70, 0, 7},   // black on grey
        {0x36, 3, 6},   // brown on cyan
        {0x0C, 9, 0},   // light red
        {0x21, 4, 2},   // blue on green
        {0x5D, 13, 5},  // light magenta on magenta
        {0xE0, 0, 11},  // bit 7: bright (yellow) background, not blink
        {0x8F, 15, 8},  // bit 7 on black: dark grey background
        {0xFF, 15, 15},
    };
    for (const Case& c : cases) {
        // The cast to int makes the stream print a number; a uint8_t would come out as a
        // character.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attribute));
        TextStyle style = styleForAttribute(c.attribute, false);
        EXPECT_EQ(style.foreground, c.foreground);
        EXPECT_EQ(style.background, c.background);
    }
}

TEST(Attributes, ColourNeverUsesMonochromeEffects) {
    // The counter is an int because a uint8_t would wrap to 0 before reaching 256 and the loop
    // would not end.
    for (int a = 0; a < 256; ++a) {
        TextStyle style = styleForAttribute(static_cast<uint8_t>(a), false);
        EXPECT_FALSE(style.bold || style.underline || style.reverse || style.hidden) << a;
        // Comparing two truth values checks both directions: bright when the bit is set, and not
        // bright when it is clear.
        EXPECT_EQ(style.background >= 8, (a & 0x80) != 0) << a;
        EXPECT_EQ(style.foreground >= 8, (a & 0x08) != 0) << a;
    }
}

TEST(Attributes, MonochromeAttributes) {
    // 78h and F0h show that bits 3 and 7 do not disturb reverse, and that reverse is not combined
    // with bold. 71h shows that foreground 1 underlines only on background 0.
    struct Case {
        uint8_t attribute;
        bool bold, underline, reverse, hidden;
    } cases[] = {
        {0x07, false, false, false, false},  // normal
        {0x0F, true, false, false, false},   // bright
        {0x70, false, false, true, false},   // reverse
        {0x78, false, false, true, false},
        {0xF0, false, false, true, false},
        {0x01, false, true, false, false},  // underline
        {0x09, true, true, false, false},   // bright underline
        {0x81, false, true, false, false},
        {0x00, false, false, false, true},  // nothing shows
        {0x08, false, false, false, true},
        {0x80, false, false, false, true},
        {0x88, false, false, false, true},
        {0x87, false, false, false, false},  // bit 7 does not blink
        {0x17, false, false, false, false},  // other grounds: normal
        {0x1F, true, false, false, false},
        {0x71, false, false, false, false},
        {0x4E, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attribute));
        TextStyle style = styleForAttribute(c.attribute, true);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_EQ(style.underline, c.underline);
        EXPECT_EQ(style.reverse, c.reverse);
        EXPECT_EQ(style.hidden, c.hidden);
        EXPECT_EQ(style.foreground, -1) << "no colours on a monochrome screen";
        EXPECT_EQ(style.background, -1);
    }
}

TEST(Attributes, SgrSequences) {
    // The styles below are filled by position, in the order foreground, background, bold,
    // underline, reverse. Reordering the fields of TextStyle would change what these rows mean.
    struct Case {
        TextStyle style;
        const char* sgr;
    } cases[] = {
        {TextStyle{}, "\x1b[0m"},
        {TextStyle{7, 0}, "\x1b[0;37;40m"},
        {TextStyle{11, 4}, "\x1b[0;93;44m"},
        {TextStyle{0, 11}, "\x1b[0;30;103m"},
        {TextStyle{15, 8}, "\x1b[0;97;100m"},
        {TextStyle{-1, -1, true}, "\x1b[0;1m"},
        {TextStyle{-1, -1, true, true}, "\x1b[0;1;4m"},
        {TextStyle{-1, -1, false, false, true}, "\x1b[0;7m"},
    };
    for (const Case& c : cases) EXPECT_EQ(sgrFor(c.style), c.sgr);
}

// A change of style states only what differs, unless a reset and the settings are shorter.
TEST(Attributes, StyleChangesAreTheShortestSgr) {
    const TextStyle plain;
    // Fields not named keep their defaults, so a style such as bold has -1 for both colours.
    const TextStyle onBlue{.foreground = 15, .background = 4};
    const TextStyle yellowOnBlue{.foreground = 11, .background = 4};
    const TextStyle bold{.bold = true};
    const TextStyle boldUnderline{.bold = true, .underline = true};
    const TextStyle reverse{.reverse = true};
    // The lengths decide each row. From boldUnderline to bold, "24" beats "0;1". From reverse to
    // boldUnderline, "0;1;4" beats "1;4;27". In the last row the changes would be "1;91;49", one
    // character longer than "0;1;91".
    struct Case {
        TextStyle from, to;
        const char* sgr;
    } cases[] = {
        {onBlue, onBlue, ""},
        {onBlue, yellowOnBlue, "\x1b[93m"},
        {plain, onBlue, "\x1b[97;44m"},
        {onBlue, plain, "\x1b[m"},
        {boldUnderline, bold, "\x1b[24m"},
        {bold, reverse, "\x1b[0;7m"},
        {reverse, boldUnderline, "\x1b[0;1;4m"},
        {yellowOnBlue, TextStyle{.foreground = 11}, "\x1b[49m"},
        {TextStyle{.foreground = 1, .background = 2}, TextStyle{.foreground = 9, .bold = true},
         "\x1b[0;1;91m"},
    };
    for (const Case& c : cases) {
        // On failure both styles are shown as their full sequences, since the struct has no
        // printer of its own here.
        EXPECT_EQ(sgrChange(c.from, c.to), c.sgr) << sgrFor(c.from) << " to " << sgrFor(c.to);
    }
}

}  // namespace
}  // namespace platform::terminal

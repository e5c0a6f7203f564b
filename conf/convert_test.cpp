/*
 * Pins down the conversions of conf/convert with tables of typed texts and stored values, and with
 * loops over whole value ranges. For the timeouts, display and storeAfterOk are chained to play a
 * dialog that is opened and confirmed without typing, which shows how far a stored value drifts
 * when its text was cut to four characters. The number reader is compared with the C library's
 * strtol. An empty optional in a table means that the text is refused.
 */
#include "conf/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace conf {
namespace {

// --- strtol-like reading ---

TEST(ParseLong, AgreesWithTheCLibraryWithinRange) {
    // The values stay within 32 bits, because long may be wider on the host and strtol would then
    // not saturate where parseLong does. The list covers signs without digits, doubled signs,
    // incomplete "0x" prefixes and digits valid in one base only: "3f8" is 3 in base 10 and 0x3f8
    // in base 16.
    const char* texts[] = {"0",    "42",  "  17x", "\t-5", "+9",     "-",    "+",   "",    " ",
                           "abc",  "007", "3f8",   "3F8",  "0x1f",   "0X1F", "0x",  "0xg", "-0x10",
                           "12 3", "1.5", "--1",   "+-1",  " +0x2a", "ffff", "\n8", "9z9"};
    for (const char* text : texts) {
        // These are the two bases the conversions use.
        for (int base : {10, 16}) {
            char* end = nullptr;
            long expected = std::strtol(text, &end, base);
            ParsedLong got = parseLong(text, base);
            EXPECT_EQ(got.value, expected) << '"' << text << "\" base " << base;
            // When strtol finds no number it sets end to the start of the text, which matches a
            // stop of 0.
            EXPECT_EQ(got.stop, static_cast<size_t>(end - text))
                << '"' << text << "\" base " << base;
        }
    }
}

// 2147483648 is the first value past the positive limit, while -2147483648 is still exact, so the
// two signs saturate at different magnitudes.
TEST(ParseLong, SaturatesAtTheLimitsOfA32BitLong) {
    struct Case {
        const char* text;
        int base;
        int32_t value;
    } cases[] = {
        {"2147483647", 10, INT32_MAX},           {"2147483648", 10, INT32_MAX},
        {"99999999999999999999", 10, INT32_MAX}, {"-2147483648", 10, INT32_MIN},
        {"-2147483649", 10, INT32_MIN},          {"fffffffff", 16, INT32_MAX},
    };
    for (const Case& c : cases) {
        ParsedLong got = parseLong(c.text, c.base);
        EXPECT_EQ(got.value, c.value) << c.text;
        // Saturation must not end the reading: the remaining digits are still consumed, and stop
        // lands behind the last one.
        EXPECT_EQ(got.stop, std::strlen(c.text)) << c.text;
    }
}

TEST(ParseLong, NeverReadsPastTheView) {
    // More digits follow the two in the view, so reading too far would give 12345 instead of 12.
    const char text[] = "12345";
    EXPECT_EQ(parseLong(std::string_view(text, 2), 10).value, 12);
    EXPECT_EQ(parseLong(std::string_view(text, 0), 10).stop, 0u);
    // A "0x" cut off by the end of the view is no prefix.
    EXPECT_EQ(parseLong(std::string_view("0x1", 2), 16).stop, 1u);
}

// --- Hardware and other parameters ---

TEST(HardwareText, BaseAddressParsing) {
    // Reading stops at the first foreign character, so "2x" is accepted as 2. Negative input wraps
    // to a large 16-bit value, "-1" to 0xFFFF, and fails the upper limit.
    struct Case {
        const char* typed;
        std::optional<uint16_t> stored;
    } cases[] = {
        {"3F8", 0x3F8}, {"3f8", 0x3F8}, {"fff", 0xFFF}, {"2f8", 0x2F8}, {"2x", 2},    {" 60", 0x60},
        {"+2f", 0x2F},  {"0x1", 1},     {"0X3", 3},     {"001", 1},     {"0", {}},    {"000", {}},
        {"", {}},       {"xyz", {}},    {"-1", {}},     {"-ff", {}},    {"1000", {}}, {"ffff", {}},
        {"0x", {}},     {"10000", {}},  {"10001", 1},  // only the low 16 bits count
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToComBase(c.typed), c.stored) << '"' << c.typed << '"';
}

TEST(HardwareText, IrqParsing) {
    // 65539 is 65536 + 3, so its low 16 bits make it IRQ 3. A sign alone reads as 0 and is out of
    // range.
    struct Case {
        const char* typed;
        std::optional<int8_t> stored;
    } cases[] = {
        {"1", 1},  {"3", 3},  {"5", 5},   {"7", 7},     {" 4", 4}, {"+2", 2},
        {"6x", 6}, {"0", {}}, {"8", {}},  {"9", {}},    {"-", {}}, {"+", {}},
        {"a", {}}, {"", {}},  {"-3", {}}, {"65539", 3},  // low 16 bits
    };
    for (const Case& c : cases) EXPECT_EQ(textToIrq(c.typed), c.stored) << '"' << c.typed << '"';
}

TEST(OtherText, NumberOfDialsParsing) {
    // The range is tested before the value is narrowed to a byte; otherwise 999 would be stored as
    // 231 and 256 as 0.
    struct Case {
        const char* typed;
        std::optional<uint8_t> stored;
    } cases[] = {
        {"1", 1},    {" 66", 66}, {"255", 255}, {"12a", 12}, {"0", {}},
        {"256", {}}, {"-1", {}},  {"abc", {}},  {"", {}},    {"999", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToDialCount(c.typed), c.stored) << '"' << c.typed << '"';
}

TEST(HardwareText, Formatting) {
    // Small bases are padded with zeros to three digits, and those of four digits lose the last
    // one.
    struct BaseCase {
        uint16_t stored;
        const char* shown;
    } bases[] = {{0x3F8, "3f8"}, {0x60, "060"},   {0x2F8, "2f8"}, {1, "001"},
                 {0xFFF, "fff"}, {0x1234, "123"}, {0xFFFF, "fff"}};
    for (const BaseCase& c : bases) {
        char text[4];
        comBaseToText(c.stored, text);
        EXPECT_STREQ(text, c.shown) << std::hex << c.stored;
    }
    // Both ends of the one-digit range are covered, then the values just outside it and the
    // extremes of the signed byte.
    struct IrqCase {
        int8_t stored;
        const char* shown;
    } irqs[] = {{4, "4"}, {0, "0"}, {9, "9"}, {10, "?"}, {-1, "?"}, {127, "?"}, {-128, "?"}};
    for (const IrqCase& c : irqs) {
        char text[2];
        irqToText(c.stored, text);
        EXPECT_STREQ(text, c.shown) << int{c.stored};
    }
    struct DialCase {
        uint8_t stored;
        const char* shown;
    } dials[] = {{66, " 66"}, {1, "  1"}, {255, "255"}, {0, "  0"}};
    for (const DialCase& c : dials) {
        char text[4];
        dialCountToText(c.stored, text);
        EXPECT_STREQ(text, c.shown) << int{c.stored};
    }
}

// The shown text is all that is read back, so the cut digit is gone. showComBase on the command
// line prints the whole value instead.
TEST(HardwareText, ABaseOfFourDigitsComesBackAsItsFirstThree) {
    char text[4];
    comBaseToText(0x1234, text);
    EXPECT_EQ(textToComBase(text), 0x123);
}

TEST(HardwareText, AnIrqOutsideTheFieldIsKeptByOkWithoutTyping) {
    for (int irq = -128; irq <= 127; ++irq) {
        char text[2];
        irqToText(static_cast<int8_t>(irq), text);
        std::optional<int8_t> back = textToIrq(text);
        // 0, 8 and 9 are shown as digits but fail the range check. The other values outside 1-7
        // show "?", which has no digit and reads as 0.
        if (irq >= 1 && irq <= 7)
            EXPECT_EQ(back, irq);
        else
            EXPECT_FALSE(back) << irq;  // reported as invalid, the stored byte stays
    }
}

TEST(OtherText, InterfaceLevelFromBoxes) {
    struct Case {
        // Bits above the lowest two must have no effect: 4 and 0xFFFC both count as no box marked,
        // and 5 counts as box 1 alone.
        uint16_t boxes;
        int8_t level;
    } cases[] = {{0, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {0xFFFF, 3}, {0xFFFC, 4}};
    for (const Case& c : cases) EXPECT_EQ(boxesToInterfaceLevel(c.boxes), c.level) << c.boxes;
}

// --- Detection timeouts ---

std::string shown(int32_t tenths) {
    char text[5];
    tenthsToText(tenths, text);
    return text;
}

// Selects the field whose pair of conversions display and storeAfterOk use.
enum class Timeout { DIAL_TONE, BUSY, HANG_UP };

// Takes an int so that the loops can pass loop counters, and narrows it to the type of the chosen
// field.
std::string display(Timeout t, int stored) {
    switch (t) {
        case Timeout::DIAL_TONE:
            return shown(dialToneToTenths(static_cast<uint8_t>(stored)));
        case Timeout::BUSY:
            return shown(busyToTenths(static_cast<uint8_t>(stored)));
        case Timeout::HANG_UP:
            return shown(hangUpToTenths(static_cast<int16_t>(stored)));
    }
    return {};
}

// What OK stores for a text; -7 marks "7 with an error box" for the two byte fields.
int storeAfterOk(Timeout t, const std::string& text) {
    // Accepted byte values are 1 to 255, so a negative marker cannot be mistaken for a stored one.
    // The hang-up time needs no marker, since it is clamped and never refused.
    int32_t tenths = textToTenths(text);
    switch (t) {
        case Timeout::DIAL_TONE: {
            auto q = tenthsToDialTone(tenths);
            return q ? *q : -7;
        }
        case Timeout::BUSY: {
            auto q = tenthsToBusy(tenths);
            return q ? *q : -7;
        }
        case Timeout::HANG_UP:
            return tenthsToHangUp(tenths);
    }
    return 0;
}

TEST(DetectConversion, StoredValuesShownAndConfirmed) {
    // Rows of 100 s and more show the effect of the cut. 1819 ticks are 1000 tenths, "100.0" is
    // cut to "100.", and this reads back as 1818. A hang-up time of 7 ticks is below the minimum,
    // so confirming it raises it to 182.
    struct Case {
        Timeout field;
        int stored;
        const char* shownText;
        int afterOk;
    } cases[] = {
        {Timeout::DIAL_TONE, 1, " 1.0", 1},
        {Timeout::DIAL_TONE, 7, " 6.9", 7},
        {Timeout::DIAL_TONE, 50, "49.5", 50},
        {Timeout::DIAL_TONE, 255, "252.", 255},
        {Timeout::BUSY, 1, "10.0", 1},
        {Timeout::BUSY, 7, "70.1", 7},
        {Timeout::BUSY, 10, "100.", 10},
        {Timeout::BUSY, 255, "2552", 255},
        {Timeout::HANG_UP, 7, " 0.4", 182},
        {Timeout::HANG_UP, 182, "10.0", 182},
        {Timeout::HANG_UP, 1091, "60.0", 1091},
        {Timeout::HANG_UP, 1819, "100.", 1818},
        {Timeout::HANG_UP, 18182, "1000", 18182},
    };
    for (const Case& c : cases) {
        // The shown text goes back in unchanged, as when OK is pressed without typing.
        std::string text = display(c.field, c.stored);
        EXPECT_EQ(text, c.shownText) << c.stored;
        EXPECT_EQ(storeAfterOk(c.field, text), c.afterOk) << c.stored;
    }
}

TEST(DetectConversion, FormatsBeforeCutting) {
    // The full "%2d.%1.1d" text, of which the field keeps four characters.
    struct Case {
        int32_t tenths;
        const char* text;
    } cases[] = {{10, " 1.0"},    {4, " 0.4"},     {69, " 6.9"}, {1001, "100."},
                 {25526, "2552"}, {10000, "1000"}, {0, " 0.0"}};
    for (const Case& c : cases) EXPECT_EQ(shown(c.tenths), c.text) << c.tenths;
}

TEST(DetectConversion, TypedTexts) {
    // ".5" has no whole part, but its point is the first character, so it counts as 5 tenths and
    // rounds to one unit. "300" would need 303 units and "2600" 260, both too many for a byte.
    struct Case {
        Timeout field;
        const char* typed;
        int32_t tenths;
        int stored;  // -7: 7 with the error box
    } cases[] = {
        {Timeout::DIAL_TONE, "5", 50, 5},    {Timeout::DIAL_TONE, ".5", 5, 1},
        {Timeout::DIAL_TONE, "1.05", 15, 2}, {Timeout::DIAL_TONE, "0", 0, 1},
        {Timeout::DIAL_TONE, "", 0, 1},      {Timeout::DIAL_TONE, "-3", 0, 1},
        {Timeout::DIAL_TONE, "abc", 0, 1},   {Timeout::DIAL_TONE, "300", 3000, -7},
        {Timeout::BUSY, "25", 250, 2},       {Timeout::BUSY, "2600", 26000, -7},
        {Timeout::HANG_UP, "60", 600, 1091}, {Timeout::HANG_UP, "99.9", 999, 1816},
        {Timeout::HANG_UP, "5", 50, 182},    {Timeout::HANG_UP, "3700", 37000, 18182},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textToTenths(c.typed), c.tenths) << '"' << c.typed << '"';
        EXPECT_EQ(storeAfterOk(c.field, c.typed), c.stored) << '"' << c.typed << '"';
    }
}

TEST(DetectConversion, ReadingTheTenthsDigit) {
    // " .5" gives 0 because, without digits, reading stops at index 0, where there is a blank and
    // not the point. After the point blanks are skipped again, so "3. 7" gives 37, and a negative
    // fraction as in "2.-5" counts as 0.
    struct Case {
        const char* typed;
        int32_t tenths;
    } cases[] = {
        {"1.55", 15}, {"1.05", 15}, {"1.0", 10}, {"6.9x", 69}, {"6 9", 60}, {"6.9.1", 69},
        {"2.-5", 20}, {" .5", 0},   {"-.5", 0},  {"-0.5", 5},  {"3.", 30},  {"3. 7", 37},
        {"-1.5", 0},  {"+2.5", 25}, {"12", 120}, {"1.99", 19},
    };
    for (const Case& c : cases) EXPECT_EQ(textToTenths(c.typed), c.tenths) << '"' << c.typed << '"';
}

// The whole part saturates first, is multiplied by ten in 64 bits and is then clamped again. The
// unit conversions also compute in 64 bits, so INT32_MAX is refused or clamped and does not wrap
// to a small value.
TEST(DetectConversion, HugeTextsSaturateInsteadOfOverflowing) {
    EXPECT_EQ(textToTenths("99999999999"), INT32_MAX);
    EXPECT_EQ(textToTenths("-99999999999"), 0);
    EXPECT_FALSE(tenthsToDialTone(INT32_MAX));
    EXPECT_FALSE(tenthsToBusy(INT32_MAX));
    EXPECT_EQ(tenthsToHangUp(INT32_MAX), 18182);
}

TEST(DetectConversion, EveryByteValueThroughOneOk) {
    // Starts at 1 because a stored 0 comes back as 1. The busy time survives throughout: its unit
    // is 10.01 s, and the cut takes off less than one second.
    for (int v = 1; v <= 255; ++v) {
        EXPECT_EQ(storeAfterOk(Timeout::BUSY, display(Timeout::BUSY, v)), v);
        // Times of 100 s and more lose their tenths digit on the screen.
        bool lowered = (v >= 106 && v <= 149) || (v >= 206 && v <= 249);
        // A dial tone unit is only 0.99 s, so the lost digit can cost one unit: 106 is 104.9 s,
        // shown as "104.", which reads back as 105.
        EXPECT_EQ(storeAfterOk(Timeout::DIAL_TONE, display(Timeout::DIAL_TONE, v)),
                  lowered ? v - 1 : v)
            << v;
    }
}

TEST(DetectConversion, RepeatedOksSettleDialTone) {
    struct Case {
        int from, settles;
    } cases[] = {{106, 105}, {149, 105}, {206, 205}, {249, 205}};
    for (const Case& c : cases) {
        int v = c.from;
        // Each OK lowers the value by one until the lost digit is 0, as at 105 with 104.0 s. The
        // longest way, 149 to 105, takes 44 steps, so 100 rounds are enough.
        for (int i = 0; i < 100; ++i)
            v = storeAfterOk(Timeout::DIAL_TONE, display(Timeout::DIAL_TONE, v));
        EXPECT_EQ(v, c.settles) << c.from;
    }
}

TEST(DetectConversion, HangUpValuesThatMove) {
    for (int v = 182; v <= 18182; ++v) {
        int once = storeAfterOk(Timeout::HANG_UP, display(Timeout::HANG_UP, v));
        // Below 1819 only rounding moves the value. From there on up to 9 tenths are lost, about
        // 16.4 ticks, which with rounding makes at most 17: 1835 is 100.9 s, is shown as "100."
        // and comes back as 1818.
        if (v < 1819)
            EXPECT_LE(std::abs(once - v), 1) << v;
        else  // the lost tenths digit lowers it; rounding may still raise it by one
            EXPECT_TRUE(once - v <= 1 && v - once <= 17) << v << " -> " << once;
        // A second OK must leave the value alone; unlike the dial tone time, the hang-up time
        // settles after one.
        EXPECT_EQ(storeAfterOk(Timeout::HANG_UP, display(Timeout::HANG_UP, once)), once) << v;
    }
    EXPECT_EQ(storeAfterOk(Timeout::HANG_UP, display(Timeout::HANG_UP, 183)), 184);
    EXPECT_EQ(storeAfterOk(Timeout::HANG_UP, display(Timeout::HANG_UP, 1835)), 1818);
}

TEST(DetectConversion, HangUpOf32768AndMoreShowsAsTicks) {
    struct Case {
        uint16_t bytes;
        const char* shownText;
    } cases[] = {{32768, "1802"}, {65535, "3604"}, {40000, "2200"}};
    for (const Case& c : cases)
        EXPECT_EQ(display(Timeout::HANG_UP, static_cast<int16_t>(c.bytes)), c.shownText) << c.bytes;
    // These times begin at 1802 s, above the limit of 1000 s, so confirming 32768 stores 18182.
    // ASSERT ends the test at the first failure and does not report thousands of them.
    for (int bytes = 32768; bytes <= 65535; ++bytes) {
        std::string text = display(Timeout::HANG_UP, static_cast<int16_t>(bytes));
        ASSERT_EQ(text.size(), 4u) << bytes;
        ASSERT_NE(text[0], '-') << bytes;
        int back = storeAfterOk(Timeout::HANG_UP, text);
        ASSERT_TRUE(back >= 182 && back <= 18182) << bytes;
    }
}

TEST(DetectConversion, TextNeverOverrunsItsField) {
    // The guard lies directly behind the text, so a write past the field changes it. Its fill byte
    // 0x55 is the letter U, which the format cannot produce.
    struct Guarded {
        char text[5];
        char guard[12];
    };
    // Negative tenths put a second sign behind the point: -1 formats as " 0.-1", five characters,
    // so even small values depend on the cut.
    for (int32_t tenths : {INT32_MIN, -18021, -15, -1, 0, 99999, 123456789, INT32_MAX}) {
        Guarded g;
        std::memset(&g, 0x55, sizeof g);
        tenthsToText(tenths, g.text);
        EXPECT_EQ(std::strlen(g.text), 4u) << tenths;
        for (char c : g.guard) ASSERT_EQ(c, 0x55) << tenths;
    }
}

}  // namespace
}  // namespace conf

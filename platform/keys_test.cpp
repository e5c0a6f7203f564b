/*
 * Checks the functions that turn a character or a function-key number into a 16-bit BIOS key code,
 * scan code in the high byte and character in the low byte. Chosen keys are compared with whole
 * codes, while sweeps over printable ASCII and the letters check properties that should hold for
 * the complete range. The functions depend on their argument alone, so the tests need no machine
 * or frontend and can run in any order.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Keys, PrintableCharactersCarryTheirKeysScanCode) {
    const struct {
        char c;
        uint16_t code;
    } cases[] = {
        {'a', 0x1E61},     {'A', 0x1E41},     {'z', 0x2C7A},   {'x', 0x2D78},
        {'1', 0x0231},     {'!', 0x0221},     {'0', 0x0B30},   {')', 0x0B29},
        {' ', 0x3920},     {'f', 0x2166},     {'F', 0x2146},   {'.', 0x342E},
        {'/', 0x352F},     {'?', 0x353F},     {'\\', 0x2B5C},  {'-', 0x0C2D},
        {'=', 0x0D3D},     {'~', 0x297E},     {':', 0x273A},   {'"', 0x2822},
        {'\r', KEY_ENTER}, {'\n', KEY_ENTER}, {'\t', KEY_TAB}, {'\b', KEY_BACKSPACE},
        {'\x1B', KEY_ESC},
    };
    for (const auto& c : cases) EXPECT_EQ(keyForChar(c.c), c.code) << c.c;
}

TEST(Keys, EveryPrintableCharacterHasAKeyAndKeepsItsCode) {
    for (int c = 0x20; c < 0x7F; ++c) {
        const uint16_t code = keyForChar(static_cast<char>(c));
        EXPECT_EQ(code & 0xFF, c) << c;
        // Scan code 0 is the fallback for a character found in no table row, so this fails if a
        // row of the US layout goes missing.
        EXPECT_NE(code >> 8, 0) << c;
    }
    // A character no key types arrives with scan code 0.
    EXPECT_EQ(keyForChar('\x82'), 0x0082);
}

TEST(Keys, AltCtrlAndFunctionKeys) {
    EXPECT_EQ(keyForAlt('x'), KEY_ALT_X);
    EXPECT_EQ(keyForAlt('X'), KEY_ALT_X);
    EXPECT_EQ(keyForAlt('a'), 0x1E00);
    EXPECT_EQ(keyForAlt('1'), 0x7800);
    // The digits count up from 0x78 for '1', so '9' gives 0x78 + 8 = 0x80.
    EXPECT_EQ(keyForAlt('9'), 0x8000);
    EXPECT_EQ(keyForAlt('0'), 0x8100);
    // '!' shares a key with '1', but the Alt lookup accepts just the unshifted digit.
    EXPECT_EQ(keyForAlt('!'), 0);
    EXPECT_EQ(keyForCtrl('a'), 0x1E01);
    // The letter is lowered first, so 'Z' gives scan code 0x2C and character 26 (0x1A).
    EXPECT_EQ(keyForCtrl('Z'), 0x2C1A);
    EXPECT_EQ(keyForCtrl('c'), 0x2E03);
    EXPECT_EQ(keyForCtrl('1'), 0);
    EXPECT_EQ(keyForFunction(1), KEY_F1);
    EXPECT_EQ(keyForFunction(10), 0x4400);
    EXPECT_EQ(keyForAltFunction(1), KEY_ALT_F1);
    EXPECT_EQ(keyForAltFunction(10), 0x7100);
    EXPECT_EQ(keyForShiftFunction(1), 0x5400);
    EXPECT_EQ(keyForCtrlFunction(10), 0x6700);
    for (int bad : {0, 11, -1}) {
        EXPECT_EQ(keyForFunction(bad), 0);
        EXPECT_EQ(keyForAltFunction(bad), 0);
    }
}

TEST(Keys, LettersHaveDistinctScanCodes) {
    std::set<int> scans;
    for (char c = 'a'; c <= 'z'; ++c) {
        scans.insert(keyForChar(c) >> 8);
        EXPECT_EQ(keyForChar(c) >> 8, keyForAlt(c) >> 8) << c;
        EXPECT_EQ(keyForChar(c) >> 8, keyForCtrl(c) >> 8) << c;
        EXPECT_EQ(keyForChar(c) >> 8, keyForChar(static_cast<char>(c - 'a' + 'A')) >> 8) << c;
    }
    // The comparisons in the loop stay within one letter; only the size of the set shows that no
    // two letters share a scan code.
    EXPECT_EQ(scans.size(), 26u);
}

}  // namespace
}  // namespace platform

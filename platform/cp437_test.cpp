#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437, GlyphsOfTheBoxKitAndTheText) {
    const struct {
        uint8_t code;
        const char* utf8;
    } cases[] = {
        {'A', "A"},  {' ', " "},  {0x00, " "}, {0xC9, "╔"},      {0xBB, "╗"}, {0xC8, "╚"},
        {0xBC, "╝"}, {0xCD, "═"}, {0xBA, "║"}, {0xDA, "┌"},      {0xC4, "─"}, {0xB3, "│"},
        {0xDB, "█"}, {0xB0, "░"}, {0xB1, "▒"}, {0xDF, "▀"},      {0xDC, "▄"}, {0x10, "►"},
        {0x11, "◄"}, {0x1E, "▲"}, {0x1F, "▼"}, {0x7F, "⌂"},      {0x80, "Ç"}, {0xE1, "ß"},
        {0xFE, "■"}, {0xFA, "·"}, {0x01, "☺"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437ToUtf8(c.code), c.utf8) << int(c.code);
}

TEST(Cp437, EveryCodeShowsItsOwnGlyphAndMapsBack) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const char32_t cp = cp437ToCodePoint(static_cast<uint8_t>(code));
        EXPECT_TRUE(seen.insert(cp).second) << code;
        EXPECT_EQ(cp437FromCodePoint(cp), code) << code;
        EXPECT_EQ(utf8ToCp437(cp437ToUtf8(static_cast<uint8_t>(code))),
                  std::string(1, static_cast<char>(code)))
            << code;
    }
}

TEST(Cp437, TextFromTheHost) {
    EXPECT_EQ(utf8ToCp437("Été ½"), "\x90t\x82 \xAB");
    EXPECT_EQ(cp437FromCodePoint(U'€'), -1);
    EXPECT_EQ(utf8ToCp437("a€b"), "a?b");
    EXPECT_EQ(utf8ToCp437("\xC3"), "?");    // cut short
    EXPECT_EQ(utf8ToCp437("\xFFz"), "?z");  // no lead byte
    // Malformed forms give one '?' a byte, whatever character they seem to spell.
    const struct {
        const char* text;
        const char* cp437;
    } malformed[] = {
        {"\xC0\xAFx", "??x"},          // overlong '/'
        {"\xE0\x80\xAF", "???"},       // overlong '/' in three bytes
        {"\xF0\x80\x81\x81", "????"},  // overlong 'A' in four bytes
        {"\xED\xA0\x80", "???"},       // a surrogate
        {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\xE2\x82", "??"},            // cut short after two bytes
    };
    for (const auto& c : malformed) {
        EXPECT_EQ(utf8ToCp437(c.text), c.cp437) << testing::PrintToString(std::string(c.text));
    }
    EXPECT_EQ(cp437FromCodePoint(U'\r'), 0x0D);  // control codes stay themselves
}

}  // namespace
}  // namespace platform

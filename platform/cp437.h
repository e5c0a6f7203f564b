// Code page 437, the PC's character set, to and from Unicode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph a PC shows for a character code (display glyphs for 0x00-0x1F and 0x7F; 0 is a blank).
char32_t cp437ToCodePoint(uint8_t code);
// The same glyph as UTF-8.
std::string cp437ToUtf8(uint8_t code);
// The character code showing a Unicode code point, or -1 when code page 437 has none.
int cp437FromCodePoint(char32_t codePoint);
// A whole UTF-8 text in code page 437 ('?' for what it cannot show, malformed bytes included).
std::string utf8ToCp437(std::string_view text);

}  // namespace platform

// Console fonts as the Linux console keeps them (PSF), read at run time as the glyphs of the text
// screen. Debian's console-data ships an 8 x 16 VGA font in code page 437 order:
// /usr/share/consolefonts/default8x16.psf.gz.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/render/text_image.h"

namespace platform {

// Where Debian puts that font.
inline constexpr const char* DEFAULT_CONSOLE_FONT = "/usr/share/consolefonts/default8x16.psf.gz";

// An 8 x 16 font of 256 or 512 glyphs, PSF version 1 or 2, whose first 256 glyphs are code page
// 437 in order. A font with a Unicode table must map each character 1-255 to its code page 437
// glyph there (so that a font in another order is refused, not shown garbled); one without is
// taken as it is. nullopt when the bytes are no such font, with *error saying why.
std::optional<TextFont> parseConsoleFont(std::string_view bytes, std::string* error);

// The same from a file, gzip-compressed or plain; *error names the file, and says which Debian
// package ships the font when the file is missing.
std::optional<TextFont> loadConsoleFont(const std::string& path, std::string* error);

}  // namespace platform

/*
 * Turns a PSF console font into a TextFont or refuses it with a reason. loadConsoleFont reads the
 * file through zlib up to a size cap and hands the bytes to parseConsoleFont, which picks the
 * header layout by signature, checks the dimensions and glyph count and copies the rows. If the
 * font has a Unicode table, one of the two table readers decodes it, and the glyph order is
 * compared with code page 437. Refusals leave through fail, and loadConsoleFont puts the path in
 * front of the parser's reason.
 */
#include "platform/render/console_font.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr uint8_t PSF1_MAGIC[] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE512 = 0x01, PSF1_MODEHASTAB = 0x02, PSF1_MODEHASSEQ = 0x04;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF, PSF1_STARTSEQ = 0xFFFE;
constexpr uint8_t PSF2_MAGIC[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;
constexpr uint8_t PSF2_SEPARATOR = 0xFF, PSF2_STARTSEQ = 0xFE;
constexpr size_t PSF2_HEADER_SIZE = 32;
// Far above any console font: a larger file is no font, and is not read whole.
constexpr size_t MAX_FONT_BYTES = 4 << 20;

// Builds the value from the highest byte down, so 10 00 00 00 (hex) gives 16. The caller must have
// checked that four bytes exist at this offset.
uint32_t little32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The code points each glyph stands for, as the font's Unicode table lists them; sequences of
// combining characters are skipped, a glyph shown for one is no single character.
using UnicodeTable = std::vector<std::vector<char32_t>>;

// Reads 16-bit little-endian values until every glyph has met its separator; false means the table
// ended before that. Bytes after the last separator are ignored.
bool readPsf1Table(std::string_view table, size_t glyphs, bool sequences, UnicodeTable& out) {
    out.assign(glyphs, {});
    size_t glyph = 0, at = 0;
    bool inSequence = false;
    while (glyph < glyphs) {
        if (at + 2 > table.size()) return false;
        const uint16_t value = static_cast<uint16_t>(static_cast<uint8_t>(table[at]) |
                                                     static_cast<uint8_t>(table[at + 1]) << 8);
        at += 2;
        if (value == PSF1_SEPARATOR) {
            ++glyph;
            // A sequence has no end mark of its own: it runs to the next sequence or to the
            // glyph's separator.
            inSequence = false;
        } else if (value == PSF1_STARTSEQ && sequences) {
            inSequence = true;
        } else if (!inSequence) {
            out[glyph].push_back(value);
        }
    }
    return true;
}

// The same walk as for PSF 1, but over UTF-8 text with one-byte marks.
bool readPsf2Table(std::string_view table, size_t glyphs, UnicodeTable& out) {
    out.assign(glyphs, {});
    size_t glyph = 0, at = 0;
    bool inSequence = false;
    while (glyph < glyphs) {
        if (at >= table.size()) return false;
        const uint8_t lead = static_cast<uint8_t>(table[at]);
        // The bytes FE and FF never occur in UTF-8, so both marks can be tested before any
        // decoding.
        if (lead == PSF2_SEPARATOR) {
            ++glyph;
            ++at;
            inSequence = false;
            continue;
        }
        if (lead == PSF2_STARTSEQ) {
            inSequence = true;
            ++at;
            continue;
        }
        // The high bits of the first byte give the length: E2 has the top bits 1110, so three
        // bytes.
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x06 ? 2 : lead >> 4 == 0x0E ? 3 : 4;
        if (at + length > table.size()) return false;
        // The mask keeps the payload bits of the first byte, 0x0F for length 3. E2 95 94 gives 2,
        // then 0x95, then 0x2554.
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            codePoint = codePoint << 6 | (static_cast<uint8_t>(table[at + i]) & 0x3F);
        }
        at += length;
        if (!inSequence) out[glyph].push_back(codePoint);
    }
    return true;
}

// Lets a refusal be a single return statement; error may be null when the caller does not want the
// reason.
std::optional<TextFont> fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<TextFont> parseConsoleFont(std::string_view bytes, std::string* error) {
    size_t header = 0, glyphs = 0, glyphBytes = 0, height = 0, width = 8;
    bool hasTable = false, psf1 = false, psf1Sequences = false;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), PSF1_MAGIC, 2) == 0) {
        psf1 = true;
        const auto mode = static_cast<uint8_t>(bytes[2]);
        header = 4;
        glyphs = mode & PSF1_MODE512 ? 512 : 256;
        // PSF 1 stores one number for both, as its glyphs are 8 pixels wide and a row is one byte;
        // width keeps its initial 8.
        glyphBytes = height = static_cast<uint8_t>(bytes[3]);
        hasTable = (mode & (PSF1_MODEHASTAB | PSF1_MODEHASSEQ)) != 0;
        psf1Sequences = (mode & PSF1_MODEHASSEQ) != 0;
    } else if (bytes.size() >= PSF2_HEADER_SIZE && std::memcmp(bytes.data(), PSF2_MAGIC, 4) == 0) {
        header = little32(bytes, 8);
        hasTable = (little32(bytes, 12) & PSF2_HAS_UNICODE_TABLE) != 0;
        glyphs = little32(bytes, 16);
        glyphBytes = little32(bytes, 20);
        height = little32(bytes, 24);
        width = little32(bytes, 28);
        // The glyphs start where the header says it ends, which may lie beyond the 32 bytes read
        // here. The upper bound keeps that offset within the data.
        if (header < PSF2_HEADER_SIZE || header > bytes.size()) {
            return fail(error, "not a console font (PSF 2 header size out of range)");
        }
    } else {
        return fail(error, "not a console font (no PSF 1 or PSF 2 signature)");
    }
    if (width != GLYPH_WIDTH || height != GLYPH_HEIGHT || glyphBytes != GLYPH_HEIGHT) {
        return fail(error, "a " + std::to_string(width) + " x " + std::to_string(height) +
                               " font, not 8 x 16");
    }
    if (glyphs < 256 || glyphs > 512) {
        return fail(error, std::to_string(glyphs) + " glyphs, not 256 or 512");
    }
    // Size and count are checked by now, so the product is at most 512 * 16 = 8192 bytes.
    const size_t glyphEnd = header + glyphs * glyphBytes;
    if (glyphEnd > bytes.size()) return fail(error, "cut short in its glyphs");

    TextFont font;
    // Glyphs lie one after another, so row r of glyph g lands at rows[g * 16 + r].
    std::memcpy(font.rows.data(), bytes.data() + header, font.rows.size());
    if (!hasTable) return font;

    UnicodeTable table;
    // With nothing after the glyphs this is an empty view, and the reader reports the table as cut
    // short.
    const std::string_view tableBytes = bytes.substr(glyphEnd);
    if (!(psf1 ? readPsf1Table(tableBytes, glyphs, psf1Sequences, table)
               : readPsf2Table(tableBytes, glyphs, table))) {
        return fail(error, "cut short in its Unicode table");
    }
    // Code 0 is a blank on a PC, whatever a font puts there.
    for (int code = 1; code < 256; ++code) {
        const char32_t wanted = cp437ToCodePoint(static_cast<uint8_t>(code));
        // A glyph may list several code points; it is enough that the wanted one is among them.
        const std::vector<char32_t>& shown = table[static_cast<size_t>(code)];
        if (std::find(shown.begin(), shown.end(), wanted) == shown.end()) {
            char where[96];
            std::snprintf(where, sizeof where,
                          "not in code page 437 order (glyph %02Xh does not show U+%04X)", code,
                          static_cast<unsigned>(wanted));
            return fail(error, where);
        }
    }
    return font;
}

std::optional<TextFont> loadConsoleFont(const std::string& path, std::string* error) {
    // gzread passes a file that is not compressed through unchanged.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        // Taken at once, because the string work below may change errno.
        const int cause = errno;
        std::string text = path + ": " + std::strerror(cause);
        if (cause == ENOENT) {
            text += " (the 8 x 16 code page 437 console font; Debian package console-data)";
        }
        return fail(error, text);
    }
    std::string bytes;
    char buffer[16384];
    int count = 0;
    // Stops at the end, on an error or once the cap is passed. The last append may overshoot by up
    // to one buffer, and that excess is how the check below recognises a file that is too large.
    while ((count = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() <= MAX_FONT_BYTES) {
        bytes.append(buffer, static_cast<size_t>(count));
    }
    if (count < 0) {
        // A system error comes with the file's name already in zlib's text: take errno's own.
        const int cause = errno;
        int code = Z_OK;
        // Copied into a string because zlib's message belongs to the file handle and is gone after
        // gzclose.
        std::string text = gzerror(file, &code);
        if (code == Z_ERRNO) text = std::strerror(cause);
        gzclose(file);
        return fail(error, path + ": " + text);
    }
    gzclose(file);
    if (bytes.size() > MAX_FONT_BYTES) return fail(error, path + ": too large for a console font");
    std::string why;
    std::optional<TextFont> font = parseConsoleFont(bytes, &why);
    if (!font) return fail(error, path + ": " + why);
    return font;
}

}  // namespace platform

/*
 * Builds PSF fonts in memory and checks what the parser and the file loader make of them. A
 * FontLayout describes a font by its differences from a plain 256-glyph PSF 1 font, and makeFont
 * turns it into bytes whose rows follow glyphRow, which expectTestGlyphs then compares with the
 * parsed result. Refusals are checked by their message text, so a change of wording in the parser
 * must be made here too. The file tests write into a temporary directory of their own, and the
 * last test reads the real font named by ZUN_CONSOLE_FONT.
 */
#include "platform/render/console_font.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Glyph g of the fonts made here: row r holds g + r, so that every glyph and row differ.
uint8_t glyphRow(size_t glyph, int row) { return static_cast<uint8_t>(glyph + row); }

// The defaults form a font that the parser accepts, so a test case names only what it changes.
struct FontLayout {
    int version = 1;  // PSF 1 or 2
    int glyphs = 256;
    int width = 8, height = 16;
    bool table = true;
    // Code point listed for each glyph: its code page 437 character unless moved here.
    std::vector<std::pair<int, char32_t>> moved;
    bool sequences = false;  // a combining sequence listed for every glyph as well
    size_t cut = 0;          // bytes taken off the end
};

// Covers code points below 0x10000, in up to three bytes, which is enough for the values used
// here: U+2554 becomes E2 95 94.
void putUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything. This lets a
// case table change a few fields in place.
FontLayout layout(void (*change)(FontLayout&)) {
    FontLayout f;
    change(f);
    return f;
}

// Writes header, glyph rows and table in the order of the file format, then takes the cut off the
// end. Layouts that the parser must refuse are written just as readily.
std::string makeFont(const FontLayout& layout) {
    std::string bytes;
    auto put32 = [&](uint32_t v) {
        // Lowest byte first, the order in which the parser's little32 reads it back.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    // Rows are padded to whole bytes: 8 pixels take 1 byte, 9 pixels take 2, which makes 32 bytes
    // for a glyph of 16 rows.
    const int rowBytes = (layout.width + 7) / 8;
    if (layout.version == 1) {
        uint8_t mode = (layout.glyphs == 512 ? 0x01 : 0) | (layout.table ? 0x02 : 0) |
                       (layout.sequences ? 0x04 : 0);
        bytes += "\x36\x04";
        // Appended as a single character because the mode can be 0, which would end a string
        // literal early.
        bytes += static_cast<char>(mode);
        // PSF 1 has no width field, so a layout with another width needs version 2 to be reported
        // as such.
        bytes += static_cast<char>(layout.height * rowBytes);
    } else {
        bytes += "\x72\xB5\x4A\x86";
        // This fills offset 4, so that the header size, flags, count and dimensions fall at
        // offsets 8 to 28, where the parser looks for them.
        put32(0);
        put32(32);
        put32(layout.table ? 1 : 0);
        put32(static_cast<uint32_t>(layout.glyphs));
        put32(static_cast<uint32_t>(layout.height * rowBytes));
        put32(static_cast<uint32_t>(layout.height));
        put32(static_cast<uint32_t>(layout.width));
    }
    for (int g = 0; g < layout.glyphs; ++g) {
        for (int r = 0; r < layout.height * rowBytes; ++r) {
            bytes += static_cast<char>(glyphRow(static_cast<size_t>(g), r));
        }
    }
    if (layout.table) {
        for (int g = 0; g < layout.glyphs; ++g) {
            // Glyphs from 256 on get private-use code points, U+E100 for glyph 256, so they never
            // repeat a code page 437 character.
            char32_t cp = g < 256 ? cp437ToCodePoint(static_cast<uint8_t>(g)) : 0xE000 + g;
            for (auto [glyph, codePoint] : layout.moved) {
                // Replaces the glyph's usual character instead of adding to it, so the glyph no
                // longer lists its own.
                if (glyph == g) cp = codePoint;
            }
            if (layout.version == 1) {
                auto put16 = [&](uint16_t v) {
                    bytes += static_cast<char>(v & 0xFF);
                    bytes += static_cast<char>(v >> 8);
                };
                put16(static_cast<uint16_t>(cp));
                if (layout.sequences) {
                    put16(0xFFFE);  // sequences follow the single characters
                    put16(0x0041);
                    put16(0x0301);
                }
                put16(0xFFFF);
            } else {
                putUtf8(bytes, cp);
                if (layout.sequences) {
                    // No end mark follows the sequence; the glyph's separator below closes it.
                    bytes += '\xFE';
                    putUtf8(bytes, 0x41);
                    putUtf8(bytes, 0x301);
                }
                bytes += '\xFF';
            }
        }
    }
    // The cut comes off whatever was written last: the table if there is one, otherwise the glyph
    // rows.
    bytes.resize(bytes.size() - layout.cut);
    return bytes;
}

// Checks the first 256 glyphs, also for fonts of 512. An ASSERT in a helper leaves only the
// helper, so the caller goes on after a mismatch.
void expectTestGlyphs(const TextFont& font) {
    for (size_t g = 0; g < 256; ++g) {
        for (int r = 0; r < GLYPH_HEIGHT; ++r) {
            ASSERT_EQ(font.rows[g * GLYPH_HEIGHT + static_cast<size_t>(r)], glyphRow(g, r))
                << g << " row " << r;
        }
    }
}

// Covers both versions with and without a table, with 512 glyphs and with sequences. Each must
// parse and give back the generated rows.
TEST(ParseConsoleFont, TakesEight16FontsInCodePage437Order) {
    struct Case {
        const char* name;
        FontLayout layout;
    } cases[] = {
        {"PSF 1 with a Unicode table", {}},
        {"PSF 1 without a table", layout([](FontLayout& f) { f.table = false; })},
        {"PSF 1 of 512 glyphs", layout([](FontLayout& f) { f.glyphs = 512; })},
        {"PSF 1 with sequences", layout([](FontLayout& f) { f.sequences = true; })},
        {"PSF 2 with a Unicode table", layout([](FontLayout& f) { f.version = 2; })},
        {"PSF 2 without a table", layout([](FontLayout& f) {
             f.version = 2;
             f.table = false;
         })},
        {"PSF 2 of 512 glyphs with sequences", layout([](FontLayout& f) {
             f.version = 2;
             f.glyphs = 512;
             f.sequences = true;
         })},
        // Code 0 is a blank, whatever the font lists for it.
        {"glyph 0 listed as another character", layout([](FontLayout& f) {
             // Passes because the order check starts at code 1; the same entry for glyph 1 would
             // be refused.
             f.moved = {{0, 0x2008}};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::optional<TextFont> font = parseConsoleFont(makeFont(c.layout), &error);
        // Must be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(font) << error;
        expectTestGlyphs(*font);
    }
}

// Each input breaks one rule and expects the exact message, which also shows which check caught
// it.
TEST(ParseConsoleFont, RefusesWhatIsNoSuchFontAndSaysWhy) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "not a console font (no PSF 1 or PSF 2 signature)"},
        {"a text file", "STARTFONT 2.1\n", "not a console font (no PSF 1 or PSF 2 signature)"},
        {"8 x 8", makeFont(layout([](FontLayout& f) { f.height = 8; })),
         "a 8 x 8 font, not 8 x 16"},
        {"9 x 16", makeFont(layout([](FontLayout& f) {
             // Needs PSF 2, the only version whose header states a width.
             f.version = 2;
             f.width = 9;
         })),
         "a 9 x 16 font, not 8 x 16"},
        {"8 x 14, PSF 2", makeFont(layout([](FontLayout& f) {
             f.version = 2;
             f.height = 14;
         })),
         "a 8 x 14 font, not 8 x 16"},
        {"128 glyphs", makeFont(layout([](FontLayout& f) {
             // Needs PSF 2 as well: the PSF 1 mode bit can only choose between 256 and 512 glyphs.
             f.version = 2;
             f.glyphs = 128;
         })),
         "128 glyphs, not 256 or 512"},
        {"cut in the glyphs", makeFont(layout([](FontLayout& f) {
             f.table = false;
             // Without a table the last byte belongs to the last glyph, so the data ends one byte
             // before the computed end of the glyphs.
             f.cut = 1;
         })),
         "cut short in its glyphs"},
        {"cut in the table", makeFont(layout([](FontLayout& f) { f.cut = 2; })),
         "cut short in its Unicode table"},
        {"cut in the PSF 2 table", makeFont(layout([](FontLayout& f) {
             f.version = 2;
             // In PSF 2 the separator is one byte, so a cut of one has the same effect.
             f.cut = 1;
         })),
         "cut short in its Unicode table"},
        // The box corners ╔ and ╗ swapped: a font in another order would draw the wrong frames.
        {"another order", makeFont(layout([](FontLayout& f) {
             // Both glyphs are wrong, but codes are checked in ascending order, so BBh is the one
             // reported.
             f.moved = {{0xC9, 0x2557}, {0xBB, 0x2554}};
         })),
         "not in code page 437 order (glyph BBh does not show U+2557)"},
        // Every glyph lists the sequence A + combining acute; 'A' itself shows only 'B'.
        {"A only within a sequence", makeFont(layout([](FontLayout& f) {
             // If the reader took sequence members for single characters, glyph 41h would seem to
             // list U+0041 and the font would be accepted.
             f.sequences = true;
             f.moved = {{0x41, 0x42}};
         })),
         "not in code page 437 order (glyph 41h does not show U+0041)"},
        {"A only within a sequence, PSF 2", makeFont(layout([](FontLayout& f) {
             f.version = 2;
             f.sequences = true;
             f.moved = {{0x41, 0x42}};
         })),
         "not in code page 437 order (glyph 41h does not show U+0041)"},
        {"another order, PSF 2", makeFont(layout([](FontLayout& f) {
             f.version = 2;
             // Code 1 is the first one checked, so this also covers the lower end of the loop.
             f.moved = {{0x01, 0x41}};
         })),
         "not in code page 437 order (glyph 01h does not show U+263A)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // An EXPECT, so that one failing case does not hide the ones after it.
        EXPECT_FALSE(parseConsoleFont(c.bytes, &error));
        EXPECT_EQ(error, c.why);
    }
}

// Gives each file test a fresh directory and removes it with its contents afterwards.
class FontFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so it needs a writable buffer that
        // outlives the call.
        std::string nameHeld =
            (std::filesystem::temp_directory_path() / "zun-font-XXXXXX").string();
        char* name = nameHeld.data();
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FontFileTest, ReadsCompressedAndPlainFiles) {
    const std::string bytes = makeFont(FontLayout{});
    const std::string plain = (dir_ / "font.psf").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(plain, std::ios::binary) << bytes;
    const std::string packed = (dir_ / "font.psf.gz").string();
    gzFile out = gzopen(packed.c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    // zlib writes out its remaining data on closing, so the file is complete only after this.
    ASSERT_EQ(gzclose(out), Z_OK);
    // Shows that the file really is compressed; gzread passes plain data through, so the loop
    // below would otherwise test the same path twice.
    ASSERT_LT(fs::file_size(packed), bytes.size());
    for (const std::string& path : {plain, packed}) {
        SCOPED_TRACE(path);
        std::string error;
        std::optional<TextFont> font = loadConsoleFont(path, &error);
        ASSERT_TRUE(font) << error;
        expectTestGlyphs(*font);
    }
}

TEST_F(FontFileTest, AFileThatCannotServeIsNamedWithTheReason) {
    const std::string missing = (dir_ / "default8x16.psf.gz").string();
    // A directory can be opened for reading, but reading from it fails, so this case reaches the
    // loader's read error branch and not its open error branch.
    const std::string directory = dir_.string();
    const std::string wrong = (dir_ / "wrong.psf").string();
    std::ofstream(wrong, std::ios::binary) << makeFont(layout([](FontLayout& f) { f.height = 8; }));
    // A gzip stream cut in its middle: the font's end is missing.
    const std::string corrupt = (dir_ / "corrupt.psf.gz").string();
    {
        const std::string bytes = makeFont(FontLayout{});
        gzFile out = gzopen(corrupt.c_str(), "wb1");
        gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(out);
        // Halved only after gzclose, when the full size is known.
        fs::resize_file(corrupt, fs::file_size(corrupt) / 2);
    }
    struct Case {
        std::string path, why;
    } cases[] = {
        {missing, missing + ": No such file or directory (the 8 x 16 code page 437 console font; "
                            "Debian package console-data)"},
        {directory, directory + ": Is a directory"},
        {wrong, wrong + ": a 8 x 8 font, not 8 x 16"},
        {corrupt, corrupt + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(loadConsoleFont(c.path, &error));
        // Compares only the beginning, since the reason for the damaged stream is left open in the
        // table.
        EXPECT_EQ(error.substr(0, c.why.size()), c.why);
        // The 2 stands for the colon and the space, so some reason must follow the path.
        EXPECT_GT(error.size(), c.path.size() + 2);
    }
}

// The font the pictures are drawn with, as Debian ships it.
TEST(DebianConsoleFont, IsTheVgaFontInCodePage437Order) {
    std::string error;
    std::optional<TextFont> font = loadConsoleFont(ZUN_CONSOLE_FONT, &error);
    ASSERT_TRUE(font) << error;
    // Copies the 16 rows of one glyph: code DBh, which is 219, covers rows 3504 to 3519.
    auto rowsOf = [&](uint8_t code) {
        return std::vector<uint8_t>(font->rows.begin() + code * GLYPH_HEIGHT,
                                    font->rows.begin() + (code + 1) * GLYPH_HEIGHT);
    };
    // Space and full block have known rows, all clear and all set, so glyphs read from a wrong
    // offset would show up here.
    EXPECT_EQ(rowsOf(0x20), std::vector<uint8_t>(16, 0x00));
    EXPECT_EQ(rowsOf(0xDB), std::vector<uint8_t>(16, 0xFF));  // full block
    // Double horizontal line: two full rows, the rest empty.
    std::vector<uint8_t> doubleLine = rowsOf(0xCD);
    EXPECT_EQ(std::count(doubleLine.begin(), doubleLine.end(), 0xFF), 2);
    // 2 and 14 add up to all 16 rows, so no row is partly filled.
    EXPECT_EQ(std::count(doubleLine.begin(), doubleLine.end(), 0x00), 14);
}

}  // namespace
}  // namespace platform

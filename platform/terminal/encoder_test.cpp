#include "platform/terminal/encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/attributes.h"

namespace platform::terminal {
namespace {

// Just enough of a terminal to replay the encoder's output: cursor addressing, SGR, erase, cursor
// visibility and UTF-8 text, no wrapping at the right margin.
class FakeTerminal {
  public:
    FakeTerminal(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

    void apply(const std::string& out) {
        size_t i = 0;
        while (i < out.size()) {
            if (out[i] == '\x1b') {
                ASSERT_LT(i + 1, out.size());
                ASSERT_EQ(out[i + 1], '[') << "only CSI sequences expected";
                size_t end = i + 2;
                while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
                ASSERT_LT(end, out.size());
                control(out.substr(i + 2, end - i - 2), out[end]);
                i = end + 1;
                continue;
            }
            ASSERT_GE(static_cast<unsigned char>(out[i]), 0x20) << "control byte in the output";
            size_t length = 1;
            while (i + length < out.size() &&
                   (static_cast<unsigned char>(out[i + length]) & 0xC0) == 0x80) {
                ++length;
            }
            ASSERT_LT(column_, columns_) << "text written beyond the right margin";
            ASSERT_LT(row_, rows_);
            Cell& cell = cells_[static_cast<size_t>(row_ * columns_ + column_)];
            cell.glyph = out.substr(i, length);
            cell.sgr = sgr_;
            if (column_ < columns_ - 1) ++column_;
            i += length;
        }
    }

    const std::string& glyph(int column, int row) const { return at(column, row).glyph; }
    const std::string& sgr(int column, int row) const { return at(column, row).sgr; }
    int cursorColumn() const { return column_; }
    int cursorRow() const { return row_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool blockCursor() const { return blockCursor_; }

  private:
    struct Cell {
        std::string glyph = " ";
        std::string sgr = "\x1b[0m";
    };
    const Cell& at(int column, int row) const {
        return cells_[static_cast<size_t>(row * columns_ + column)];
    }
    void control(const std::string& params, char final) {
        if (final == 'H') {
            int row = 1, column = 1;
            std::sscanf(params.c_str(), "%d;%d", &row, &column);
            row_ = row - 1;
            column_ = column - 1;
        } else if (final == 'm') {
            sgr_ = "\x1b[" + params + "m";
        } else if (final == 'J') {
            for (Cell& cell : cells_) cell = Cell{" ", sgr_};
        } else if (params == "?25" && (final == 'h' || final == 'l')) {
            cursorVisible_ = final == 'h';
        } else if ((params == "2 " || params == "4 ") && final == 'q') {
            blockCursor_ = params == "2 ";
        } else {
            ADD_FAILURE() << "unexpected sequence " << params << final;
        }
    }

    int columns_, rows_;
    std::vector<Cell> cells_;
    int column_ = 0, row_ = 0;
    std::string sgr_ = "\x1b[0m";
    bool cursorVisible_ = true;
    bool blockCursor_ = false;
};

ScreenImage blank(int columns = 80, int rows = 25) {
    ScreenImage image;
    image.columns = columns;
    image.rows = rows;
    for (int i = 0; i < columns * rows; ++i) {
        image.cells.push_back(' ');
        image.cells.push_back(0x07);
    }
    return image;
}

void put(ScreenImage& image, int column, int row, uint8_t ch, uint8_t attr) {
    image.cells[(row * image.columns + column) * 2] = ch;
    image.cells[(row * image.columns + column) * 2 + 1] = attr;
}

// The terminal shows every visible cell of image as the display table and attribute mapping say.
void expectShows(const FakeTerminal& terminal, const ScreenImage& image, int columns, int rows) {
    for (int row = 0; row < std::min(rows, image.rows); ++row) {
        for (int column = 0; column < std::min(columns, image.columns); ++column) {
            TextStyle style = styleForAttribute(image.attrAt(column, row), image.monochrome);
            std::string glyph = style.hidden ? " " : cp437ToUtf8(image.charAt(column, row));
            ASSERT_EQ(terminal.glyph(column, row), glyph) << column << "," << row;
            ASSERT_EQ(terminal.sgr(column, row), sgrFor(style)) << column << "," << row;
        }
    }
}

TEST(ScreenEncoder, ReplayedOutputShowsEachFrame) {
    std::mt19937 random(14);
    for (bool monochrome : {false, true}) {
        SCOPED_TRACE(monochrome ? "monochrome" : "colour");
        ScreenEncoder encoder;
        FakeTerminal terminal(80, 25);
        ScreenImage image = blank();
        image.monochrome = monochrome;
        for (int frame = 0; frame < 40; ++frame) {
            // Frames change a few cells or many, characters or attributes.
            int changes = frame % 5 == 0 ? 600 : frame % 7;
            for (int k = 0; k < changes; ++k) {
                // One draw a statement: argument order is unspecified, and the frames should
                // be the same in every build.
                const int column = static_cast<int>(random() % 80);
                const int row = static_cast<int>(random() % 25);
                const auto glyph = static_cast<uint8_t>(random());
                const auto attr = static_cast<uint8_t>(random());
                put(image, column, row, glyph, attr);
            }
            image.cursorColumn = static_cast<int>(random() % 80);
            image.cursorRow = static_cast<int>(random() % 25);
            image.cursorVisible = frame % 3 != 0;
            image.blockCursor = frame % 4 == 1;
            terminal.apply(encoder.encode(image));
            expectShows(terminal, image, 80, 25);
            EXPECT_EQ(terminal.cursorVisible(), image.cursorVisible);
            if (image.cursorVisible) {
                EXPECT_EQ(terminal.blockCursor(), image.blockCursor);
                EXPECT_EQ(terminal.cursorColumn(), image.cursorColumn);
                EXPECT_EQ(terminal.cursorRow(), image.cursorRow);
            }
        }
    }
}

TEST(ScreenEncoder, SendsOnlyWhatChanged) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    image.cursorVisible = false;
    const std::string first = encoder.encode(image);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the first frame clears";
    EXPECT_EQ(encoder.encode(image), "") << "nothing changed, nothing sent";

    put(image, 40, 12, 'Z', 0x1E);
    const std::string one = encoder.encode(image);
    EXPECT_EQ(one, "\x1b[?25l\x1b[13;41H\x1b[0;93;44mZ");

    put(image, 40, 12, 'Z', 0x4F);  // attribute only
    EXPECT_EQ(encoder.encode(image), "\x1b[?25l\x1b[13;41H\x1b[0;97;41mZ");
}

TEST(ScreenEncoder, CursorAloneMovesWithoutRedrawing) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    image.cursorColumn = 3;
    image.cursorRow = 4;
    encoder.encode(image);
    image.cursorColumn = 10;
    EXPECT_EQ(encoder.encode(image), "\x1b[5;11H");
    image.cursorVisible = false;
    EXPECT_EQ(encoder.encode(image), "\x1b[?25l");
    EXPECT_EQ(encoder.encode(image), "");
    image.cursorVisible = true;
    EXPECT_EQ(encoder.encode(image), "\x1b[4 q\x1b[5;11H\x1b[?25h");
    image.blockCursor = true;
    EXPECT_EQ(encoder.encode(image), "\x1b[2 q");
}

TEST(ScreenEncoder, RedrawsAllAfterInvalidateOrResize) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    put(image, 0, 0, 'A', 0x07);
    encoder.encode(image);
    encoder.invalidate();
    FakeTerminal terminal(80, 25);
    terminal.apply(encoder.encode(image));
    expectShows(terminal, image, 80, 25);

    encoder.setTerminalSize(100, 30);
    FakeTerminal larger(100, 30);
    larger.apply(encoder.encode(image));
    expectShows(larger, image, 80, 25);
    EXPECT_EQ(larger.glyph(90, 27), " ");
}

TEST(ScreenEncoder, ClipsToASmallerTerminal) {
    ScreenEncoder encoder;
    encoder.setTerminalSize(60, 20);
    ScreenImage image = blank();
    for (int column = 0; column < 80; ++column) put(image, column, 19, 'x', 0x07);
    put(image, 70, 22, 'y', 0x07);
    image.cursorColumn = 70;  // outside: hidden rather than parked at an edge
    image.cursorRow = 22;
    FakeTerminal terminal(60, 20);
    terminal.apply(encoder.encode(image));  // the fake fails on a write beyond its margins
    expectShows(terminal, image, 60, 20);
    EXPECT_FALSE(terminal.cursorVisible());
}

TEST(ScreenEncoder, ControlCodesShowAsGlyphs) {
    // The PC shows pictures for codes 00h-1Fh; the terminal must not get them as control bytes.
    static const char* const GLYPHS[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                           "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                           "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
    ScreenEncoder encoder;
    ScreenImage image = blank();
    for (int code = 0; code < 32; ++code) put(image, code, 0, static_cast<uint8_t>(code), 0x07);
    put(image, 32, 0, 0x7F, 0x07);
    const std::string out = encoder.encode(image);
    FakeTerminal terminal(80, 25);
    terminal.apply(out);  // fails on any byte below 20h other than Esc
    for (int code = 0; code < 32; ++code) EXPECT_EQ(terminal.glyph(code, 0), GLYPHS[code]) << code;
    EXPECT_EQ(terminal.glyph(32, 0), "⌂");
}

TEST(ScreenEncoder, MonochromeSendsNoColours) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    image.monochrome = true;
    const uint8_t attributes[] = {0x07, 0x0F, 0x70, 0x01, 0x1E, 0x4F, 0xE0};
    for (int i = 0; i < 7; ++i) put(image, i, 0, 'M', attributes[i]);
    const std::string out = encoder.encode(image);
    // Every SGR parameter is reset, bold, underline or reverse.
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        size_t end = out.find_first_of("HJhlm", at);
        if (out[end] != 'm') continue;
        std::string params = out.substr(at + 2, end - at - 2);
        for (size_t p = 0; p <= params.size();) {
            size_t next = std::min(params.find(';', p), params.size());
            std::string value = params.substr(p, next - p);
            EXPECT_TRUE(value == "0" || value == "1" || value == "4" || value == "7") << value;
            p = next + 1;
        }
    }
    FakeTerminal terminal(80, 25);
    terminal.apply(out);
    EXPECT_EQ(terminal.sgr(1, 0), "\x1b[0;1m");
    EXPECT_EQ(terminal.sgr(2, 0), "\x1b[0;7m");
    EXPECT_EQ(terminal.sgr(3, 0), "\x1b[0;4m");
}

TEST(Bell, PlainBellOrLinuxConsolePitch) {
    EXPECT_EQ(bellFor(880, false), "\a");
    EXPECT_EQ(bellFor(880, true), "\x1b[10;880]\x1b[11;150]\a");
    EXPECT_EQ(bellFor(5, true), "\x1b[10;21]\x1b[11;150]\a");
}

}  // namespace
}  // namespace platform::terminal

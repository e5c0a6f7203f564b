/*
 * Tests the encoder by two routes. Some tests feed its output to a small terminal model and
 * compare the resulting cells and cursor with the image, so any bytes that give the right look
 * pass; others compare the bytes themselves, which pins down the cost of cursor moves and style
 * changes. An encoder remembers what it sent last, so the order of frames matters, and a model has
 * to receive them in the order they were encoded, starting from a full redraw. The last test
 * covers the bell string, which needs no encoder.
 */
#include "platform/terminal/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/attributes.h"

namespace platform::terminal {
namespace {

// Just enough of a terminal to replay the encoder's output: cursor addressing and movement
// (H, A, B, C, D, G, d, CR), SGR with its switches, erase, cursor visibility and shape, UTF-8 text,
// no wrapping at the right margin. Each cell keeps the glyph and the style it was written in.
class FakeTerminal {
  public:
    FakeTerminal(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

    // Consumes the output from left to right as CSI sequences, carriage returns and printable
    // characters. Cells, pen and cursor carry over between calls. A failed ASSERT returns from
    // apply alone: the rest of that output is dropped and the caller goes on.
    void apply(const std::string& out) {
        size_t i = 0;
        while (i < out.size()) {
            if (out[i] == '\x1b') {
                ASSERT_LT(i + 1, out.size());
                ASSERT_EQ(out[i + 1], '[') << "only CSI sequences expected";
                // The scan for the final byte starts after the bracket, since '[' is itself in the
                // final byte range 40h-7Eh. Digits, ';', '?' and the space lie below 40h and stay
                // in the parameters: ESC[13;41H gives "13;41" and 'H'.
                size_t end = i + 2;
                while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
                ASSERT_LT(end, out.size());
                control(out.substr(i + 2, end - i - 2), out[end]);
                i = end + 1;
                continue;
            }
            if (out[i] == '\r') {
                column_ = 0;
                ++i;
                continue;
            }
            ASSERT_GE(static_cast<unsigned char>(out[i]), 0x20) << "control byte in the output";
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so one cell takes the whole
            // sequence: the three bytes E2 98 BA of ☺ make one glyph and move the cursor one
            // column.
            size_t length = 1;
            while (i + length < out.size() &&
                   (static_cast<unsigned char>(out[i + length]) & 0xC0) == 0x80) {
                ++length;
            }
            // Only H can put the cursor outside the screen, as the other movements clamp. The
            // position is checked here, before it becomes a cell index.
            ASSERT_LT(column_, columns_) << "text written beyond the right margin";
            ASSERT_LT(row_, rows_);
            Cell& cell = cells_[static_cast<size_t>(row_ * columns_ + column_)];
            cell.glyph = out.substr(i, length);
            cell.style = pen_;
            // The cursor stays on the last column after a write there, as ScreenEncoder::draw
            // assumes. If the two differed, a relative move after a full row would end in the
            // wrong column.
            if (column_ < columns_ - 1) ++column_;
            i += length;
        }
    }

    const std::string& glyph(int column, int row) const { return at(column, row).glyph; }
    const TextStyle& style(int column, int row) const { return at(column, row).style; }
    int cursorColumn() const { return column_; }
    int cursorRow() const { return row_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool blockCursor() const { return blockCursor_; }

  private:
    struct Cell {
        std::string glyph = " ";
        TextStyle style;
    };
    const Cell& at(int column, int row) const {
        return cells_[static_cast<size_t>(row * columns_ + column)];
    }
    // Splits SGR parameters at the semicolons, an empty one counting as 0. The loop runs at least
    // once, so ESC[m gives a single 0, a reset. For "93;44" the first pass ends at index 2 and
    // yields 93, the second starts at 3 and yields 44, and p = 6 then passes the size of 5.
    static std::vector<int> numbers(const std::string& params) {
        std::vector<int> values;
        size_t p = 0;
        do {
            const size_t next = std::min(params.find(';', p), params.size());
            values.push_back(next == p ? 0 : std::stoi(params.substr(p, next - p)));
            p = next + 1;
        } while (p <= params.size());
        return values;
    }
    // Applies the parameters in order; whatever they do not name keeps its value. That is how a
    // style change that says too little shows up as a wrong cell.
    void sgr(const std::string& params) {
        for (int value : numbers(params)) {
            if (value == 0) {
                pen_ = TextStyle{};
            } else if (value == 1 || value == 22) {
                pen_.bold = value == 1;
            } else if (value == 4 || value == 24) {
                pen_.underline = value == 4;
            } else if (value == 7 || value == 27) {
                pen_.reverse = value == 7;
            } else if (value >= 30 && value <= 37) {
                pen_.foreground = value - 30;
            } else if (value >= 90 && value <= 97) {
                // The bright colours follow the eight plain ones: 93 becomes 11. These are SGR's
                // colour numbers, not those of the PC attribute: for 1Eh the foreground Eh is sent
                // as 93 and the background 1 as 44, kept here as 4.
                pen_.foreground = value - 90 + 8;
            } else if (value == 39) {
                pen_.foreground = -1;
            } else if (value >= 40 && value <= 47) {
                pen_.background = value - 40;
            } else if (value >= 100 && value <= 107) {
                pen_.background = value - 100 + 8;
            } else if (value == 49) {
                pen_.background = -1;
            } else {
                // An unknown parameter fails the test instead of being ignored, so a new kind of
                // style in the encoder needs a branch here first.
                ADD_FAILURE() << "unexpected SGR parameter " << value;
            }
        }
    }
    void control(const std::string& params, char final) {
        // A missing count means 1, matching the encoder, which leaves out a 1. It is a lambda so
        // that the number is parsed only in the branches that move the cursor: std::stoi would
        // throw on "?25".
        const auto count = [&] { return params.empty() ? 1 : std::stoi(params); };
        if (final == 'H') {
            int row = 1, column = 1;
            // Positions in the sequence count from one, and sscanf leaves what it does not find at
            // 1: ESC[H gives the corner, ESC[6H gives row_ 5 and column_ 0.
            std::sscanf(params.c_str(), "%d;%d", &row, &column);
            row_ = row - 1;
            column_ = column - 1;
        } else if (final == 'A' || final == 'B') {
            row_ = std::clamp(row_ + (final == 'B' ? count() : -count()), 0, rows_ - 1);
        } else if (final == 'C' || final == 'D') {
            column_ = std::clamp(column_ + (final == 'C' ? count() : -count()), 0, columns_ - 1);
        } else if (final == 'G') {
            column_ = std::clamp(count() - 1, 0, columns_ - 1);
        } else if (final == 'd') {
            row_ = std::clamp(count() - 1, 0, rows_ - 1);
        } else if (final == 'm') {
            sgr(params);
        } else if (final == 'J') {
            // Erases with the current pen, so the encoder's reset has to come before its erase;
            // the other way round the cells would take the old style. The cursor stays where it
            // was.
            for (Cell& cell : cells_) cell = Cell{" ", pen_};
        } else if (params == "?25" && (final == 'h' || final == 'l')) {
            cursorVisible_ = final == 'h';
        } else if ((params == "2 " || params == "4 ") && final == 'q') {
            // The space before q is an intermediate byte, which apply leaves in the parameters.
            blockCursor_ = params == "2 ";
        } else {
            ADD_FAILURE() << "unexpected sequence " << params << final;
        }
    }

    int columns_, rows_;
    std::vector<Cell> cells_;
    int column_ = 0, row_ = 0;
    TextStyle pen_;
    // Starts visible, so a test that expects a hidden cursor passes only if the encoder has sent
    // ESC[?25l.
    bool cursorVisible_ = true;
    bool blockCursor_ = false;
};

// Each cell is two bytes, the character and then the attribute, stored row by row.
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

// The byte offset is twice the cell number: column 40 of row 12 on 80 columns is cell 1000, bytes
// 2000 and 2001. Nothing is checked, so a column past the right edge would land in the next row.
void put(ScreenImage& image, int column, int row, uint8_t ch, uint8_t attr) {
    image.cells[(row * image.columns + column) * 2] = ch;
    image.cells[(row * image.columns + column) * 2 + 1] = attr;
}

// Takes one cell per byte, so chars holds CP437 codes, not UTF-8. It has to fit in the row.
void text(ScreenImage& image, int column, int row, std::string_view chars, uint8_t attr) {
    for (char c : chars) put(image, column++, row, static_cast<uint8_t>(c), attr);
}

// The terminal shows every visible cell of image as it looks: the glyph of the display table
// (a blank for every blank) in a style that looks the same.
void expectShows(const FakeTerminal& terminal, const ScreenImage& image, int columns, int rows) {
    for (int row = 0; row < std::min(rows, image.rows); ++row) {
        for (int column = 0; column < std::min(columns, image.columns); ++column) {
            const CellLook want = lookOf(image, column, row);
            ASSERT_EQ(terminal.glyph(column, row), cp437ToUtf8(want.glyph)) << column << "," << row;
            // Compared by look, not by equal styles: the encoder may leave the pen's foreground
            // alone under a blank, so the stored style can differ from the wanted one without
            // showing.
            ASSERT_TRUE(sameLook(CellLook{want.glyph, terminal.style(column, row)}, want))
                << column << "," << row << ": attribute " << int(image.attrAt(column, row));
        }
    }
}

// Plays `frames` frames, each changed by `change`, through the encoder into the terminal model,
// in colour and in monochrome: after each one the model must show the frame and its cursor.
void expectReplayShowsEveryFrame(
    int frames, uint32_t seed,
    const std::function<void(ScreenImage&, int, std::mt19937&)>& change) {
    for (bool monochrome : {false, true}) {
        SCOPED_TRACE(monochrome ? "monochrome" : "colour");
        // Seeded anew for each mode, so colour and monochrome play the same frames and a failure
        // can be repeated.
        std::mt19937 random(seed);
        ScreenEncoder encoder;
        FakeTerminal terminal(80, 25);
        // Image and encoder live through all the frames of a mode: change edits the previous
        // frame, and from the second one on the encoder sends only differences, so an error in
        // what it remembers surfaces in later frames.
        ScreenImage image = blank();
        image.monochrome = monochrome;
        for (int frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE(frame);
            change(image, frame, random);
            terminal.apply(encoder.encode(image));
            expectShows(terminal, image, 80, 25);
            ASSERT_EQ(terminal.cursorVisible(), image.cursorVisible);
            // For a hidden cursor the encoder sends neither shape nor place: it stays where the
            // last drawing left it, so there is nothing to compare.
            if (image.cursorVisible) {
                EXPECT_EQ(terminal.blockCursor(), image.blockCursor);
                ASSERT_EQ(terminal.cursorColumn(), image.cursorColumn);
                ASSERT_EQ(terminal.cursorRow(), image.cursorRow);
            }
        }
    }
}

TEST(ScreenEncoder, ReplayedOutputShowsEachFrame) {
    expectReplayShowsEveryFrame(40, 14, [](ScreenImage& image, int frame, std::mt19937& random) {
        // Frames change a few cells or many, characters or attributes.
        const int changes = frame % 5 == 0 ? 600 : frame % 7;
        // Every fifth frame, from 0 on, makes 600 draws, some of which may hit the same cell. The
        // others make at most six, and some, such as frame 7, none.
        for (int k = 0; k < changes; ++k) {
            // One draw a statement: argument order is unspecified, and the frames should be the
            // same in every build.
            const int column = static_cast<int>(random() % 80);
            const int row = static_cast<int>(random() % 25);
            const auto glyph = static_cast<uint8_t>(random());
            const auto attr = static_cast<uint8_t>(random());
            put(image, column, row, glyph, attr);
        }
        image.cursorColumn = static_cast<int>(random() % 80);
        image.cursorRow = static_cast<int>(random() % 25);
        // The periods 3 and 4 differ, so both shapes occur with the cursor hidden as well as
        // shown.
        image.cursorVisible = frame % 3 != 0;
        image.blockCursor = frame % 4 == 1;
    });
}

// Frames of few glyphs and attributes, so that blanks of other foregrounds, runs of one style
// and rewritten gaps come up often: the terminal must still show every frame.
TEST(ScreenEncoder, ReplayedOutputShowsFramesOfFewLooks) {
    expectReplayShowsEveryFrame(200, 16, [](ScreenImage& image, int frame, std::mt19937& random) {
        // Listing the space twice doubles its share, which gives more cells where the pen may keep
        // a foreground that does not show.
        static const uint8_t glyphs[] = {' ', ' ', 0x00, 0xFF, 'a', 'b', 0xB0};
        static const uint8_t attributes[] = {0x07, 0x17, 0x1F, 0x1E, 0x70, 0x78,
                                             0x01, 0x09, 0x00, 0x88, 0xF4};
        const int changes = frame % 10 == 0 ? 2000 : static_cast<int>(random() % 40);
        for (int k = 0; k < changes; ++k) {
            const int column = static_cast<int>(random() % 80);
            const int row = static_cast<int>(random() % 25);
            const int length = static_cast<int>(random() % 12);
            const uint8_t glyph = glyphs[random() % std::size(glyphs)];
            const uint8_t attr = attributes[random() % std::size(attributes)];
            // The run is cut at the right edge: from column 75 a length of 11 fills 75 to 79,
            // where put would otherwise carry on into the next row. A length of 0 draws nothing.
            for (int c = column; c < std::min(80, column + length); ++c) {
                put(image, c, row, glyph, attr);
            }
        }
        image.cursorColumn = static_cast<int>(random() % 80);
        image.cursorRow = static_cast<int>(random() % 25);
        image.cursorVisible = random() % 3 != 0;
    });
}

// Exact output for one change to a known screen: what is sent, how the cursor gets there, and
// how little the style says.
TEST(ScreenEncoder, SendsOnlyWhatLooksDifferentTheShortestWay) {
    // The function pointers accept the lambdas below because these capture nothing. The monochrome
    // flag comes last with a default, so colour cases can leave it out.
    struct Case {
        const char* what;
        void (*before)(ScreenImage&);  // drawn first, then the change
        void (*change)(ScreenImage&);
        std::string bytes;
        bool monochrome = false;
    };
    const auto none = [](ScreenImage&) {};
    // In colour the first frame draws every cell, which leaves the cursor at column 79 of row 24.
    // From there ESC[13;41H takes 8 bytes, against 10 for a row move and a column move. Blanks
    // alone have stated no foreground, so after none even a 07h letter needs ESC[37m.
    const Case cases[] = {
        {"nothing changed", none, none, ""},
        {"the attribute of a letter alone", [](ScreenImage& s) { put(s, 40, 12, 'Z', 0x1E); },
         [](ScreenImage& s) { put(s, 40, 12, 'Z', 0x4F); }, "\x1b[13;41H\x1b[97;41mZ"},
        {"one cell", none, [](ScreenImage& s) { put(s, 40, 12, 'Z', 0x1E); },
         "\x1b[13;41H\x1b[93;44mZ"},
        {"a cell in the corner, at the start of a row", none,
         [](ScreenImage& s) {
             // After the a the cursor is at column 1 of row 0. Five rows down and a carriage
             // return would take 5 bytes; ESC[6H takes 4.
             put(s, 0, 0, 'a', 0x07);
             put(s, 0, 5, 'b', 0x07);
         },
         "\x1b[H\x1b[37ma\x1b[6Hb"},
        {"an attribute run: the style is stated once", none,
         [](ScreenImage& s) { text(s, 10, 3, "abcd", 0x4F); }, "\x1b[4;11H\x1b[97;41mabcd"},
        {"two runs of styles: only what differs", none,
         [](ScreenImage& s) {
             text(s, 10, 3, "ab", 0x4F);
             text(s, 12, 3, "cd", 0x4E);
         },
         "\x1b[4;11H\x1b[97;41mab\x1b[93mcd"},
        {"only the foreground changes: the background stays as the blanks after ab left it",
         [](ScreenImage& s) { text(s, 10, 3, "ab", 0x4F); },
         [](ScreenImage& s) {
             text(s, 10, 3, "ab", 0x4F);
             text(s, 12, 3, "cd", 0x07);
         },
         "\x1b[4;13H\x1b[37mcd"},
        {"a blank whose foreground alone changes looks the same",
         [](ScreenImage& s) { text(s, 0, 1, "    ", 0x1F); },
         [](ScreenImage& s) { text(s, 0, 1, "    ", 0x1E); }, ""},
        {"a blank takes only the new background", [](ScreenImage& s) { text(s, 0, 1, "xy", 0x1F); },
         [](ScreenImage& s) { text(s, 0, 1, "x ", 0x2E); }, "\x1b[2H\x1b[93;42mx "},
        {"a gap of two unchanged cells is written again, not jumped",
         [](ScreenImage& s) { text(s, 5, 2, "abcd", 0x1F); },
         [](ScreenImage& s) { text(s, 5, 2, "XbcY", 0x1F); }, "\x1b[3;6H\x1b[44mXbcY"},
        {"a gap of four: a jump costs no more",
         [](ScreenImage& s) { text(s, 5, 2, "abcdef", 0x1F); },
         [](ScreenImage& s) { text(s, 5, 2, "XbcdeY", 0x1F); }, "\x1b[3;6H\x1b[44mX\x1b[4CY"},
        {"a gap of one cell in another style: a move costs less than restyling",
         [](ScreenImage& s) {
             // After the A the cursor is on b. ESC[C is 3 bytes, while writing b again needs its
             // background first, and ESC[41mb is already 6. The two cases above follow the same
             // rule: two cells cost 2 bytes against 4 for ESC[2C, while four cells tie with
             // ESC[4C, and a tie goes to the move.
             text(s, 5, 2, "a", 0x1F);
             text(s, 6, 2, "b", 0x4F);
             text(s, 7, 2, "c", 0x1F);
         },
         [](ScreenImage& s) {
             text(s, 5, 2, "A", 0x1F);
             text(s, 6, 2, "b", 0x4F);
             text(s, 7, 2, "C", 0x1F);
         },
         "\x1b[3;6H\x1b[44mA\x1b[CC"},
        {"a blank gap in the pen's background is written as blanks",
         [](ScreenImage& s) { text(s, 5, 2, "a  b", 0x1F); },
         [](ScreenImage& s) { text(s, 5, 2, "A  B", 0x1F); }, "\x1b[3;6H\x1b[44mA  B"},
        {"the next row, same column: one step down", none,
         [](ScreenImage& s) {
             put(s, 20, 4, 'a', 0x07);
             put(s, 21, 5, 'b', 0x07);
         },
         "\x1b[5;21H\x1b[37ma\x1b[Bb"},
        {"a row further down and to the left: the whole position is shorter", none,
         [](ScreenImage& s) {
             // From column 21 of row 4, a row move and a column move take 4 bytes each; ESC[8;3H
             // takes 6.
             put(s, 20, 4, 'a', 0x07);
             put(s, 2, 7, 'b', 0x07);
         },
         "\x1b[5;21H\x1b[37ma\x1b[8;3Hb"},
        {"one row down and one column on: two short steps", none,
         [](ScreenImage& s) {
             // Two steps of 3 bytes each beat the 7 bytes of ESC[6;23H.
             put(s, 20, 4, 'a', 0x07);
             put(s, 22, 5, 'b', 0x07);
         },
         "\x1b[5;21H\x1b[37ma\x1b[B\x1b[Cb"},
        {"a wide change: one row whole", none,
         [](ScreenImage& s) { text(s, 0, 9, std::string(80, '='), 0x07); },
         "\x1b[10H\x1b[37m" + std::string(80, '=')},
        {"monochrome underline is no blank's foreground",
         [](ScreenImage& s) { text(s, 0, 0, "  ", 0x07); },
         [](ScreenImage& s) { text(s, 0, 0, "  ", 0x01); }, "\x1b[H\x1b[4m  ", true},
        {"monochrome reverse blanks differ from plain ones", none,
         [](ScreenImage& s) {
             // In monochrome the first frame sends only cells that differ from an erased screen.
             // Here there are none, so the cursor's place is still unknown and the move has to be
             // absolute. In the last case the ab drawn before left the cursor in row 0, so a
             // carriage return is enough.
             text(s, 3, 0, "  ", 0x70);
             text(s, 5, 0, "  ", 0x07);
         },
         "\x1b[1;4H\x1b[7m  ", true},
        {"a hidden cell is a blank in the terminal's own style",
         [](ScreenImage& s) { text(s, 0, 0, "ab", 0x0F); },
         [](ScreenImage& s) { text(s, 0, 0, "ab", 0x00); }, "\r  ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenEncoder encoder;
        ScreenImage image = blank();
        // Hidden in both frames, so the second output holds no cursor sequences and no trip back
        // to the cursor's place, just the cells.
        image.cursorVisible = false;
        image.monochrome = c.monochrome;
        c.before(image);
        // The output is dropped: this frame only brings the encoder to a known screen and pen.
        encoder.encode(image);
        c.change(image);
        const std::string out = encoder.encode(image);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(ScreenEncoder, TheFirstFrameClearsAndAnUnchangedOneSendsNothing) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    image.cursorVisible = false;
    const std::string first = encoder.encode(image);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u) << "the first frame starts with a clear";
    EXPECT_EQ(encoder.encode(image), "") << "nothing changed, nothing sent";
}

TEST(ScreenEncoder, CursorAloneMovesWithoutRedrawing) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    image.cursorColumn = 3;
    image.cursorRow = 4;
    encoder.encode(image);
    image.cursorColumn = 10;
    // ESC[7C is 4 bytes; ESC[11G would be 5, and rewriting the seven blanks 7.
    EXPECT_EQ(encoder.encode(image), "\x1b[7C");
    image.cursorVisible = false;
    EXPECT_EQ(encoder.encode(image), "\x1b[?25l");
    EXPECT_EQ(encoder.encode(image), "");
    image.cursorVisible = true;
    EXPECT_EQ(encoder.encode(image), "\x1b[?25h") << "the shape and place are still known";
    image.blockCursor = true;
    EXPECT_EQ(encoder.encode(image), "\x1b[2 q");
    // Drawing a cell and coming back: the cursor is shown all along, never hidden and shown; two
    // blanks on the way cost less than a jump.
    put(image, 12, 4, 'x', 0x07);
    // After the x the cursor is at column 13, so three steps back bring it to 10, a byte shorter
    // than ESC[11G.
    EXPECT_EQ(encoder.encode(image), "  \x1b[37mx\x1b[3D");
    image.cursorRow = 0;
    image.cursorColumn = 0;
    EXPECT_EQ(encoder.encode(image), "\x1b[H");
}

TEST(ScreenEncoder, RedrawsAllAfterInvalidateOrResize) {
    ScreenEncoder encoder;
    ScreenImage image = blank();
    put(image, 0, 0, 'A', 0x07);
    encoder.encode(image);
    encoder.invalidate();
    // This model never saw the first frame, so the A can reach it only through a full redraw.
    FakeTerminal terminal(80, 25);
    terminal.apply(encoder.encode(image));
    expectShows(terminal, image, 80, 25);

    encoder.setTerminalSize(100, 30);
    FakeTerminal larger(100, 30);
    larger.apply(encoder.encode(image));
    expectShows(larger, image, 80, 25);
    // This cell lies outside the 80 by 25 image and has to stay blank.
    EXPECT_EQ(larger.glyph(90, 27), " ");
}

TEST(ScreenEncoder, ClipsToASmallerTerminal) {
    ScreenEncoder encoder;
    encoder.setTerminalSize(60, 20);
    ScreenImage image = blank();
    // Row 19 is the terminal's last and the text runs past its right edge, so this covers the
    // bottom right corner as well as the cut at column 60.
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
    // The column equals the code, so the loop below can compare each column with GLYPHS at the
    // same index.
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
    // Includes attributes such as 1Eh and 4Fh, which would set colours on a colour screen.
    const uint8_t attributes[] = {0x07, 0x0F, 0x70, 0x01, 0x1E, 0x4F, 0xE0, 0x09};
    for (int i = 0; i < 8; ++i) put(image, i, 0, 'M', attributes[i]);
    const std::string out = encoder.encode(image);
    // Every SGR parameter is a reset, bold, underline or reverse, or one that switches them off.
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        // The set holds the final letters the encoder uses, so the first one found ends the
        // sequence. Only those ending in m carry a style.
        size_t end = out.find_first_of("HJhlmqABCDGd", at + 2);
        if (out[end] != 'm') continue;
        std::string params = out.substr(at + 2, end - at - 2);
        for (size_t p = 0; p <= params.size();) {
            size_t next = std::min(params.find(';', p), params.size());
            std::string value = params.substr(p, next - p);
            EXPECT_TRUE(value == "" || value == "0" || value == "1" || value == "4" ||
                        value == "7" || value == "22" || value == "24" || value == "27")
                << value;
            p = next + 1;
        }
    }
    FakeTerminal terminal(80, 25);
    terminal.apply(out);
    expectShows(terminal, image, 80, 25);
    // The columns are indices into attributes: 0Fh is bold, 70h reverse, 01h underline, 09h
    // underline and bold. They are checked outright because expectShows takes its expectation from
    // lookOf, which the encoder uses too.
    EXPECT_TRUE(terminal.style(1, 0).bold);
    EXPECT_TRUE(terminal.style(2, 0).reverse);
    EXPECT_TRUE(terminal.style(3, 0).underline);
    EXPECT_TRUE(terminal.style(7, 0).underline && terminal.style(7, 0).bold);
}

TEST(Bell, PlainBellOrLinuxConsolePitch) {
    EXPECT_EQ(bellFor(880, false), "\a");
    EXPECT_EQ(bellFor(880, true), "\x1b[10;880]\x1b[11;150]\a");
    // 5 is below the lower limit of the clamp, so 21 is sent.
    EXPECT_EQ(bellFor(5, true), "\x1b[10;21]\x1b[11;150]\a");
}

}  // namespace
}  // namespace platform::terminal

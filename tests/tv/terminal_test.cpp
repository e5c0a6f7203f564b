// The framework on the real terminal: the tvcheck dialog in an 80 x 25 tmux session, its colours
// read back with capture-pane -e, and a mouse click on its OK button that ends it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

using zun::tmux::shellQuoted;
using zun::tmux::styledLines;
using zun::tmux::TmuxSession;

#ifdef TVCHECK_PATH
const char* const PROGRAM = TVCHECK_PATH;
#else
const char* const PROGRAM = nullptr;
#endif

// The colour a cell shows: bold brightens one of the eight plain foreground colours.
int shownForeground(const zun::tmux::CellStyle& style) {
    const int fg = style.foreground;
    return style.bold && fg >= 0 && fg < 8 ? fg + 8 : fg;
}

// The ANSI colours of a PC attribute: CGA and ANSI orders swap red and blue.
std::pair<int, int> ansiColours(int attr) {
    auto ansi = [](int cga) { return (cga & 8) | ((cga & 1) << 2) | (cga & 2) | ((cga & 4) >> 2); };
    return {ansi(attr & 0x0F), ansi((attr >> 4) & 0x07)};
}

class TvTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
        if (PROGRAM == nullptr) GTEST_SKIP() << "the host frontend library is not built";
    }
};

TEST_F(TvTerminal, DialogDrawnInColourAndClosedByAClick) {
    TmuxSession session;
    ASSERT_TRUE(session.start(shellQuoted(PROGRAM) + "; echo EXIT $?; exec sleep 600"))
        << session.error();
    ASSERT_TRUE(session.waitFor("Check")) << session.screen();
    // The dialog, 40 x 10, stands centred on the desktop (rows 1-23): screen (20, 7)-(60, 17).
    ASSERT_TRUE(session.waitFor("Cancel")) << session.screen();
    auto rows = styledLines(session.styledScreen());
    ASSERT_GE(rows.size(), 25u);
    struct Probe {
        const char* what;
        int x, y;
        const char* text;  // nullptr: any character
        int attr;
    } probes[] = {
        {"desktop", 2, 3, "\u2591", 0x01},
        {"active frame corner", 20, 7, "\u2554", 0x7F},
        {"close icon", 23, 7, "\u25A0", 0x7A},
        {"dialog interior", 21, 8, " ", 0x70},
        {"focused input line, selected text", 24, 9, "h", 0x5F},
        {"input line past its text", 30, 9, " ", 0x3F},
        {"label shortcut of the focused line", 41, 9, "T", 0x7E},
        {"check box", 24, 11, "[", 0x30},
        {"check box shortcut", 28, 11, "M", 0x3E},
        {"default button", 29, 13, " ", 0x5B},
        {"default button's hot key", 33, 13, "K", 0x5E},
        {"normal button", 43, 13, "C", 0x50},
        {"button shadow", 30, 14, "\u2580", 0x70},
        {"dialog shadow", 61, 10, nullptr, 0x08},
        {"status line shortcut", 1, 24, "A", 0x7E},
        {"status line text", 7, 24, "E", 0x70},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        ASSERT_LT(static_cast<size_t>(p.x), rows[p.y].size());
        const zun::tmux::StyledCell& cell = rows[p.y][p.x];
        if (p.text != nullptr) {
            EXPECT_EQ(cell.glyph, p.text);
        }
        auto [fg, bg] = ansiColours(p.attr);
        // A blank shows no foreground: the terminal may draw it in any.
        if (cell.glyph != " ") {
            EXPECT_EQ(shownForeground(cell.style), fg);
        }
        EXPECT_EQ(cell.style.background, bg);
    }
    // Press and release of the left button over OK (1-based cell coordinates). The release waits
    // until the button shows the press (its shadow gone), so the pressed look is checked too.
    const std::string shadowRow = session.line(14);
    session.bytes("\x1b[<0;33;14M");
    ASSERT_TRUE(zun::tmux::waitUntil([&] { return session.line(14) != shadowRow; }))
        << session.screen();
    session.bytes("\x1b[<0;33;14m");
    EXPECT_TRUE(session.waitFor("ENDED 10 hello 1")) << session.screen();
    EXPECT_TRUE(session.waitFor("EXIT 0")) << session.screen();
}

}  // namespace

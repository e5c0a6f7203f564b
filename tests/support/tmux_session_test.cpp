// The shared tmux driver itself: the pure helpers on fixed input, the session on a plain shell.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using zun::tmux::CellStyle;
using zun::tmux::styledLines;

// Each text goes through a real shell and must come back byte for byte; printf '%s' adds no
// newline, so the output can be compared as it is. Quoting that let "; rm -rf nothing" through
// would run a second command, and quoting that missed $HOME or the backticks would return expanded
// text.
TEST(ShellQuoted, SurvivesTheShellUnchanged) {
    for (const std::string text : {"", "plain", "two  blanks", "it's", "'", "$HOME `x` \\ \"q\"",
                                   "line\nbreak", "; rm -rf nothing"}) {
        SCOPED_TRACE(text);
        int status = -1;
        EXPECT_EQ(zun::tmux::runShell("printf '%s' " + zun::tmux::shellQuoted(text), &status),
                  text);
        EXPECT_EQ(status, 0);
    }
}

TEST(RunShell, ReportsTheExitStatus) {
    int status = -1;
    EXPECT_EQ(zun::tmux::runShell("echo out; exit 3", &status), "out\n");
    EXPECT_EQ(status, 3);
    // $$ is the shell running the command, so the shell itself dies of SIGTERM. status still holds
    // 3 from the call above, so the -1 must have been written by this call.
    zun::tmux::runShell("kill -TERM $$", &status);
    EXPECT_EQ(status, -1);  // a signal is no exit status
}

TEST(LineOf, CountsFromZeroAndIsEmptyPastTheEnd) {
    const std::string screen = "first\nsecond\n\nfourth\n";
    EXPECT_EQ(zun::tmux::lineOf(screen, 0), "first");
    EXPECT_EQ(zun::tmux::lineOf(screen, 1), "second");
    // An empty line inside the text and a line past its end both give "", so a caller cannot tell
    // them apart by the result.
    EXPECT_EQ(zun::tmux::lineOf(screen, 2), "");
    EXPECT_EQ(zun::tmux::lineOf(screen, 3), "fourth");
    EXPECT_EQ(zun::tmux::lineOf(screen, 4), "");
    EXPECT_EQ(zun::tmux::lineOf(screen, 40), "");
}

TEST(StyledLines, StylesCarryOverUntilChanged) {
    // As capture-pane -e writes it: a style only where it changes, also across line ends.
    const std::string screen =
        "a\x1b[1;33;44mb\xe2\x95\x94\n"
        "c\x1b[22;39mx\x1b[38;5;11;48;5;4my\x1b[7;4mz\x1b[27;24;49mw\x1b[0mv\x1b[mu\x1b[93;101mt";
    const auto lines = styledLines(screen);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 3u);
    ASSERT_EQ(lines[1].size(), 8u);
    struct Expected {
        size_t row, column;
        const char* glyph;
        // -1 is the terminal's default colour and {} the style after a reset. Colours count from
        // 0: 33 gives 3, 44 gives 4, 93 gives 8 + 3 = 11 and 101 gives 8 + 1 = 9; 38;5;11 names 11
        // directly.
        CellStyle style;
    } cells[] = {
        {0, 0, "a", {}},
        {0, 1, "b", {3, 4, true, false, false}},
        {0, 2, "\xe2\x95\x94", {3, 4, true, false, false}},  // one cell for a UTF-8 character
        {1, 0, "c", {3, 4, true, false, false}},
        {1, 1, "x", {-1, 4, false, false, false}},
        {1, 2, "y", {11, 4, false, false, false}},
        {1, 3, "z", {11, 4, false, true, true}},
        {1, 4, "w", {11, -1, false, false, false}},
        {1, 5, "v", {}},
        {1, 6, "u", {}},
        {1, 7, "t", {11, 9, false, false, false}},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
        const auto& cell = lines[e.row][e.column];
        EXPECT_EQ(cell.glyph, e.glyph);
        EXPECT_EQ(cell.style, e.style)
            << cell.style.foreground << " " << cell.style.background << " " << cell.style.bold
            << cell.style.underline << cell.style.reverse;
    }
}

TEST(StyledLines, AnUnfinishedSequenceEndsTheCapture) {
    const auto lines = styledLines("ab\x1b[31");
    ASSERT_EQ(lines.size(), 1u);
    // The cut-off ESC[31 has no final letter, so it makes no cell and only a and b count.
    EXPECT_EQ(lines[0].size(), 2u);
}

class SessionTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(SessionTest, TypedLineEchoedAndExitStatusRecorded) {
    zun::tmux::TmuxSession tmux;
    // read holds the script until the keys come. (exit 7) sets $? in a subshell without ending the
    // script, and recordExitStatus() must follow at once because the next command would replace
    // $?. The last sleep keeps the pane open for reading.
    ASSERT_TRUE(tmux.start("echo ready; read line; echo \"got $line\"; sleep 0.3; (exit 7); " +
                               tmux.recordExitStatus() + "; echo done; sleep 60",
                           60, 10))
        << tmux.error();
    ASSERT_TRUE(tmux.waitFor("ready")) << tmux.screen();
    EXPECT_EQ(tmux.format("#{window_width}x#{window_height}"), "60x10");
    // The inner quotes make the two words one send-keys argument, so both blanks reach the pane.
    tmux.keys("'two  words' Enter");
    ASSERT_TRUE(tmux.waitFor("got two  words")) << tmux.screen();
    EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(7));
    ASSERT_TRUE(tmux.waitFor("done")) << tmux.screen();
    EXPECT_EQ(tmux.line(0), "ready");
}

TEST_F(SessionTest, RawBytesArriveAsSentAndTextCanBeWaitedAway) {
    zun::tmux::TmuxSession tmux;
    // od shows the bytes the terminal passed on; after a line typed, the pane is cleared.
    ASSERT_TRUE(
        tmux.start("stty raw -echo; echo waiting; head -c 5 | od -An -tx1; stty sane; "
                   "read line; clear; echo cleared; sleep 60"))
        << tmux.error();
    ASSERT_TRUE(tmux.waitFor("waiting")) << tmux.screen();
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    tmux.bytes(std::string("\x1b[<\x00\xff", 5));
    ASSERT_TRUE(tmux.waitFor("1b 5b 3c 00 ff")) << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForGone("waiting")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("cleared")) << tmux.screen();
}

TEST_F(SessionTest, AFailedStartSaysWhy) {
    zun::tmux::TmuxSession tmux;
    ASSERT_TRUE(tmux.start("sleep 60")) << tmux.error();
    EXPECT_FALSE(tmux.start("sleep 60"));  // the server holds its one session already
    EXPECT_NE(tmux.error().find("duplicate"), std::string::npos) << tmux.error();
}

}  // namespace

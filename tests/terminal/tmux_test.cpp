// The terminal frontend for real: the probe program in a detached tmux session, driven with
// send-keys and read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_wait.h"
#include "tests/support/tmux_session.h"

namespace {

using zun::tmux::haveTmux;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;
using zun::tmux::StyledLine;
using zun::tmux::styledLines;
using zun::tmux::TmuxSession;
using zun::tmux::waitUntil;

const std::string PROBE = TERMPROBE_PATH;

// Around the probe in the pane: the terminal's settings before and after, and how it ended.
// SIGINT and SIGQUIT are trapped (not ignored) so that they reach the probe and the shell stays.
std::string wrapped(const std::string& environment) {
    return "trap true INT QUIT; before=$(stty -g); " + environment + " " + shellQuoted(PROBE) +
           "; code=$?; if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY SANE; else echo TTY "
           "CHANGED; fi; echo EXIT $code; exec sleep 600";
}

// The probe shows its process id on row 7.
int probePid(const TmuxSession& tmux) {
    std::string text = tmux.line(7);
    return text.rfind("PID ", 0) == 0 ? std::atoi(text.c_str() + 4) : -1;
}

class TerminalTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    }
    // Starts the probe in its wrapper and waits until it has drawn its screen.
    std::unique_ptr<TmuxSession> startProbe(const std::string& environment = "", int columns = 80,
                                            int rows = 25) {
        auto tmux = std::make_unique<TmuxSession>();
        EXPECT_TRUE(tmux->start(wrapped(environment), columns, rows)) << tmux->error();
        EXPECT_TRUE(tmux->waitFor("PID ")) << tmux->screen();
        return tmux;
    }
};

TEST_F(TerminalTest, KeysArriveAsBiosCodes) {
    auto tmux = startProbe();
    struct Case {
        const char* keys;  // send-keys arguments
        const char* code;
    } cases[] = {
        {"a", "1E61"},      {"Z", "2C5A"},     {"M-x", "2D00"},    {"Up", "4800"},
        {"Down", "5000"},   {"Left", "4B00"},  {"Right", "4D00"},  {"Escape", "011B"},
        {"Home", "4700"},   {"End", "4F00"},   {"PageUp", "4900"}, {"NPage", "5100"},
        {"IC", "5200"},     {"DC", "5300"},    {"F1", "3B00"},     {"F10", "4400"},
        {"M-F1", "6800"},   {"Enter", "1C0D"}, {"Tab", "0F09"},    {"BTab", "0F00"},
        {"BSpace", "0E08"}, {"C-a", "1E01"},   {"M-5", "7C00"},    {"Escape", "011B"},
        {"C-c", "2E03"},  // a key, not SIGINT
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        tmux->keys(c.keys);
        // Each key waits for the one before, so a lone Esc is never taken for an Alt prefix.
        std::string expected = "KEY " + std::to_string(++count) + " " + c.code;
        ASSERT_TRUE(tmux->waitFor(expected)) << tmux->line(3);
    }
}

TEST_F(TerminalTest, SgrMouseReportsReachTheDriver) {
    auto tmux = startProbe();
    EXPECT_EQ(tmux->format("#{mouse_any_flag}#{mouse_sgr_flag}"), "11");
    struct Step {
        const char* bytes;
        const char* shows;
    } steps[] = {
        {"\x1b[<35;11;6M", "MOUSE 80 40 0"},    // motion, no button
        {"\x1b[<0;11;6M", "MOUSE 80 40 1"},     // left down
        {"\x1b[<32;21;11M", "MOUSE 160 80 1"},  // drag
        {"\x1b[<2;21;11M", "MOUSE 160 80 3"},   // right down too
        {"\x1b[<0;21;11m\x1b[<2;21;11m", "MOUSE 160 80 0"},
        {"\x1b[<35;80;25M", "MOUSE 632 192 0"},  // bottom-right cell
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shows);
        tmux->bytes(step.bytes);
        ASSERT_TRUE(tmux->waitFor(step.shows)) << tmux->line(5);
    }
    EXPECT_TRUE(tmux->waitFor("PRESSES 1 RELEASES 1")) << tmux->line(6);
}

TEST_F(TerminalTest, ColoursAttributesAndGlyphs) {
    auto tmux = startProbe();
    const std::vector<StyledLine> screen = styledLines(tmux->styledScreen());
    ASSERT_GE(screen.size(), 2u);
    const StyledLine& row0 = screen[0];
    const StyledLine& row1 = screen[1];
    ASSERT_GE(row0.size(), 9u);
    ASSERT_GE(row1.size(), 32u);
    EXPECT_EQ(row0[0].glyph, "T");
    EXPECT_EQ(row0[0].style.foreground, 11);  // 1Eh: yellow on blue
    EXPECT_EQ(row0[0].style.background, 4);
    struct Sample {
        int column;
        const char* glyph;
        int foreground, background;
    } samples[] = {
        {0, "N", 7, 0},    // 07h
        {5, "B", 15, 0},   // 0Fh
        {10, "R", 0, 7},   // 70h
        {14, "U", 4, 0},   // 01h: blue
        {19, "R", 15, 1},  // 4Fh
        {23, "B", 0, 11},  // E0h: bit 7 brightens the brown background
        {28, "B", 11, 4},  // 1Eh
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.column);
        EXPECT_EQ(row1[s.column].glyph, s.glyph);
        EXPECT_EQ(row1[s.column].style.foreground, s.foreground);
        EXPECT_EQ(row1[s.column].style.background, s.background);
    }
    EXPECT_EQ(tmux->line(2), "☺♥♫╔═╗░█ß⌂");
    EXPECT_EQ(tmux->line(0).substr(0, 16), "TERMPROBE MODE 3");
}

TEST_F(TerminalTest, VideoModeFollowsTheHostScreen) {
    struct Case {
        const char* environment;
        int columns, rows;
        const char* title;
        bool monochrome;
    } cases[] = {
        {"", 80, 25, "TERMPROBE MODE 3", false},
        {"", 60, 20, "TERMPROBE MODE 1", false},  // no 80-column text mode
        {"NO_COLOR=1", 80, 25, "TERMPROBE MODE 7", true},
        {"NO_COLOR=", 80, 25, "TERMPROBE MODE 3", false},  // empty: colours wanted
        {"ZUN_VIDEO_MODE=2", 80, 25, "TERMPROBE MODE 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + std::to_string(c.columns));
        auto tmux = startProbe(c.environment, c.columns, c.rows);
        EXPECT_EQ(tmux->line(0).substr(0, 16), c.title);
        const std::vector<StyledLine> screen = styledLines(tmux->styledScreen());
        ASSERT_GE(screen.size(), 2u);
        const StyledLine& row1 = screen[1];
        ASSERT_GE(row1.size(), 32u);
        if (!c.monochrome) {
            EXPECT_EQ(row1[10].style.background, 7);  // 70h: black on grey
            continue;
        }
        for (const auto& [glyph, style] : row1) {
            EXPECT_EQ(style.foreground, -1) << glyph;
            EXPECT_EQ(style.background, -1) << glyph;
        }
        EXPECT_FALSE(row1[0].style.bold || row1[0].style.reverse || row1[0].style.underline);
        EXPECT_TRUE(row1[5].style.bold);        // 0Fh
        EXPECT_TRUE(row1[10].style.reverse);    // 70h
        EXPECT_TRUE(row1[14].style.underline);  // 01h
    }
}

TEST_F(TerminalTest, ToneRingsTheBell) {
    auto tmux = startProbe();
    EXPECT_EQ(tmux->format("#{window_bell_flag}"), "0");
    tmux->keys("9");
    EXPECT_TRUE(waitUntil([&] { return tmux->format("#{window_bell_flag}") == "1"; }));
}

// Not a speed figure: a program polling the keyboard in a tight loop sleeps in poll(2) on the
// terminal with no timeout, so that nothing but input (or a signal) wakes it.
TEST_F(TerminalTest, TightPollingLoopWaitsWithoutATimer) {
    auto tmux = startProbe();
    const int pid = probePid(*tmux);
    ASSERT_GT(pid, 0) << tmux->screen();
    if (!zun::proc::waitsWithoutATimer(pid)) GTEST_SKIP() << "system call numbers of x86-64 only";
    std::string seen;
    const bool waits = waitUntil([&] {
        if (const auto call = zun::proc::blockedCall(pid)) {
            seen = std::to_string(call->number) + " timeout " + std::to_string(call->args[2]);
        }
        return *zun::proc::waitsWithoutATimer(pid);
    });
    EXPECT_TRUE(waits) << "last seen blocked in: " << seen;
    tmux->keys("9");  // still awake to a key
    EXPECT_TRUE(waitUntil([&] { return tmux->format("#{window_bell_flag}") == "1"; }));
}

struct Ending {
    const char* name;
    const char* keys;  // send-keys arguments, or empty to send a signal
    int signal;
    int exitCode;
    const char* message;  // written by the program while its screen was up
};

void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class EndingTest : public TerminalTest, public testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, TerminalIsSaneAfterwards) {
    const Ending& ending = GetParam();
    auto tmux = startProbe();
    EXPECT_EQ(tmux->format("#{alternate_on}"), "1");
    if (ending.signal != 0) {
        const int pid = probePid(*tmux);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, ending.signal), 0);
    } else {
        tmux->keys(ending.keys);
    }
    const std::string exitLine = "EXIT " + std::to_string(ending.exitCode);
    ASSERT_TRUE(tmux->waitFor("EXIT ")) << tmux->screen();
    const std::string screen = tmux->screen();
    EXPECT_NE(screen.find(exitLine), std::string::npos) << screen;
    EXPECT_NE(screen.find("TTY SANE"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("TERMPROBE"), std::string::npos) << "still on the probe's screen";
    // Alternate screen left, mouse reports off, cursor shown, line wrap back on.
    EXPECT_EQ(tmux->format("#{alternate_on}#{mouse_any_flag}#{mouse_sgr_flag}"), "000");
    EXPECT_EQ(tmux->format("#{cursor_flag}#{wrap_flag}"), "11");
    if (*ending.message) {
        EXPECT_NE(screen.find(ending.message), std::string::npos) << screen;
        EXPECT_LT(screen.find(ending.message), screen.find(exitLine)) << screen;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTest,
    testing::Values(Ending{"normal", "q", 0, 0, ""},
                    Ending{"exit1", "1", 0, 1, "ERROR: probe asked to fail"},
                    Ending{"exitcall", "5", 0, 5, "ERROR: leaving through exit"},
                    Ending{"ctrlbackslash", "C-\\\\", 0, 128 + SIGQUIT, ""},
                    Ending{"sigint", "", SIGINT, 128 + SIGINT, ""},
                    Ending{"sigterm", "", SIGTERM, 128 + SIGTERM, ""},
                    Ending{"sighup", "", SIGHUP, 128 + SIGHUP, ""},
                    Ending{"segv", "7", 0, 128 + SIGSEGV, "probe: crashing"},
                    Ending{"abort", "8", 0, 128 + SIGABRT, ""}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, FollowsAResize) {
    auto tmux = startProbe();
    tmux->resize(100, 30);
    ASSERT_TRUE(tmux->waitFor("SIZE 100x30")) << tmux->screen();
    EXPECT_TRUE(waitUntil([&] {
        std::string last = tmux->line(29);
        return last.size() == 100 && last.back() == '#';
    })) << tmux->screen();
    tmux->resize(60, 20);
    ASSERT_TRUE(tmux->waitFor("SIZE 60x20")) << tmux->screen();
    EXPECT_TRUE(waitUntil([&] {
        std::string last = tmux->line(19);
        return last.size() == 60 && last.back() == '#';
    })) << tmux->screen();
    tmux->keys("a");  // still reading keys
    EXPECT_TRUE(tmux->waitFor("KEY 1 1E61")) << tmux->screen();
}

TEST_F(TerminalTest, SuspendAndResume) {
    int status = -1;
    runShell("command -v bash >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "bash is needed for job control";
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start("env PS1='$ ' bash --norc --noprofile -i")) << tmux.error();
    ASSERT_TRUE(tmux.waitFor("$"));
    tmux.keys(shellQuoted("before=$(stty -g); " + PROBE +
                          "; [ \"$(stty -g)\" = \"$before\" ] && echo TTY SANE") +
              " Enter");
    ASSERT_TRUE(tmux.waitFor("PID ")) << tmux.screen();
    tmux.keys("C-z");
    ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.screen();
    EXPECT_EQ(tmux.format("#{alternate_on}#{mouse_any_flag}#{cursor_flag}"), "001");
    tmux.keys("fg Enter");
    ASSERT_TRUE(tmux.waitFor("PID ")) << tmux.screen();
    EXPECT_EQ(tmux.format("#{alternate_on}#{mouse_any_flag}"), "11");
    tmux.keys("a");  // a key without Enter: raw input again
    EXPECT_TRUE(tmux.waitFor("KEY 1 1E61")) << tmux.screen();
    tmux.keys("q");
    EXPECT_TRUE(tmux.waitFor("TTY SANE")) << tmux.screen();
}

// Started straight from tmux (no shell with job control above it), nothing could resume a
// stopped probe: Ctrl+Z is ignored and the screen stays.
TEST_F(TerminalTest, SuspendWithoutJobControlIsIgnored) {
    auto tmux = startProbe();
    tmux->keys("C-z");
    tmux->keys("a");  // typed after Ctrl+Z, read only once it has been dealt with
    ASSERT_TRUE(tmux->waitFor("KEY 1 1E61")) << tmux->screen();
    EXPECT_EQ(tmux->format("#{alternate_on}#{mouse_any_flag}"), "11");
    EXPECT_NE(tmux->screen().find("TERMPROBE"), std::string::npos) << tmux->screen();
}

// Without a terminal: keys from the input bytes, output passed through, nothing drawn.
TEST(PlainFrontend, PipedInputAndOutput) {
    struct Case {
        const char* input;
        int exitCode;
        const char* output;
    } cases[] = {
        {"q", 0, ""},
        {"ab1", 1, "ERROR: probe asked to fail\n"},
        {"\x1b[Aq", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int status = -1;
        std::string output = runShell(
            "printf '%s' " + shellQuoted(c.input) + " | " + shellQuoted(PROBE) + " 2>&1", &status);
        EXPECT_EQ(status, c.exitCode);
        EXPECT_EQ(output, c.output);
    }
}

}  // namespace

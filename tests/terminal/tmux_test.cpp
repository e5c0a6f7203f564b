// The terminal frontend for real: the probe program in a detached tmux session, driven with
// send-keys and read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Runs a shell command; its standard output, and its exit status in *status.
std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    int result = ::pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

bool haveTmux() {
    int status = -1;
    run("command -v tmux >/dev/null 2>&1", &status);
    return status == 0;
}

std::string probePath() {
    const char* dir = std::getenv("ZUN_BIN_DIR");
    return std::string(dir ? dir : ".") + "/termprobe";
}

// Around the probe in the pane: the terminal's settings before and after, and how it ended.
// SIGINT is trapped (not ignored) so that Ctrl+C reaches the probe and the shell stays.
std::string wrapped(const std::string& environment) {
    return "trap true INT; before=$(stty -g); " + environment + " " + quote(probePath()) +
           "; code=$?; if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY SANE; else echo TTY "
           "CHANGED; fi; echo EXIT $code; exec sleep 600";
}

class Tmux {
  public:
    // A detached session of the given size running command (through sh).
    Tmux(const std::string& command, int columns = 80, int rows = 25) {
        // A server of our own, its socket in a directory that goes with it.
        char directory[] = "/tmp/zunterm-XXXXXX";
        if (::mkdtemp(directory)) directory_ = directory;
        socket_ = directory_ + "/tmux";
        int status = -1;
        run(tmux() + " -f /dev/null new-session -d -s probe -x " + std::to_string(columns) +
                " -y " + std::to_string(rows) + " " + quote(command) + " 2>&1",
            &status);
        started_ = status == 0;
    }
    ~Tmux() {
        run(tmux() + " kill-server >/dev/null 2>&1");
        if (!directory_.empty()) run("rm -rf " + quote(directory_));
    }

    bool started() const { return started_; }
    std::string screen() { return run(tmux() + " capture-pane -p -t probe"); }
    std::string screenWithEscapes() { return run(tmux() + " capture-pane -p -e -t probe"); }
    std::string line(int row) {
        std::istringstream lines(screen());
        std::string text;
        for (int i = 0; i <= row && std::getline(lines, text); ++i) {
        }
        return text;
    }
    std::string format(const std::string& pattern) {
        std::string out = run(tmux() + " display-message -p -t probe " + quote(pattern));
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void keys(const std::string& names) { run(tmux() + " send-keys -t probe " + names); }
    // Raw bytes, as a terminal would send them.
    void bytes(const std::string& raw) {
        std::string hex;
        char digits[4];
        for (unsigned char c : raw) {
            std::snprintf(digits, sizeof digits, " %02x", c);
            hex += digits;
        }
        run(tmux() + " send-keys -t probe -H" + hex);
    }
    void resize(int columns, int rows) {
        run(tmux() + " resize-window -t probe -x " + std::to_string(columns) + " -y " +
            std::to_string(rows));
    }
    // Waits (up to a few seconds, for slow machines) until the screen shows text.
    bool waitFor(const std::string& text) {
        return waitUntil([&] { return screen().find(text) != std::string::npos; });
    }
    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    int probePid() {
        std::string text = line(7);
        return text.rfind("PID ", 0) == 0 ? std::atoi(text.c_str() + 4) : -1;
    }

  private:
    std::string tmux() const { return "tmux -S " + quote(socket_); }
    std::string directory_;
    std::string socket_;
    bool started_ = false;
};

class TerminalTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        ::unsetenv("TMUX");
    }
    // Starts the probe in its wrapper and waits until it has drawn its screen.
    std::unique_ptr<Tmux> startProbe(const std::string& environment = "", int columns = 80,
                                     int rows = 25) {
        auto tmux = std::make_unique<Tmux>(wrapped(environment), columns, rows);
        EXPECT_TRUE(tmux->started());
        EXPECT_TRUE(tmux->waitFor("PID ")) << tmux->screen();
        return tmux;
    }
};

// Cell styles from capture-pane -e output: SGR state per character of one line.
struct CellStyle {
    int foreground = -1, background = -1;
    bool bold = false, underline = false, reverse = false;
};

using StyledLine = std::vector<std::pair<std::string, CellStyle>>;

// capture-pane -e sends a style only where it changes, so it carries over from line to line.
std::vector<StyledLine> styledLines(const std::string& screen) {
    std::vector<StyledLine> lines(1);
    CellStyle style;
    const std::string& line = screen;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find_first_of("m", i);
            std::vector<int> params;
            std::stringstream list(line.substr(i + 2, end - i - 2));
            std::string item;
            while (std::getline(list, item, ';'))
                params.push_back(item.empty() ? 0 : std::stoi(item));
            if (params.empty()) params.push_back(0);
            for (size_t k = 0; k < params.size(); ++k) {
                int p = params[k];
                if (p == 0)
                    style = CellStyle{};
                else if (p == 1)
                    style.bold = true;
                else if (p == 4)
                    style.underline = true;
                else if (p == 7)
                    style.reverse = true;
                else if (p == 22)
                    style.bold = false;
                else if (p == 24)
                    style.underline = false;
                else if (p == 27)
                    style.reverse = false;
                else if (p >= 30 && p <= 37)
                    style.foreground = p - 30;
                else if (p == 39)
                    style.foreground = -1;
                else if (p >= 40 && p <= 47)
                    style.background = p - 40;
                else if (p == 49)
                    style.background = -1;
                else if (p >= 90 && p <= 97)
                    style.foreground = p - 90 + 8;
                else if (p >= 100 && p <= 107)
                    style.background = p - 100 + 8;
                else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                    (p == 38 ? style.foreground : style.background) = params[k + 2];
                    k += 2;
                }
            }
            i = end + 1;
            continue;
        }
        size_t length = 1;
        while (i + length < line.size() &&
               (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80) {
            ++length;
        }
        lines.back().push_back({line.substr(i, length), style});
        i += length;
    }
    return lines;
}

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
    const std::vector<StyledLine> screen = styledLines(tmux->screenWithEscapes());
    ASSERT_GE(screen.size(), 2u);
    const StyledLine& row0 = screen[0];
    const StyledLine& row1 = screen[1];
    ASSERT_GE(row0.size(), 9u);
    ASSERT_GE(row1.size(), 32u);
    EXPECT_EQ(row0[0].first, "T");
    EXPECT_EQ(row0[0].second.foreground, 11);  // 1Eh: yellow on blue
    EXPECT_EQ(row0[0].second.background, 4);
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
        EXPECT_EQ(row1[s.column].first, s.glyph);
        EXPECT_EQ(row1[s.column].second.foreground, s.foreground);
        EXPECT_EQ(row1[s.column].second.background, s.background);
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
        const std::vector<StyledLine> screen = styledLines(tmux->screenWithEscapes());
        ASSERT_GE(screen.size(), 2u);
        const StyledLine& row1 = screen[1];
        ASSERT_GE(row1.size(), 32u);
        if (!c.monochrome) {
            EXPECT_EQ(row1[10].second.background, 7);  // 70h: black on grey
            continue;
        }
        for (const auto& [glyph, style] : row1) {
            EXPECT_EQ(style.foreground, -1) << glyph;
            EXPECT_EQ(style.background, -1) << glyph;
        }
        EXPECT_FALSE(row1[0].second.bold || row1[0].second.reverse || row1[0].second.underline);
        EXPECT_TRUE(row1[5].second.bold);        // 0Fh
        EXPECT_TRUE(row1[10].second.reverse);    // 70h
        EXPECT_TRUE(row1[14].second.underline);  // 01h
    }
}

TEST_F(TerminalTest, ToneRingsTheBell) {
    auto tmux = startProbe();
    EXPECT_EQ(tmux->format("#{window_bell_flag}"), "0");
    tmux->keys("9");
    EXPECT_TRUE(tmux->waitUntil([&] { return tmux->format("#{window_bell_flag}") == "1"; }));
}

// Seconds of CPU the process has used (user + system).
double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Not a speed figure: a program polling the keyboard in a tight loop must sit idle.
TEST_F(TerminalTest, TightPollingLoopStaysIdle) {
    auto tmux = startProbe();
    const int pid = tmux->probePid();
    ASSERT_GT(pid, 0) << tmux->screen();
    const double cpuBefore = cpuSeconds(pid);
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuAfter = cpuSeconds(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    ASSERT_GE(cpuBefore, 0);
    EXPECT_LT((cpuAfter - cpuBefore) / wall, 0.05)
        << "CPU " << cpuAfter - cpuBefore << " s in " << wall << " s";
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
        const int pid = tmux->probePid();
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
                    Ending{"ctrlc", "C-c", 0, 128 + SIGINT, ""},
                    Ending{"sigterm", "", SIGTERM, 128 + SIGTERM, ""},
                    Ending{"sighup", "", SIGHUP, 128 + SIGHUP, ""},
                    Ending{"segv", "7", 0, 128 + SIGSEGV, "probe: crashing"},
                    Ending{"abort", "8", 0, 128 + SIGABRT, ""}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, FollowsAResize) {
    auto tmux = startProbe();
    tmux->resize(100, 30);
    ASSERT_TRUE(tmux->waitFor("SIZE 100x30")) << tmux->screen();
    EXPECT_TRUE(tmux->waitUntil([&] {
        std::string last = tmux->line(29);
        return last.size() == 100 && last.back() == '#';
    })) << tmux->screen();
    tmux->resize(60, 20);
    ASSERT_TRUE(tmux->waitFor("SIZE 60x20")) << tmux->screen();
    EXPECT_TRUE(tmux->waitUntil([&] {
        std::string last = tmux->line(19);
        return last.size() == 60 && last.back() == '#';
    })) << tmux->screen();
    tmux->keys("a");  // still reading keys
    EXPECT_TRUE(tmux->waitFor("KEY 1 1E61")) << tmux->screen();
}

TEST_F(TerminalTest, SuspendAndResume) {
    int status = -1;
    run("command -v bash >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "bash is needed for job control";
    Tmux tmux("env PS1='$ ' bash --norc --noprofile -i");
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.waitFor("$"));
    tmux.keys(quote("before=$(stty -g); " + probePath() +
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
        std::string output =
            run("printf '%s' " + quote(c.input) + " | " + quote(probePath()) + " 2>&1", &status);
        EXPECT_EQ(status, c.exitCode);
        EXPECT_EQ(output, c.output);
    }
}

}  // namespace

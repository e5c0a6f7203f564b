// The framework on the real terminal: the tvcheck dialog in an 80 x 25 tmux session, its colours
// read back with capture-pane -e, and a mouse click on its OK button that ends it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef TVCHECK_PATH
const char* const PROGRAM = TVCHECK_PATH;
#else
const char* const PROGRAM = nullptr;
#endif

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    int result = ::pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

class Session {
  public:
    explicit Session(const std::string& command) {
        socket_ = "zuntv-" + std::to_string(::getpid());
        int status = -1;
        run(tmux() + " -f /dev/null new-session -d -s tv -x 80 -y 25 " + quote(command) + " 2>&1",
            &status);
        started_ = status == 0;
    }
    ~Session() { run(tmux() + " kill-server >/dev/null 2>&1"); }
    bool started() const { return started_; }
    std::string screen() { return run(tmux() + " capture-pane -p -t tv"); }
    std::string styled() { return run(tmux() + " capture-pane -p -e -t tv"); }
    void bytes(const std::string& raw) {
        std::string hex;
        char digits[4];
        for (unsigned char c : raw) {
            std::snprintf(digits, sizeof digits, " %02x", c);
            hex += digits;
        }
        run(tmux() + " send-keys -t tv -H" + hex);
    }
    // Polls the pane until it shows text; a slow machine gets several seconds.
    bool waitFor(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return screen().find(text) != std::string::npos;
    }

  private:
    std::string tmux() const { return "tmux -L " + socket_; }
    std::string socket_;
    bool started_ = false;
};

struct Cell {
    std::string text;
    int foreground = -1, background = -1;
};

// capture-pane -e gives a style only where it changes; it carries over to later cells and lines.
std::vector<std::vector<Cell>> cells(const std::string& screen) {
    std::vector<std::vector<Cell>> rows(1);
    int fg = -1, bg = -1;
    bool bold = false;
    for (size_t i = 0; i < screen.size();) {
        char c = screen[i];
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            size_t end = screen.find('m', i);
            std::stringstream list(screen.substr(i + 2, end - i - 2));
            std::vector<int> params;
            for (std::string item; std::getline(list, item, ';');)
                params.push_back(item.empty() ? 0 : std::stoi(item));
            if (params.empty()) params.push_back(0);
            for (size_t k = 0; k < params.size(); ++k) {
                int p = params[k];
                if (p == 0) {
                    fg = bg = -1, bold = false;
                } else if (p == 1) {
                    bold = true;
                } else if (p == 22) {
                    bold = false;
                } else if (p >= 30 && p <= 37) {
                    fg = p - 30;
                } else if (p >= 90 && p <= 97) {
                    fg = p - 90 + 8;
                } else if (p >= 40 && p <= 47) {
                    bg = p - 40;
                } else if (p >= 100 && p <= 107) {
                    bg = p - 100 + 8;
                } else if (p == 39) {
                    fg = -1;
                } else if (p == 49) {
                    bg = -1;
                } else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                    (p == 38 ? fg : bg) = params[k + 2];
                    k += 2;
                }
            }
            i = end + 1;
        } else {
            size_t n = 1;
            while (i + n < screen.size() &&
                   (static_cast<unsigned char>(screen[i + n]) & 0xC0) == 0x80)
                ++n;
            int shownFg = (bold && fg >= 0 && fg < 8) ? fg + 8 : fg;
            rows.back().push_back({screen.substr(i, n), shownFg, bg});
            i += n;
        }
    }
    return rows;
}

// The ANSI colours of a PC attribute: CGA and ANSI orders swap red and blue.
std::pair<int, int> ansiColours(int attr) {
    auto ansi = [](int cga) { return (cga & 8) | ((cga & 1) << 2) | (cga & 2) | ((cga & 4) >> 2); };
    return {ansi(attr & 0x0F), ansi((attr >> 4) & 0x07)};
}

class TvTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        int status = -1;
        run("command -v tmux >/dev/null 2>&1", &status);
        if (status != 0) GTEST_SKIP() << "tmux is not installed";
        if (PROGRAM == nullptr) GTEST_SKIP() << "the host frontend library is not built";
        ::unsetenv("TMUX");
    }
};

TEST_F(TvTerminal, DialogDrawnInColourAndClosedByAClick) {
    Session session(quote(PROGRAM) + "; echo EXIT $?; exec sleep 600");
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor("Check")) << session.screen();
    // The dialog, 40 x 10, stands centred on the desktop (rows 1-23): screen (20, 7)-(60, 17).
    ASSERT_TRUE(session.waitFor("Cancel")) << session.screen();
    auto rows = cells(session.styled());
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
        const Cell& cell = rows[p.y][p.x];
        if (p.text != nullptr) {
            EXPECT_EQ(cell.text, p.text);
        }
        auto [fg, bg] = ansiColours(p.attr);
        EXPECT_EQ(cell.foreground, fg);
        EXPECT_EQ(cell.background, bg);
    }
    // Press and release of the left button over OK (1-based cell coordinates).
    session.bytes("\x1b[<0;33;14M");
    session.bytes("\x1b[<0;33;14m");
    EXPECT_TRUE(session.waitFor("ENDED 10 hello 1")) << session.screen();
    EXPECT_TRUE(session.waitFor("EXIT 0")) << session.screen();
}

}  // namespace

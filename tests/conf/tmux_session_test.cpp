// dvconf on a real terminal: tmux runs it in an 80 x 25 window, the test types as a person would
// and reads the window's text, then checks the driver file's bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Output of a shell command; *status gets its exit status.
std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One tmux server of our own (its own socket), so nothing else the user runs is touched.
class TmuxSession {
  public:
    explicit TmuxSession(std::string socket) : socket_(std::move(socket)) {}
    ~TmuxSession() { shell(tmux("kill-server") + " 2>/dev/null"); }
    std::string tmux(const std::string& args) const { return "tmux -L " + socket_ + " " + args; }
    bool start(const std::string& command) {
        int status = -1;
        shell(tmux("new-session -d -x 80 -y 25 -s dvconf " + quoted(command)) + " 2>&1", &status);
        return status == 0;
    }
    void send(const std::string& keys) { shell(tmux("send-keys -t dvconf " + keys)); }
    std::string screen() const { return shell(tmux("capture-pane -p -t dvconf") + " 2>/dev/null"); }
    // Waits until the window shows text (or, with present false, no longer shows it). The
    // deadline only stops a broken run from hanging; the result is what the screen showed.
    bool waitFor(const std::string& text, bool present = true) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if ((screen().find(text) != std::string::npos) == present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string socket_;
};

TEST(DvconfOnTerminal, SecondSerialPortThroughHardwareConfigurationAndSave) {
    int status = -1;
    shell("tmux -V >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "tmux is not installed";
    const char* binDir = std::getenv("ZUN_BIN_DIR");
    if (!binDir || !fs::exists(fs::path(binDir) / "dvconf")) GTEST_SKIP() << "dvconf is not built";
    const fs::path program = fs::path(binDir) / "dvconf";

    char pattern[] = "/tmp/dvconf-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // A driver file on COM1 (3f8, IRQ 4); every other byte distinct from its neighbours.
    std::vector<uint8_t> before(2048);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 7 + 3);
    before[648] = 0xF8, before[649] = 0x03, before[646] = 4;
    {
        std::ofstream out(dir / "ZUN01.SYS", std::ios::binary);
        out.write(reinterpret_cast<const char*>(before.data()),
                  static_cast<std::streamsize>(before.size()));
    }

    {
        TmuxSession tmux("dvconf-test-" + std::to_string(getpid()));
        std::string command = "cd " + quoted(dir.string()) +
                              " && unset $(env | sed -n 's/^\\(ZUN_[A-Z_]*\\)=.*/\\1/p'); " +
                              quoted(program.string()) + "; echo $? > exit.code; sleep 30";
        ASSERT_TRUE(tmux.start(command));
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("ESC Exit without saving"), std::string::npos);

        tmux.send("h");
        ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
        EXPECT_NE(tmux.screen().find(" 3f8 "), std::string::npos) << tmux.screen();
        tmux.send("2f8 Tab 3");
        ASSERT_TRUE(tmux.waitFor(" 3     Used IRQ")) << tmux.screen();
        EXPECT_NE(tmux.screen().find(" 2f8 "), std::string::npos) << tmux.screen();
        tmux.send("Enter");
        ASSERT_TRUE(tmux.waitFor("COM port base address", false)) << tmux.screen();
        EXPECT_EQ(tmux.screen().find("Invalid"), std::string::npos) << tmux.screen();

        tmux.send("s");
        ASSERT_TRUE(tmux.waitFor("Do you wish to save current")) << tmux.screen();
        tmux.send("y");
        ASSERT_TRUE(tmux.waitFor("Do you wish to save current", false)) << tmux.screen();
        tmux.send("q");  // saved: no question on the way out
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir / "exit.code") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(dir / "exit.code")) << tmux.screen();
        std::ifstream code(dir / "exit.code");
        int exitCode = -1;
        code >> exitCode;
        EXPECT_EQ(exitCode, 0);
    }

    std::vector<uint8_t> expected = before;
    expected[648] = 0xF8, expected[649] = 0x02, expected[646] = 0x03;
    EXPECT_EQ(readBytes(dir / "ZUN01.SYS"), expected);
    fs::remove_all(dir);
}

}  // namespace

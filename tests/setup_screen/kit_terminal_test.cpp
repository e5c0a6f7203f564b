// The box kit on a real terminal (tmux): the title screen and a menu drawn, an item picked with
// the mouse, Alt+X ending the program with exit code 1 and the shell's screen back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

std::string hexBytes(const std::string& bytes) {
    std::string hex;
    char byte[4];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02x ", c);
        hex += byte;
    }
    return hex;
}

// Waits (without asserting on time) until the condition holds or about ten seconds have gone.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

class KitTerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef KITDEMO_PATH
        GTEST_SKIP() << "no terminal frontend built";
#else
        if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
        socket_ = "boxkit-" + std::to_string(getpid());
        char dir[] = "/tmp/boxkit-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
#endif
    }
    void TearDown() override {
        if (!socket_.empty()) run(tmux("kill-server"));
        if (!dir_.empty()) {
            std::remove((dir_ + "/exit").c_str());
            rmdir(dir_.c_str());
        }
    }
    // Starts the kit program in a detached 80 x 25 session, between two lines of the shell's.
    bool start(const std::string& environment) {
#ifdef KITDEMO_PATH
        const std::string pane = "echo shell-before; " + environment + " " + KITDEMO_PATH +
                                 "; echo EXIT=$? > " + dir_ + "/exit; echo shell-after; sleep 120";
        return std::system(tmux("new-session -d -s kit -x 80 -y 25 '" + pane + "'").c_str()) == 0;
#else
        static_cast<void>(environment);
        return false;
#endif
    }
    std::string tmux(const std::string& args) { return "tmux -L " + socket_ + " " + args; }
    std::string screen() { return run(tmux("capture-pane -p -t kit")); }
    std::string screenWithAttributes() { return run(tmux("capture-pane -p -e -t kit")); }
    std::string line(const std::string& text, int row) {
        std::istringstream lines(text);
        std::string one;
        for (int i = 0; i <= row && std::getline(lines, one); ++i) {
        }
        return one;
    }
    void send(const std::string& bytes) { run(tmux("send-keys -t kit -H " + hexBytes(bytes))); }
    std::string exitFile() {
        std::ifstream in(dir_ + "/exit");
        std::string text;
        std::getline(in, text);
        return text;
    }

    std::string socket_, dir_;
};

TEST_F(KitTerminalTest, MenuPickedWithTheMouseThenAltXEndsWithCodeOne) {
#ifdef KITDEMO_PATH
    const std::string pane = "echo shell-before; env -u ZUN_VIDEO_MODE " +
                             std::string(KITDEMO_PATH) + "; echo EXIT=$? > " + dir_ +
                             "/exit; echo shell-after; sleep 120";
    ASSERT_EQ(std::system(tmux("new-session -d -s kit -x 80 -y 25 '" + pane + "'").c_str()), 0);

    ASSERT_TRUE(eventually([&] { return screen().find("Gamma") != std::string::npos; }))
        << screen();
    const std::string drawn = screen();
    // The title starts at column 15: the text's 13 blanks after column 2.
    const std::string title =
        "│" + std::string(14, ' ') + "ZUN-14 (AON) Installation Utility v. 1.4 ";
    EXPECT_EQ(line(drawn, 1).rfind(title, 0), 0u) << drawn;
    EXPECT_NE(line(drawn, 8).find("┌────"), std::string::npos) << drawn;
    EXPECT_NE(line(drawn, 11).find("│ Gamma"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("shell-before"), std::string::npos) << drawn;

    // Pointer onto Gamma (column 35, row 11; the mouse protocol counts from 1): the highlight
    // follows.
    const std::string gammaBefore = line(screenWithAttributes(), 11);
    send("\x1b[<35;36;12M");
    ASSERT_TRUE(eventually([&] { return line(screenWithAttributes(), 11) != gammaBefore; }));
    // Press and release in separate reads: a click must span at least one poll.
    send("\x1b[<0;36;12M");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send("\x1b[<0;36;12m");
    ASSERT_TRUE(eventually([&] { return screen().find("Chosen: 2") != std::string::npos; }))
        << screen();

    run(tmux("send-keys -t kit M-x"));
    ASSERT_TRUE(eventually([&] { return !exitFile().empty(); }));
    EXPECT_EQ(exitFile(), "EXIT=1");
    ASSERT_TRUE(eventually([&] { return screen().find("shell-after") != std::string::npos; }))
        << screen();
    const std::string after = screen();
    EXPECT_NE(after.find("shell-before"), std::string::npos) << after;
    EXPECT_EQ(after.find("Installation Utility"), std::string::npos) << after;
    EXPECT_EQ(run(tmux("display-message -p -t kit '#{alternate_on}'")), "0\n");
    EXPECT_EQ(run(tmux("display-message -p -t kit '#{cursor_flag}'")), "1\n");
#endif
}

TEST_F(KitTerminalTest, NoTextModeMessageStaysReadableOnTheTerminal) {
    ASSERT_TRUE(start("ZUN_VIDEO_MODE=1"));
    ASSERT_TRUE(eventually([&] { return !exitFile().empty(); }));
    EXPECT_EQ(exitFile(), "EXIT=1");
    ASSERT_TRUE(eventually([&] { return screen().find("shell-after") != std::string::npos; }))
        << screen();
    const std::string after = screen();
    EXPECT_NE(after.find("shell-before\nERROR: Must be 80 simbols text mode"), std::string::npos)
        << after;
    EXPECT_EQ(after.find("Installation Utility"), std::string::npos) << after;
    EXPECT_EQ(run(tmux("display-message -p -t kit '#{alternate_on}'")), "0\n");
}

}  // namespace

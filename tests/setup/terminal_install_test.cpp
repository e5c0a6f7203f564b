// One full install on the real terminal: dvsetup runs in a tmux pane over the demo diskette, keys
// are typed as a person would, and the resulting files are compared byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "setup/test_drives.h"
#include "tools/mkdemo/distribution.h"

namespace {

using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// A tmux server of its own, so that nothing else's sessions are touched.
class Tmux {
  public:
    Tmux() : socket_("dvsetup-test-" + std::to_string(::getpid())) {}
    ~Tmux() { run(tmux() + " kill-server"); }
    std::string tmux() const { return "tmux -L " + socket_; }
    void start(const std::string& command) {
        run(tmux() + " new-session -d -s install -x 80 -y 25 " + shellQuoted(command));
    }
    std::string screen() const { return run(tmux() + " capture-pane -p -t install"); }
    void keys(const std::string& keys) const { run(tmux() + " send-keys -t install " + keys); }
    // Waits (polling; generous for slow machines) until the pane shows text.
    bool waitFor(const std::string& text) const {
        for (int i = 0; i < 300; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string socket_;
};

// A person reads the box before answering it.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

TEST(TerminalInstall, FullInstallTypedIntoTheRealTerminal) {
    const char* binDir = std::getenv("ZUN_BIN_DIR");
    std::string dvsetup = std::string(binDir ? binDir : "") + "/dvsetup";
    if (!binDir || ::access(dvsetup.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << dvsetup;
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";

    TempTree tree;
    std::string a = tree.dir("A"), c = tree.dir("C");
    ASSERT_EQ(mkdemo::writeDistribution(a), "");
    const std::string config = "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS";  // no final line end
    const std::string autoexec = "@ECHO OFF\r\nPATH=C:\\DOS\r\n\x1A";
    writeFile(std::filesystem::path(c) / "CONFIG.SYS", config);
    writeFile(std::filesystem::path(c) / "AUTOEXEC.BAT", autoexec);
    std::string rcFile = (tree.root() / "rc").string();

    Tmux tmux;
    tmux.start("cd " + shellQuoted(a) + " && env -u ZUN_VIDEO_MODE ZUN_DRIVE_A=" + shellQuoted(a) +
               " ZUN_DRIVE_C=" + shellQuoted(c) + " " + shellQuoted(dvsetup) +
               " ignored arguments; echo $? > " + shellQuoted(rcFile) + "; sleep 2");

    ASSERT_TRUE(tmux.waitFor("Enter  destination  drive:")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("ZUN-14 (AON) Installation Utility v. 1.4"), std::string::npos);
    pause();
    tmux.keys("c Enter");
    ASSERT_TRUE(tmux.waitFor("Enter  source  drive:")) << tmux.screen();
    pause();
    tmux.keys("a Enter");
    ASSERT_TRUE(tmux.waitFor("CONFIG.SYS or Alt+X to EXIT")) << tmux.screen();
    pause();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.waitFor("AUTOEXEC.BAT or Alt+X to EXIT")) << tmux.screen();
    pause();
    tmux.keys("y");
    ASSERT_TRUE(tmux.waitFor("Success!")) << tmux.screen();
    pause();
    tmux.keys("Enter");
    for (int i = 0; i < 200 && !readFile(rcFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(readFile(rcFile), "1\n");

    std::filesystem::path dv = std::filesystem::path(c) / "DV";
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_EQ(readFile(dv / upper), std::string(file.bytes.begin(), file.bytes.end())) << upper;
    }
    std::filesystem::path root(c);
    EXPECT_EQ(readFile(root / "CONFIG.SYS"), config + "\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\n");
    EXPECT_EQ(readFile(root / "CONFIG.ZUN"), config);
    const std::string kept = "@ECHO OFF\r\nPATH=C:\\DOS\r\n";  // Ctrl-Z ends the text
    EXPECT_EQ(readFile(root / "AUTOEXEC.BAT"),
              "C:\\DV\\DVT /I\r\nC:\\DV\\DVB /I /FC:\\DV\\DVTR.DVB\r\nC:\\DV\\DVREC\r\n" + kept);
    EXPECT_EQ(readFile(root / "AUTOEXEC.ZUN"), kept);
}

}  // namespace

// One full install on the real terminal: dvsetup runs in a tmux pane over the demo diskette, keys
// are typed as a person would, and the resulting files are compared byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "setup/test_drives.h"
#include "tests/support/tmux_session.h"
#include "tools/mkdemo/distribution.h"

namespace {

using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;
using zun::tmux::shellQuoted;

// A person reads the box before answering it.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

TEST(TerminalInstall, FullInstallTypedIntoTheRealTerminal) {
    // The null check is repeated in the skip condition because with the variable unset the path
    // becomes "/dvsetup", which must not be run even if such a file exists.
    const char* binDir = std::getenv("ZUN_BIN_DIR");
    std::string dvsetup = std::string(binDir ? binDir : "") + "/dvsetup";
    if (!binDir || ::access(dvsetup.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << dvsetup;
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "no tmux";

    TempTree tree;
    std::string a = tree.dir("A"), c = tree.dir("C");
    ASSERT_EQ(mkdemo::writeDistribution(a), "");
    // One boot file lacks its final CR LF and the other ends in a Ctrl-Z byte, so the expected
    // texts at the end cover both kinds of ending.
    const std::string config = "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS";  // no final line end
    const std::string autoexec = "@ECHO OFF\r\nPATH=C:\\DOS\r\n\x1A";
    writeFile(std::filesystem::path(c) / "CONFIG.SYS", config);
    writeFile(std::filesystem::path(c) / "AUTOEXEC.BAT", autoexec);

    zun::tmux::TmuxSession tmux;
    // The exit status is recorded directly after dvsetup, before another command can replace it;
    // the sleep keeps the pane up a little longer for reading the screen.
    ASSERT_TRUE(tmux.start("cd " + shellQuoted(a) + " && env -u ZUN_VIDEO_MODE ZUN_DRIVE_A=" +
                           shellQuoted(a) + " ZUN_DRIVE_C=" + shellQuoted(c) + " " +
                           shellQuoted(dvsetup) + "; " + tmux.recordExitStatus() + "; sleep 2"))
        << tmux.error();

    // Each key waits for the text of its own box. These are ASSERTs because after a missed box the
    // later keys would answer the wrong question.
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
    // The run on the screen ends with status 1 even after Success!, unlike the unattended run,
    // which returns 0.
    EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(1)) << tmux.screen();

    std::filesystem::path dv = std::filesystem::path(c) / "DV";
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        // The installed names are upper case while the diskette's may not be, and a case-sensitive
        // host file system finds only the exact spelling.
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_EQ(readFile(dv / upper), std::string(file.bytes.begin(), file.bytes.end())) << upper;
    }
    std::filesystem::path root(c);
    // The CR LF in front of DEVICE closes the unfinished HIMEM.SYS line; without it both would run
    // together into one.
    EXPECT_EQ(readFile(root / "CONFIG.SYS"), config + "\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\n");
    EXPECT_EQ(readFile(root / "CONFIG.ZUN"), config);
    const std::string kept = "@ECHO OFF\r\nPATH=C:\\DOS\r\n";  // Ctrl-Z ends the text
    // The new lines go in front of the old text, and the Ctrl-Z is gone from the result, while the
    // backup below still has it.
    EXPECT_EQ(readFile(root / "AUTOEXEC.BAT"),
              "C:\\DV\\DVT /I\r\nC:\\DV\\DVB /I /FC:\\DV\\DVTR.DVB\r\nC:\\DV\\DVREC\r\n" + kept);
    EXPECT_EQ(readFile(root / "AUTOEXEC.ZUN"), autoexec);  // byte for byte
}

}  // namespace

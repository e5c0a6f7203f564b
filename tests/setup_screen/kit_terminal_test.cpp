// The box kit on a real terminal (tmux): the title screen and a menu drawn, an item picked with
// the mouse, Alt+X ending the program with exit code 1 and the shell's screen back.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/tmux_session.h"

namespace {

using zun::tmux::lineOf;
using zun::tmux::shellQuoted;
using zun::tmux::TmuxSession;
using zun::tmux::waitUntil;

class KitTerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef SETUP_SCREEN_KITDEMO_PATH
        GTEST_SKIP() << "no terminal frontend built";
#else
        if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux not installed";
#endif
    }
    // Starts the kit program in a detached 80 x 25 session, between two lines of the shell's.
    bool start(const std::string& environment) {
#ifdef SETUP_SCREEN_KITDEMO_PATH
        const std::string pane = "echo shell-before; " + environment + " " +
                                 shellQuoted(SETUP_SCREEN_KITDEMO_PATH) + "; " +
                                 tmux.recordExitStatus() + "; echo shell-after; sleep 120";
        return tmux.start(pane);
#else
        static_cast<void>(environment);
        return false;
#endif
    }

    // The pointer onto Gamma (column 35, row 11; the mouse protocol counts from 1): true once the
    // highlight has followed.
    bool pointAtGamma() {
        const std::string before = lineOf(tmux.styledScreen(), 11);
        tmux.bytes("\x1b[<35;36;12M");
        return waitUntil([&] { return lineOf(tmux.styledScreen(), 11) != before; });
    }

    TmuxSession tmux;
};

TEST_F(KitTerminalTest, MenuPickedWithTheMouseThenAltXEndsWithCodeOne) {
    ASSERT_TRUE(start("env -u ZUN_VIDEO_MODE")) << tmux.error();

    ASSERT_TRUE(tmux.waitFor("Gamma")) << tmux.screen();
    const std::string drawn = tmux.screen();
    // The title starts at column 15: the text's 13 blanks after column 2.
    const std::string title =
        "│" + std::string(14, ' ') + "ZUN-14 (AON) Installation Utility v. 1.4 ";
    EXPECT_EQ(lineOf(drawn, 1).rfind(title, 0), 0u) << drawn;
    EXPECT_NE(lineOf(drawn, 8).find("┌────"), std::string::npos) << drawn;
    EXPECT_NE(lineOf(drawn, 11).find("│ Gamma"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("shell-before"), std::string::npos) << drawn;

    ASSERT_TRUE(pointAtGamma());
    // Press and release in separate reads: a click must span at least one poll.
    tmux.bytes("\x1b[<0;36;12M");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.bytes("\x1b[<0;36;12m");
    ASSERT_TRUE(tmux.waitFor("Chosen: 2")) << tmux.screen();

    tmux.keys("M-x");
    const std::optional<int> status = tmux.waitForExitStatus();
    ASSERT_TRUE(status.has_value()) << tmux.screen();
    EXPECT_EQ(*status, 1);
    ASSERT_TRUE(tmux.waitFor("shell-after")) << tmux.screen();
    const std::string after = tmux.screen();
    EXPECT_NE(after.find("shell-before"), std::string::npos) << after;
    EXPECT_EQ(after.find("Installation Utility"), std::string::npos) << after;
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
}

// A click whose press and release reach the program in one read (a touchpad's tap, a slow link)
// is still a click: the menu polls the buttons' state, which the release would otherwise have
// cleared before the first look.
TEST_F(KitTerminalTest, AClickWhosePressAndReleaseComeInOneReadPicksTheItem) {
    ASSERT_TRUE(start("env -u ZUN_VIDEO_MODE")) << tmux.error();
    ASSERT_TRUE(tmux.waitFor("Gamma")) << tmux.screen();
    ASSERT_TRUE(pointAtGamma());
    tmux.bytes("\x1b[<0;36;12M\x1b[<0;36;12m");
    ASSERT_TRUE(tmux.waitFor("Chosen: 2")) << tmux.screen();
    tmux.keys("M-x");
    const std::optional<int> status = tmux.waitForExitStatus();
    ASSERT_TRUE(status.has_value()) << tmux.screen();
    EXPECT_EQ(*status, 1);
}

TEST_F(KitTerminalTest, NoTextModeMessageStaysReadableOnTheTerminal) {
    ASSERT_TRUE(start("ZUN_VIDEO_MODE=1")) << tmux.error();
    const std::optional<int> status = tmux.waitForExitStatus();
    ASSERT_TRUE(status.has_value()) << tmux.screen();
    EXPECT_EQ(*status, 1);
    ASSERT_TRUE(tmux.waitFor("shell-after")) << tmux.screen();
    const std::string after = tmux.screen();
    EXPECT_NE(after.find("shell-before\nERROR: Must be 80 simbols text mode"), std::string::npos)
        << after;
    EXPECT_EQ(after.find("Installation Utility"), std::string::npos) << after;
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
}

}  // namespace

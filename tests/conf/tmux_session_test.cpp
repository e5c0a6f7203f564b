// dvconf on a real terminal: tmux runs it in an 80 x 25 window, the test types as a person would
// and reads the window's text, then checks the driver file's bytes.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zun::tmux::shellQuoted;

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(DvconfOnTerminal, SecondSerialPortThroughHardwareConfigurationAndSave) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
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
        zun::tmux::TmuxSession tmux;
        std::string command = "cd " + shellQuoted(dir.string()) +
                              " && unset $(env | sed -n 's/^\\(ZUN_[A-Z_]*\\)=.*/\\1/p'); " +
                              shellQuoted(program.string()) + "; " + tmux.recordExitStatus() +
                              "; sleep 30";
        ASSERT_TRUE(tmux.start(command)) << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("ESC Exit without saving"), std::string::npos);

        tmux.keys("h");
        ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
        EXPECT_NE(tmux.screen().find(" 3f8 "), std::string::npos) << tmux.screen();
        tmux.keys("2f8 Tab 3");
        ASSERT_TRUE(tmux.waitFor(" 3     Used IRQ")) << tmux.screen();
        EXPECT_NE(tmux.screen().find(" 2f8 "), std::string::npos) << tmux.screen();
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.waitForGone("COM port base address")) << tmux.screen();
        EXPECT_EQ(tmux.screen().find("Invalid"), std::string::npos) << tmux.screen();

        tmux.keys("s");
        ASSERT_TRUE(tmux.waitFor("Do you wish to save current")) << tmux.screen();
        tmux.keys("y");
        ASSERT_TRUE(tmux.waitForGone("Do you wish to save current")) << tmux.screen();
        tmux.keys("q");  // saved: no question on the way out
        const std::optional<int> exitCode = tmux.waitForExitStatus();
        ASSERT_TRUE(exitCode.has_value()) << tmux.screen();
        EXPECT_EQ(*exitCode, 0);
    }

    std::vector<uint8_t> expected = before;
    expected[648] = 0xF8, expected[649] = 0x02, expected[646] = 0x03;
    EXPECT_EQ(readBytes(dir / "ZUN01.SYS"), expected);
    fs::remove_all(dir);
}

}  // namespace

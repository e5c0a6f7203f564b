// An install into a partitioned hard-disk image, then that image as DOSBox's drive C:
// (imgmount): its AUTOEXEC.BAT runs the three start-up commands dvsetup put in front of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/disk_image/image_support.h"
#include "tests/support/dosbox_run.h"
#include "tests/support/tmux_session.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

using zun::dosbox::slurp;

TEST(ImageInDosbox, TheInstalledHardDiskImageRunsItsStartUpCommands) {
    if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "needs dosfstools and mtools";
    std::string held = (fs::temp_directory_path() / "zun-dosimage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(held.data()), nullptr);
    const fs::path work = held;
    // 65 cylinders of 16 heads and 63 sectors, as DOSBox is told; one FAT16 partition from
    // sector 63 on.
    constexpr uint32_t SECTORS = 65 * 16 * 63;
    const fs::path image = work / "HD.IMG";
    zun::images::makeHardDisk(image, 32, {{0x06, 63, SECTORS - 63, "16"}});
    fs::resize_file(image, uint64_t{SECTORS} * 512);
    const uint64_t offset = 63 * 512;
    zun::images::putOnImage(image, "FILES=30\r\n", "CONFIG.SYS", offset);
    zun::images::putOnImage(image, "@ECHO OFF\r\n", "AUTOEXEC.BAT", offset);
    fs::create_directories(work / "A");
    ASSERT_EQ(mkdemo::writeDistribution((work / "A").string()), "");

    int status = -1;
    const std::string said =
        runShell("cd " + shellQuoted(work.string()) +
                     " && env -u ZUN_DRIVE_B ZUN_DRIVE_A=" + shellQuoted((work / "A").string()) +
                     " ZUN_DRIVE_C=" + shellQuoted(image.string()) +
                     " XDG_CONFIG_HOME=" + shellQuoted(work.string()) + " " +
                     shellQuoted(std::string(std::getenv("ZUN_BIN_DIR")) + "/dvsetup") +
                     " --destination c --source a </dev/null 2>&1",
                 &status);
    ASSERT_EQ(status, 0) << said;

    // Each line of the installed AUTOEXEC.BAT as DOS runs it, its output kept on D: (DOS does
    // not redirect what the commands of a batch file print).
    const std::optional<std::string> autoexec =
        zun::images::fileOnImage(image, "AUTOEXEC.BAT", offset);
    ASSERT_TRUE(autoexec.has_value());
    std::string lines;
    std::istringstream in(*autoexec);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '@') lines += line + " >> D:\\OUT.TXT\n";
    }
    const fs::path out = work / "OUT";
    fs::create_directories(out);
    const zun::dosbox::Run run = zun::dosbox::runAutoexec(
        "imgmount c \"" + image.string() + "\" -t hdd -fs fat -size 512,63,16,65\n" + "mount d \"" +
        out.string() + "\"\nc:\n" + lines + "type CONFIG.SYS > D:\\CONFIG.TXT");
    ASSERT_EQ(run.status, 0) << run.messages;
    const std::string shown = slurp(out / "OUT.TXT");
    for (const char* program :
         {"DVT, the Dorvane phone program", "DVB, the Dorvane notebook program",
          "DVREC, the Dorvane call-log program"}) {
        EXPECT_NE(shown.find(program), std::string::npos) << shown << run.messages;
    }
    EXPECT_NE(slurp(out / "CONFIG.TXT").find("DEVICE=C:\\DV\\ZUN01.SYS"), std::string::npos);
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace

// The dvsetup binary over boot files and copies that are links or have second names, that carry
// their own permission bits, or that are wired already in other spelling: a link inside the drive
// is wired through (the file it leads to replaced, the link kept), a second name keeps the old
// content, the bits stay, and a driver line DOS would load already is not added again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "setup/test_drives.h"
#include "tests/support/program_run.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using setup::testing::deviceLineFor;
using setup::testing::readFile;
using setup::testing::startLinesFor;
using setup::testing::TempTree;
using setup::testing::writeFile;

enum class How {
    PLAIN,
    LINK_INSIDE,   // a symbolic link to C:\BOOT\<name>
    HARD_OUTSIDE,  // a second name of a file outside the drive
};

struct RunCase {
    const char* name;
    const char* file;  // below C:, the name arranged so
    How how;
    mode_t mode = 0644;  // of the arranged file (or what its link leads to)
    std::string config = "FILES=30\r\n";
    std::string autoexec = "PATH=C:\\DOS\r\n";
    bool wiredAlready = false;  // both files are left as they are, without backups
};

std::string modeOf(const fs::path& path) {
    struct ::stat info {};
    if (::stat(path.c_str(), &info) != 0) return "(none)";
    return std::to_string(info.st_mode & 07777);
}

std::string demoFile(const std::string& name) {
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        if (file.name == name) return std::string(file.bytes.begin(), file.bytes.end());
    }
    return "";
}

TEST(BootLinksRun, LinksSecondNamesBitsAndSpellingOnTheRealBinary) {
    if (zun::run::binary("dvsetup").empty()) GTEST_SKIP() << "dvsetup is not built";
    const RunCase cases[] = {
        {"CONFIG.SYS a link inside the drive", "CONFIG.SYS", How::LINK_INSIDE},
        {"AUTOEXEC.BAT a link inside the drive", "AUTOEXEC.BAT", How::LINK_INSIDE},
        {"CONFIG.SYS with a second name outside", "CONFIG.SYS", How::HARD_OUTSIDE},
        {"AUTOEXEC.BAT with a second name outside", "AUTOEXEC.BAT", How::HARD_OUTSIDE},
        {"a copy with a second name outside", "DV/DVT.COM", How::HARD_OUTSIDE},
        {"CONFIG.SYS of mode 0600", "CONFIG.SYS", How::PLAIN, 0600},
        {"AUTOEXEC.BAT of mode 0600", "AUTOEXEC.BAT", How::PLAIN, 0600},
        {"AUTOEXEC.BAT of mode 0600 behind a link", "AUTOEXEC.BAT", How::LINK_INSIDE, 0600},
        {"a copy of mode 0600", "DV/DVT.COM", How::PLAIN, 0600},
        {.name = "wired already, in lower case and with blanks",
         .file = "CONFIG.SYS",
         .how = How::PLAIN,
         .config = "files=30\r\ndevice = c:\\dv\\zun01.sys\r\n",
         .autoexec = "c:\\dv\\dvt /i\r\nc:\\dv\\dvb /i /fc:\\dv\\dvtr.dvb\r\nc:\\dv\\dvrec\r\n",
         .wiredAlready = true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const fs::path a = tree.dir("A"), drive = tree.dir("C"), outside = tree.dir("OUT");
        tree.dir("C/BOOT");
        tree.dir("C/DV");
        ASSERT_EQ(mkdemo::writeDistribution(a.string()), "");
        const std::string file = c.file;
        const std::string old = file == "CONFIG.SYS"     ? c.config
                                : file == "AUTOEXEC.BAT" ? c.autoexec
                                                         : "the user's own program";
        writeFile(drive / "CONFIG.SYS", c.config);
        writeFile(drive / "AUTOEXEC.BAT", c.autoexec);
        fs::path real = drive / file;  // where the arranged file's content lies
        if (c.how != How::PLAIN) {
            fs::remove(drive / file);
            real = c.how == How::LINK_INSIDE ? drive / "BOOT" / fs::path(file).filename()
                                             : outside / fs::path(file).filename();
        }
        writeFile(real, old);
        ::chmod(real.c_str(), c.mode);
        if (c.how == How::LINK_INSIDE) fs::create_symlink(fs::path("BOOT") / file, drive / file);
        if (c.how == How::HARD_OUTSIDE) fs::create_hard_link(real, drive / file);

        zun::run::Options options;
        options.program = zun::run::binary("dvsetup");
        options.cwd = a.string();
        options.env = {{"ZUN_DRIVE_A", a.string()}, {"ZUN_DRIVE_C", drive.string()}};
        const zun::run::SetupRun run = zun::run::runSetup(options);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.errors, 0);
        EXPECT_EQ(run.messages, 3);

        if (c.wiredAlready) {
            EXPECT_EQ(readFile(drive / "CONFIG.SYS"), c.config);
            EXPECT_EQ(readFile(drive / "AUTOEXEC.BAT"), c.autoexec);
            EXPECT_FALSE(fs::exists(drive / "CONFIG.ZUN"));
            EXPECT_FALSE(fs::exists(drive / "AUTOEXEC.ZUN"));
            continue;
        }
        EXPECT_EQ(readFile(drive / "CONFIG.SYS"), c.config + deviceLineFor('C'));
        EXPECT_EQ(readFile(drive / "CONFIG.ZUN"), c.config);
        EXPECT_EQ(readFile(drive / "AUTOEXEC.BAT"), startLinesFor('C') + c.autoexec);
        EXPECT_EQ(readFile(drive / "AUTOEXEC.ZUN"), c.autoexec);
        EXPECT_EQ(readFile(drive / "DV" / "DVT.COM"), demoFile("dvt.com"));
        EXPECT_EQ(fs::is_symlink(drive / file), c.how == How::LINK_INSIDE);
        if (c.how == How::HARD_OUTSIDE) {
            EXPECT_EQ(readFile(real), old);  // the second name keeps its content
            EXPECT_EQ(fs::hard_link_count(drive / file), 1u);
        }
        // The new file keeps the bits, and so does a boot file's backup.
        EXPECT_EQ(modeOf(drive / file), std::to_string(c.mode));
        if (file.find('/') == std::string::npos) {
            const std::string backup = file.substr(0, file.find('.')) + ".ZUN";
            EXPECT_EQ(modeOf(drive / backup), std::to_string(c.mode));
        }
    }
}

}  // namespace

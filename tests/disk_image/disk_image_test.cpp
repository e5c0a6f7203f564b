// Drives served from FAT diskette images: each test makes its images with mkfs.fat (dosfstools)
// and mcopy (mtools), maps them through ZUN_DRIVE_x as a user would, and checks what the DOS
// layer and dvsetup make of them.
#include "platform/disk_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/test_support.h"
#include "setup/install.h"
#include "setup/install_session.h"
#include "setup/screen/box.h"
#include "setup/test_drives.h"
#include "tests/support/tmux_session.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;

// The start of the line for a file that mtools cannot read; its own words follow.
const std::string NO_IMAGE = "which is neither a directory nor a FAT disk image: ";
using platform::testing::ScopedEnv;
using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

// Runs a shell command; the test fails with its output unless it succeeds.
void mustRun(const std::string& command) {
    int status = -1;
    const std::string output = runShell(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << output;
}

// A FAT image of `kilobytes` holding the files of `directory` (subdirectories too).
void makeImage(const fs::path& image, int kilobytes, const fs::path& directory,
               const std::string& fat = "") {
    mustRun("mkfs.fat -C " + (fat.empty() ? "" : "-F " + fat + " ") + shellQuoted(image.string()) +
            " " + std::to_string(kilobytes) + " >/dev/null");
    if (!fs::is_empty(directory)) {
        mustRun("cd " + shellQuoted(directory.string()) + " && mcopy -s -i " +
                shellQuoted(image.string()) + " * ::");
    }
}

// The names left in a temporary directory.
std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class DiskImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setup::testing::clearDriveEnvironment();
        int status = -1;
        runShell("command -v mkfs.fat && command -v mcopy && command -v mdir", &status);
        ASSERT_EQ(status, 0) << "the tests make images with mkfs.fat (Debian package dosfstools) "
                                "and read them with mtools";
        tmp_ = tree_.dir("tmp");
        tmpdir_.emplace("TMPDIR", tmp_.string());
    }
    void TearDown() override { platform::removeDiskImageDrives(); }

    // A machine on the headless frontend over the environment's drives.
    std::unique_ptr<platform::Machine> start() {
        return std::make_unique<platform::Machine>(std::make_unique<platform::HeadlessFrontend>());
    }
    std::string readDos(platform::Dos& dos, const std::string& path) {
        int handle = -1;
        EXPECT_EQ(dos.open(path, platform::DosOpen::READ, &handle), platform::DOS_OK) << path;
        std::string bytes;
        char buffer[700];
        uint16_t done = 0;
        while (dos.read(handle, buffer, sizeof buffer, &done) == platform::DOS_OK && done > 0) {
            bytes.append(buffer, done);
        }
        dos.close(handle);
        return bytes;
    }

    TempTree tree_;
    fs::path tmp_;
    std::optional<ScopedEnv> tmpdir_;
};

// Each size a diskette drive knows, and a larger FAT16 volume without a partition table, each
// image without its owner write bit: the files and a subdirectory read as they were written,
// every kind of write is refused with the error of a write-protected diskette, free space is the
// diskette's, and the image itself is never changed.
TEST_F(DiskImageTest, ServesTheFilesOfEachSizeReadOnly) {
    const fs::path content = tree_.dir("content");
    writeFile(content / "README.TXT", "first line\r\nsecond\x1A");
    std::string large(100000, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    writeFile(content / "DATA.BIN", large);
    fs::create_directories(content / "SUB");
    writeFile(content / "SUB" / "INNER.DAT", "inner");
    struct Case {
        int kilobytes;
        std::string fat;
    } cases[] = {{160, "12"}, {360, "12"}, {720, "12"}, {1440, "12"}, {2880, "12"}, {32768, "16"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kilobytes) + " KB, FAT" + c.fat);
        const fs::path image = tree_.root() / ("disk" + std::to_string(c.kilobytes) + ".img");
        makeImage(image, c.kilobytes, content, c.fat);
        fs::permissions(image, fs::perms::owner_write, fs::perm_options::remove);
        const std::optional<std::string> before = readFile(image);
        ScopedEnv driveA("ZUN_DRIVE_A", image.string());
        auto machine = start();
        platform::Dos& dos = machine->dos();
        ASSERT_TRUE(dos.driveMapped(0));

        EXPECT_EQ(readDos(dos, "A:\\readme.txt"), "first line\r\nsecond\x1A");
        EXPECT_EQ(readDos(dos, "A:\\DATA.BIN"), large);
        EXPECT_EQ(dos.changeDirectory("A:\\sub"), platform::DOS_OK);
        EXPECT_EQ(readDos(dos, "A:INNER.DAT"), "inner");
        // The diskette's own free space, not the host's: the files take their room of it, and
        // the file system's tables little more.
        uint64_t free = 0;
        EXPECT_EQ(dos.freeBytes(1, &free), platform::DOS_OK);
        const int64_t total = int64_t{c.kilobytes} * 1024;
        const int64_t used = static_cast<int64_t>(large.size());
        EXPECT_LT(static_cast<int64_t>(free), total - used);
        EXPECT_GT(static_cast<int64_t>(free), total - used - total / 16 - 16384);
        platform::DosFreeSpace space{};
        EXPECT_EQ(dos.freeSpace(1, &space), platform::DOS_OK);
        EXPECT_LE(
            uint64_t{space.sectorsPerCluster} * space.bytesPerSector * space.availableClusters,
            free);

        int handle = -1;
        EXPECT_EQ(dos.create("A:\\NEW.TXT", &handle), platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.create("A:\\README.TXT", &handle), platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.open("A:\\README.TXT", platform::DosOpen::WRITE, &handle),
                  platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.open("A:\\SUB\\INNER.DAT", platform::DosOpen::READ_WRITE, &handle),
                  platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.remove("A:\\README.TXT"), platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.rename("A:\\README.TXT", "A:\\OTHER.TXT"), platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.makeDirectory("A:\\NEWDIR"), platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.makeDirectory("A:\\SUB\\NEWDIR"), platform::DOS_WRITE_PROTECTED);
        EXPECT_EQ(dos.openCount(), 0);
        machine.reset();
        EXPECT_EQ(readFile(image), before);
    }
}

// Two images at once, each on its own drive, and a directory beside them as before; starting
// again unpacks afresh, and what was unpacked goes when the images are let go.
TEST_F(DiskImageTest, EachDriveHasItsOwnImageAndEachStartItsOwnCopy) {
    const fs::path one = tree_.dir("one"), two = tree_.dir("two");
    writeFile(one / "WHICH.TXT", "A");
    writeFile(two / "WHICH.TXT", "B");
    makeImage(tree_.root() / "a.img", 1440, one);
    makeImage(tree_.root() / "b.img", 720, two);
    const fs::path c = tree_.dir("C");
    writeFile(c / "WHICH.TXT", "C");
    ScopedEnv driveA("ZUN_DRIVE_A", (tree_.root() / "a.img").string());
    ScopedEnv driveB("ZUN_DRIVE_B", (tree_.root() / "b.img").string());
    ScopedEnv driveC("ZUN_DRIVE_C", c.string());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // A file written into the image between the runs shows in the second.
        if (run == 2) {
            writeFile(tree_.root() / "late.txt", "late");
            mustRun("mcopy -i " + shellQuoted((tree_.root() / "a.img").string()) + " " +
                    shellQuoted((tree_.root() / "late.txt").string()) + " ::LATE.TXT");
        }
        auto machine = start();
        EXPECT_EQ(readDos(machine->dos(), "A:\\WHICH.TXT"), "A");
        EXPECT_EQ(readDos(machine->dos(), "B:\\WHICH.TXT"), "B");
        EXPECT_EQ(readDos(machine->dos(), "C:\\WHICH.TXT"), "C");
        int handle = -1;
        EXPECT_EQ(machine->dos().open("A:\\LATE.TXT", platform::DosOpen::READ, &handle),
                  run == 2 ? platform::DOS_OK : platform::DOS_FILE_NOT_FOUND);
        machine->dos().closeAll();
        EXPECT_EQ(entriesOf(tmp_).size(), 2u);  // the earlier run's copies are gone
    }
    platform::removeDiskImageDrives();
    EXPECT_TRUE(entriesOf(tmp_).empty());
}

// A write-protected empty diskette.
TEST_F(DiskImageTest, AnEmptyDisketteIsADriveWithNothingOnIt) {
    makeImage(tree_.root() / "empty.img", 360, tree_.dir("nothing"));
    fs::permissions(tree_.root() / "empty.img", fs::perms::owner_write, fs::perm_options::remove);
    ScopedEnv driveA("ZUN_DRIVE_A", (tree_.root() / "empty.img").string());
    auto machine = start();
    int handle = -1;
    EXPECT_TRUE(machine->dos().driveMapped(0));
    EXPECT_EQ(machine->dos().open("A:\\ANY.TXT", platform::DosOpen::READ, &handle),
              platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(machine->dos().create("A:\\ANY.TXT", &handle), platform::DOS_WRITE_PROTECTED);
    uint64_t free = 0;
    EXPECT_EQ(machine->dos().freeBytes(1, &free), platform::DOS_OK);
    EXPECT_GT(free, 350u * 1024);  // all of a 360 KB diskette but its boot sector and tables
    EXPECT_LT(free, 360u * 1024);
}

// Hidden, system and read-only files are on the drive like any other, even when they are all
// the diskette holds.
TEST_F(DiskImageTest, HiddenAndSystemFilesAreServedToo) {
    const fs::path image = tree_.root() / "hidden.img";
    makeImage(image, 1440, tree_.dir("nothing"));
    writeFile(tree_.root() / "io.sys", "system");
    mustRun("mcopy -i " + shellQuoted(image.string()) + " " +
            shellQuoted((tree_.root() / "io.sys").string()) + " ::IO.SYS");
    mustRun("mattrib -i " + shellQuoted(image.string()) + " +h +s +r ::IO.SYS");
    ScopedEnv driveA("ZUN_DRIVE_A", image.string());
    auto machine = start();
    EXPECT_EQ(readDos(machine->dos(), "A:\\IO.SYS"), "system");
}

// dvsetup itself, started with an image it cannot use: one line on standard error naming the
// variable, the image and the cause, status 2, nothing unpacked left behind, nothing installed.
TEST_F(DiskImageTest, AnImageThatCannotBeReadStopsTheProgramAtStart) {
    const fs::path good = tree_.root() / "good.img";
    makeImage(good, 1440, tree_.dir("empty"));
    writeFile(tree_.root() / "noise.img", std::string(20000, '\x5A'));
    // A boot sector whose sector size is 0: no FAT volume, however the rest looks.
    std::string broken = readFile(good).value();
    broken[11] = broken[12] = '\0';
    writeFile(tree_.root() / "broken.img", broken);
    writeFile(tree_.root() / "zero.img", "");
    const fs::path noTools = tree_.dir("no-tools");  // a PATH without mtools
    const fs::path c = tree_.dir("C");

    const std::string noTemporary = (tree_.root() / "gone").string();
    struct Case {
        const char* name;
        std::string image;
        std::string path;  // PATH, when not the test's own
        std::string tmpdir;
        std::string why;
    } cases[] = {
        {"random bytes", "noise.img", "", "", NO_IMAGE},
        {"no sector size", "broken.img", "", "", NO_IMAGE},
        {"an empty file", "zero.img", "", "", NO_IMAGE},
        {"no mtools", "good.img", noTools.string(), "",
         "a disk image, and reading one needs mdir and mcopy (Debian package mtools)\n"},
        {"no temporary directory", "good.img", "", noTemporary,
         "a disk image that cannot be unpacked: " + noTemporary + ": No such file or directory\n"},
    };
    // Without a terminal, a dvsetup that got past its start would wait for keys: timeout ends it.
    const std::string dvsetup = std::string(std::getenv("ZUN_BIN_DIR")) + "/dvsetup";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = (tree_.root() / c.image).string();
        int status = -1;
        const std::string output =
            runShell("cd / && timeout 60 env -u ZUN_VIDEO_MODE " +
                         (c.path.empty() ? std::string() : "PATH=" + shellQuoted(c.path) + " ") +
                         "TMPDIR=" + shellQuoted(c.tmpdir.empty() ? tmp_.string() : c.tmpdir) +
                         " ZUN_DRIVE_A=" + shellQuoted(image) +
                         " ZUN_DRIVE_C=" + shellQuoted((tree_.root() / "C").string()) + " " +
                         shellQuoted(dvsetup) + " </dev/null 2>&1",
                     &status);
        EXPECT_EQ(status, 2) << output;
        const std::string start =
            "dvsetup: drive A: is not mapped: ZUN_DRIVE_A names " + image + ", " + c.why;
        EXPECT_EQ(output.substr(0, start.size()), start) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        // mtools' own words follow the colon.
        if (start.back() == ' ') {
            EXPECT_GT(output.size(), start.size() + 1) << "the cause is missing";
        }
        EXPECT_TRUE(entriesOf(tmp_).empty());
    }
    EXPECT_TRUE(entriesOf(c).empty());
}

// On the terminal the line comes after the screen is restored, and stays readable there.
TEST_F(DiskImageTest, TheStartLineIsReadableOnTheRestoredTerminal) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "no tmux";
    const std::string dvsetup = std::string(std::getenv("ZUN_BIN_DIR")) + "/dvsetup";
    const fs::path image = tree_.root() / "noise.img";
    writeFile(image, std::string(30000, '\x33'));
    zun::tmux::TmuxSession tmux;
    ASSERT_TRUE(tmux.start("env -u ZUN_VIDEO_MODE TMPDIR=" + shellQuoted(tmp_.string()) +
                           " ZUN_DRIVE_A=" + shellQuoted(image.string()) +
                           " ZUN_DRIVE_C=" + shellQuoted(tree_.dir("C")) + " " +
                           shellQuoted(dvsetup) + "; " + tmux.recordExitStatus() + "; sleep 5"))
        << tmux.error();
    EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(2)) << tmux.screen();
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
    // The start of the line only: the image's path wraps it in an 80-column pane.
    EXPECT_TRUE(tmux.waitFor("dvsetup: drive A: is not mapped: ZUN_DRIVE_A names "))
        << tmux.screen();
    EXPECT_TRUE(entriesOf(tmp_).empty());
}

// The installer in-process over a distribution diskette image that lacks one file: the other
// fourteen are copied, the missing one gets its box, and the boot files are wired.
TEST_F(DiskImageTest, AFileMissingFromTheImageIsOneThatCannotBeFound) {
    const fs::path files = tree_.dir("files");
    ASSERT_EQ(mkdemo::writeDistribution(files.string()), "");
    fs::remove(files / "dvte.dvb");
    makeImage(tree_.root() / "dist.img", 1440, files, "12");
    const fs::path c = tree_.dir("C");
    writeFile(c / "CONFIG.SYS", "FILES=30");
    writeFile(c / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
    ScopedEnv driveA("ZUN_DRIVE_A", (tree_.root() / "dist.img").string());
    ScopedEnv driveC("ZUN_DRIVE_C", c.string());

    auto front = std::make_unique<setup::testing::RecordingFrontend>();
    setup::testing::RecordingFrontend& f = *front;
    platform::Machine machine(std::move(front));
    f.press(platform::KEY_ENTER).press(platform::KEY_ENTER);  // C:\DV and A: accepted

    f.press(platform::KEY_ENTER);                             // the missing file's box
    f.press(platform::KEY_ENTER).press(platform::KEY_ENTER);  // CONFIG.SYS, AUTOEXEC.BAT
    f.press(platform::KEY_ENTER);                             // Success!
    setup::resetKitForTests();
    setup::resetSetupForTests();
    int code = -1;
    try {
        setup::runSetup(machine);
    } catch (const platform::ProgramExit& exit) {
        code = exit.code;
    }
    EXPECT_EQ(code, 1);
    int findBoxes = 0;
    for (const auto& screen : f.boxes) findBoxes += screen.has("Can't Find This File");
    EXPECT_EQ(findBoxes, 1);
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        if (file.name == "dvte.dvb") {
            EXPECT_FALSE(fs::exists(c / "DV" / upper));
        } else {
            EXPECT_EQ(readFile(c / "DV" / upper), std::string(file.bytes.begin(), file.bytes.end()))
                << upper;
        }
    }
    EXPECT_EQ(readFile(c / "CONFIG.SYS"), "FILES=30\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\n");
}

// A person installs from a FAT12 diskette image on the real terminal: every file arrives byte for
// byte, the boot files are wired, the image is unchanged, and nothing unpacked is left behind.
TEST_F(DiskImageTest, DvsetupInstallsFromAFat12ImageOnTheRealTerminal) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "no tmux";
    const std::string dvsetup = std::string(std::getenv("ZUN_BIN_DIR")) + "/dvsetup";
    const fs::path files = tree_.dir("files");
    ASSERT_EQ(mkdemo::writeDistribution(files.string()), "");
    const fs::path image = tree_.root() / "A.IMG";
    makeImage(image, 1440, files, "12");
    const std::optional<std::string> before = readFile(image);
    const fs::path c = tree_.dir("C");
    writeFile(c / "CONFIG.SYS", "FILES=30");
    writeFile(c / "AUTOEXEC.BAT", "@ECHO OFF\r\n");

    zun::tmux::TmuxSession tmux;
    ASSERT_TRUE(tmux.start("cd " + shellQuoted(c.string()) +
                           " && env -u ZUN_VIDEO_MODE TMPDIR=" + shellQuoted(tmp_.string()) +
                           " ZUN_DRIVE_A=" + shellQuoted(image.string()) +
                           " ZUN_DRIVE_C=" + shellQuoted(c.string()) + " " + shellQuoted(dvsetup) +
                           "; " + tmux.recordExitStatus() + "; sleep 2"))
        << tmux.error();
    auto answer = [&](const std::string& prompt, const std::string& keys) {
        ASSERT_TRUE(tmux.waitFor(prompt)) << tmux.screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        tmux.keys(keys);
    };
    answer("Enter  destination  drive:", "c Enter");
    answer("Enter  source  drive:", "a Enter");
    answer("CONFIG.SYS or Alt+X to EXIT", "Space");
    answer("AUTOEXEC.BAT or Alt+X to EXIT", "Space");
    answer("Success!", "Enter");
    EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(1)) << tmux.screen();

    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_EQ(readFile(c / "DV" / upper), std::string(file.bytes.begin(), file.bytes.end()))
            << upper;
    }
    EXPECT_EQ(readFile(c / "CONFIG.SYS"), "FILES=30\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\n");
    EXPECT_EQ(readFile(c / "CONFIG.ZUN"), "FILES=30");
    EXPECT_EQ(readFile(image), before);
    EXPECT_TRUE(entriesOf(tmp_).empty());
}

}  // namespace

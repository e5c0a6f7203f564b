// Disk images as a user holds them, changed by the programs: installs into diskette,
// superfloppy and partitioned hard-disk images, read back through mtools byte for byte; files
// that do not come out of an image whole (a truncated image, a $TMPDIR short of space); image
// and temporary names full of shell characters and a hostile mtools configuration; a full
// image, a second program on a locked image, and kills at any moment of an install.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/disk_image.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/test_support.h"
#include "setup/test_drives.h"
#include "tests/disk_image/image_support.h"
#include "tests/support/program_run.h"
#include "tests/support/tmux_session.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedEnv;
using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;
using zun::images::fileOnImage;
using zun::images::fsckProblems;
using zun::images::makeHardDisk;
using zun::images::makeVolume;
using zun::images::Partition;

std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string bytesOf(const mkdemo::DemoFile& file) {
    return std::string(file.bytes.begin(), file.bytes.end());
}

// Contents short enough to read in a failure; a long one by its size and a checksum.
std::string brief(const std::optional<std::string>& bytes) {
    if (!bytes) return "(none)";
    if (bytes->size() <= 80) return *bytes;
    uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : *bytes) sum = (sum ^ c) * 1099511628211ull;
    return std::to_string(bytes->size()) + " bytes, checksum " + std::to_string(sum);
}

std::string distributed(const std::string& name) {
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        if (upper(file.name) == name) return bytesOf(file);
    }
    return "(not in the distribution)";
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Every name anywhere below root, for finding what a shell would have made.
bool anyNamed(const fs::path& root, const std::string& name) {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().filename() == name) return true;
    }
    return false;
}

class ImageWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setup::testing::clearDriveEnvironment();
        ASSERT_TRUE(
            zun::images::run("command -v mkfs.fat && command -v fsck.fat && "
                             "command -v mcopy && command -v mdeltree"))
            << "the tests need dosfstools and mtools";
        tmp_ = tree_.dir("tmp");
        tmpdir_.emplace("TMPDIR", tmp_.string());
        // No drives file of the user's reaches a program the tests start.
        config_.emplace("XDG_CONFIG_HOME", tree_.dir("config"));
        files_ = tree_.dir("files");
        ASSERT_EQ(mkdemo::writeDistribution(files_.string()), "");
        diskette_ = tree_.root() / "A.IMG";
        makeVolume(diskette_, 1440, "12", files_);
    }
    void TearDown() override { platform::removeDiskImageDrives(); }

    std::unique_ptr<platform::Machine> start() {
        return std::make_unique<platform::Machine>(std::make_unique<platform::HeadlessFrontend>());
    }

    // dvsetup headless to its end, Enter at every prompt and box: C:\DV from A:. What it wrote
    // to its error output lands in `said`.
    zun::run::SetupRun setupToEnd(const zun::run::Options& options, std::string& said) {
        return zun::run::runSetup(
            options,
            [&](int, bool, zun::run::Child& child) {
                said = child.errors();
                return false;
            },
            "c\ra\r");
    }

    zun::run::SetupRun install(const std::string& a, const std::string& c) {
        zun::run::Options options;
        options.program = zun::run::binary("dvsetup");
        options.cwd = tree_.root().string();
        options.env = {{"ZUN_DRIVE_A", a}, {"ZUN_DRIVE_C", c}};
        std::string said;
        const zun::run::SetupRun run = setupToEnd(options, said);
        if (run.status == 2) ADD_FAILURE() << "no start: " << said;
        return run;
    }

    // The fifteen files in C:\DV of the volume, the boot files wired and backed up.
    void expectInstalled(const fs::path& image, uint64_t offset, const std::string& config) {
        for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
            EXPECT_EQ(brief(fileOnImage(image, "DV/" + upper(file.name), offset)),
                      brief(bytesOf(file)))
                << file.name;
        }
        EXPECT_EQ(fileOnImage(image, "CONFIG.SYS", offset),
                  config + "\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\n");
        EXPECT_EQ(fileOnImage(image, "CONFIG.ZUN", offset), config);
    }

    TempTree tree_;
    fs::path tmp_, files_, diskette_;
    std::optional<ScopedEnv> tmpdir_, config_;
};

// An install from a diskette image into each form of hard disk a PC emulator boots: a
// partitionless FAT16 volume, a partitioned disk whose first FAT partition follows a Linux one,
// and the second of two FAT partitions chosen by "#2". Every file arrives byte for byte, the
// volume is clean, the other partition untouched, and nothing is left beside the image or in
// the temporary folder.
class ImageInstalls : public ImageWriteTest, public ::testing::WithParamInterface<int> {};

// Each case a test of its own, which ctest runs side by side.
TEST_P(ImageInstalls, IntoDiskettesAndHardDisksByteForByte) {
    const uint32_t mb = 2048;  // sectors in a MiB
    struct Case {
        const char* name;
        std::vector<Partition> partitions;  // empty: a volume without a table
        std::string suffix;
        int chosen;  // index of the partition the drive is
    } cases[] = {
        {"FAT16 without a partition table", {}, "", -1},
        {"first FAT partition after a Linux one",
         {{0x83, mb, 8 * mb, ""}, {0x0E, 9 * mb, 40 * mb, "16"}},
         "",
         1},
        {"partition 2 by its suffix, FAT32",
         {{0x06, mb, 20 * mb, "16"}, {0x0C, 21 * mb, 60 * mb, "32"}},
         "#2",
         1},
    };
    {
        const Case& c = cases[GetParam()];
        SCOPED_TRACE(c.name);
        const fs::path image = tree_.root() / "HD.IMG";
        uint64_t offset = 0, bytes = 0;
        if (c.partitions.empty()) {
            makeVolume(image, 32768, "16");
        } else {
            makeHardDisk(image, 96, c.partitions);
            offset = uint64_t{c.partitions[c.chosen].startSector} * 512;
            bytes = uint64_t{c.partitions[c.chosen].sectors} * 512;
        }
        zun::images::putOnImage(image, "FILES=30", "CONFIG.SYS", offset);
        zun::images::putOnImage(image, "@ECHO OFF\r\n", "AUTOEXEC.BAT", offset);
        std::optional<std::string> other;
        if (c.chosen == 1 && !c.partitions[0].fat.empty()) {
            zun::images::putOnImage(image, "other", "OTHER.TXT",
                                    512ull * c.partitions[0].startSector);
            other = readFile(image)->substr(512ull * c.partitions[0].startSector,
                                            512ull * c.partitions[0].sectors);
        }
        const std::optional<std::string> diskette = readFile(diskette_);

        const zun::run::SetupRun run = install(diskette_.string(), image.string() + c.suffix);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, 0);
        expectInstalled(image, offset, "FILES=30");
        EXPECT_EQ(fsckProblems(image, offset, bytes), "");
        if (other) {
            EXPECT_TRUE(readFile(image)->substr(512ull * c.partitions[0].startSector,
                                                512ull * c.partitions[0].sectors) == *other)
                << "the other partition changed";
        }
        EXPECT_TRUE(readFile(diskette_) == diskette) << "the diskette changed";
        EXPECT_FALSE(fs::exists(tree_.root() / ".HD.IMG.zun-new"));
        EXPECT_TRUE(fs::is_empty(tmp_));
        fs::remove(image);
    }
}
INSTANTIATE_TEST_SUITE_P(ImageWriteTest, ImageInstalls, ::testing::Range(0, 3));

// In-process: what the program changes reaches the image only at the end, through the copy
// renamed over it (a new file under the image's name, its mode kept); an image whose volume
// cannot take the changes is left byte for byte as it was, and says why.
TEST_F(ImageWriteTest, AnImageTakesAllOfARunsChangesOrNone) {
    const fs::path image = tree_.root() / "SMALL.IMG";
    makeVolume(image, 360, "12", files_);
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ScopedEnv driveC("ZUN_DRIVE_C", image.string());
    auto write = [](platform::Dos& dos, const std::string& path, const std::string& bytes) {
        int handle = -1;
        ASSERT_EQ(dos.create(path, &handle), platform::DOS_OK) << path;
        for (size_t at = 0; at < bytes.size(); at += 60000) {
            const std::string part = bytes.substr(at, 60000);
            uint16_t done = 0;
            ASSERT_EQ(dos.write(handle, part.data(), static_cast<uint16_t>(part.size()), &done),
                      platform::DOS_OK);
        }
        ASSERT_EQ(dos.close(handle), platform::DOS_OK);
    };
    {
        // Changes that fit: a new file in a new directory, a file replaced, one deleted.
        const ino_t before = inodeOf(image);
        auto machine = start();
        platform::Dos& dos = machine->dos();
        ASSERT_EQ(dos.makeDirectory("C:\\NEW"), platform::DOS_OK);
        write(dos, "C:\\NEW\\INNER.TXT", "inner");
        write(dos, "C:\\ZUN01.SYS", "replaced");
        ASSERT_EQ(dos.remove("C:\\DVTE.DVB"), platform::DOS_OK);
        // Nothing before the end.
        EXPECT_EQ(brief(fileOnImage(image, "ZUN01.SYS")), brief(distributed("ZUN01.SYS")));
        EXPECT_EQ(fileOnImage(image, "NEW/INNER.TXT"), std::nullopt);
        bool failed = false;
        const std::vector<std::string> lines = machine->finishDrives(&failed);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(failed) << lines[0];
        EXPECT_EQ(lines[0], "C: " + image.string() + " was written");
        EXPECT_EQ(fileOnImage(image, "NEW/INNER.TXT"), "inner");
        EXPECT_EQ(fileOnImage(image, "ZUN01.SYS"), "replaced");
        EXPECT_EQ(fileOnImage(image, "DVTE.DVB"), std::nullopt);
        EXPECT_EQ(fsckProblems(image), "");
        EXPECT_NE(inodeOf(image), before);
        EXPECT_EQ(fs::status(image).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    {
        // More than the volume holds: nothing of the run reaches it.
        const std::optional<std::string> before = readFile(image);
        auto machine = start();
        platform::Dos& dos = machine->dos();
        write(dos, "C:\\SMALL.TXT", "small");
        std::string large(400000, '\0');
        for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13 % 251);
        write(dos, "C:\\LARGE.BIN", large);
        bool failed = false;
        const std::vector<std::string> lines = machine->finishDrives(&failed);
        EXPECT_TRUE(failed);
        ASSERT_EQ(lines.size(), 1u);
        const std::string start = "C: " + image.string() + " was left as it was: ";
        EXPECT_EQ(lines[0].substr(0, start.size()), start) << lines[0];
        EXPECT_TRUE(readFile(image) == before) << "the image changed";
        EXPECT_FALSE(fs::exists(tree_.root() / ".SMALL.IMG.zun-new"));
    }
    {
        // A run that changes nothing leaves the very file alone.
        struct stat st {};
        ::stat(image.c_str(), &st);
        auto machine = start();
        bool failed = false;
        EXPECT_TRUE(machine->finishDrives(&failed).empty());
        struct stat after {};
        ::stat(image.c_str(), &after);
        EXPECT_EQ(after.st_ino, st.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    }
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// Two drives on one writable image, in one process or in two: the second is refused at start,
// naming the image; once the first has let go, it starts.
TEST_F(ImageWriteTest, ALockedImageIsRefusedToASecondProgram) {
    const fs::path image = tree_.root() / "C.IMG";
    makeVolume(image, 1440, "12");
    {
        ScopedEnv driveC("ZUN_DRIVE_C", image.string());
        ScopedEnv driveD("ZUN_DRIVE_D", image.string());
        try {
            start();
            ADD_FAILURE() << "the second drive on the image was mapped";
        } catch (const platform::StartRefused& refused) {
            EXPECT_NE(refused.message.find("drive D: is not mapped: ZUN_DRIVE_D names " +
                                           image.string() + ", which another program is using now"),
                      std::string::npos)
                << refused.message;
        }
    }
    ScopedEnv driveC("ZUN_DRIVE_C", image.string());
    auto holder = start();
    std::string output;
    zun::images::run(
        "cd / && timeout 60 env ZUN_DRIVE_A=" + zun::tmux::shellQuoted(diskette_.string()) +
            " ZUN_DRIVE_C=" + zun::tmux::shellQuoted(image.string()) + " " +
            zun::tmux::shellQuoted(zun::run::binary("dvsetup")) +
            " </dev/null 2>&1; echo status=$?",
        &output);
    EXPECT_NE(output.find("dvsetup: drive C: is not mapped: ZUN_DRIVE_C names " + image.string() +
                          ", which another program is using now\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("status=2"), std::string::npos) << output;
    holder.reset();
    EXPECT_NO_THROW(start());
}

// A diskette image cut short: the files it lists whole but holds only in part are read errors
// of those files, dvsetup's "Can't Find This File" box; the installed file they would have
// replaced keeps its configured bytes, and every file that did arrive is whole.
TEST_F(ImageWriteTest, AFileCutShortInTheImageIsAReadErrorThatReplacesNothing) {
    // ZUN01.SYS last on the diskette, so that the image ends inside it.
    const fs::path ordered = tree_.dir("ordered");
    const fs::path cut = tree_.root() / "CUT.IMG";
    makeVolume(cut, 1440, "12");
    std::string others;
    uint64_t end = 33 * 512;  // boot sector, two FATs of nine sectors, fourteen of root
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        if (upper(file.name) == "ZUN01.SYS") continue;
        others += " " + zun::tmux::shellQuoted((files_ / file.name).string());
        end += (file.bytes.size() + 511) / 512 * 512;
    }
    ASSERT_TRUE(zun::images::run("env HOME=/dev/null mcopy -i " +
                                 zun::tmux::shellQuoted(cut.string()) + others + " " +
                                 zun::tmux::shellQuoted((files_ / "zun01.sys").string()) + " ::"));
    fs::resize_file(cut, end + 512);
    const std::optional<std::string> shortOne = fileOnImage(cut, "ZUN01.SYS");
    ASSERT_TRUE(!shortOne || shortOne->size() < mkdemo::DRIVER_SIZE)
        << "the image was meant to end inside ZUN01.SYS";

    const fs::path c = tree_.dir("C");
    fs::create_directories(c / "DV");
    const std::string configured = std::string(mkdemo::DRIVER_SIZE, '\x5A');
    writeFile(c / "DV" / "ZUN01.SYS", configured);
    writeFile(c / "CONFIG.SYS", "FILES=30");
    writeFile(c / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
    const zun::run::SetupRun run = install(cut.string(), c.string());
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.errors, 1);
    EXPECT_EQ(brief(readFile(c / "DV" / "ZUN01.SYS")), brief(configured));
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        if (upper(file.name) == "ZUN01.SYS") continue;
        EXPECT_EQ(brief(readFile(c / "DV" / upper(file.name))), brief(bytesOf(file))) << file.name;
    }
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// $TMPDIR on a file system too small for the diskette's files (a tmpfs of two pages, where
// each file takes at least one; as root only): whatever did not come out whole is a read error, and
// each file in C:\DV is either whole or absent.
TEST_F(ImageWriteTest, ATemporaryFolderShortOfSpaceGivesReadErrorsNotShortFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path small = tree_.dir("small");
    const long page = ::sysconf(_SC_PAGESIZE);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, ("size=" + std::to_string(2 * page)).c_str()) !=
        0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small.string()};
    ScopedEnv tmpdir("TMPDIR", small.string());
    ASSERT_GT(mkdemo::distribution().size(), 2u) << "the distribution would fit";

    const fs::path c = tree_.dir("C");
    writeFile(c / "CONFIG.SYS", "FILES=30");
    writeFile(c / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
    const zun::run::SetupRun run = install(diskette_.string(), c.string());
    EXPECT_TRUE(run.ended);
    EXPECT_GE(run.errors, 1);
    int whole = 0;
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        const std::optional<std::string> got = readFile(c / "DV" / upper(file.name));
        if (got) {
            EXPECT_EQ(brief(got), brief(bytesOf(file))) << file.name << " is there, but not whole";
        }
        whole += got.has_value();
    }
    EXPECT_GT(whole, 0);
    EXPECT_TRUE(fs::is_empty(small));
}

// Names no shell may see: folders of the image and of $TMPDIR named with a command
// substitution, a variable and mtools' offset mark. Each image serves and takes its files, and
// no command ran.
TEST_F(ImageWriteTest, ShellCharactersInNamesAreJustNames) {
    const char* folders[] = {"x`touch PWNED`", "$HOME", "a@@1024", "sp ace;touch PWNED"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const fs::path place = tree_.dir(folder);
        const fs::path image = place / "d@@512.img";
        fs::copy_file(diskette_, image, fs::copy_options::overwrite_existing);
        ScopedEnv tmpdir("TMPDIR", tree_.dir(std::string("tmp ") + folder));
        ScopedEnv driveA("ZUN_DRIVE_A", image.string());
        {
            auto machine = start();
            platform::Dos& dos = machine->dos();
            int handle = -1;
            ASSERT_EQ(dos.open("A:\\ZUN01.SYS", platform::DosOpen::READ, &handle),
                      platform::DOS_OK);
            char buffer[2000];
            uint16_t done = 0;
            ASSERT_EQ(dos.read(handle, buffer, sizeof buffer, &done), platform::DOS_OK);
            EXPECT_EQ(brief(std::string(buffer, done)), brief(distributed("ZUN01.SYS")));
            dos.close(handle);
            ASSERT_EQ(dos.create("A:\\$X`Y`.TXT", &handle), platform::DOS_OK);
            ASSERT_EQ(dos.write(handle, "new", 3, &done), platform::DOS_OK);
            dos.close(handle);
            bool failed = false;
            EXPECT_EQ(machine->finishDrives(&failed).size(), 1u);
            EXPECT_FALSE(failed);
        }
        // Read through a plain name, which the test's own mtools call may see.
        const fs::path plain = tree_.root() / "plain.img";
        fs::copy_file(image, plain, fs::copy_options::overwrite_existing);
        EXPECT_EQ(fileOnImage(plain, "$X`Y`.TXT"), "new");
        EXPECT_FALSE(anyNamed(tree_.root(), "PWNED"));
        EXPECT_FALSE(fs::exists("PWNED"));
    }
}

// A user's mtools settings that would change names, checks and the drive itself: ~/.mtoolsrc,
// MTOOLSRC and MTOOLS_ variables. The programs see the image as it is all the same.
TEST_F(ImageWriteTest, TheUsersMtoolsSettingsChangeNothing) {
    const fs::path image = tree_.root() / "C.IMG";
    makeVolume(image, 1440, "12");
    zun::images::putOnImage(image, "long", "Long Name.Text");
    zun::images::putOnImage(image, "readme", "README.TXT");
    const fs::path decoy = tree_.root() / "DECOY.IMG";
    makeVolume(decoy, 720, "12");
    const std::optional<std::string> decoyBefore = readFile(decoy);
    const fs::path home = tree_.dir("home");
    const std::string hostile = "drive z: file=\"" + decoy.string() + "\"\ndrive c: file=\"" +
                                decoy.string() +
                                "\"\nmtools_lower_case=1\nmtools_no_vfat=1\n"
                                "mtools_skip_check=0\nmtools_twenty_four_hour_clock=0\n"
                                "mtools_date_string=\"dd.mm.yyyy\"\n";
    writeFile(home / ".mtoolsrc", hostile);
    writeFile(tree_.root() / "mtoolsrc", hostile);
    ScopedEnv envHome("HOME", home.string());
    ScopedEnv envRc("MTOOLSRC", (tree_.root() / "mtoolsrc").string());
    ScopedEnv lower("MTOOLS_LOWER_CASE", "1");
    ScopedEnv noVfat("MTOOLS_NO_VFAT", "1");
    ScopedEnv clock("MTOOLS_TWENTY_FOUR_HOUR_CLOCK", "0");
    ScopedEnv driveC("ZUN_DRIVE_C", image.string());
    {
        auto machine = start();
        platform::Dos& dos = machine->dos();
        std::string host;
        ASSERT_EQ(dos.resolve("C:\\README.TXT", &host), platform::DOS_OK);
        EXPECT_EQ(fs::path(host).filename(), "README.TXT");
        EXPECT_EQ(readFile(host), "readme");
        // The long name as the volume holds it, neither lower-cased nor dropped.
        EXPECT_EQ(readFile(fs::path(host).parent_path() / "Long Name.Text"), "long");
        int handle = -1;
        uint16_t done = 0;
        ASSERT_EQ(dos.create("C:\\NEW.TXT", &handle), platform::DOS_OK);
        ASSERT_EQ(dos.write(handle, "new", 3, &done), platform::DOS_OK);
        dos.close(handle);
        bool failed = false;
        EXPECT_EQ(machine->finishDrives(&failed).size(), 1u);
        EXPECT_FALSE(failed);
    }
    EXPECT_EQ(fileOnImage(image, "NEW.TXT"), "new");
    EXPECT_EQ(fileOnImage(image, "Long Name.Text"), "long");
    EXPECT_EQ(readFile(decoy), decoyBefore);
}

// The drives file maps the letters for the programs as the environment would: a relative
// diskette image, a quoted hard-disk image with a partition suffix. A variable of the
// environment overrides its line; a bad line stops every program at start with one line naming
// the file and the line.
TEST_F(ImageWriteTest, TheDrivesFileMapsTheLettersForEveryProgram) {
    const uint32_t mb = 2048;
    const fs::path image = tree_.root() / "hard disk.img";
    makeHardDisk(image, 24, {{0x06, mb, 20 * mb, "16"}});
    const uint64_t offset = uint64_t{mb} * 512;
    zun::images::putOnImage(image, "FILES=30", "CONFIG.SYS", offset);
    zun::images::putOnImage(image, "@ECHO OFF\r\n", "AUTOEXEC.BAT", offset);
    const fs::path folder = tree_.root() / "config" / "zun14";
    fs::create_directories(folder);
    writeFile(folder / "drives",
              "# the emulator's drives\nZUN_DRIVE_A=../../A.IMG\n"
              "ZUN_DRIVE_C=\"../../hard disk.img#1\"  # partition 1\n");

    zun::run::Options options;
    options.program = zun::run::binary("dvsetup");
    options.cwd = tree_.root().string();
    const zun::run::SetupRun run = zun::run::runSetup(options, nullptr, "c\ra\r");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.errors, 0);
    expectInstalled(image, offset, "FILES=30");

    // The environment's C: wins: the directory gets the install, the image nothing more.
    const std::optional<std::string> installed = readFile(image);
    const fs::path c = tree_.dir("C");
    writeFile(c / "CONFIG.SYS", "FILES=40");
    writeFile(c / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
    options.env = {{"ZUN_DRIVE_C", c.string()}};
    EXPECT_EQ(zun::run::runSetup(options, nullptr, "c\ra\r").errors, 0);
    EXPECT_EQ(brief(readFile(c / "DV" / "ZUN01.SYS")), brief(distributed("ZUN01.SYS")));
    EXPECT_TRUE(readFile(image) == installed) << "the image changed";

    writeFile(folder / "drives", "ZUN_DRIVE_A=../../A.IMG\nZUN_DRIVE_C=$(touch PWNED)\n");
    for (const char* program : {"dvsetup", "dvconf"}) {
        SCOPED_TRACE(program);
        std::string output;
        zun::images::run("cd " + zun::tmux::shellQuoted(tree_.root().string()) + " && timeout 60 " +
                             zun::tmux::shellQuoted(zun::run::binary(program)) +
                             " </dev/null 2>&1; echo status=$?",
                         &output);
        EXPECT_EQ(output, std::string(program) + ": drives file " + (folder / "drives").string() +
                              ", line 2: more than one value (quote a value that holds "
                              "blanks)\nstatus=2\n");
    }
    EXPECT_FALSE(anyNamed(tree_.root(), "PWNED"));
}

// A drives file that names the emulator's configuration: its imgmount lines are the drives
// (the diskette image relative to the configuration, the hard disk quoted), a CD-ROM line is
// named and ignored, and the install lands in the emulator's hard disk.
TEST_F(ImageWriteTest, TheDrivesOfADosboxConfigurationAreTheProgramsDrives) {
    const uint32_t mb = 2048;
    const fs::path image = tree_.root() / "hard disk.img";
    makeHardDisk(image, 24, {{0x06, mb, 20 * mb, "16"}});
    const uint64_t offset = uint64_t{mb} * 512;
    zun::images::putOnImage(image, "FILES=30", "CONFIG.SYS", offset);
    zun::images::putOnImage(image, "@ECHO OFF\r\n", "AUTOEXEC.BAT", offset);
    const fs::path emulator = tree_.root() / "emu";
    fs::create_directories(emulator);
    writeFile(emulator / "dosbox.conf",
              "[cpu]\ncycles=auto\n[autoexec]\n@echo off\nimgmount a ../A.IMG -t floppy\n"
              "imgmount c \"" +
                  image.string() +
                  "\" -t hdd -fs fat\n"
                  "imgmount d game.iso -t iso\nc:\n");
    const fs::path folder = tree_.root() / "config" / "zun14";
    fs::create_directories(folder);
    writeFile(folder / "drives", "dosbox=../../emu/dosbox.conf\n");

    zun::run::Options options;
    options.program = zun::run::binary("dvsetup");
    options.cwd = tree_.root().string();
    std::string errors;
    const zun::run::SetupRun run = setupToEnd(options, errors);
    EXPECT_EQ(run.errors, 0);
    expectInstalled(image, offset, "FILES=30");
    EXPECT_EQ(errors,
              "dvsetup: " + (emulator / "dosbox.conf").string() +
                  ", line 7: imgmount d game.iso -t iso: type iso is not a disk, ignored\n");
}

// dvconf on the terminal edits ZUN01.SYS inside a hard-disk image, started in C:\DV by
// ZUN_START_DIR as the desktop entry starts it: the nine bytes change in the image, and the
// closing lines name the file's place in the image, not the private copy.
TEST_F(ImageWriteTest, DvconfEditsTheDriverInsideAnImage) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "no tmux";
    const uint32_t mb = 2048;
    const fs::path image = tree_.root() / "HD.IMG";
    makeHardDisk(image, 24, {{0x06, mb, 20 * mb, "16"}});
    const uint64_t offset = uint64_t{mb} * 512;
    const std::string before = distributed("ZUN01.SYS");
    zun::images::makeDirectoryOnImage(image, "DV", offset);
    zun::images::putOnImage(image, before, "DV/ZUN01.SYS", offset);

    zun::tmux::TmuxSession tmux;
    ASSERT_TRUE(tmux.start("cd / && env -u ZUN_VIDEO_MODE ZUN_START_DIR=C:/DV TMPDIR=" +
                           zun::tmux::shellQuoted(tmp_.string()) + " XDG_CONFIG_HOME=/nowhere" +
                           " ZUN_DRIVE_C=" + zun::tmux::shellQuoted(image.string()) + " " +
                           zun::tmux::shellQuoted(zun::run::binary("dvconf")) + "; " +
                           tmux.recordExitStatus() + "; sleep 30"))
        << tmux.error();
    ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
    tmux.keys("h");
    ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
    tmux.keys("2f8 Tab 3");
    ASSERT_TRUE(tmux.waitFor(" 3     Used IRQ")) << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.waitForGone("COM port base address")) << tmux.screen();
    tmux.keys("s");
    ASSERT_TRUE(tmux.waitFor("Do you wish to save current")) << tmux.screen();
    tmux.keys("y");
    ASSERT_TRUE(tmux.waitForGone("Do you wish to save current")) << tmux.screen();
    tmux.keys("q");
    EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(0)) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("dvconf: saved \\DV\\ZUN01.SYS in " + image.string()))
        << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("dvconf: C: " + image.string() + " was written")) << tmux.screen();

    std::string expected = before;
    expected[648] = '\xF8', expected[649] = '\x02', expected[646] = '\x03';
    EXPECT_EQ(brief(fileOnImage(image, "DV/ZUN01.SYS", offset)), brief(expected));
    EXPECT_EQ(fsckProblems(image, offset, 20ull * mb * 512), "");
}

// dvpack by a DOS path through a drive that is a hard-disk image: the NoteBook is rebuilt and
// its backup made inside the image, the messages name the DOS path, and a NoteBook that is not
// there leaves the image as it was.
TEST_F(ImageWriteTest, DvpackRebuildsANotebookInsideAnImage) {
    const uint32_t mb = 2048;
    const fs::path image = tree_.root() / "HD.IMG";
    makeHardDisk(image, 24, {{0x06, mb, 20 * mb, "16"}});
    const uint64_t offset = uint64_t{mb} * 512;
    zun::images::makeDirectoryOnImage(image, "DV", offset);
    const std::string book = distributed("DVTR.DVB");
    zun::images::putOnImage(image, book, "DV/DVTR.DVB", offset);
    auto dvpack = [&](const std::string& argument, std::string* output) {
        zun::images::run("cd / && ZUN_DRIVE_C=" + zun::tmux::shellQuoted(image.string()) + " " +
                             zun::tmux::shellQuoted(zun::run::binary("dvpack")) + " " +
                             zun::tmux::shellQuoted(argument) + " 2>&1; echo status=$?",
                         output);
    };
    std::string output;
    dvpack("C:\\DV\\DVTR.DVB", &output);
    EXPECT_NE(output.find("dvpack: C: " + image.string() + " was written\nstatus=0\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(brief(fileOnImage(image, "DV/DVTR.BAK", offset)), brief(book));
    const std::optional<std::string> rebuilt = fileOnImage(image, "DV/DVTR.DVB", offset);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_LE(rebuilt->size(), book.size());
    EXPECT_EQ(fsckProblems(image, offset, 20ull * mb * 512), "");

    const std::optional<std::string> before = readFile(image);
    dvpack("C:\\DV\\NONE.DVB", &output);
    EXPECT_NE(output.find("**Error** Can't open C:\\DV\\NONE.DVB\nstatus=255\n"), std::string::npos)
        << output;
    EXPECT_TRUE(readFile(image) == before) << "the image changed";
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// dvsetup killed at every box and at moments spread over the end of its run, where the image
// is written: after each kill the volume is clean, and it either is the image as it was or holds
// the whole install. A last run then installs as usual. The kill points are spread over ctest's
// processes: slice i of KILL_SLICES takes the points k with k % KILL_SLICES == i.
constexpr int KILL_SLICES = 10;
class ImageKills : public ImageWriteTest, public ::testing::WithParamInterface<int> {};

TEST_P(ImageKills, AKillAtAnyMomentLeavesTheImageBeforeOrAfter) {
    const fs::path image = tree_.root() / "HD.IMG";
    const uint32_t mb = 2048;
    const Partition part{0x0E, mb, 30 * mb, "16"};
    makeHardDisk(image, 32, {part});
    const uint64_t offset = uint64_t{part.startSector} * 512, bytes = uint64_t{part.sectors} * 512;
    zun::images::putOnImage(image, "FILES=30", "CONFIG.SYS", offset);
    zun::images::putOnImage(image, "@ECHO OFF\r\n", "AUTOEXEC.BAT", offset);
    const std::optional<std::string> pristine = readFile(image);

    zun::run::Options options;
    options.program = zun::run::binary("dvsetup");
    options.cwd = tree_.root().string();
    options.env = {{"ZUN_DRIVE_A", diskette_.string()}, {"ZUN_DRIVE_C", image.string()}};
    int before = 0, after = 0;
    // Boxes: CONFIG.SYS, AUTOEXEC.BAT, Success!; then delays after the last Enter.
    struct Kill {
        int box;
        int delayUs;
    };
    std::vector<Kill> kills = {{1, 0}, {2, 0}};
    for (int us = 0; us <= 96000; us += 6000) kills.push_back({3, us});
    for (size_t k = GetParam(); k < kills.size(); k += KILL_SLICES) {
        const Kill& kill = kills[k];
        SCOPED_TRACE("box " + std::to_string(kill.box) + ", " + std::to_string(kill.delayUs) +
                     " us");
        writeFile(image, *pristine);
        zun::run::runSetup(
            options,
            [&](int box, bool, zun::run::Child& child) {
                if (box != kill.box) return false;
                if (kill.box == 3) {
                    child.type("\r");
                    std::this_thread::sleep_for(std::chrono::microseconds(kill.delayUs));
                }
                child.kill();
                return true;
            },
            "c\ra\r");
        ASSERT_EQ(fsckProblems(image, offset, bytes), "");
        if (readFile(image) == pristine) {
            ++before;
            continue;
        }
        ++after;
        expectInstalled(image, offset, "FILES=30");
        if (HasFailure()) break;
    }
    std::printf("kills: %d left the image as it was, %d as after the install\n", before, after);
    writeFile(image, *pristine);
    const zun::run::SetupRun run = install(diskette_.string(), image.string());
    EXPECT_EQ(run.errors, 0);
    expectInstalled(image, offset, "FILES=30");
    // A copy a killed run left beside the image was replaced and renamed by the last one.
    EXPECT_FALSE(fs::exists(tree_.root() / ".HD.IMG.zun-new"));
}
INSTANTIATE_TEST_SUITE_P(ImageWriteTest, ImageKills, ::testing::Range(0, KILL_SLICES));

}  // namespace

// The dvsetup binary run headless over real drive trees, as an unlucky user meets it: FIFOs and
// devices where files belong, a kill at any moment of the boot-file steps followed by a second
// run, a full disk, a binary AUTOEXEC.BAT, a second and third install, missing files. Its boxes
// are known by their tones (the three-note tune of a message box, the error tone).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "setup/test_drives.h"
#include "tests/support/program_run.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using setup::testing::deviceLineFor;
using setup::testing::startLinesFor;
using setup::testing::TempTree;
using setup::testing::textOf;
using setup::testing::writeFile;
using zun::run::SetupRun;

// The file's bytes, nothing when there is none, and a mark (never opened) when it is a FIFO or
// device: reading one could wait for ever.
std::optional<std::string> readFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_regular_file(status)) return "(no regular file)";
    return setup::testing::readFile(path);
}

// Contents short enough to read in a failure; a long one by its size, ends and a checksum.
std::string brief(const std::optional<std::string>& bytes) {
    if (!bytes) return "(none)";
    if (bytes->size() <= 160) return *bytes;
    uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : *bytes) sum = (sum ^ c) * 1099511628211ull;
    return std::to_string(bytes->size()) + " bytes, " + bytes->substr(0, 40) + " ... " +
           bytes->substr(bytes->size() - 40) + ", checksum " + std::to_string(sum);
}

void expectFile(const fs::path& path, const std::optional<std::string>& want) {
    EXPECT_EQ(brief(readFile(path)), brief(want)) << path;
}

std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// count lines of text, CR LF each.
std::string lines(const char* what, int count) {
    std::string text;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "REM %s line %07d\r\n", what, i);
        text += line;
    }
    return text;
}

// A: the demo diskette, C: a hard disk with both boot files (C: may be a small tmpfs).
class Drives {
  public:
    Drives() {
        if (mkdemo::writeDistribution(a.string()) != "") throw std::runtime_error("no diskette");
    }
    ~Drives() {
        if (mounted_) ::umount(c.c_str());
    }
    // C: on a tmpfs of that size; false where the host does not let us mount one.
    bool smallDisk(const std::string& size) {
        mounted_ = ::mount("tmpfs", c.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        return mounted_;
    }
    zun::run::Options options(bool withoutOpenat2 = false) const {
        zun::run::Options o;
        o.program = zun::run::binary("dvsetup");
        o.cwd = a.string();
        o.env = {
            {"ZUN_DRIVE_A", a.string()}, {"ZUN_DRIVE_C", c.string()}, {"ZUN_DRIVE_D", d.string()}};
        o.withoutOpenat2 = withoutOpenat2;
        return o;
    }
    // missing: names that must not be there; skipped: names not to look at (a FIFO there).
    void expectInstalled(const fs::path& drive, const std::set<std::string>& missing = {},
                         const std::set<std::string>& skipped = {}) const {
        for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
            if (skipped.count(file.name)) continue;
            std::optional<std::string> want;
            if (!missing.count(file.name)) want = std::string(file.bytes.begin(), file.bytes.end());
            expectFile(drive / "DV" / upper(file.name), want);
        }
    }
    // Names in C:\ other than the boot files, their backups and DV: temporary files left over.
    int strayFiles() const {
        int stray = 0;
        for (const auto& entry : fs::directory_iterator(c)) {
            const std::string name = entry.path().filename().string();
            stray += name != "CONFIG.SYS" && name != "CONFIG.ZUN" && name != "AUTOEXEC.BAT" &&
                     name != "AUTOEXEC.ZUN" && name != "DV" && name != "lost+found";
        }
        return stray;
    }

    TempTree tree;
    fs::path a = tree.dir("A"), c = tree.dir("C"), d = tree.dir("D");

  private:
    bool mounted_ = false;
};

#define REQUIRE_DVSETUP()                                                            \
    if (zun::run::binary("dvsetup").empty()) GTEST_SKIP() << "dvsetup is not built"; \
    static_assert(true)

// A FIFO or a device where a file is read or written: refused at once with the box the missing
// or unwritable file gives; the run goes on and ends after its last error box.
TEST(InstallerRun, FifosAndDevicesGiveTheirBoxesWithoutWaiting) {
    REQUIRE_DVSETUP();
    enum Kind { FIFO, ZERO_DEVICE };
    const struct {
        const char* name;
        const char* drive;  // "A", "C" or "CDV" (C:\DV)
        const char* file;
        Kind kind;
    } cases[] = {
        {"FIFO as a distribution file", "A", "dvt.com", FIFO},
        {"FIFO in place of a copy", "CDV", "DVB.COM", FIFO},
        {"FIFO as CONFIG.SYS", "C", "CONFIG.SYS", FIFO},
        {"FIFO as AUTOEXEC.BAT", "C", "AUTOEXEC.BAT", FIFO},
        {"endless device as AUTOEXEC.BAT", "C", "AUTOEXEC.BAT", ZERO_DEVICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        const std::string config = "FILES=30\r\n", autoexec = "PATH=C:\\DOS\r\n";
        if (c.kind == ZERO_DEVICE && !drives.smallDisk("1m")) {
            GTEST_SKIP() << "cannot mount a tmpfs for the device case";
        }
        writeFile(drives.c / "CONFIG.SYS", config);
        writeFile(drives.c / "AUTOEXEC.BAT", autoexec);
        const fs::path dir = std::string(c.drive) == "A"   ? drives.a
                             : std::string(c.drive) == "C" ? drives.c
                                                           : drives.c / "DV";
        fs::create_directories(dir);
        fs::remove(dir / c.file);
        if (c.kind == FIFO) {
            ASSERT_EQ(::mkfifo((dir / c.file).c_str(), 0666), 0);
        } else {
            ASSERT_EQ(::mknod((dir / c.file).c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        }

        zun::run::Options options = drives.options();
        options.deadlineMs = 30000;  // a run blocked in an open would never end
        const SetupRun run = zun::run::runSetup(options);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, 1);
        EXPECT_EQ(run.messages, 2);  // the two prompts; no "Success!" after a failure
        EXPECT_FALSE(fs::is_regular_file(dir / c.file));  // the special file stays what it was
        const bool configSpecial = std::string(c.file) == "CONFIG.SYS";
        const bool autoexecSpecial = std::string(c.file) == "AUTOEXEC.BAT";
        if (!configSpecial) {
            expectFile(drives.c / "CONFIG.SYS", config + deviceLineFor('C'));
        }
        expectFile(drives.c / "CONFIG.ZUN", configSpecial ? std::nullopt : std::optional(config));
        if (!autoexecSpecial) {
            expectFile(drives.c / "AUTOEXEC.BAT", startLinesFor('C') + autoexec);
        }
        expectFile(drives.c / "AUTOEXEC.ZUN",
                   autoexecSpecial ? std::nullopt : std::optional(autoexec));
        if (std::string(c.drive) == "A") drives.expectInstalled(drives.c, {c.file});
        if (std::string(c.drive) == "CDV") drives.expectInstalled(drives.c, {}, {"dvb.com"});
        if (std::string(c.drive) == "C") drives.expectInstalled(drives.c);
        EXPECT_EQ(drives.strayFiles(), 0);
    }
}

// The boot files as they may be found after a kill, before and after the second run.
struct BootState {
    std::optional<std::string> config, configBackup, autoexec, autoexecBackup;
    static BootState of(const Drives& drives) {
        return {readFile(drives.c / "CONFIG.SYS"), readFile(drives.c / "CONFIG.ZUN"),
                readFile(drives.c / "AUTOEXEC.BAT"), readFile(drives.c / "AUTOEXEC.ZUN")};
    }
};

// Killed at any moment of a boot-file step, each name holds its whole old or its whole new
// content; the second run then completes the installation with the originals in the backups.
// The kill points of both steps are spread over ctest's processes: slice i of KILL_SLICES takes
// the points k of its step with k % KILL_SLICES == i.
constexpr int KILLS_PER_STEP = 15;
constexpr int KILL_SLICES = 8;
class BootStepKills : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BootStepKills, LoseNothing) {
    REQUIRE_DVSETUP();
    const int step = std::get<0>(GetParam()), slice = std::get<1>(GetParam());
    const std::string config = lines("config", 120000);     // about 3 MB
    const std::string autoexec = lines("autoexec", 60000);  // about 1.5 MB
    const std::string wiredConfig = config + deviceLineFor('C');
    const std::string wiredAutoexec = startLinesFor('C') + autoexec;
    auto prepare = [&](Drives& drives) {
        writeFile(drives.c / "CONFIG.SYS", config);
        writeFile(drives.c / "AUTOEXEC.BAT", autoexec);
    };

    // How long each step takes here, from the key that starts it to the next box.
    std::chrono::steady_clock::time_point pressed[4];
    {
        Drives drives;
        prepare(drives);
        const SetupRun run =
            zun::run::runSetup(drives.options(), [&](int box, bool, zun::run::Child& child) {
                pressed[box] = std::chrono::steady_clock::now();
                child.type("\r");
                return true;
            });
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(run.messages, 3);
    }
    // The next box's tune (225 ms) is no part of the step; kills spread over the step itself.
    using std::chrono::milliseconds;
    auto stepOf = [&](int box) {
        const long ms =
            std::chrono::duration_cast<milliseconds>(pressed[box + 1] - pressed[box]).count();
        return std::max(ms - 225, 10L);
    };
    const long stepMs[2] = {stepOf(1), stepOf(2)};

    int kills = 0, strays = 0, midStep = 0;
    {
        for (int k = slice; k < KILLS_PER_STEP; k += KILL_SLICES) {
            const long delayMs = stepMs[step] * k / KILLS_PER_STEP;
            SCOPED_TRACE("step " + std::to_string(step + 1) + ", killed after " +
                         std::to_string(delayMs) + " ms");
            Drives drives;
            prepare(drives);
            const SetupRun killed =
                zun::run::runSetup(drives.options(), [&](int box, bool, zun::run::Child& child) {
                    if (box != step + 1) return false;
                    child.type("\r");
                    std::this_thread::sleep_for(milliseconds(delayMs));
                    child.kill();
                    return true;
                });
            ASSERT_FALSE(killed.ended);
            ++kills;
            const BootState after = BootState::of(drives);
            EXPECT_TRUE(after.config == config || after.config == wiredConfig);
            EXPECT_TRUE(!after.configBackup || after.configBackup == config);
            EXPECT_TRUE(after.autoexec == autoexec || after.autoexec == wiredAutoexec);
            EXPECT_TRUE(!after.autoexecBackup || after.autoexecBackup == autoexec);
            const int stray = drives.strayFiles();
            strays += stray;
            // Neither before the step nor after it: a temporary file, or a backup in place.
            const bool before = step == 0 ? !after.configBackup && after.config == config
                                          : !after.autoexecBackup && after.autoexec == autoexec;
            const bool finished =
                step == 0 ? after.config == wiredConfig : after.autoexec == wiredAutoexec;
            midStep += stray > 0 || (!before && !finished);

            const SetupRun second = zun::run::runSetup(drives.options());
            EXPECT_TRUE(second.ended);
            EXPECT_EQ(second.errors, 0);
            EXPECT_EQ(second.messages, 3);
            const BootState done = BootState::of(drives);
            EXPECT_EQ(brief(done.config), brief(wiredConfig));
            EXPECT_EQ(brief(done.configBackup), brief(config));
            EXPECT_EQ(brief(done.autoexec), brief(wiredAutoexec));
            EXPECT_EQ(brief(done.autoexecBackup), brief(autoexec));
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("killsWithinAStep", midStep);
    RecordProperty("strayTemporaryFiles", strays);
    std::printf(
        "kill loop: step %d, %d kills over %ld ms, %d within the step, %d temporary "
        "files left\n",
        step + 1, kills, stepMs[step], midStep, strays);
}
INSTANTIATE_TEST_SUITE_P(InstallerRun, BootStepKills,
                         ::testing::Combine(::testing::Range(0, 2),
                                            ::testing::Range(0, KILL_SLICES)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "step" + std::to_string(std::get<0>(info.param) + 1) +
                                    "_slice" + std::to_string(std::get<1>(info.param));
                         });

// A C: too full for the new CONFIG.SYS: the step fails, run after run, and nothing is lost.
TEST(InstallerRun, AFullDiskLosesNothing) {
    REQUIRE_DVSETUP();
    Drives drives;
    if (!drives.smallDisk("256k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string config = lines("config", 5000);  // about 130 KB of the 256
    const std::string autoexec = lines("autoexec", 400);
    writeFile(drives.c / "CONFIG.SYS", config);
    writeFile(drives.c / "AUTOEXEC.BAT", autoexec);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const SetupRun result = zun::run::runSetup(drives.options(), nullptr, "d\r\r");
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(result.errors, 1);  // "Can't Modify This File" for CONFIG.SYS
        EXPECT_EQ(result.messages, 2);
        expectFile(drives.c / "CONFIG.SYS", config);
        expectFile(drives.c / "CONFIG.ZUN", std::nullopt);
        expectFile(drives.c / "AUTOEXEC.BAT", startLinesFor('D') + autoexec);
        expectFile(drives.c / "AUTOEXEC.ZUN", autoexec);
        EXPECT_EQ(drives.strayFiles(), 0);
    }
    drives.expectInstalled(drives.d);
}

// Every byte of a binary AUTOEXEC.BAT and CONFIG.SYS is in its backup; the new files take the
// content in text mode.
TEST(InstallerRun, BackupsAreByteForByteCopies) {
    REQUIRE_DVSETUP();
    Drives drives;
    std::string binary;
    for (int i = 0; i < 3 * 256; ++i) binary += static_cast<char>(i % 256);
    const std::string config = "FILES=30\rX\n\x1A" + binary;
    writeFile(drives.c / "CONFIG.SYS", config);
    writeFile(drives.c / "AUTOEXEC.BAT", binary);
    const SetupRun run = zun::run::runSetup(drives.options());
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.messages, 3);
    expectFile(drives.c / "AUTOEXEC.ZUN", binary);
    expectFile(drives.c / "AUTOEXEC.BAT", startLinesFor('C') + textOf(binary));
    expectFile(drives.c / "CONFIG.ZUN", config);
    expectFile(drives.c / "CONFIG.SYS", textOf(config) + deviceLineFor('C'));
}

// A second and a third install replace the programs but keep the wiring, the user's originals in
// the backups and the user's notebooks.
TEST(InstallerRun, LaterInstallsChangeNothingTheyShouldNot) {
    REQUIRE_DVSETUP();
    Drives drives;
    const std::string config = "FILES=30\r\nBUFFERS=20\r\n";
    const std::string autoexec = "@ECHO OFF\r\nPATH=C:\\DOS\r\n";
    writeFile(drives.c / "CONFIG.SYS", config);
    writeFile(drives.c / "AUTOEXEC.BAT", autoexec);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("install " + std::to_string(run));
        const SetupRun result = zun::run::runSetup(drives.options());
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(result.errors, 0);
        EXPECT_EQ(result.messages, 3);
        expectFile(drives.c / "CONFIG.SYS", config + deviceLineFor('C'));
        expectFile(drives.c / "CONFIG.ZUN", config);
        expectFile(drives.c / "AUTOEXEC.BAT", startLinesFor('C') + autoexec);
        expectFile(drives.c / "AUTOEXEC.ZUN", autoexec);
        if (run == 1) {
            drives.expectInstalled(drives.c);
            // The user's phone book grows, a program file is damaged, a notebook is lost.
            writeFile(drives.c / "DV" / "DVTR.DVB", "the user's own phone book");
            writeFile(drives.c / "DV" / "DVT.COM", "damaged");
            fs::remove(drives.c / "DV" / "DVTE.DVB");
        } else {
            expectFile(drives.c / "DV" / "DVTR.DVB", "the user's own phone book");
            expectFile(drives.c / "DV" / "DVT.COM",
                       readFile(drives.a / "dvt.com"));  // replaced as before
            expectFile(drives.c / "DV" / "DVTE.DVB", readFile(drives.a / "dvte.dvb"));
        }
    }
}

// "Success!" only closes a run in which every step succeeded.
TEST(InstallerRun, SuccessOnlyAfterEveryStepSucceeded) {
    REQUIRE_DVSETUP();
    const struct {
        const char* name;
        std::function<void(Drives&)> arrange;
        int errors;
    } cases[] = {
        {"everything there", [](Drives&) {}, 0},
        {"two files missing from the diskette",
         [](Drives& d) {
             fs::remove(d.a / "dvb.com");
             fs::remove(d.a / "dvrec.com");
         },
         2},
        {"every file missing",
         [](Drives& d) {
             for (const mkdemo::DemoFile& file : mkdemo::distribution())
                 fs::remove(d.a / file.name);
         },
         15},
        {"both boot files read-only",
         [](Drives& d) {
             setup::testing::makeReadOnly(d.c / "CONFIG.SYS");
             setup::testing::makeReadOnly(d.c / "AUTOEXEC.BAT");
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        writeFile(drives.c / "CONFIG.SYS", "FILES=30\r\n");
        writeFile(drives.c / "AUTOEXEC.BAT", "PATH=C:\\DOS\r\n");
        c.arrange(drives);
        const SetupRun run = zun::run::runSetup(drives.options());
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.messages, c.errors == 0 ? 3 : 2);
    }
}

}  // namespace

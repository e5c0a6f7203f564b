// `dvsetup --destination X --source Y` on the real binary, standard input closed, against the same
// choices made on the screen with keys: the drive trees come out byte for byte the same, with a
// missing diskette file, a full disk, a read-only boot file and a second install; one line a step,
// status 0 only when every step succeeded; usage errors and a drive another run holds change
// nothing.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "setup/test_drives.h"
#include "tests/support/process_wait.h"
#include "tests/support/program_run.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;

// Every entry below a directory: its name, kind, permission bits and bytes (or link target).
std::string treeOf(const fs::path& dir) {
    std::string state;
    std::vector<fs::path> entries;
    // Directory iteration has no fixed order, so the paths are collected and sorted first;
    // otherwise two equal trees could give different strings.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
        // lstat describes a link itself, where stat would follow it and report the kind and mode
        // of its target.
        struct ::stat info {};
        ::lstat(path.c_str(), &info);
        char mode[8];
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
        // file of mode 0600 gives "0600", which fits the buffer with its ending zero.
        std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
        // Paths are written relative to dir, so that trees under different temporary directories
        // can compare equal.
        state += fs::relative(path, dir).string() + " " + mode;
        if (S_ISLNK(info.st_mode)) {
            state += " -> " + fs::read_symlink(path).string();
        } else if (S_ISREG(info.st_mode)) {
            state += " = " + readFile(path).value_or("");
        }
        state += "\n";
    }
    return state;
}

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A: and B: diskettes, C: and D: disks; C: may be a small tmpfs.
class Drives {
  public:
    Drives() {
        // writeDistribution returns an empty string on success. A throw is used because gtest's
        // ASSERT macros cannot be used in a constructor; gtest reports the exception as a failure
        // of the test.
        if (mkdemo::writeDistribution(a.string()) != "" ||
            mkdemo::writeDistribution(b.string()) != "") {
            throw std::runtime_error("no diskette");
        }
    }
    ~Drives() {
        // The destructor body runs before the members are destroyed, so the tmpfs is off C: by the
        // time tree goes.
        if (mounted_) ::umount(c.c_str());
    }
    // Mounting needs privileges, so false is an expected answer that the caller turns into a skip.
    // A successful mount hides whatever C: held, so files meant for the small disk must be written
    // after this call.
    bool smallDisk(const std::string& size) {
        mounted_ = ::mount("tmpfs", c.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        return mounted_;
    }
    zun::run::Options options() const {
        zun::run::Options o;
        o.program = zun::run::binary("dvsetup");
        o.cwd = a.string();
        o.env = {{"ZUN_DRIVE_A", a.string()},
                 {"ZUN_DRIVE_B", b.string()},
                 {"ZUN_DRIVE_C", c.string()},
                 {"ZUN_DRIVE_D", d.string()}};
        o.deadlineMs = 60000;
        return o;
    }
    std::string state() const {
        return "A:\n" + treeOf(a) + "B:\n" + treeOf(b) + "C:\n" + treeOf(c) + "D:\n" + treeOf(d);
    }
    // tree must stay declared before the four paths: members are initialized in declaration order,
    // and each path calls tree.dir.
    TempTree tree;
    fs::path a = tree.dir("A"), b = tree.dir("B"), c = tree.dir("C"), d = tree.dir("D");

  private:
    bool mounted_ = false;
};

// count lines of text, CR LF each.
std::string lines(const char* what, int count) {
    // For example, lines("config", 2) gives "REM config 0\r\nREM config 1\r\n".
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string("REM ") + what + " " + std::to_string(i) + "\r\n";
    return text;
}

// This has to be a macro, since GTEST_SKIP returns from the function it stands in and must leave
// the test itself. The closing static_assert takes the semicolon written after the call.
#define REQUIRE_DVSETUP()                                                            \
    if (zun::run::binary("dvsetup").empty()) GTEST_SKIP() << "dvsetup is not built"; \
    static_assert(true)

TEST(UnattendedRun, TheSameTreesAsTheSameChoicesOnTheScreen) {
    REQUIRE_DVSETUP();
    const struct {
        const char* name;
        char destination, source;
        std::function<bool(Drives&)> arrange;  // false: cannot be arranged here (skipped)
        int status;                            // of the unattended run (each of them)
        std::string errors;                    // its standard error
        int runs = 1;
    } cases[] = {
        {"C: from A:", 'C', 'A', [](Drives&) { return true; }, 0, ""},
        {"D: from B:, the boot files on C:", 'D', 'B', [](Drives&) { return true; }, 0, ""},
        {"a file missing from the diskette", 'C', 'A',
         [](Drives& d) { return fs::remove(d.a / "dvt.com"); }, 1,
         "dvsetup: A:\\dvt.com: Can't Find This File\n"},
        {"a read-only AUTOEXEC.BAT and a copy that may not be replaced", 'C', 'A',
         [](Drives& d) {
             // Both failures are expected in one run: the locked DVPACK.EXE does not stop the
             // later steps, and the locked AUTOEXEC.BAT is still tried and reported.
             fs::create_directory(d.c / "DV");
             writeFile(d.c / "DV" / "DVPACK.EXE", "old");
             setup::testing::makeReadOnly(d.c / "DV" / "DVPACK.EXE");
             setup::testing::makeReadOnly(d.c / "AUTOEXEC.BAT");
             return true;
         },
         1,
         "dvsetup: C:\\DV\\DVPACK.EXE: Can't Copy This File\n"
         "dvsetup: C:\\AUTOEXEC.BAT: Can't Modify This File\n"},
        {"C: too full for the new CONFIG.SYS", 'D', 'A',
         [](Drives& d) {
             // The boot files are written again here because the mount has just hidden the earlier
             // ones. CONFIG.SYS comes to 83890 bytes, about a third of the disk, and AUTOEXEC.BAT
             // to only 7090, so the first change fails for lack of room and the second still
             // succeeds. With D: as destination the program files take no space here.
             if (!d.smallDisk("256k")) return false;
             writeFile(d.c / "CONFIG.SYS", lines("config", 5000));
             writeFile(d.c / "AUTOEXEC.BAT", lines("autoexec", 400));
             return true;
         },
         1, "dvsetup: C:\\CONFIG.SYS: Can't Modify This File\n"},
        {"a destination that is no hard disk", 'A', 'A', [](Drives&) { return true; }, 1,
         "dvsetup: destination drive A: Invalid Drive\n"},
        {"a second install over the first", 'C', 'A', [](Drives&) { return true; }, 0, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets two fresh sets of drives, arranged alike: one is installed to with keys,
        // the other with arguments, and their states are compared after every run.
        Drives screen, unattended;
        bool arranged = true;
        for (Drives* drives : {&screen, &unattended}) {
            // CONFIG.SYS also gets mode 0600, which treeOf records, so a difference in how the two
            // ways of installing treat permissions shows up too.
            writeFile(drives->c / "CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n");
            writeFile(drives->c / "AUTOEXEC.BAT", "@ECHO OFF\r\nPATH=C:\\DOS\r\n");
            ::chmod((drives->c / "CONFIG.SYS").c_str(), 0600);
            // arrange stands on the left of && so that it runs for the second set even when the
            // first has failed, and an earlier false is kept.
            arranged = c.arrange(*drives) && arranged;
        }
        if (!arranged) {
            // Only this case is passed over; GTEST_SKIP would leave the whole test and drop the
            // cases after it.
            std::printf("%s: skipped, cannot mount a tmpfs here\n", c.name);
            continue;
        }
        // Both sets must start equal, or a difference after the install would prove nothing.
        ASSERT_EQ(screen.state(), unattended.state());
        // On the screen: the letters typed at the prompts, Enter at every box (a refused
        // destination is followed by Alt+X at the prompt it returns to).
        std::string keys;
        // Enter alone accepts C: and A:, so those cases go through the prompts' defaults. D: from
        // B: becomes "D\rB\r", and the refused A: becomes "A\r\r" followed by Escape and x, which
        // is Alt+X.
        keys += c.destination == 'C' ? std::string("\r") : std::string(1, c.destination) + "\r";
        keys += c.source == 'A' ? std::string("\r") : std::string(1, c.source) + "\r";
        if (c.destination < 'C') keys = std::string(1, c.destination) + "\r\r\033x";
        // The destination is passed without a colon and the source with one, as both spellings are
        // accepted.
        const std::vector<std::string> args = {"--destination", std::string(1, c.destination),
                                               "--source", std::string(1, c.source) + ":"};
        for (int run = 1; run <= c.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const zun::run::SetupRun shown = zun::run::runSetup(screen.options(), nullptr, keys);
            EXPECT_TRUE(shown.ended);
            // The screen run ends with 1 whether the install worked or not, so the status from the
            // table is checked only against the unattended run.
            EXPECT_EQ(shown.status, 1);
            const zun::run::CommandRun done = zun::run::runCommand(unattended.options(), args);
            EXPECT_EQ(done.status, c.status);
            EXPECT_EQ(done.err, c.errors);
            // One line a step: the destination, fifteen files, two boot files.
            if (c.destination >= 'C') {
                // A failed step writes its line to standard error instead of standard output, so
                // only the sum is constant: the missing file gives 17 and 1, the two read-only
                // files 16 and 2.
                EXPECT_EQ(lineCount(done.out) + lineCount(done.err), 18) << done.out;
                // rfind with position 0 can match only at the start, which makes this a prefix
                // test; the host path that follows differs for each temporary tree.
                EXPECT_EQ(
                    done.out.rfind("destination " + std::string(1, c.destination) + ":\\DV is ", 0),
                    0u)
                    << done.out;
            } else {
                EXPECT_EQ(done.out, "");
            }
            EXPECT_EQ(screen.state(), unattended.state());
        }
    }
}

TEST(UnattendedRun, OutputNamesEachStep) {
    REQUIRE_DVSETUP();
    Drives drives;
    writeFile(drives.c / "CONFIG.SYS", "FILES=30\r\n");
    // This run uses the equals sign and lower case letters, the second one separate arguments and
    // capitals.
    const zun::run::CommandRun first =
        zun::run::runCommand(drives.options(), {"--destination=c:", "--source=a"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    std::string expected =
        "destination C:\\DV is " + (drives.c / "DV").string() + " on this host\n";
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        expected += "copied A:\\" + file.name + " to C:\\DV\\" + upper + "\n";
    }
    // The whole output is compared, which also fixes the order of the steps. AUTOEXEC.BAT was
    // never written for this test, so it is made rather than changed and gets no backup.
    EXPECT_EQ(first.out, expected +
                             "changed C:\\CONFIG.SYS, backup in C:\\CONFIG.ZUN\n"
                             "made C:\\AUTOEXEC.BAT, nothing to back up\n");
    const zun::run::CommandRun second =
        zun::run::runCommand(drives.options(), {"--destination", "C", "--source", "A"});
    EXPECT_EQ(second.status, 0);
    // A repeated install must not overwrite the user's notebook, nor add its lines to the boot
    // files a second time.
    EXPECT_NE(second.out.find("kept C:\\DV\\DVTR.DVB, the notebook already there\n"),
              std::string::npos);
    EXPECT_NE(second.out.find("left C:\\CONFIG.SYS as it was: it loads the driver already\n"
                              "left C:\\AUTOEXEC.BAT as it was: it starts the programs already\n"),
              std::string::npos);
}

TEST(UnattendedRun, UsageErrorsAndAHeldDriveChangeNothing) {
    REQUIRE_DVSETUP();
    Drives drives;
    writeFile(drives.c / "CONFIG.SYS", "FILES=30\r\n");
    const std::string before = drives.state();
    const std::string usage =
        "usage: dvsetup [--help | --version]\n       dvsetup --destination X --source Y\n";
    // Each line is the first part of standard error; the usage text is appended in the check
    // below. With two stray arguments only the first is named.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--destination", "c"}, "dvsetup: --destination and --source go together\n"},
        {{"--source", "a"}, "dvsetup: --destination and --source go together\n"},
        {{"--destination", "cd", "--source", "a"},
         "dvsetup: --destination takes a drive letter, with or without a colon, not 'cd'\n"},
        {{"--source", "a", "--destination"},
         "dvsetup: option --destination needs a drive letter\n"},
        {{"--target=c"}, "dvsetup: unknown option --target\n"},
        {{"c:", "a:"}, "dvsetup: unexpected argument c:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const zun::run::CommandRun run = zun::run::runCommand(drives.options(), c.args);
        // Status 2 means the run was refused before any step, as opposed to 1, where a step failed
        // or the destination was not accepted.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.line + usage);
        EXPECT_EQ(drives.state(), before);
    }
    const zun::run::CommandRun help = zun::run::runCommand(drives.options(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--destination X", "--source Y", "--help", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }

    // A run on the screen that holds C: keeps the unattended one off.
    {
        zun::run::Child screen(drives.options());
        // Waiting at its first prompt: the claim was taken before the screen.
        for (int i = 0; i < 5000 && !screen.poll(); ++i) {
            // Without an answer about the process, value_or gives up asking once i passes 500,
            // after about a second of 2 ms sleeps. The loop as a whole ends after some ten
            // seconds.
            const std::optional<bool> waits = zun::proc::waitsWithoutATimer(screen.pid());
            if (waits.value_or(i > 500)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The screen run must still be alive here: if it had ended, nothing would hold C: and the
        // run below would install.
        ASSERT_FALSE(screen.poll());
        const zun::run::CommandRun run =
            zun::run::runCommand(drives.options(), {"--destination", "c", "--source", "a"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "dvsetup: another dvsetup is installing on drive C: now; run this one once it "
                  "has ended\n");
        // Neither the refused run nor the one waiting at its prompt may have left a trace on the
        // drives.
        EXPECT_EQ(drives.state(), before);
    }
}

// Two unattended installs started together, round after round: one is refused (status 2) or they
// run one after the other, and the drives hold exactly what one install leaves.
// The rounds are spread over ctest's processes: slice i of TWO_AT_ONCE_SLICES runs the rounds r
// with r % TWO_AT_ONCE_SLICES == i.
constexpr int TWO_AT_ONCE_ROUNDS = 20;
// With 20 rounds and 4 slices each process runs five: slice 1 takes rounds 1, 5, 9, 13 and 17,
// printed one higher in the trace.
constexpr int TWO_AT_ONCE_SLICES = 4;
class TwoAtOnce : public ::testing::TestWithParam<int> {};

TEST_P(TwoAtOnce, LeaveWhatOneLeaves) {
    REQUIRE_DVSETUP();
    const std::vector<std::string> args = {"--destination", "c", "--source", "a"};
    auto prepare = [](Drives& drives) {
        // Large boot files make each install take longer, which gives the two runs more time to
        // overlap.
        writeFile(drives.c / "CONFIG.SYS", lines("config", 20000));
        writeFile(drives.c / "AUTOEXEC.BAT", lines("autoexec", 20000));
    };
    Drives reference;
    prepare(reference);
    // Every round is compared with this single install, so the test stops here if it fails.
    ASSERT_EQ(zun::run::runCommand(reference.options(), args).status, 0);
    int rounds = 0, refused = 0;
    for (int round = GetParam(); round < TWO_AT_ONCE_ROUNDS; round += TWO_AT_ONCE_SLICES) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        ++rounds;
        Drives drives;
        prepare(drives);
        zun::run::CommandRun runs[2];
        // Each thread writes its own element of runs, and neither is read until after the join, so
        // no lock is needed.
        std::thread other([&] { runs[1] = zun::run::runCommand(drives.options(), args); });
        runs[0] = zun::run::runCommand(drives.options(), args);
        other.join();
        for (const zun::run::CommandRun& run : runs) {
            EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status;
            refused += run.status == 2;
        }
        // With only 0 and 2 allowed, a sum of 4 means that both gave way and nothing was
        // installed.
        EXPECT_NE(runs[0].status + runs[1].status, 4);  // never both refused
        // When both ran in turn, the second must have left the first one's work alone; a backup
        // taken again from the changed CONFIG.SYS, for instance, would show as a different
        // CONFIG.ZUN.
        EXPECT_EQ(drives.state(), reference.state());
    }
    // The count of refusals depends on timing and is only printed, since a round passes with or
    // without one.
    std::printf("unattended two at once: %d rounds, %d with one refused\n", rounds, refused);
}
// Range leaves out its end, so the slices are 0 to 3 and together cover every round once.
INSTANTIATE_TEST_SUITE_P(UnattendedRun, TwoAtOnce, ::testing::Range(0, TWO_AT_ONCE_SLICES));

}  // namespace

// Two dvsetup binaries on the same drive C: at once, one installing on C: and one on D:. The first
// to start claims the drive for its whole run; the other says so in one line, ends with status 2
// before its screen and changes nothing, so the boot files are wired once, for one destination,
// with the user's originals in the backups, round after round.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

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

const std::string REFUSED =
    "dvsetup: another dvsetup is installing on drive C: now; run this one once it has ended\n";

// Every name below a directory with its bytes: what a run that changes nothing leaves alone.
std::string treeOf(const fs::path& dir) {
    std::string state;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        state += fs::relative(entry.path(), dir).string();
        if (entry.is_regular_file()) state += "=" + readFile(entry.path()).value_or("");
        state += ";";
    }
    return state;
}

int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// count lines of text, CR LF each.
std::string lines(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text + "\r\n";
    return out;
}

struct Drives {
    Drives() {
        if (mkdemo::writeDistribution(a.string()) != "") throw std::runtime_error("no diskette");
        writeFile(c / "CONFIG.SYS", config);
        writeFile(c / "AUTOEXEC.BAT", autoexec);
    }
    zun::run::Options options() const {
        zun::run::Options o;
        o.program = zun::run::binary("dvsetup");
        o.cwd = a.string();
        o.env = {
            {"ZUN_DRIVE_A", a.string()}, {"ZUN_DRIVE_C", c.string()}, {"ZUN_DRIVE_D", d.string()}};
        return o;
    }
    // Long enough that each boot-file step takes a while: runs not kept apart would overlap in it.
    const std::string config = lines("FILES=30", 40000);
    const std::string autoexec = lines("PATH=C:\\DOS", 40000);
    TempTree tree;
    fs::path a = tree.dir("A"), c = tree.dir("C"), d = tree.dir("D");
};

#define REQUIRE_DVSETUP()                                                            \
    if (zun::run::binary("dvsetup").empty()) GTEST_SKIP() << "dvsetup is not built"; \
    static_assert(true)

// Thirty rounds in three tests of ten, which ctest runs side by side.
class StartedTogether : public ::testing::TestWithParam<int> {};

TEST_P(StartedTogether, TheBootFilesAreWiredOnceAndAgree) {
    REQUIRE_DVSETUP();
    constexpr int ROUNDS = 10;
    int refusedRounds = 0, bothRan = 0, lost = 0, disagreeing = 0;
    for (int round = GetParam() * ROUNDS + 1; round <= (GetParam() + 1) * ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Drives drives;
        // Two runs that both get as far as the CONFIG.SYS prompt go on from it at the same moment.
        zun::run::SetupRun runs[2];
        std::atomic<int> atPrompt{0}, ended{0};
        auto together = [&](int box, bool, zun::run::Child& child) {
            if (box != 1) return false;
            ++atPrompt;
            while (atPrompt + ended < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            child.type("\r");
            return true;
        };
        std::thread second([&] {
            runs[1] = zun::run::runSetup(drives.options(), together, "d\r\r");
            ++ended;
        });
        runs[0] = zun::run::runSetup(drives.options(), together);
        ++ended;
        second.join();

        int refused = 0;
        for (const zun::run::SetupRun& run : runs) {
            EXPECT_TRUE(run.ended);
            if (run.status == 2) {
                ++refused;
                EXPECT_EQ(run.standardError, REFUSED);
                EXPECT_EQ(run.messages + run.errors, 0);  // no box: no screen at all
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.messages, 3);
                EXPECT_EQ(run.errors, 0);
                EXPECT_EQ(run.standardError, "");
            }
        }
        EXPECT_LE(refused, 1);
        refusedRounds += refused == 1;
        bothRan += refused == 0;

        const std::string config = readFile(drives.c / "CONFIG.SYS").value_or("");
        const std::string autoexec = readFile(drives.c / "AUTOEXEC.BAT").value_or("");
        // Wired once, for the destination of the run that went on: C: or D:.
        const int devices = count(config, "DEVICE=");
        const int starts = count(autoexec, "DVT /I");
        const char drive = config.find("DEVICE=D:") != std::string::npos ? 'D' : 'C';
        lost += devices != 1 || starts != 1;
        disagreeing += autoexec.find(startLinesFor(drive)) == std::string::npos;
        EXPECT_EQ(config, drives.config + deviceLineFor(drive));
        EXPECT_EQ(autoexec, startLinesFor(drive) + drives.autoexec);
        EXPECT_EQ(readFile(drives.c / "CONFIG.ZUN"), drives.config);
        EXPECT_EQ(readFile(drives.c / "AUTOEXEC.ZUN"), drives.autoexec);
    }
    // Nearly every round overlaps; one that did not ran the two installs one after the other.
    EXPECT_GT(refusedRounds, 0);
    RecordProperty("rounds", ROUNDS);
    RecordProperty("roundsWithOneRefused", refusedRounds);
    std::printf(
        "two at once: %d rounds, %d with the second refused, %d ran one after the other, %d with "
        "other than one DEVICE= line or start block, %d with the boot files disagreeing\n",
        ROUNDS, refusedRounds, bothRan, lost, disagreeing);
}
INSTANTIATE_TEST_SUITE_P(TwoRunsAtOnce, StartedTogether, ::testing::Range(0, 3));

// A second run started at each moment of a first one (at each of its boxes: during the copies'
// error box, before each boot file, at the end) is refused and leaves the drive as it finds it;
// the first run then completes.
TEST(TwoRunsAtOnce, ASecondRunStartedDuringTheFirstChangesNothing) {
    REQUIRE_DVSETUP();
    Drives drives;
    fs::remove(drives.a / "dvnotes.txt");  // one error box while the files are copied
    int seconds = 0;
    const zun::run::SetupRun first =
        zun::run::runSetup(drives.options(), [&](int box, bool, zun::run::Child& child) {
            SCOPED_TRACE("at box " + std::to_string(box));
            const std::string before = treeOf(drives.c);
            const zun::run::SetupRun second = zun::run::runSetup(drives.options());
            ++seconds;
            EXPECT_EQ(second.status, 2);
            EXPECT_EQ(second.standardError, REFUSED);
            EXPECT_EQ(second.messages + second.errors, 0);
            EXPECT_EQ(treeOf(drives.c), before);
            child.type("\r");
            return true;
        });
    EXPECT_TRUE(first.ended);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(seconds, 3);  // the error box, CONFIG.SYS, AUTOEXEC.BAT (no Success! after it)
    EXPECT_EQ(readFile(drives.c / "CONFIG.SYS"), drives.config + deviceLineFor('C'));
    EXPECT_EQ(readFile(drives.c / "AUTOEXEC.BAT"), startLinesFor('C') + drives.autoexec);
    // Once it has ended, the drive is free again.
    const zun::run::SetupRun after = zun::run::runSetup(drives.options());
    EXPECT_EQ(after.status, 1);
    EXPECT_EQ(after.standardError, "");
}

}  // namespace

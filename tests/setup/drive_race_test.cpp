// Anyone who can write into a mapped drive exchanges a name dvsetup works on with a link leading
// out of the drive, in a tight loop beside the real binary: nothing outside the drive is ever
// created, changed or read, with openat2 and on a host without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>

#include "setup/test_drives.h"
#include "tests/support/program_run.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;

// Names and contents of a directory's entries.
std::string stateOf(const fs::path& dir) {
    std::string state;
    for (const auto& entry : fs::directory_iterator(dir)) {
        state += entry.path().filename().string() + "=" + readFile(entry.path()).value_or("") + ";";
    }
    return state;
}

const struct SwapCase {
    const char* name;
    const char* swapped;  // in C:\, exchanged with a link to the same name outside
    bool directory;
} SWAP_CASES[] = {
    {"C:\\DV and a link to a directory outside", "DV", true},
    {"C:\\AUTOEXEC.BAT and a link to a file outside", "AUTOEXEC.BAT", false},
};

// Each case and way of looking names up is a test of its own, so that ctest runs them side by
// side: (without openat2, index in SWAP_CASES).
class SwappedName : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(SwappedName, NeverLeadsOut) {
    if (zun::run::binary("dvsetup").empty()) GTEST_SKIP() << "dvsetup is not built";
    constexpr auto BUDGET = std::chrono::seconds(4);  // of runs per case
    const bool withoutOpenat2 = std::get<0>(GetParam());
    const SwapCase& c = SWAP_CASES[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(c.name) + (withoutOpenat2 ? ", without openat2" : ""));
    TempTree tree;
    const fs::path a = tree.dir("A"), drive = tree.dir("C"), outside = tree.dir("OUT");
    ASSERT_EQ(mkdemo::writeDistribution(a.string()), "");
    fs::create_directory(drive / "DV");
    writeFile(drive / "CONFIG.SYS", "FILES=30\r\n");
    writeFile(drive / "AUTOEXEC.BAT", "PATH=C:\\DOS\r\n");
    writeFile(outside / "AUTOEXEC.BAT", "outside\r\n");
    const fs::path target = c.directory ? outside : outside / c.swapped;
    fs::create_symlink(target, drive / "SWAP");
    const std::string before = stateOf(outside);

    zun::run::Options options;
    options.program = zun::run::binary("dvsetup");
    options.cwd = a.string();
    options.env = {{"ZUN_DRIVE_A", a.string()}, {"ZUN_DRIVE_C", drive.string()}};
    options.withoutOpenat2 = withoutOpenat2;

    // Before the race, this way of looking names up installs as it should.
    {
        zun::run::Watch watch(outside.string());
        const zun::run::SetupRun run = zun::run::runSetup(options);
        EXPECT_EQ(run.messages, 3);
        EXPECT_EQ(run.errors, 0);
        EXPECT_EQ(watch.events(), 0);
        EXPECT_TRUE(fs::is_regular_file(drive / "DV" / "ZUN01.SYS"));
    }

    int runs = 0, escaped = 0;
    long swaps = 0;
    {
        zun::run::Watch watch(outside.string());
        zun::run::Swapper swapper((drive / c.swapped).string(), (drive / "SWAP").string());
        const auto start = std::chrono::steady_clock::now();
        long seen = 0;
        do {
            const zun::run::SetupRun run = zun::run::runSetup(options);
            EXPECT_TRUE(run.ended);
            ++runs;
            const long now = watch.events();
            escaped += now > seen;
            seen = now;
        } while (std::chrono::steady_clock::now() - start < BUDGET);
        swapper.stop();
        swaps = swapper.swaps();
    }
    EXPECT_EQ(escaped, 0);
    EXPECT_EQ(stateOf(outside), before);
    EXPECT_GT(swaps, 0);
    std::printf("%s%s: %d runs, %d reached outside, %ld swaps\n", c.name,
                withoutOpenat2 ? " (without openat2)" : "", runs, escaped, swaps);
}
INSTANTIATE_TEST_SUITE_P(
    DriveRace, SwappedName,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Range(0, static_cast<int>(std::size(SWAP_CASES)))),
    [](const ::testing::TestParamInfo<std::tuple<bool, int>>& info) {
        return std::string(SWAP_CASES[std::get<1>(info.param)].directory ? "directory" : "file") +
               (std::get<0>(info.param) ? "_without_openat2" : "_openat2");
    });

}  // namespace

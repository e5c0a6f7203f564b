// Anyone who can write into a mapped drive exchanges C:\DV, where dvconf saves ZUN01.SYS again
// and again, with a link to a directory outside the drive that holds a ZUN01.SYS of its own, in a
// tight loop: the outside file is never read or written, with openat2 and on a host without it.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/test_support.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each way of looking names up is a test of its own, so that ctest runs the two side by side.
class DvconfSaves : public ::testing::TestWithParam<bool> {};

TEST_P(DvconfSaves, NeverLeaveTheDrive) {
    if (zun::run::binary("dvconf").empty()) GTEST_SKIP() << "dvconf is not built";
    constexpr auto BUDGET = std::chrono::seconds(4);
    const bool withoutOpenat2 = GetParam();
    SCOPED_TRACE(withoutOpenat2 ? "without openat2" : "openat2");
    const platform::testing::TempDir temp;
    const fs::path root = temp.path(), drive = root / "C", outside = root / "OUT";
    fs::create_directories(drive / "DV");
    fs::create_directories(outside);
    // Both drivers alike but for one byte outside the parameter block.
    std::string driver(1200, '\0');
    for (size_t i = 0; i < driver.size(); ++i) driver[i] = static_cast<char>(i * 7);
    writeAll(drive / "DV" / "ZUN01.SYS", driver);
    driver[0] = 'X';
    writeAll(outside / "ZUN01.SYS", driver);
    fs::create_symlink(outside, drive / "SWAP");

    zun::run::Options options;
    options.program = zun::run::binary("dvconf");
    options.cwd = (drive / "DV").string();
    options.env = {{"ZUN_DRIVE_C", drive.string()}};
    options.withoutOpenat2 = withoutOpenat2;

    long saves = 0, refused = 0, escaped = 0, swaps = 0;
    {
        zun::run::Watch outsideWatch(outside.string());
        zun::run::Watch insideWatch((drive / "DV").string());
        // Before the race: the keys do save.
        auto dvconf = std::make_unique<zun::run::Child>(options);
        dvconf->type("sy");
        ASSERT_TRUE(insideWatch.waitFor(IN_CLOSE_WRITE, 10000));
        // Most calls meet a link somewhere on the way while the names change places this
        // fast, and are refused; what counts is that none goes through it.
        zun::run::Swapper swapper((drive / "DV").string(), (drive / "SWAP").string());
        const auto start = std::chrono::steady_clock::now();
        long seen = 0;
        while (std::chrono::steady_clock::now() - start < BUDGET) {
            if (!dvconf || dvconf->poll()) dvconf = std::make_unique<zun::run::Child>(options);
            dvconf->type("sy");  // Save, and Yes to the question
            if (insideWatch.waitFor(IN_CLOSE_WRITE, 100)) {
                ++saves;
            } else {
                // Refused ("Can't write to ZUN01.SYS", or nothing to save after a refused
                // load): Esc closes the box, or the program, which then starts again.
                ++refused;
                dvconf->type("\x1b");
            }
            const long now = outsideWatch.events();
            escaped += now > seen;
            seen = now;
        }
        if (dvconf) dvconf->kill();
        swapper.stop();
        swaps = swapper.swaps();
        escaped += outsideWatch.events() > seen;
    }
    EXPECT_EQ(escaped, 0);
    EXPECT_EQ(readAll(outside / "ZUN01.SYS"), driver);
    std::printf("dvconf%s: %ld saves, %ld refused, %ld reached outside, %ld swaps\n",
                withoutOpenat2 ? " (without openat2)" : "", saves, refused, escaped, swaps);
}
INSTANTIATE_TEST_SUITE_P(DriveRace, DvconfSaves, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "without_openat2" : "openat2";
                         });

}  // namespace

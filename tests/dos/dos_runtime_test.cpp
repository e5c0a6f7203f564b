// The DOS runtime in DOSBox: start-up, the command tail, file services with 32-bit offsets and
// DOS error codes, memory from the program's segment, 64-bit arithmetic and the exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/dosbox_run.h"

namespace {

namespace fs = std::filesystem;

using zun::dosbox::slurp;

// Runs a probe program in DOSBox and checks the facts it prints, one "key value" pair per line.
// Each test calls runProbe once, which fills a temporary directory serving as the DOS drive, runs
// a batch file there and parses the output into the fixture's members. The tests then compare
// those members with expected text, and sometimes look at the drive from the host as well.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

class DosRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
        ASSERT_TRUE(fs::exists(PROBE_COM)) << PROBE_COM;
        // mkdtemp replaces the X's in place, so it needs a writable string, and name holds the
        // real path afterwards.
        std::string name = (fs::temp_directory_path() / "zun-dosrt-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(name.data()));
        drive_ = name;
    }
    void TearDown() override {
        std::error_code ignored;
        // TearDown also runs when SetUp skipped or failed; drive_ is then still empty and there is
        // nothing to remove. The error_code overload keeps a failed removal from throwing.
        if (!drive_.empty()) fs::remove_all(drive_, ignored);
    }

    // The probe's facts by name, and the exit status that IF ERRORLEVEL saw.
    void runProbe(const std::string& tail) {
        // The tail follows PROBE.COM directly, so a caller's tail has to begin with its own space.
        fs::copy_file(PROBE_COM, drive_ / "PROBE.COM");
        for (const char* name : {"FIND1.TXT", "FIND2.DVB", "FINDER"}) touch(drive_ / name);
        // IF ERRORLEVEL n is true for n and anything higher, so 43 has to be tested before 42.
        // Status 43 goes to ABOVE, 42 to SAME, and 41 falls through to "below".
        std::ofstream(drive_ / "RUN.BAT")
            << "@ECHO OFF\r\nPROBE.COM" << tail << " > OUT.TXT\r\n"
            << "IF ERRORLEVEL 43 GOTO ABOVE\r\nIF ERRORLEVEL 42 GOTO SAME\r\n"
               "ECHO below > ST.TXT\r\nGOTO END\r\n:ABOVE\r\nECHO above > ST.TXT\r\nGOTO END\r\n"
               ":SAME\r\nECHO 42 > ST.TXT\r\n:END\r\n";
        const zun::dosbox::Run run = zun::dosbox::runBatch(drive_.string(), "RUN.BAT");
        // A failed ASSERT leaves only this helper, not the test that called it; the facts then
        // read as "(missing)" and fail there too.
        ASSERT_EQ(run.status, 0) << run.messages;
        std::istringstream lines(slurp(drive_ / "OUT.TXT"));
        std::string line;
        while (std::getline(lines, line)) {
            // getline removes only the line feed, so a DOS line must still end in a carriage
            // return.
            ASSERT_TRUE(line.empty() || line.back() == '\r') << "not a DOS text line: " << line;
            if (!line.empty()) line.pop_back();
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            // The key "arg" repeats, once per word, so its values are kept in order; for other
            // keys a later line replaces an earlier one.
            if (key == "arg")
                args_.push_back(value);
            else
                facts_[key] = value;
        }
        status_ = slurp(drive_ / "ST.TXT");
    }

    std::string fact(const std::string& key) {
        const auto it = facts_.find(key);
        return it == facts_.end() ? "(missing)" : it->second;
    }

    fs::path drive_;
    std::map<std::string, std::string> facts_;
    std::vector<std::string> args_;
    std::string status_;
};

TEST_F(DosRuntime, StartsWithItsConstructorsAndTheWordsOfItsTailAndEndsWithItsStatus) {
    runProbe("  one\ttwo  C:\\DIR\\THREE.DVB ");
    // Three words and the program's name make 4; runs of blanks, the tab and the trailing space
    // must not produce empty words.
    EXPECT_EQ(fact("argc"), "4");
    EXPECT_EQ(args_, (std::vector<std::string>{"one", "two", "C:\\DIR\\THREE.DVB"}));
    EXPECT_EQ(fact("constructed"), "1234");
    // ECHO also writes the space before the redirection and a line end, so only the first two
    // characters count.
    EXPECT_EQ(status_.substr(0, 2), "42") << status_;
}

TEST_F(DosRuntime, FilesReachBeyondSixteenBitsAndFailWithDosCodes) {
    runProbe("");
    EXPECT_EQ(fact("argc"), "1");
    // Both 3000003 and 70000 exceed 65535, so a size or offset cut to 16 bits would show up here.
    const std::map<std::string, std::string> expected = {
        {"create", "0"},
        {"write-far", "3"},
        {"size", "3000003"},
        {"read-far", "3"},
        {"read-far-matches", "1"},
        {"read-at-end", "0"},
        {"truncate", "0"},
        {"size-after-truncate", "70000"},
        {"close", "0"},
        {"open-missing", "2"},            // file not found
        {"open-missing-directory", "3"},  // path not found
        {"rename", "0"},
        {"open-old-name", "2"},
        {"remove", "0"},
        {"remove-again", "2"},
        {"found", "3"},  // FIND*.* matches a name without extension too, as DOS has it
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(fact(key), value) << key;
    EXPECT_FALSE(fs::exists(drive_ / "BIG.DAT"));
    EXPECT_FALSE(fs::exists(drive_ / "MOVED.DAT"));
}

TEST_F(DosRuntime, MemoryComesFromTheSegmentAndIsJoinedWhenGivenBack) {
    runProbe("");
    EXPECT_EQ(fact("pieces-before-full"), "1");
    EXPECT_EQ(fact("joined-again"), "1");
}

TEST_F(DosRuntime, SixtyFourBitDivisionsAsTheHostDivides) {
    runProbe("");
    // volatile makes the host divide at run time instead of the compiler folding the results. The
    // quotient is 142857142857142858 with remainder 1, and both change sign for -big because
    // division truncates toward zero.
    volatile int64_t big = 1000000000000000007LL, seven = 7;
    EXPECT_EQ(fact("quotient"), std::to_string(big / seven));
    EXPECT_EQ(fact("remainder"), std::to_string(big % seven));
    EXPECT_EQ(fact("negative-quotient"), std::to_string(-big / seven));
    EXPECT_EQ(fact("negative-remainder"), std::to_string(-big % seven));
    // As unsigned, -big is 17446744073709551609, beyond the signed range, so a signed division
    // would give a different answer. Divided by 10 and then halved by the shift it is
    // 872337203685477580.
    EXPECT_EQ(fact("unsigned-quotient"),
              std::to_string(static_cast<int64_t>(static_cast<uint64_t>(-big) / 10u >> 1)));
}

}  // namespace

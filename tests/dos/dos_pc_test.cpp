// The PC services of the DOS runtime in DOSBox: the text screen's memory as the BIOS reads it
// back, mode 7's segment, keys through the BIOS buffer, the mouse driver, the speaker's port and
// the timer tick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/dosbox_run.h"

namespace {

namespace fs = std::filesystem;

TEST(DosPc, ScreenKeysMouseSpeakerAndTimerAsThePcHasThem) {
    if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
    std::string name = (fs::temp_directory_path() / "zun-dospc-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(name.data()));
    const fs::path drive = name;
    fs::copy_file(PC_PROBE_COM, drive / "PCPROBE.COM");
    std::ofstream(drive / "RUN.BAT") << "@ECHO OFF\r\nPCPROBE.COM > OUT.TXT\r\n";
    const zun::dosbox::Run run = zun::dosbox::runBatch(drive.string(), "RUN.BAT");
    std::map<std::string, long long> facts;
    {
        std::ifstream in(drive / "OUT.TXT");
        std::string key;
        long long value;
        while (in >> key >> value) facts[key] = value;
    }
    std::error_code ignored;
    fs::remove_all(drive, ignored);
    ASSERT_EQ(run.status, 0) << run.messages;

    const std::map<std::string, long long> expected = {
        {"mode", 3},
        {"segment", 0xB800},
        {"peek", 0x1E00 | 'Z'},
        {"bios-cell", 0x1E00 | 'Z'},
        {"mono-mode", 7},
        {"mono-segment", 0xB000},
        {"key-before", 0},
        {"stored", 1},
        {"key-waiting", 1},
        {"key", 0x2D00 | 'x'},
        {"key-after", 0},
        {"tone-on", 3},
        {"tone-off", 0},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(facts.count(key)) << key;
        EXPECT_EQ(facts[key], value) << key;
    }
    EXPECT_GE(facts["mouse-buttons"], 2);
    EXPECT_GE(facts["ticks-waited"], 6);
}

}  // namespace

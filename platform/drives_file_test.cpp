/*
 * Checks how the drives file is parsed, where it is looked for and which variables end up set,
 * using real files in a temporary folder. writeDrives builds the zun14/drives layout that
 * drivesFilePath expects under XDG_CONFIG_HOME, so the same file can be read directly by path or
 * found through the environment by applyDrivesFile. The parsing tests are tables of single lines,
 * each written to a fresh copy of the file.
 */
#include "platform/drives_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

std::string writeDrives(TempDir& dir, const std::string& text) {
    fs::create_directories(dir.path() + "/zun14");
    const std::string path = dir.path() + "/zun14/drives";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. Truncating lets a table of cases reuse one path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// Each form a line may take, and what it maps; relative paths from the file's folder.
TEST(DrivesFile, LinesAreReadAsPlainAssignmentsWithoutAShell) {
    TempDir dir;
    // Fixes what ~ and $HOME expand to, so the expected values can be spelled out.
    ScopedEnv home("HOME", "/home/someone");
    const std::string folder = dir.path() + "/zun14/";
    struct Case {
        const char* line;
        const char* name;
        // A std::string, since some expected paths are put together from the temporary folder at
        // run time.
        std::string value;
    } cases[] = {
        {"ZUN_DRIVE_C=/dos/c", "ZUN_DRIVE_C", "/dos/c"},
        {"  ZUN_DRIVE_C = /dos/c   # the hard disk", "ZUN_DRIVE_C", "/dos/c"},
        {"ZUN_DRIVE_A=floppy", "ZUN_DRIVE_A", folder + "floppy"},
        {"ZUN_DRIVE_A=../images/hd.img#2", "ZUN_DRIVE_A", dir.path() + "/images/hd.img#2"},
        {"ZUN_DRIVE_D='/my dos/$HOME `ls`'", "ZUN_DRIVE_D", "/my dos/$HOME `ls`"},
        {"ZUN_DRIVE_D=\"/a \\\"b\\\" \\\\c\"", "ZUN_DRIVE_D", "/a \"b\" \\c"},
        {"ZUN_DRIVE_E=~/dos/e", "ZUN_DRIVE_E", "/home/someone/dos/e"},
        {"ZUN_DRIVE_E=$HOME/dos/e", "ZUN_DRIVE_E", "/home/someone/dos/e"},
        {"ZUN_DRIVE_E=\"${HOME}/dos e\"", "ZUN_DRIVE_E", "/home/someone/dos e"},
        {"ZUN_DRIVE_E='~/dos'", "ZUN_DRIVE_E", folder + "~/dos"},
        {"ZUN_DRIVE_F=$(touch)`id`", "ZUN_DRIVE_F", folder + "$(touch)`id`"},
        {"ZUN_DRIVE_G=", "ZUN_DRIVE_G", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The comment and the empty line in front make each case pass over ignored lines too.
        const std::string path = writeDrives(dir, std::string("# drives\n\n") + c.line + "\n");
        const DrivesFile file = readDrivesFile(path);
        EXPECT_EQ(file.problem, "");
        EXPECT_EQ(file.values.size(), 1u);
        // "(unset)" tells a missing name from an empty value, which the ZUN_DRIVE_G= case expects.
        EXPECT_EQ(file.values.count(c.name) ? file.values.at(c.name) : "(unset)", c.value);
    }
}

// A bad line is one problem naming the file and the line, and nothing of the file counts.
TEST(DrivesFile, ABadLineIsNamedWithItsNumber) {
    TempDir dir;
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"export ZUN_DRIVE_C=/c", "unknown name \"export ZUN_DRIVE_C\""},
        {"ZUN_DRIVE_C /c", "not NAME=VALUE"},
        {"ZUN_VIDEO_MODE=7", "unknown name \"ZUN_VIDEO_MODE\""},
        {"zun_drive_c=/c", "unknown name \"zun_drive_c\""},
        {"ZUN_DRIVE_C='/c", "the value's ' is not closed"},
        {"ZUN_DRIVE_C=/my dos", "more than one value"},
        {"ZUN_DRIVE_C=/c\"d\"", "a quote inside a value"},
        {"ZUN_DRIVE_A=/x", "ZUN_DRIVE_A is set already on line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = writeDrives(
            dir, std::string("ZUN_DRIVE_A=/a\n# note\n") + c.line + "\nZUN_DRIVE_B=/b\n");
        const DrivesFile file = readDrivesFile(path);
        const std::string start = path + ", line 3: " + c.why;
        // Only the start is compared, as several messages go on with a hint after the expected
        // words.
        EXPECT_EQ(file.problem.substr(0, start.size()), start) << file.problem;
        EXPECT_TRUE(file.values.empty());
    }
}

// Where the file is looked for; a missing one is no problem, one that cannot be read is.
TEST(DrivesFile, ItsPlaceFollowsTheConfigurationDirectory) {
    TempDir dir;
    {
        ScopedEnv config("XDG_CONFIG_HOME", dir.path());
        EXPECT_EQ(drivesFilePath(), dir.path() + "/zun14/drives");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", dir.path());
        EXPECT_EQ(drivesFilePath(), dir.path() + "/.config/zun14/drives");
    }
    const DrivesFile missing = readDrivesFile(dir.path() + "/none/drives");
    EXPECT_EQ(missing.problem, "");
    EXPECT_TRUE(missing.values.empty());
    fs::create_directories(dir.path() + "/folder/drives");
    EXPECT_EQ(readDrivesFile(dir.path() + "/folder/drives").problem,
              dir.path() + "/folder/drives: not a regular file");
}

// The environment wins over the file, an empty variable too (it unmaps the letter).
TEST(DrivesFile, TheEnvironmentOverridesTheFile) {
    TempDir dir;
    // Three letters for three states of the environment: A set, B set but empty, Y not set.
    writeDrives(dir, "ZUN_DRIVE_A=/file/a\nZUN_DRIVE_B=/file/b\nZUN_DRIVE_Y=/file/y\n");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    ScopedEnv a("ZUN_DRIVE_A", "/env/a");
    ScopedEnv b("ZUN_DRIVE_B", "");
    ScopedEnv y("ZUN_DRIVE_Y", std::nullopt);
    EXPECT_EQ(applyDrivesFile(), "");
    EXPECT_STREQ(std::getenv("ZUN_DRIVE_A"), "/env/a");
    EXPECT_STREQ(std::getenv("ZUN_DRIVE_B"), "");
    EXPECT_STREQ(std::getenv("ZUN_DRIVE_Y"), "/file/y");
    // The reader fails on this line before any variable is set; the caller's own prefix "drives
    // file " stands in front of its message.
    writeDrives(dir, "ZUN_DRIVE_Q\n");
    EXPECT_EQ(applyDrivesFile(),
              "drives file " + dir.path() + "/zun14/drives, line 1: not NAME=VALUE");
}

}  // namespace
}  // namespace platform

/*
 * Writes one configuration to a temporary folder, reads it back through readDosboxDrives and
 * compares the whole drive map and the whole list of notes, so an extra entry fails as surely as a
 * missing one. A last call covers a file that does not exist.
 */
#include "platform/dosbox_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/test_support.h"

namespace platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The [autoexec] lines of a configuration as the emulator would take them: each understood
// mount a drive, each other mount line one note, everything else left to the emulator.
TEST(DosboxConfig, MountLinesOfTheAutoexecSectionAreTheDrives) {
    TempDir dir;
    // Fixes what "~" expands to, so the result does not depend on the account running the test.
    ScopedEnv home("HOME", "/home/someone");
    const std::string path = dir.path() + "/dosbox.conf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << "[sdl]\nfullscreen=false\n"
                           "[dosbox]\n# mount e /not/autoexec\nmount e /not/autoexec\n"
                           "[AUTOEXEC]\n"
                           "@echo off\n"
                           "mount c ~/dos/c\n"                              // 8
                           "MOUNT a: \"floppy dir/\" -t floppy -label X\n"  // 9
                           "imgmount d hdd.img -t hdd -fs fat -size 512,63,16,142\n"
                           "imgmount e cd.iso -t iso\n"             // 11
                           "mount f /dev/cdrom -t cdrom\n"          // 12
                           "imgmount 2 boot.img -t hdd -fs none\n"  // 13
                           "imgmount g a.img b.img -t floppy\n"     // 14
                           "mount c /other\n"                       // 15
                           "mount -u d\n"                           // 16
                           "c:\ncd \\dv\n";
    const DosboxDrives found = readDosboxDrives(path);
    EXPECT_EQ(found.problem, "");
    const std::map<char, std::string> expected = {
        {'A', dir.path() + "/floppy dir"},
        {'C', "/home/someone/dos/c"},
        {'D', dir.path() + "/hdd.img"},
    };
    EXPECT_EQ(found.drives, expected);
    const std::string at = path + ", line ";
    // Notes come in file order and count lines from the top of the file, so a line added to the
    // text above shifts these numbers.
    const std::vector<std::string> ignored = {
        at + "11: imgmount e cd.iso -t iso: type iso is not a disk, ignored",
        at + "12: mount f /dev/cdrom -t cdrom: type cdrom is not a disk, ignored",
        at + "13: imgmount 2 boot.img -t hdd -fs none: not a drive letter, ignored",
        at + "14: imgmount g a.img b.img -t floppy: more than one path, ignored",
        at + "15: mount c /other: drive mounted already, ignored",
        at + "16: mount -u d: not a drive letter, ignored",
    };
    EXPECT_EQ(found.ignored, ignored);
    // Only checked for being non-empty, since the system words the error.
    EXPECT_NE(readDosboxDrives(dir.path() + "/none.conf").problem, "");
}

}  // namespace
}  // namespace platform

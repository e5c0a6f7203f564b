// Every example of the man pages, run as man prints it, in a home that holds what the examples
// name: ~/dos/floppy (the distribution), ~/dos/zun14.img (the same on a diskette image),
// ~/dos/c (a hard disk's directory) and ~/dos/hdd.img (a partitioned hard-disk image). The pages
// run in the order of a package's life: install, configure, compact.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/test_drives.h"
#include "tests/disk_image/image_support.h"
#include "tests/support/tmux_session.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using setup::testing::readFile;
using setup::testing::writeFile;
using zun::tmux::onPath;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

// The no-fill lines of the page's EXAMPLE or EXAMPLES section, as its source has them.
std::vector<std::string> exampleSource(const std::string& page) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    bool inExamples = false, noFill = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            inExamples = line == ".SH EXAMPLE" || line == ".SH EXAMPLES";
            noFill = false;
        } else if (inExamples && line == ".nf") {
            noFill = true;
        } else if (inExamples && line == ".fi") {
            noFill = false;
        } else if (inExamples && noFill && !line.empty() && line[0] != '.') {
            lines.push_back(line);
        }
    }
    return lines;
}

// Those lines as man prints them: a page of the lines alone, through man itself.
std::vector<std::string> printed(const std::vector<std::string>& source, const fs::path& dir) {
    std::string page = ".TH EXAMPLES 1\n.SH EXAMPLES\n.nf\n";
    for (const std::string& line : source) page += line + "\n";
    page += ".fi\n";
    const fs::path file = dir / "examples.1";
    writeFile(file, page);
    int status = -1;
    const std::string text =
        runShell("LANG=C.UTF-8 MANWIDTH=250 man -l " + shellQuoted(file.string()), &status);
    EXPECT_EQ(status, 0) << text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool body = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "EXAMPLES") {
            body = true;
        } else if (body && line.rfind("       ", 0) == 0) {
            lines.push_back(line.substr(7));
        } else if (body && !lines.empty()) {
            break;  // the blank line after the block, before the page's foot
        }
    }
    EXPECT_EQ(lines.size(), source.size()) << text;
    return lines;
}

class ManExamples : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!zun::tmux::haveTmux() || !onPath("man") || !onPath("mcopy") || !onPath("mkfs.fat"))
            GTEST_SKIP() << "needs tmux, man, mtools and dosfstools";
        std::string held = (fs::temp_directory_path() / "zun-examples-XXXXXX").string();
        ASSERT_NE(::mkdtemp(held.data()), nullptr);
        home_ = held;
        const fs::path dos = home_ / "dos";
        fs::create_directories(dos / "floppy");
        fs::create_directories(dos / "c");
        fs::create_directories(home_ / ".config");
        ASSERT_EQ(mkdemo::writeDistribution((dos / "floppy").string()), "");
        zun::images::makeVolume(dos / "zun14.img", 1440, "12", dos / "floppy");
        writeFile(dos / "c" / "CONFIG.SYS", "FILES=30\r\n");
        writeFile(dos / "c" / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
        const fs::path boot = home_ / "boot";
        fs::create_directories(boot);
        writeFile(boot / "CONFIG.SYS", "FILES=30\r\n");
        writeFile(boot / "AUTOEXEC.BAT", "@ECHO OFF\r\n");
        zun::images::makeHardDisk(dos / "hdd.img", 40, {{0x06, 2048, 79872, "16"}});
        for (const char* name : {"CONFIG.SYS", "AUTOEXEC.BAT"}) {
            zun::images::putOnImage(dos / "hdd.img", readFile(boot / name).value_or(""), name,
                                    2048 * 512);
        }
        fs::remove_all(boot);
    }
    void TearDown() override {
        if (!home_.empty()) fs::remove_all(home_);
    }

    // The shell's start for every example: the home, the programs of this build first on PATH.
    std::string environment() const {
        const char* bin = std::getenv("ZUN_BIN_DIR");
        return "cd && export HOME=" + shellQuoted(home_.string()) +
               " XDG_CONFIG_HOME=" + shellQuoted((home_ / ".config").string()) +
               " PATH=" + shellQuoted(std::string(bin ? bin : "")) +
               ":\"$PATH\" && unset ZUN_FRONTEND ZUN_VIDEO_MODE ZUN_SPEAKER_LOG ZUN_START_DIR; " +
               "for v in $(env | sed -n 's/^\\(ZUN_DRIVE_[A-Z]\\)=.*/\\1/p'); do unset $v; done; ";
    }

    // Runs one example line as printed; its exit status.
    int runExample(const std::string& line) {
        const std::string start = environment();
        if (line.find("ZUN_FRONTEND=window") != std::string::npos) {
            // The window stays up until it is closed: still running after three seconds, and
            // not refused, is the example working.
            const std::string script = start + "(" + line + ") & pid=$!; sleep 3; " +
                                       "if kill -0 $pid 2>/dev/null; then kill $pid; wait $pid; " +
                                       "exit 0; fi; wait $pid";
            int status = -1;
            const std::string out = runShell(
                "xvfb-run -a bash -c " + shellQuoted(script) + " </dev/null 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            return status;
        }
        const bool screen = line.find("dvsetup") != std::string::npos &&
                            line.find("--destination") == std::string::npos;
        if (screen) {
            // On the terminal: the letters offered are taken, every prompt and box answered
            // with Enter until the program has ended.
            const fs::path statusFile = home_ / ".status";
            fs::remove(statusFile);
            zun::tmux::TmuxSession tmux;
            if (!tmux.start("bash -c " + shellQuoted(start + line) + "; echo $? >" +
                            shellQuoted(statusFile.string()) + "; sleep 5")) {
                ADD_FAILURE() << tmux.error();
                return -1;
            }
            EXPECT_TRUE(tmux.waitFor("destination")) << tmux.screen();
            for (int press = 0; press < 150 && !fs::exists(statusFile); ++press) {
                tmux.keys("Enter");
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            EXPECT_TRUE(zun::tmux::waitUntil([&] { return fs::file_size(statusFile) > 0; }))
                << tmux.screen();
            return std::stoi(readFile(statusFile).value_or(""));
        }
        int status = -1;
        const std::string out =
            runShell("bash -c " + shellQuoted(start + line) + " </dev/null 2>&1", &status);
        EXPECT_TRUE(status == 0 || (status == 1 && line.find("--check") != std::string::npos))
            << out;
        return status;
    }

    fs::path home_;
};

TEST_F(ManExamples, EveryExampleRunsAsPrinted) {
    const bool window = onPath("xvfb-run");
    for (const char* name : {"dvsetup", "dvconf", "dvpack"}) {
        const std::vector<std::string> source = exampleSource(
            readFile(fs::path(ZUN_SOURCE_DIR) / "doc" / (std::string(name) + ".1")).value_or(""));
        ASSERT_FALSE(source.empty()) << name << "(1) has no example";
        for (const std::string& line : printed(source, home_)) {
            SCOPED_TRACE(std::string(name) + "(1): " + line);
            if (line.find("ZUN_FRONTEND=window") != std::string::npos && !window) {
                std::printf("not run without xvfb-run: %s\n", line.c_str());
                continue;
            }
            const int status = runExample(line);
            // dvsetup on the screen always ends with 1, as it did on DOS.
            const bool screen = line.find("dvsetup") != std::string::npos &&
                                line.find("--destination") == std::string::npos &&
                                line.find("ZUN_FRONTEND=window") == std::string::npos;
            if (screen) {
                EXPECT_EQ(status, 1);
            }
        }
        if (std::string(name) == "dvconf") {
            // What dvconf(1) says its example writes.
            const std::string driver = readFile(home_ / "dos/c/DV/ZUN01.SYS").value_or("");
            ASSERT_GT(driver.size(), 663u);
            EXPECT_EQ(static_cast<uint8_t>(driver[646]), 0x03);
            EXPECT_EQ(static_cast<uint8_t>(driver[648]), 0xF8);
            EXPECT_EQ(static_cast<uint8_t>(driver[649]), 0x02);
        }
    }
    // The installs reached the hard-disk image, and the notebook in it was rebuilt.
    EXPECT_TRUE(
        zun::images::fileOnImage(home_ / "dos/hdd.img", "DV/ZUN01.SYS", 2048 * 512).has_value());
    EXPECT_TRUE(
        zun::images::fileOnImage(home_ / "dos/hdd.img", "DV/DVTR.BAK", 2048 * 512).has_value());
    EXPECT_TRUE(fs::exists(home_ / "dos/c/DV/DVTR.BAK"));
}

}  // namespace

// dvsetup and dvconf as a user on a Linux host meets them: the real binaries, run from a shell
// without a terminal or in a tmux pane, on drive trees in temporary directories.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "setup/test_drives.h"
#include "tests/support/tmux_session.h"
#include "tools/mkdemo/distribution.h"

namespace {

namespace fs = std::filesystem;
using setup::testing::readFile;
using setup::testing::TempTree;
using setup::testing::writeFile;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;
using zun::tmux::TmuxSession;
using zun::tmux::waitUntil;

// A person reads a message box before answering it: a key typed before the box throws away what
// was typed ahead would be lost.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

// A program that never ends would hang the suite: the guard, put in front of the program, ends
// it, and its status (137) fails the test. It is no measure of speed.
const std::string GUARD = "timeout -s KILL 30 ";

std::string program(const std::string& name) {
    const char* binDir = std::getenv("ZUN_BIN_DIR");
    return std::string(binDir ? binDir : "") + "/" + name;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a shell command in dir, standard output and standard error apart.
Outcome run(const fs::path& dir, const std::string& command) {
    Outcome result;
    const fs::path err = dir / ".stderr";
    result.out = runShell(
        "cd " + shellQuoted(dir.string()) + " && (" + command + ") 2>" + shellQuoted(err.string()),
        &result.status);
    result.err = readFile(err).value_or("");
    fs::remove(err);
    return result;
}

// A driver file on COM1 (3f8, IRQ 4), every other byte distinct from its neighbours.
std::string driverFile() {
    std::string bytes(2048, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    bytes[648] = '\xF8', bytes[649] = '\x03', bytes[646] = 4;
    return bytes;
}

// The same file after "h 2f8 Tab 3 Enter" and a save: COM2 on IRQ 3.
std::string driverFileOnCom2() {
    std::string bytes = driverFile();
    bytes[648] = '\xF8', bytes[649] = '\x02', bytes[646] = 3;
    return bytes;
}

// A drive tree as the README sets it up: A: the distribution diskette, C: a hard disk with boot
// files, W a working directory in no drive; `drives` maps A: and C:.
class HostTest : public testing::Test {
  protected:
    void SetUp() override {
        if (::access(program("dvsetup").c_str(), X_OK) != 0 ||
            ::access(program("dvconf").c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the programs are not built";
        }
        ASSERT_EQ(mkdemo::writeDistribution(a), "");
        writeFile(fs::path(c) / "CONFIG.SYS", config);
        writeFile(fs::path(c) / "AUTOEXEC.BAT", autoexec);
    }
    bool haveTmux() const { return zun::tmux::haveTmux(); }
    // A pane's command: the program in dir with the test's drives (and environment before it),
    // its exit status recorded. SIGINT is trapped so that, were Ctrl+C a signal, the shell would
    // stay to say so.
    std::string inPane(const TmuxSession& tmux, const std::string& name, const std::string& dir,
                       const std::string& environment = "") const {
        return "trap true INT; cd " + shellQuoted(dir) + " && " + drives + environment +
               shellQuoted(program(name)) + "; " + tmux.recordExitStatus() + "; sleep 30";
    }

    TempTree tree;
    const std::string a = tree.dir("A"), c = tree.dir("C"), w = tree.dir("W");
    const std::string config = "FILES=30\r\n";
    const std::string autoexec = "@ECHO OFF\r\n";
    // Only the test's own variables reach the programs.
    const std::string clean = "env -u ZUN_VIDEO_MODE -u ZUN_SPEAKER_LOG -u ZUN_DRIVE_B ";
    const std::string drives =
        clean + "ZUN_DRIVE_A=" + shellQuoted(a) + " ZUN_DRIVE_C=" + shellQuoted(c) + " ";
};

// dvsetup's usage, after the line saying what was wrong with its options.
#define SETUP_USAGE                         \
    "usage: dvsetup [--help | --version]\n" \
    "       dvsetup --destination X --source Y\n"

// --help and --version answer at once, with status 0; anything else is refused before any
// screen, with a usage line and status 2.
TEST_F(HostTest, ArgumentsAreAnsweredBeforeAnyScreen) {
    struct Case {
        const char* program;
        const char* arguments;
        int status;
        const char* out;  // found in standard output
        const char* err;  // all of standard error
    } cases[] = {
        {"dvsetup", "--help", 0, "ZUN_DRIVE_A", ""},
        {"dvsetup", "--version", 0, "dvsetup (ZUN-14) 1.4", ""},
        {"dvsetup", "x", 2, "", "dvsetup: unexpected argument x\n" SETUP_USAGE},
        {"dvsetup", "--help x", 2, "", "dvsetup: unexpected argument x\n" SETUP_USAGE},
        {"dvsetup", "--destination c", 2, "",
         "dvsetup: --destination and --source go together\n" SETUP_USAGE},
        {"dvconf", "--help", 0, "ZUN01.SYS", ""},
        {"dvconf", "--version", 0, "dvconf (ZUN-14) 1.4", ""},
        {"dvconf", "-h", 2, "",
         "dvconf: unrecognized option '-h'\n"
         "usage: dvconf [--help | --version]\n"
         "       dvconf --show [--json]\n"
         "       dvconf --set NAME=VALUE...\n"},
        {"dvconf", "x", 2, "",
         "dvconf: 'x': NAME=VALUE comes after --set\n"
         "usage: dvconf [--help | --version]\n"
         "       dvconf --show [--json]\n"
         "       dvconf --set NAME=VALUE...\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.program) + " " + k.arguments);
        const Outcome r = run(w, GUARD + drives + shellQuoted(program(k.program)) + " " +
                                     k.arguments + " </dev/null");
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, k.err);
        if (*k.out) {
            EXPECT_NE(r.out.find(k.out), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (std::string(k.arguments) == "--help") {
            EXPECT_NE(r.out.find("man " + std::string(k.program)), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Ctrl+C"), std::string::npos) << r.out;
        }
    }
    EXPECT_FALSE(fs::exists(fs::path(c) / "DV"));
}

// Drives that cannot serve stop the program at its start with one line: none mapped at all
// (dvsetup could only fail), or a variable naming no directory (either program).
TEST_F(HostTest, DrivesThatCannotServeStopTheStart) {
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    const std::string missing = tree.root().string() + "/missing";
    struct Case {
        const char* program;
        std::string environment;
        std::string err;
    } cases[] = {
        {"dvsetup", clean + "-u ZUN_DRIVE_A -u ZUN_DRIVE_C",
         "dvsetup: no drive is mapped: set ZUN_DRIVE_A (or ZUN_DRIVE_B) to the diskette's "
         "directory and ZUN_DRIVE_C to the hard disk's\n"},
        {"dvsetup", drives + "ZUN_DRIVE_D=" + missing,
         "dvsetup: drive D: is not mapped: ZUN_DRIVE_D names " + missing +
             ", which is not a directory\n"},
        {"dvsetup", drives + "ZUN_DRIVE_D=" + w + "/ZUN01.SYS",
         "dvsetup: drive D: is not mapped: ZUN_DRIVE_D names " + w +
             "/ZUN01.SYS, which is neither a directory nor a FAT disk image: "},
        {"dvconf", clean + "ZUN_DRIVE_C=" + missing,
         "dvconf: drive C: is not mapped: ZUN_DRIVE_C names " + missing +
             ", which is not a directory\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.environment);
        const Outcome r =
            run(w, GUARD + k.environment + " " + shellQuoted(program(k.program)) + " </dev/null");
        EXPECT_EQ(r.status, 2);
        // One line; where it ends in a blank, mtools' own words on the file follow.
        EXPECT_EQ(r.err.substr(0, k.err.size()), k.err) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (k.err.back() == ' ') {
            EXPECT_GT(r.err.size(), k.err.size() + 1) << r.err;
        }
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(readFile(fs::path(w) / "ZUN01.SYS") == driverFile())
        << "ZUN01.SYS is not as it was";
}

// Keys piped in all at once are all meant: no message box throws them away, and more of them
// than the 15-key keyboard buffer holds arrive whole. The install runs to its end and says where
// C:\DV is on the host.
TEST_F(HostTest, PipedKeysInstallToTheEnd) {
    std::string keys;
    for (int i = 0; i < 12; ++i) keys += "\\bc";  // 24 keys that leave the answer "c"
    keys += "\\r\\r   ";  // destination, source, then one key for each of the three boxes
    const Outcome r = run(w, "printf '" + keys + "' | " + GUARD + drives + program("dvsetup"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "dvsetup: C:\\DV is " + c + "/DV on this host\n");
    EXPECT_EQ(r.err, "");
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_TRUE(fs::exists(fs::path(c) / "DV" / upper)) << upper;
    }
    EXPECT_NE(readFile(fs::path(c) / "CONFIG.SYS").value_or("").find("DEVICE=C:\\DV\\ZUN01.SYS"),
              std::string::npos);
    EXPECT_EQ(readFile(fs::path(c) / "CONFIG.ZUN"), config);
    EXPECT_EQ(readFile(fs::path(c) / "AUTOEXEC.ZUN"), autoexec);
}

// A letter the run met unmapped is named, with the variable that would map it, once the run is
// over.
TEST_F(HostTest, UnmappedLetterIsNamedWithItsVariable) {
    struct Case {
        const char* keys;
        std::string environment;
        const char* letter;
    } cases[] = {
        {"\\bd\\r \\033x", drives, "D"},     // destination D:, then Alt+X
        {"\\r\\bb\\r \\033x", drives, "B"},  // source B:
        {"\\be\\r\\r     ", clean + "ZUN_DRIVE_A=" + a + " ZUN_DRIVE_E=" + c, "C"},  // boot files
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        const Outcome r = run(w, std::string("printf '") + k.keys + "' | " + GUARD + k.environment +
                                     " " + program("dvsetup"));
        EXPECT_EQ(r.status, 1);
        const std::string line = "dvsetup: drive " + std::string(k.letter) +
                                 ": is not mapped: set ZUN_DRIVE_" + k.letter +
                                 " to its directory\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
}

// The end of input ends each program as its exit key does, with one line saying why.
TEST_F(HostTest, EndOfInputEndsAsTheExitKey) {
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    struct Case {
        const char* program;
        const char* input;  // printf format; empty: /dev/null
        int status;
        const char* err;
    } cases[] = {
        {"dvsetup", "", 1, "dvsetup: end of input: ending as Alt+X does\n"},
        {"dvsetup", "\\r", 1, "dvsetup: end of input: ending as Alt+X does\n"},  // at the source
        {"dvconf", "", 0, "dvconf: end of input: leaving without saving\n"},
        // A change made, and no one left to answer "Quit without saving?".
        {"dvconf", "h2f8\\t3\\r", 0, "dvconf: end of input: leaving without saving\n"},
        {"dvconf", "h2f8", 0, "dvconf: end of input: leaving without saving\n"},  // in a dialog
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.program) + " " + k.input);
        const std::string input =
            *k.input ? "printf '" + std::string(k.input) + "' | " : std::string("</dev/null ");
        const Outcome r = run(w, input + GUARD + drives + program(k.program));
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, k.err);
    }
    EXPECT_TRUE(readFile(fs::path(w) / "ZUN01.SYS") == driverFile())
        << "ZUN01.SYS is not as it was";
    EXPECT_EQ(readFile(fs::path(c) / "CONFIG.SYS"), config);

    // Without ZUN01.SYS the error box comes first; the end of input closes it too.
    fs::remove(fs::path(w) / "ZUN01.SYS");
    const Outcome r = run(w, "printf q | " + GUARD + drives + program("dvconf"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "dvconf: end of input: leaving without saving\n");
}

// dvconf edits the ZUN01.SYS of the directory it was started in, whichever drives are mapped,
// and names the host file it saved once the screen is gone.
TEST_F(HostTest, DvconfEditsTheFileOfItsWorkingDirectory) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    const std::string inC = tree.dir("C/DV");
    const std::string onDiskette = *readFile(fs::path(a) / "zun01.sys");
    for (const std::string& dir : {w, inC}) {
        SCOPED_TRACE(dir);
        writeFile(fs::path(dir) / "ZUN01.SYS", driverFile());
        TmuxSession tmux;
        ASSERT_TRUE(tmux.start(inPane(tmux, "dvconf", dir))) << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        tmux.keys("h");
        ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
        tmux.keys("2f8 Tab 3");
        ASSERT_TRUE(tmux.waitFor(" 3     Used IRQ")) << tmux.screen();
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.waitForGone("COM port base address")) << tmux.screen();
        tmux.keys("s");
        ASSERT_TRUE(tmux.waitFor("Do you wish to save current")) << tmux.screen();
        tmux.keys("y");
        ASSERT_TRUE(tmux.waitForGone("Do you wish to save current")) << tmux.screen();
        tmux.keys("q");
        EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(0)) << tmux.screen();
        EXPECT_EQ(tmux.line(0), "dvconf: saved " + dir + "/ZUN01.SYS") << tmux.screen();
        EXPECT_TRUE(readFile(fs::path(dir) / "ZUN01.SYS") == driverFileOnCom2())
            << "ZUN01.SYS does not hold COM2 on IRQ 3";
        EXPECT_TRUE(readFile(fs::path(a) / "zun01.sys") == onDiskette)
            << "the diskette's zun01.sys changed";
    }
}

// Ctrl+C is a key while the screen is up: dvconf's closing check, dvsetup's Alt+X.
TEST_F(HostTest, CtrlCIsTheProgramsOwnWayOut) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    {
        TmuxSession tmux;
        ASSERT_TRUE(tmux.start(inPane(tmux, "dvconf", w))) << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        tmux.keys("C-c");  // nothing changed: no question
        EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(0)) << tmux.screen();
    }
    {
        TmuxSession tmux;
        ASSERT_TRUE(tmux.start(inPane(tmux, "dvconf", w))) << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        tmux.keys("h");
        ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
        tmux.keys("2f8 Enter");
        ASSERT_TRUE(tmux.waitForGone("COM port base address")) << tmux.screen();
        tmux.keys("C-c");
        ASSERT_TRUE(tmux.waitFor("Quit without saving?")) << tmux.screen();
        tmux.keys("n");
        ASSERT_TRUE(tmux.waitForGone("Quit without saving?")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("Main Parameters"), std::string::npos) << tmux.screen();
        tmux.keys("C-c");
        ASSERT_TRUE(tmux.waitFor("Quit without saving?")) << tmux.screen();
        tmux.keys("y");
        EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(0)) << tmux.screen();
    }
    EXPECT_TRUE(readFile(fs::path(w) / "ZUN01.SYS") == driverFile())
        << "ZUN01.SYS is not as it was";

    {
        TmuxSession tmux;
        ASSERT_TRUE(tmux.start(inPane(tmux, "dvsetup", w))) << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Enter  destination  drive:")) << tmux.screen();
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.waitFor("Enter  source  drive:")) << tmux.screen();
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.waitFor("CONFIG.SYS or Alt+X to EXIT")) << tmux.screen();
        pause();
        tmux.keys("C-c");  // not "any key": the program ends as Alt+X ends it
        EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(1)) << tmux.screen();
    }
    EXPECT_TRUE(fs::exists(fs::path(c) / "DV" / "ZUN01.SYS"));
    EXPECT_EQ(readFile(fs::path(c) / "CONFIG.SYS"), config);
    EXPECT_FALSE(fs::exists(fs::path(c) / "CONFIG.ZUN"));
}

// Started straight from tmux, with no job-control shell to resume them, the programs ignore
// Ctrl+Z: the screen stays and the keys after it are read on it.
TEST_F(HostTest, CtrlZWithoutJobControlIsIgnored) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    struct Case {
        const char* program;
        const char* first;  // on the screen at start
        const char* keys;   // typed after Ctrl+Z
        const char* next;   // on the screen after them
    } cases[] = {
        {"dvsetup", "Enter  destination  drive:", "Enter", "Enter  source  drive:"},
        {"dvconf", "Main Parameters", "h", "COM port base address"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.program);
        TmuxSession tmux;
        ASSERT_TRUE(tmux.start("cd " + shellQuoted(w) + " && exec " + drives +
                               shellQuoted(program(k.program))))
            << tmux.error();
        ASSERT_TRUE(tmux.waitFor(k.first)) << tmux.screen();
        tmux.keys("C-z");
        tmux.keys(k.keys);
        ASSERT_TRUE(tmux.waitFor(k.next)) << tmux.screen();
        EXPECT_EQ(tmux.format("#{alternate_on}#{mouse_any_flag}"), "11");
    }
}

// Under a shell with job control Ctrl+Z still suspends, and fg brings the screen back.
TEST_F(HostTest, CtrlZUnderAJobControlShellSuspends) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    int status = -1;
    runShell("command -v bash >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "bash is needed for job control";
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start("cd " + shellQuoted(w) + " && env PS1='$ ' bash --norc --noprofile -i"))
        << tmux.error();
    ASSERT_TRUE(tmux.waitFor("$"));
    tmux.keys(shellQuoted(drives + program("dvconf")) + " Enter");
    ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
    tmux.keys("C-z");
    ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.screen();
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
    tmux.keys("fg Enter");
    ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
    EXPECT_EQ(tmux.format("#{alternate_on}"), "1");
    tmux.keys("q");
    EXPECT_TRUE(tmux.waitForGone("Main Parameters")) << tmux.screen();
}

// A terminal that goes away without a SIGHUP reaching the program (ignored, as nohup does) ends it
// as its exit key would, with the reason on standard error; so does nohup's own input, which it
// takes from /dev/null.
TEST_F(HostTest, TerminalGoneEndsTheProgram) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    struct Case {
        const char* program;
        const char* launcher;  // before the program
        const char* output;    // after it
        const char* first;     // on the screen once it runs; null: no screen
        const char* err;       // the last line on standard error
    } cases[] = {
        {"dvsetup", "", "",
         "Enter  destination  drive:", "dvsetup: the terminal is gone: ending as Alt+X does\n"},
        {"dvconf", "", "", "Main Parameters",
         "dvconf: the terminal is gone: leaving without saving\n"},
        // Keys from the terminal, output elsewhere: no screen.
        {"dvconf", "", " >out", nullptr, "dvconf: the terminal is gone: leaving without saving\n"},
        {"dvsetup", "nohup ", "", nullptr, "dvsetup: end of input: ending as Alt+X does\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.launcher) + k.program + k.output);
        const fs::path pidFile = fs::path(w) / "pid", errFile = fs::path(w) / "err";
        fs::remove(pidFile);
        fs::remove(errFile);
        int pid = 0;
        {
            TmuxSession tmux;
            ASSERT_TRUE(tmux.start("cd " + shellQuoted(w) + " && trap '' HUP && echo $$ > pid && " +
                                   "exec " + drives + k.launcher + shellQuoted(program(k.program)) +
                                   k.output + " 2>err"))
                << tmux.error();
            ASSERT_TRUE(waitUntil([&] {
                std::ifstream in(pidFile);
                return static_cast<bool>(in >> pid);
            }));
            if (k.first) {
                ASSERT_TRUE(tmux.waitFor(k.first)) << tmux.screen();
            } else {
                // Running the program itself, or already ended.
                const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
                ASSERT_TRUE(waitUntil([&] {
                    std::error_code ignored;
                    return fs::read_symlink(exe, ignored).filename() == k.program ||
                           ::kill(pid, 0) != 0;
                }));
            }
        }  // the tmux server ends, and the terminal with it
        const bool ended = waitUntil([&] { return ::kill(pid, 0) != 0; });
        if (!ended) ::kill(pid, SIGKILL);
        EXPECT_TRUE(ended) << k.program << " still runs";
        const std::string err = readFile(errFile).value_or("");
        const size_t last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
        EXPECT_EQ(last == std::string::npos ? err : err.substr(last + 1), k.err) << err;
    }
    EXPECT_TRUE(readFile(fs::path(w) / "ZUN01.SYS") == driverFile())
        << "ZUN01.SYS is not as it was";
}

// A terminal that cannot place the cursor gets one line and status 2; a small one gets the
// screen message followed by the size found.
TEST_F(HostTest, TerminalsThatCannotServe) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    writeFile(fs::path(w) / "ZUN01.SYS", driverFile());
    struct Case {
        const char* program;
        const char* term;  // TERM, or null to leave tmux's
        int columns, rows;
        int status;
        std::string shows;
    } cases[] = {
        {"dvconf", "dumb", 80, 25, 2, "dvconf: the terminal (TERM=dumb) cannot place the cursor\n"},
        {"dvsetup", "", 80, 25, 2, "dvsetup: the terminal (TERM=) cannot place the cursor\n"},
        {"dvsetup", nullptr, 80, 20, 1,
         "ERROR: Must be 80 simbols text mode\ndvsetup: the terminal is 80 x 20; it needs at "
         "least 80 x 25"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.program) + " " + (k.term ? k.term : "") + " " +
                     std::to_string(k.rows));
        TmuxSession tmux;
        const std::string term = k.term ? "TERM=" + std::string(k.term) + " " : "";
        ASSERT_TRUE(tmux.start(inPane(tmux, k.program, w, term), k.columns, k.rows))
            << tmux.error();
        EXPECT_EQ(tmux.waitForExitStatus(), std::optional<int>(k.status)) << tmux.screen();
        EXPECT_EQ(tmux.screen().rfind(k.shows, 0), 0u) << tmux.screen();
        EXPECT_EQ(tmux.format("#{alternate_on}#{mouse_any_flag}"), "00");
    }
    // The vt100 family keeps its screen, without colours.
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start("cd " + shellQuoted(w) + " && " + drives + "TERM=vt100 " +
                           shellQuoted(program("dvconf"))))
        << tmux.error();
    EXPECT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
}

}  // namespace

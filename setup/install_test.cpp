/*
 * Runs the installer headless over temporary drives and judges it by the files left there, the
 * screens and tones it gave and its exit code; the last test calls the two drive checks directly.
 * A run test builds an InstallSession, calls start() for a fresh machine, lays down keys and
 * clicks as a script, and then calls run(). The script has to match the program's waits in order
 * and number, because one that ends early gives -2 instead of an exit code. Drive mappings, free
 * space and video mode are set between start() and run(), since start() replaces the machine.
 */
#include "setup/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "setup/install_session.h"

namespace setup {
namespace {

using platform::KEY_ALT_X;
using platform::KEY_BACKSPACE;
using platform::KEY_DEL;
using platform::KEY_ENTER;
using platform::KEY_ESC;
using setup::testing::deviceLineFor;
using setup::testing::InstallSession;
using setup::testing::readFile;
using setup::testing::RecordingFrontend;
using setup::testing::startLinesFor;

// The three message boxes of a run that reaches its end: CONFIG.SYS, AUTOEXEC.BAT, Success!.
void answerMessages(RecordingFrontend& f) { f.press(KEY_ENTER).press(KEY_ENTER).press(KEY_ENTER); }

// Reduces the speaker's history to (hz, ms) pairs in playing order. Intervals of 0 Hz are rests
// and are dropped, so a test can compare the notes without knowing the silences between them.
std::vector<std::pair<int, int>> tonesOf(platform::Machine& machine) {
    std::vector<std::pair<int, int>> tones;
    for (const platform::SpeakerInterval& interval : machine.speaker().history()) {
        if (interval.hz > 0) tones.emplace_back(interval.hz, interval.ms);
    }
    return tones;
}

// The notes of a message box as (hz, ms). The first must stay 880, and the error tone below 587,
// because RecordingFrontend::tone recognises the opening of a box by these two pitches.
const std::vector<std::pair<int, int>> MESSAGE_TUNE = {{880, 50}, {1174, 50}, {1480, 75}};
const std::pair<int, int> ERROR_TONE = {587, 100};

// The plain path: two Enters accept the offered answers C: and A:, three more answer the message
// boxes. The other tests vary this script one step at a time.
TEST(InstallSequence, FullRunCopiesTheDistributionAndWiresBothBootFiles) {
    InstallSession s;
    RecordingFrontend& f = s.start();
    f.press(KEY_ENTER).press(KEY_ENTER);
    answerMessages(f);
    EXPECT_EQ(s.run(), 1);

    s.expectInstalled(s.c);
    // The device line goes after the user's CONFIG.SYS, while the start lines go in front of the
    // user's AUTOEXEC.BAT. The .ZUN files hold both as they were before the change.
    EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config + deviceLineFor('C'));
    EXPECT_EQ(readFile(s.c / "CONFIG.ZUN"), s.config);
    EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), startLinesFor('C') + s.autoexec);
    EXPECT_EQ(readFile(s.c / "AUTOEXEC.ZUN"), s.autoexec);
    // DOS keeps the installation directory current after the end.
    EXPECT_EQ(s.machine->dos().currentDrive(), 2);
    EXPECT_EQ(s.machine->dos().currentDirectory(), "\\DV");
    // The program ends by an exception that run() catches, so this also shows that no file handle
    // was still open when it was thrown.
    EXPECT_EQ(s.machine->dos().openCount(), 0);

    // Three boxes of three notes each give nine entries. Comparing the whole list also rules out
    // an error tone anywhere in the run.
    std::vector<std::pair<int, int>> tune;
    for (int i = 0; i < 3; ++i) tune.insert(tune.end(), MESSAGE_TUNE.begin(), MESSAGE_TUNE.end());
    EXPECT_EQ(tonesOf(*s.machine), tune);
    // The rests between the notes of the tune.
    const auto& history = s.machine->speaker().history();
    // Three notes have two gaps, so three boxes give 3 * 2 = 6 rests. A 25 ms silence after a
    // tune's last note would be counted too and bring the sum to 9.
    int rests = 0;
    for (size_t i = 1; i < history.size(); ++i) {
        if (history[i].hz == 0 && history[i].ms == 25 && history[i - 1].hz > 0) ++rests;
    }
    EXPECT_EQ(rests, 6);
    // quitSetup left a cleared screen.
    EXPECT_EQ(f.screens.back().chars, std::string(80 * 25, ' '));
}

// Pins position, text and colour of the boxes against literal values instead of the Box objects,
// so that a changed declaration shows up here.
TEST(InstallSequence, BoxesStandWhereAndHowTheyAreDeclared) {
    InstallSession s;
    RecordingFrontend& f = s.start();
    f.press(KEY_ENTER).press(KEY_ENTER);
    answerMessages(f);
    ASSERT_EQ(s.run(), 1);

    struct Expect {
        const char* shown;  // a text that picks the screen
        int column, row;
        std::string text;
        // Compared with the first cell of text only; the other cells are checked for their
        // characters alone.
        uint8_t attr;
    };
    // Each row is checked on the first screen that holds its shown text. For the file list that is
    // the moment the first file is current: zun01.sys on row 4 has the highlight 0xBF, while
    // dvrec.com on row 18, the last of the fifteen, still has the plain 0x71. Texts such as "\xDA"
    // and "\xD9" are the CP437 corners of a frame, which fix where a box begins and ends.
    const Expect expects[] = {
        {"Enter  destination", 0, 1, "\xB3", 0x1F},
        {"Enter  destination", 1, 1, " ", 0x0E},
        {"Enter  destination", 15, 1, "ZUN-14 (AON) Installation Utility v. 1.4 ", 0x0E},
        {"Enter  destination", 40, 20, " ", 0x17},
        {"Enter  destination", 2, 2, "\xDA\xC4", 0x74},
        {"Enter  destination", 34, 5, "\xD9", 0x74},
        {"Enter  destination", 4, 3, "Enter  destination  drive:", 0x71},
        {"Enter  destination", 4, 4, "C", 0x2F},
        {"Enter  destination", 33, 4, " ", 0x2F},
        {"Enter  source", 5, 5, "\xDA", 0x74},
        {"Enter  source", 7, 6, "Enter  source  drive:", 0x71},
        {"Enter  source", 7, 7, "A", 0x2F},
        {"zun01.sys", 30, 3, "\xDA", 0x74},
        {"zun01.sys", 32, 4, "zun01.sys", 0xBF},
        {"zun01.sys", 32, 18, "dvrec.com", 0x71},
        {"CONFIG.SYS or", 21, 11, "\xDA", 0x74},
        {"CONFIG.SYS or", 23, 12, "      Press Any Key To Modify", 0x71},
        {"CONFIG.SYS or", 23, 13, "    CONFIG.SYS or Alt+X to EXIT", 0x71},
        {"AUTOEXEC.BAT or", 23, 13, "   AUTOEXEC.BAT or Alt+X to EXIT", 0x71},
        {"Success!", 23, 12, "            Success!", 0x71},
        {"Success!", 23, 13, "     Press Any Key To Continue", 0x71},
        {"Success!", 59, 14, "\xD9", 0x74},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(std::string(e.shown) + " / " + e.text);
        const setup::testing::Screen* screen = s.firstWith(e.shown);
        // Stops the test here, since the next lines dereference the pointer.
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->text(e.column, e.row, e.text.size()), e.text);
        EXPECT_EQ(screen->attr(e.column, e.row), e.attr);
    }
    // The list highlights each file in turn while it is copied.
    for (int i = 0; i < DISTRIBUTION_COUNT; ++i) {
        // File i stands on row 4 + i, so the last one, i = 14, is on row 18. Column 31 is the cell
        // left of the name and carries the highlight too. Twelve cells are read whatever the
        // name's length, hence starts_with: "dvb.com" fills only seven of them.
        bool seen = false;
        for (const setup::testing::Screen& screen : f.screens) {
            seen = seen || (screen.attr(31, 4 + i) == 0xBF &&
                            screen.text(32, 4 + i, 12).starts_with(distributionFiles[i]));
        }
        EXPECT_TRUE(seen) << distributionFiles[i];
    }
}

TEST(InstallSequence, ErrorBoxShowsTheCodeTextUnderTheTitle) {
    InstallSession s;
    RecordingFrontend& f = s.start();
    // The first Enter gives the answer B:, which is refused, the second takes the error box off,
    // and Alt+X then ends the program at the destination prompt it has returned to.
    f.type("b").press(KEY_ENTER).press(KEY_ENTER).press(KEY_ALT_X);
    ASSERT_EQ(s.run(), 1);
    const setup::testing::Screen* screen = s.firstWith("ERROR!!!");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->text(19, 11, 1), "\xDA");
    EXPECT_EQ(screen->attr(19, 11), 0x40);
    EXPECT_EQ(screen->text(21, 12, 21), "             ERROR!!!");
    EXPECT_EQ(screen->attr(21, 12), 0x4F);
    // The whole slot of 40 cells is compared: 9 blanks, the 13 characters of the text and 18
    // blanks. Leftovers of a longer text would therefore be noticed.
    EXPECT_EQ(screen->text(21, 13, 40), "         Invalid Drive" + std::string(18, ' '));
    EXPECT_EQ(screen->attr(21, 13), 0x4E);
    const std::vector<std::pair<int, int>> errorOnly = {ERROR_TONE};
    EXPECT_EQ(tonesOf(*s.machine), errorOnly);
}

// A destination answer, then the rest of a normal run: where the files land.
struct DestinationCase {
    const char* name;
    // Must leave the run at the source prompt, because the loop's next key answers that one.
    std::function<void(RecordingFrontend&)> answer;
    int invalidDriveBoxes;  // refusals before the answer that passes
    // Either 'C' or 'D': the loop takes anything but 'C' as D:.
    char installedOn;
};

TEST(InstallSequence, DestinationPromptTakesOnlyMappedHardDiskLetters) {
    // Mapped: A:, C:, D:, F:; so E: lies within the drive count but does not exist.
    auto typed = [](std::string keys) {
        // The keys are captured by value because the returned function runs after typed has
        // returned, when a reference to its parameter would dangle. The same holds for
        // refusedThenC below.
        return [keys](RecordingFrontend& f) { f.type(keys).press(KEY_ENTER); };
    };
    // Wraps an answer that is to be refused: gives it, takes the error box off and then answers
    // C:, so that the run can go on to its normal end.
    auto refusedThenC = [](std::function<void(RecordingFrontend&)> refused) {
        return [refused](RecordingFrontend& f) {
            refused(f);
            f.press(KEY_ENTER);  // dismiss the error box
            f.type("c").press(KEY_ENTER);
        };
    };
    const DestinationCase cases[] = {
        {"Enter takes C:", [](RecordingFrontend& f) { f.press(KEY_ENTER); }, 0, 'C'},
        {"lower-case c is C:", typed("c"), 0, 'C'},
        {"D: elsewhere: boot files still on C:", typed("D"), 0, 'D'},
        {"A: refused", refusedThenC(typed("a")), 1, 'C'},
        {"B: refused", refusedThenC(typed("B")), 1, 'C'},
        {"digit refused", refusedThenC(typed("4")), 1, 'C'},
        {"blank refused", refusedThenC(typed(" ")), 1, 'C'},
        {"empty answer refused",
         refusedThenC([](RecordingFrontend& f) { f.press(KEY_DEL).press(KEY_ENTER); }), 1, 'C'},
        {"unmapped letter within the count refused", refusedThenC(typed("e")), 1, 'C'},
        {"letter beyond the count refused", refusedThenC(typed("z")), 1, 'C'},
        {"Esc puts the answer back and the prompt stays",
         [](RecordingFrontend& f) { f.type("d").press(KEY_ESC).press(KEY_ENTER); }, 0, 'C'},
        {"right click is Esc",
         [](RecordingFrontend& f) {
             f.type("d").wait(500).click(10, 10, platform::MOUSE_RIGHT);
             f.press(KEY_ENTER);
         },
         0, 'C'},
        {"left click is Enter",
         [](RecordingFrontend& f) { f.type("d").wait(500).click(10, 10, platform::MOUSE_LEFT); }, 0,
         'D'},
    };
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallSession s;
        std::filesystem::path fDrive = s.tree.dir("F");
        RecordingFrontend& f = s.start();
        // Drive numbers count from A: = 0, so 5 is F:. With F: mapped and E: not, E: is a gap
        // inside the range, which a check against the highest drive alone would let through.
        s.machine->dos().mapDrive(5, fDrive.string());
        c.answer(f);
        f.press(KEY_ENTER);  // source A:
        answerMessages(f);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.boxesWith("Invalid Drive"), c.invalidDriveBoxes);
        std::filesystem::path target = c.installedOn == 'C' ? s.c : s.d;
        s.expectInstalled(target);
        // A refused letter never falls back to the current drive.
        EXPECT_FALSE(std::filesystem::exists(s.a / "DV"));
        EXPECT_FALSE(std::filesystem::exists(fDrive / "DV"));
        EXPECT_FALSE(std::filesystem::exists((c.installedOn == 'C' ? s.d : s.c) / "DV"));
        // Whatever the destination, the boot files changed are those on C:; only the letter
        // written into the added lines follows the answer.
        EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config + deviceLineFor(c.installedOn));
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), startLinesFor(c.installedOn) + s.autoexec);
    }
}

// The limit is exclusive: exactly 360000 free bytes are refused and 360001 accepted. The two
// values from 2^32 up guard against a count cut to 32 bits, which would turn them into 0 and 1000
// and refuse a drive with plenty of room.
TEST(InstallSequence, FreeSpaceMustExceedTheThreshold) {
    struct Case {
        uint64_t freeBytes;
        bool accepted;
    };
    for (Case c : {Case{360000, false}, Case{360001, true}, Case{0, false},
                   Case{uint64_t{1} << 32, true}, Case{(uint64_t{1} << 32) + 1000, true}}) {
        SCOPED_TRACE(c.freeBytes);
        InstallSession s;
        RecordingFrontend& f = s.start();
        s.faulty->freeSpace = c.freeBytes;
        if (c.accepted) {
            f.press(KEY_ENTER).press(KEY_ENTER);
            answerMessages(f);
        } else {
            // Here the second Enter does not reach a source prompt: the space is checked as part
            // of the destination answer, so this key takes the error box off and Alt+X ends the
            // prompt that follows.
            f.press(KEY_ENTER).press(KEY_ENTER).press(KEY_ALT_X);
        }
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.boxesWith("Not Enough Disk Space"), c.accepted ? 0 : 1);
        // The directory is made before the space is measured, and stays.
        EXPECT_TRUE(std::filesystem::is_directory(s.c / "DV"));
        EXPECT_EQ(readFile(s.c / "DV" / "ZUN01.SYS").has_value(), c.accepted);
    }
}

// A refused or abandoned source does not repeat its own prompt but goes back one step, so each
// case has to answer both prompts again.
TEST(InstallSequence, SourcePromptFailuresLeadBackToTheDestination) {
    struct Case {
        const char* name;
        std::function<void(RecordingFrontend&)> source;
        int invalidDriveBoxes;
    };
    const Case cases[] = {
        {"Esc at the source prompt", [](RecordingFrontend& f) { f.press(KEY_ESC); }, 0},
        {"source C: refused",
         [](RecordingFrontend& f) { f.type("c").press(KEY_ENTER).press(KEY_ENTER); }, 1},
        {"unmapped B: refused",
         [](RecordingFrontend& f) { f.type("b").press(KEY_ENTER).press(KEY_ENTER); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallSession s;
        RecordingFrontend& f = s.start();
        f.press(KEY_ENTER);  // destination C:
        c.source(f);
        // Back at the destination prompt: D: this time. The source answer offered is the one
        // last typed, so A: is typed again.
        f.type("d").press(KEY_ENTER).type("a").press(KEY_ENTER);
        answerMessages(f);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.boxesWith("Invalid Drive"), c.invalidDriveBoxes);
        // Counts how often the prompt came up, not the screens that show it: it has to vanish in
        // between for the second showing to count.
        EXPECT_EQ(s.appearances("Enter  source  drive:"), 2);
        s.expectInstalled(s.d);
        EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config + deviceLineFor('D'));
        // Between the two source prompts the destination prompt stood alone.
        bool destinationAlone = false;
        // The typed "d" tells the second destination prompt from the first, which also stood alone
        // but offered "C".
        for (const setup::testing::Screen& screen : f.screens) {
            destinationAlone =
                destinationAlone || (screen.has("Enter  destination  drive:") &&
                                     !screen.has("Enter  source") && screen.text(4, 4, 1) == "d");
        }
        EXPECT_TRUE(destinationAlone);
    }
}

// A failed file costs one error box and the loop goes on with the next, and a failed boot-file
// step likewise does not stop the run. The script therefore needs one extra Enter for each
// expected failure.
TEST(InstallSequence, MissingAndUncopyableFilesAreReportedAndTheRestCopied) {
    InstallSession s;
    const std::vector<std::string> missing = {"dvt.com", "dvnotes.txt", "dvrec.com"};
    for (const std::string& name : missing) std::filesystem::remove(s.a / name);
    // An uncopyable file: a read-only one already in place.
    std::filesystem::create_directories(s.c / "DV");
    setup::testing::writeFile(s.c / "DV" / "DVPACK.EXE", "old");
    setup::testing::makeReadOnly(s.c / "DV" / "DVPACK.EXE");
    setup::testing::makeReadOnly(s.c / "AUTOEXEC.BAT");

    RecordingFrontend& f = s.start();
    f.press(KEY_ENTER).press(KEY_ENTER);
    for (int i = 0; i < 4; ++i) f.press(KEY_ENTER);  // three missing files, one refused copy
    f.press(KEY_ENTER).press(KEY_ENTER);             // CONFIG.SYS, AUTOEXEC.BAT prompts
    f.press(KEY_ENTER);                              // AUTOEXEC.BAT cannot be modified
    EXPECT_EQ(s.run(), 1);

    EXPECT_EQ(s.boxesWith("Can't Find This File"), 3);
    EXPECT_EQ(s.boxesWith("Can't Copy This File"), 1);
    EXPECT_EQ(s.boxesWith("Can't Modify This File"), 1);
    // Each error box has its tone; no "Success!" after failed steps: the last error box ends it.
    EXPECT_EQ(s.appearances("Success!"), 0);
    int errorTones = 0;
    for (const auto& tone : tonesOf(*s.machine)) errorTones += tone == ERROR_TONE;
    // Three missing files, one refused copy and one boot file that cannot be modified: 3 + 1 + 1 =
    // 5.
    EXPECT_EQ(errorTones, 5);
    EXPECT_EQ(tonesOf(*s.machine).back(), ERROR_TONE);

    for (int i = 0; i < DISTRIBUTION_COUNT; ++i) {
        std::string name = distributionFiles[i];
        // This name exists whether or not it was copied, so its presence proves nothing; its old
        // content is checked after the loop.
        if (name == "dvpack.exe") continue;
        bool absent = std::find(missing.begin(), missing.end(), name) != missing.end();
        std::string upper;
        for (char ch : name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_EQ(readFile(s.c / "DV" / upper).has_value(), !absent) << name;
    }
    EXPECT_EQ(readFile(s.c / "DV" / "DVPACK.EXE"), "old");
    EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config + deviceLineFor('C'));
    EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), s.autoexec);
}

// Opening a FIFO for reading normally blocks until a writer comes, so a program that treated one
// as a plain file could hang here. That the run ends at all is part of what is tested.
TEST(InstallSequence, FifosShowTheBoxesOfMissingAndUnmodifiableFiles) {
    const struct {
        const char* name;
        const char* box;
        // A pointer to member, because the session and its directories are created anew for each
        // case and no path exists yet when the table is built.
        std::filesystem::path InstallSession::*drive;
        const char* file;
    } cases[] = {
        {"a distribution file", "Can't Find This File", &InstallSession::a, "dvb.com"},
        {"CONFIG.SYS", "Can't Modify This File", &InstallSession::c, "CONFIG.SYS"},
        {"AUTOEXEC.BAT", "Can't Modify This File", &InstallSession::c, "AUTOEXEC.BAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallSession s;
        const std::filesystem::path fifo = s.*c.drive / c.file;
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        RecordingFrontend& f = s.start();
        f.press(KEY_ENTER).press(KEY_ENTER);
        // The number is the same in the three cases and only the place of the error box differs:
        // before both prompts, between them or after them. No closing box follows, as one step
        // failed.
        for (int i = 0; i < 3; ++i) f.press(KEY_ENTER);  // two prompts, one error box
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.boxesWith("ERROR!!!"), 1);
        EXPECT_EQ(s.boxesWith(c.box), 1);
        EXPECT_EQ(s.appearances("Success!"), 0);
        // Still a FIFO, so the failed step neither replaced nor removed it.
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_EQ(s.machine->dos().openCount(), 0);
    }
}

// A later run replaces the program files, but a notebook already there belongs to the user and
// stays. start() gives a new machine over the same directories, so each run finds what the one
// before left.
TEST(InstallSequence, LaterRunsReplaceTheFilesButKeepNotebooksAndWiring) {
    InstallSession s;
    RecordingFrontend& first = s.start();
    first.press(KEY_ENTER).press(KEY_ENTER);
    answerMessages(first);
    ASSERT_EQ(s.run(), 1);

    // Between the runs: a new edition on the diskette, the user's own phone book, a lost notebook.
    setup::testing::writeFile(s.a / "dvnotes.txt", "second edition\r\n");
    setup::testing::writeFile(s.c / "DV" / "EXTRA.TXT", "kept");
    setup::testing::writeFile(s.c / "DV" / "DVTR.DVB", "the user's phone book");
    std::filesystem::remove(s.c / "DV" / "DVTE.DVB");
    // The third run repeats the checks on a drive that has already been through a repeat, so a
    // change that adds up with each run would show.
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        RecordingFrontend& again = s.start();
        again.press(KEY_ENTER).press(KEY_ENTER);
        answerMessages(again);
        ASSERT_EQ(s.run(), 1);
        EXPECT_EQ(s.boxesWith("ERROR!!!"), 0);
        EXPECT_EQ(s.boxesWith("Success!"), 1);

        EXPECT_EQ(readFile(s.c / "DV" / "DVNOTES.TXT"), "second edition\r\n");
        EXPECT_EQ(readFile(s.c / "DV" / "ZUN01.SYS"), InstallSession::distributionContent(0));
        EXPECT_EQ(readFile(s.c / "DV" / "EXTRA.TXT"), "kept");
        EXPECT_EQ(readFile(s.c / "DV" / "DVTR.DVB"), "the user's phone book");
        // Entry 4 is the notebook deleted above: run 2 copies it from the diskette again, and run
        // 3 finds it in place.
        EXPECT_EQ(readFile(s.c / "DV" / "DVTE.DVB"), InstallSession::distributionContent(4));
        // Wired once, and the backups still hold the user's originals.
        EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config + deviceLineFor('C'));
        EXPECT_EQ(readFile(s.c / "CONFIG.ZUN"), s.config);
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), startLinesFor('C') + s.autoexec);
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.ZUN"), s.autoexec);
    }
}

// Another run holding drive C: keeps this one from starting, with one line and status 2 and
// nothing changed; one holding only the destination gives that drive's error box, and another
// drive can be chosen.
TEST(InstallSequence, AnotherRunsClaimKeepsThisRunOffThatDrive) {
    {
        InstallSession s;
        // Plays the second run: its own Dos over the same host file system, so its lock and the
        // session's meet. It stays in scope until after run(), and being declared after the
        // session it is destroyed before the file system it refers to.
        platform::Dos other(*s.host);
        other.mapDrive(2, s.c.string());
        ASSERT_EQ(other.lockDirectory("C:\\"), platform::DOS_OK);
        RecordingFrontend& f = s.start();
        // These keys are not needed when the claim is refused. They are there so that a run that
        // started all the same would go through to the end and be caught by the file checks.
        f.press(KEY_ENTER).press(KEY_ENTER);
        answerMessages(f);
        EXPECT_EQ(s.run(), 2);
        EXPECT_EQ(s.frontend->errors(),
                  "dvsetup: another dvsetup is installing on drive C: now; run this one once it "
                  "has ended\n");
        // The claim is tried before the screen is set up, so the refusal goes out as an error line
        // and no box sounds its tone.
        EXPECT_EQ(s.frontend->boxes.size(), 0u);
        EXPECT_FALSE(std::filesystem::exists(s.c / "DV"));
        EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config);
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), s.autoexec);
        EXPECT_FALSE(std::filesystem::exists(s.c / "CONFIG.ZUN"));
    }
    {
        InstallSession s;
        platform::Dos other(*s.host);
        other.mapDrive(3, s.d.string());
        ASSERT_EQ(other.lockDirectory("D:\\"), platform::DOS_OK);
        RecordingFrontend& f = s.start();
        f.type("d").press(KEY_ENTER);
        f.press(KEY_ENTER);  // "Can't Create Directory"
        f.type("c").press(KEY_ENTER).press(KEY_ENTER);
        answerMessages(f);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.boxesWith("Can't Create Directory"), 1);
        // The claim on the destination comes before its directory is made, so the refused drive
        // gets no DV directory.
        EXPECT_FALSE(std::filesystem::exists(s.d / "DV"));
        s.expectInstalled(s.c);
        EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config + deviceLineFor('C'));
    }
}

// Each further Enter moves the run to its next wait. What was finished before Alt+X stays done,
// and the step that the current prompt announces has not begun.
TEST(InstallSequence, AltXEndsEveryWaitWithExitCodeOne) {
    struct Case {
        const char* name;
        int keysBefore;  // Enter presses before Alt+X
        // The steps completed by then: a backup .ZUN file exists exactly when its boot file has
        // been changed.
        bool copied, configWired, autoexecWired;
    };
    const Case cases[] = {
        {"destination prompt", 0, false, false, false},
        {"source prompt", 1, false, false, false},
        {"CONFIG.SYS prompt", 2, true, false, false},
        {"AUTOEXEC.BAT prompt", 3, true, true, false},
        {"closing box", 4, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallSession s;
        RecordingFrontend& f = s.start();
        for (int i = 0; i < c.keysBefore; ++i) f.press(KEY_ENTER);
        f.press(KEY_ALT_X);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(readFile(s.c / "DV" / "ZUN01.SYS").has_value(), c.copied);
        EXPECT_EQ(readFile(s.c / "CONFIG.SYS"),
                  c.configWired ? s.config + deviceLineFor('C') : s.config);
        EXPECT_EQ(readFile(s.c / "CONFIG.ZUN").has_value(), c.configWired);
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"),
                  c.autoexecWired ? startLinesFor('C') + s.autoexec : s.autoexec);
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.ZUN").has_value(), c.autoexecWired);
        EXPECT_EQ(f.screens.back().chars, std::string(80 * 25, ' '));
    }
}

TEST(InstallSequence, AnyKeyOrClickDismissesABoxButAMiddleClick) {
    struct Case {
        const char* name;
        std::function<void(RecordingFrontend&)> dismiss;
    };
    auto key = [](uint16_t code) { return [code](RecordingFrontend& f) { f.press(code); }; };
    auto click = [](uint16_t buttons) {
        // The pause is spelled out because click, unlike press, brings none; without it the click
        // could come before the box throws waiting input away.
        return [buttons](RecordingFrontend& f) { f.wait(500).click(40, 12, buttons); };
    };
    const Case cases[] = {
        {"Esc", key(KEY_ESC)},
        {"a letter", key(platform::keyForChar('q'))},
        {"a key without a character", key(platform::KEY_F1)},
        {"left click", click(platform::MOUSE_LEFT)},
        {"right click", click(platform::MOUSE_RIGHT)},
        {"both buttons", click(platform::MOUSE_LEFT | platform::MOUSE_RIGHT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallSession s;
        RecordingFrontend& f = s.start();
        f.press(KEY_ENTER).press(KEY_ENTER);
        // The same key or click has to serve for the three message boxes in turn, or the closing
        // box is not reached.
        for (int box = 0; box < 3; ++box) c.dismiss(f);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), startLinesFor('C') + s.autoexec);
        EXPECT_EQ(s.boxesWith("Success!"), 1);
    }
    // A middle click is no click: the first box still waits, and Alt+X finds it there.
    InstallSession s;
    RecordingFrontend& f = s.start();
    f.press(KEY_ENTER).press(KEY_ENTER).wait(500).click(40, 12, platform::MOUSE_MIDDLE);
    f.press(KEY_ALT_X);
    EXPECT_EQ(s.run(), 1);
    // This is the line that decides: had the middle click taken the box off, CONFIG.SYS would have
    // been changed, while Alt+X at the next prompt would still have given exit code 1.
    EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config);
}

// A box throws waiting keys away before it waits, so type-ahead cannot approve a change to a boot
// file. The three letters would be enough for the three boxes if they were kept.
TEST(InstallSequence, KeysTypedWhileCopyingDoNotDismissTheNextBox) {
    InstallSession s;
    RecordingFrontend& f = s.start();
    // The answers and three stray keys arrive together, before the copying starts.
    f.wait(500).key(KEY_ENTER).key(KEY_ENTER).text("xyz");
    // press waits first, so this key comes after the flush and is the one the CONFIG.SYS prompt
    // receives.
    f.press(KEY_ALT_X);
    EXPECT_EQ(s.run(), 1);
    s.expectInstalled(s.c);
    EXPECT_EQ(readFile(s.c / "CONFIG.SYS"), s.config);
    EXPECT_EQ(readFile(s.c / "AUTOEXEC.BAT"), s.autoexec);
}

TEST(InstallSequence, NoMemoryForTheBoxesEndsWithExitCodeOne) {
    InstallSession s;
    RecordingFrontend& f = s.start();
    // Only stored here; run() hands the limit to the box kit after its resets and before the
    // program starts.
    s.heapLimit = 4000 + 100;  // the background box, and not all the others
    // Would accept C: if the program went on to the prompt, and the DV directory checked below
    // would then appear.
    f.press(KEY_ENTER);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(f.output(), "\nERROR: Out of memory.\n");
    EXPECT_FALSE(std::filesystem::exists(s.c / "DV"));
}

TEST(InstallSequence, ScreenWithoutEightyColumnsEndsBeforeAnythingIsDone) {
    InstallSession s;
    RecordingFrontend& f = s.start();
    // Has to come after start(), which creates the machine whose mode is set.
    s.machine->video().setMode(1);  // 40 columns
    f.press(KEY_ENTER);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(f.output(), "ERROR: Must be 80 simbols text mode");
    EXPECT_FALSE(std::filesystem::exists(s.c / "DV"));
}

// Only the first character counts, in either case, so "D:\\anything" is D:. '@' and '[' are the
// neighbours of 'A' and 'Z' in ASCII and catch a range check that is off by one. 0xC1 is 'A' with
// bit 7 set and catches a check that masks this bit away.
TEST(DriveChecks, AnswersAreJudgedByTheirFirstCharacter) {
    struct Case {
        const char* answer;
        int destination;  // checkDestination's code
        int source;       // checkSource's code
    };
    // Mapped: A:, B:, C:, D: (free space as the host has it).
    const Case cases[] = {
        {"c", RESULT_OK, RESULT_INVALID_DRIVE},
        {"D:\\anything", RESULT_OK, RESULT_INVALID_DRIVE},
        {"a", RESULT_INVALID_DRIVE, RESULT_OK},
        {"A", RESULT_INVALID_DRIVE, RESULT_OK},
        {"b", RESULT_INVALID_DRIVE, RESULT_OK},
        {"E", RESULT_INVALID_DRIVE, RESULT_INVALID_DRIVE},
        {"[", RESULT_INVALID_DRIVE, RESULT_INVALID_DRIVE},
        {"@", RESULT_INVALID_DRIVE, RESULT_INVALID_DRIVE},
        {"\xE3", RESULT_INVALID_DRIVE, RESULT_INVALID_DRIVE},  // C with bit 7: no letter
        {"\xC1", RESULT_INVALID_DRIVE, RESULT_INVALID_DRIVE},
        {"", RESULT_INVALID_DRIVE, RESULT_INVALID_DRIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        InstallSession s;
        s.start();
        s.machine->dos().mapDrive(1, s.tree.dir("B"));
        // run() does this for the other tests; here the checks are called directly, so the values
        // left by the previous case have to be put back by hand.
        resetSetupForTests();
        EXPECT_EQ(checkDestination(c.answer), c.destination);
        EXPECT_EQ(checkSource(c.answer), c.source);
        // A refused answer must leave the prefix at its declared 'A'. The case "b" shows that an
        // accepted letter is really written, and in upper case.
        EXPECT_EQ(sourcePrefix[0], c.source == RESULT_OK ? std::toupper(c.answer[0]) : 'A');
        if (c.destination == RESULT_OK) {
            // The drive number counts from A: = 0: "D:\\anything" gives 'D' - 'A' = 3.
            EXPECT_EQ(s.machine->dos().currentDrive(), std::toupper(c.answer[0]) - 'A');
            EXPECT_EQ(s.machine->dos().currentDirectory(), "\\DV");
            // Position 8 of the template is its drive letter, stored in upper case even when the
            // answer was "c".
            EXPECT_EQ(deviceLine[8], std::toupper(c.answer[0]));
        }
    }
    // The prefix and the templates are globals, so the last case would otherwise leave its letters
    // to whatever test runs next in this process.
    resetSetupForTests();
}

}  // namespace
}  // namespace setup

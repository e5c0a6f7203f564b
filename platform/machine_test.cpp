// The machine as a whole: start-up facts, the screen, program end.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/dos_file.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A frontend that only counts what the machine asks of it.
struct CountingFrontend : HeadlessFrontend {
    struct Counts {
        // Kept outside the frontend because the machine owns and destroys that object, while the
        // tests read the totals after the machine has gone.
        int starts = 0, stops = 0;
    };
    explicit CountingFrontend(Counts& counts, HostScreen screen = {})
        : HeadlessFrontend(screen), counts_(counts) {}
    HostScreen start() override {
        ++counts_.starts;
        return HeadlessFrontend::start();
    }
    void stop() override {
        ++counts_.stops;
        HeadlessFrontend::stop();
    }
    // A reference, so the Counts must outlive the machine; the tests declare it first.
    Counts& counts_;
};

TEST(MachineVideo, ModeFollowsTheHostScreenUnlessOverridden) {
    // Keeps a ZUN_VIDEO_MODE set in the surrounding environment from overriding the modes that the
    // cases expect.
    ScopedEnv noOverride("ZUN_VIDEO_MODE", std::nullopt);
    const struct {
        HostScreen screen;
        int mode;
    } cases[] = {
        {{80, 25, true, true}, 3},   {{80, 25, false, true}, 7}, {{132, 50, true, true}, 3},
        {{79, 25, true, true}, 1},   {{80, 24, true, true}, 1},  {{40, 25, false, true}, 1},
        {{200, 60, false, true}, 7},
    };
    // Both limits are tried one short: 79 columns or 24 rows is enough to give mode 1, whatever
    // the colour. From 80 x 25 upward colour alone decides between 3 and 7.
    for (const auto& c : cases) {
        Machine m(std::make_unique<HeadlessFrontend>(c.screen));
        EXPECT_EQ(m.video().getVideoMode(), c.mode) << c.screen.columns << "x" << c.screen.rows;
        // The text memory is where the mode says, and only there.
        const bool mono = c.mode == 7;
        EXPECT_EQ(m.video().memory(SEG_MONO_TEXT) != nullptr, mono);
        EXPECT_EQ(m.video().memory(SEG_COLOUR_TEXT) != nullptr, !mono);
    }
    for (const char* value : {"7", "3", "2", "1"}) {
        ScopedEnv mode("ZUN_VIDEO_MODE", value);
        Machine m(std::make_unique<HeadlessFrontend>());
        EXPECT_EQ(m.video().getVideoMode(), std::stoi(value));
    }
    // The number parser stops at the first letter, so the override is rejected. The monochrome
    // screen then yields 7, which differs from the 3 of a colour screen and shows that the host's
    // facts were used.
    ScopedEnv junk("ZUN_VIDEO_MODE", "colour");
    Machine m(std::make_unique<HeadlessFrontend>(HostScreen{80, 25, false, true}));
    EXPECT_EQ(m.video().getVideoMode(), 7);  // an unreadable override is ignored
}

TEST(MachineVideo, TextMemoryStartsBlankAndShowsThroughTheFrontend) {
    auto frontend = std::make_unique<HeadlessFrontend>();
    // Taken before the move empties the pointer. The object itself stays where it is and lives as
    // long as the machine, so the reference remains good for the checks below.
    HeadlessFrontend& screen = *frontend;
    Machine m(std::move(frontend));
    Video& video = m.video();
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            ASSERT_EQ(video.charAt(column, row), 0x20);
            ASSERT_EQ(video.attrAt(column, row), 0x07);
        }
    }
    uint8_t* cells = video.memory(SEG_COLOUR_TEXT);
    const char* text = "\xC9\xCD\xBB Hi";
    for (int i = 0; text[i]; ++i) {
        // Each cell is two bytes, character then attribute: the first character goes to offset (2
        // * 80 + 10) * 2 = 340 and its attribute to 341.
        cells[(2 * 80 + 10 + i) * 2] = static_cast<uint8_t>(text[i]);  // row 2, column 10 onward
        cells[(2 * 80 + 10 + i) * 2 + 1] = 0x1F;
    }
    EXPECT_EQ(screen.screenRow(2).substr(0, 10), std::string(10, ' '));
    // The length counts UTF-8 bytes, not columns: three box characters of three bytes each and the
    // three bytes of " Hi" make 12.
    EXPECT_EQ(screen.screenRow(2).substr(10, 12), "╔═╗ Hi");
    EXPECT_EQ(screen.attrAt(10, 2), 0x1F);
    EXPECT_EQ(screen.attrAt(9, 2), 0x07);
    EXPECT_EQ(screen.charAt(11, 2), 0xCD);
    const std::string all = screen.screenText();
    // Every row ends in a newline, the last one included.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 25);
    EXPECT_NE(all.find("╔═╗ Hi"), std::string::npos);
    // Outside the screen the reads give 0, which can't be mistaken for a blank cell (0x20 with
    // attribute 0x07).
    EXPECT_EQ(video.charAt(80, 0), 0);  // off the screen
    EXPECT_EQ(video.attrAt(0, -1), 0);
}

TEST(MachineVideo, CursorPositionAndShape) {
    Machine m(std::make_unique<HeadlessFrontend>());
    Video& video = m.video();
    EXPECT_TRUE(video.cursorVisible());
    video.setCursorPos(12, 7);
    EXPECT_EQ(video.cursorColumn(), 12);
    EXPECT_EQ(video.cursorRow(), 7);
    // In these cases bit 0x20 of the start value decides visibility: 0x2F is hidden although its
    // low bits hold a line number, and 0x00 to 0x07 is visible.
    const struct {
        uint8_t start, end;
        bool visible;
    } shapes[] = {{0x20, 0x00, false}, {0x06, 0x07, true}, {0x2F, 0x0F, false}, {0x00, 0x07, true}};
    for (const auto& s : shapes) {
        video.setCursorShape(s.start, s.end);
        EXPECT_EQ(video.cursorVisible(), s.visible) << int(s.start);
        EXPECT_EQ(video.cursorStart(), s.start);  // kept whole: the frontend draws its height
        EXPECT_EQ(video.cursorEnd(), s.end);
    }
}

TEST(MachineVideo, ResizingKeepsWhatFitsAndBlanksTheRest) {
    Machine m(std::make_unique<HeadlessFrontend>());
    Video& video = m.video();
    uint8_t* cells = video.memory(SEG_COLOUR_TEXT);
    cells[(24 * 80 + 79) * 2] = 'Z';  // bottom right
    cells[(1 * 80 + 2) * 2] = 'K';
    cells[(1 * 80 + 2) * 2 + 1] = 0x4E;
    // After this the old offsets no longer fit, because they assume 80 columns: the K moves from
    // offset (80 + 2) * 2 = 164 to (100 + 2) * 2 = 204. The checks therefore go through the video
    // calls or ask for the memory again.
    video.setSize(100, 30);
    EXPECT_EQ(video.columns(), 100);
    EXPECT_EQ(video.rows(), 30);
    EXPECT_EQ(video.charAt(79, 24), 'Z');
    EXPECT_EQ(video.charAt(2, 1), 'K');
    EXPECT_EQ(video.attrAt(2, 1), 0x4E);
    // This cell lies in both the added columns and the added rows; the next check looks at an
    // added column of an old row.
    EXPECT_EQ(video.charAt(99, 29), 0x20);
    EXPECT_EQ(video.attrAt(85, 3), 0x07);
    // Row stride follows the width.
    EXPECT_EQ(video.memory(SEG_COLOUR_TEXT)[(1 * 100 + 2) * 2], 'K');
    // Shrinking drops the Z at column 79, row 24, so reading there now counts as off the screen
    // and gives 0.
    video.setSize(40, 10);
    EXPECT_EQ(video.charAt(2, 1), 'K');
    EXPECT_EQ(video.charAt(79, 24), 0);
}

TEST(MachineLife, ExitClosesFilesStopsTheFrontendAndThrows) {
    TempDir c;
    CountingFrontend::Counts counts;
    Machine m(std::make_unique<CountingFrontend>(counts));
    // Drives are numbered from A = 0, so 2 is C.
    m.dos().mapDrive(2, c.path());
    EXPECT_EQ(counts.starts, 1);
    auto stream = DosFile::open(m.dos(), "C:\\OPEN.TXT", "w");
    int handle = -1;
    ASSERT_EQ(m.dos().create("C:\\RAW.TXT", &handle), DOS_OK);
    // One handle belongs to the stream and one was created directly; exit has to close both kinds.
    EXPECT_EQ(m.dos().openCount(), 2);
    try {
        m.exit(7);
        FAIL() << "exit returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 7);
    }
    EXPECT_EQ(m.dos().openCount(), 0);
    // Read while the machine still exists, so the stop counted here comes from exit and not from
    // the destructor.
    EXPECT_EQ(counts.stops, 1);
    EXPECT_EQ(stream->close(), -1);  // its handle went at the end of the program
}

TEST(MachineLife, TheDestructorStopsTheFrontendOnceAndUnregisters) {
    CountingFrontend::Counts counts;
    // Holds only if no machine from an earlier test is still alive, as the current machine is
    // shared by the process.
    EXPECT_FALSE(haveMachine());
    {
        Machine m(std::make_unique<CountingFrontend>(counts));
        EXPECT_TRUE(haveMachine());
        EXPECT_EQ(&machine(), &m);
    }
    EXPECT_EQ(counts.stops, 1);
    EXPECT_FALSE(haveMachine());
    {
        Machine m(std::make_unique<CountingFrontend>(counts));
        // The exception is caught inside the macro, so the machine lives on, already stopped,
        // until the scope ends and its destructor runs.
        EXPECT_THROW(m.exit(1), ProgramExit);
    }
    EXPECT_EQ(counts.stops, 2);  // stopped by exit, not again by the destructor
    {
        Machine outer(std::make_unique<HeadlessFrontend>());
        {
            Machine inner(std::make_unique<HeadlessFrontend>());
            // The newest machine becomes the current one and remembers its predecessor, which its
            // destructor puts back. Nested machines must therefore end in reverse order, as these
            // scopes ensure.
            EXPECT_EQ(&machine(), &inner);
        }
        EXPECT_EQ(&machine(), &outer);
    }
    EXPECT_FALSE(haveMachine());
}

TEST(MachineLife, PrintGoesToTheFrontendsOutput) {
    auto frontend = std::make_unique<HeadlessFrontend>();
    HeadlessFrontend& out = *frontend;
    Machine m(std::move(frontend));
    m.print("ERROR: one\n");
    m.print("two");
    // The texts are joined as they came, with no newline or separator added between calls.
    EXPECT_EQ(out.output(), "ERROR: one\ntwo");
}

TEST(MachineLife, HostResizesAreRecorded) {
    Machine m(std::make_unique<HeadlessFrontend>(HostScreen{100, 40, true, true}));
    EXPECT_EQ(m.hostScreen().columns, 100);
    m.hostResized(HostScreen{120, 50, true, true});
    EXPECT_EQ(m.hostScreen().rows, 50);
    // The width was 80 from the start, although the host offered 100 columns: a resize changes the
    // recorded host screen and leaves the video memory alone.
    EXPECT_EQ(m.video().columns(), 80);  // the screen keeps its size until asked
}

// The drives come from the environment; a name without a drive is always found in the directory
// the program was started in, whichever drives are mapped.
TEST(MachineLife, DrivesComeFromTheEnvironment) {
    TempDir c, elsewhere;
    // The case differs from the name opened below, so the lookup must also match names without
    // regard to case.
    c.write("Zun01.sys", "on C");
    elsewhere.write("ZUN01.SYS", "here");
    ScopedEnv drive("ZUN_DRIVE_C", c.path());
    struct Case {
        std::string cwd;
        int currentDrive;
        const char* contents;
    } cases[] = {
        {c.path(), 2, "on C"},
        {elsewhere.path(), 3, "here"},  // D: is the first letter no variable maps
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cwd);
        // Must come before the machine, whose constructor sets up the drives and the current one.
        // Being declared first, it is also undone last, after the machine has gone.
        testing::ScopedCwd cwd(k.cwd);
        Machine m(std::make_unique<HeadlessFrontend>());
        EXPECT_TRUE(m.dos().driveMapped(2));
        EXPECT_EQ(m.dos().currentDrive(), k.currentDrive);
        auto file = DosFile::open(m.dos(), "ZUN01.SYS", "rb");
        ASSERT_TRUE(file);
        char text[8] = {};
        // Asking for one byte less than the array holds leaves its last zero in place, so the text
        // is terminated for the string comparison. Items are one byte long, so the result is a
        // byte count, 4 in both cases.
        EXPECT_EQ(file->read(text, 1, sizeof text - 1), std::strlen(k.contents));
        EXPECT_STREQ(text, k.contents);
        file->close();
        std::string host;
        ASSERT_EQ(m.dos().resolve("ZUN01.SYS", &host), DOS_OK);
        // Cutting the host path at its last slash leaves the directory, which proves the file was
        // found in the starting directory and not merely one with the same contents.
        EXPECT_EQ(host.substr(0, host.rfind('/')), k.cwd);
    }
}

// A drive variable naming no directory stops the machine before its frontend starts.
TEST(MachineLife, DriveVariableNamingNoDirectoryRefusesTheStart) {
    TempDir c;
    c.write("FILE", "x");
    const std::string missing = c.path() + "/missing";
    // A plain file is taken for a disk image, and refused as one that cannot be read.
    const std::pair<std::string, std::string> cases[] = {
        {missing, "which is not a directory"},
        {c.path() + "/FILE", "which is neither a directory nor a FAT disk image: "},
    };
    for (const auto& [value, why] : cases) {
        SCOPED_TRACE(value);
        ScopedEnv drive("ZUN_DRIVE_D", value);
        try {
            Machine m(std::make_unique<HeadlessFrontend>());
            // Records the failure without leaving the test, so the remaining case still runs.
            ADD_FAILURE() << "started";
        } catch (const StartRefused& refused) {
            const std::string start =
                "drive D: is not mapped: ZUN_DRIVE_D names " + value + ", " + why;
            // Only the beginning is compared, because the disk image case goes on after its colon
            // with a reason that the test leaves open.
            EXPECT_EQ(refused.message.substr(0, start.size()), start) << refused.message;
            // Several problems would be joined by newlines, so a message without one reports a
            // single problem.
            EXPECT_EQ(refused.message.find('\n'), std::string::npos) << refused.message;
        }
        // The constructor throws before it registers the machine, and no destructor runs for an
        // object that was not completed, so nothing may be left registered.
        EXPECT_FALSE(haveMachine());
    }
}

}  // namespace
}  // namespace platform

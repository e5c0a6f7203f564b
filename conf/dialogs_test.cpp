// The editor run headless from start to end: scripted keys and clicks, the screens it shows,
// the parameters it keeps and the driver file it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conf/app.h"
#include "conf/main_dialog.h"
#include "conf/params.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/test_support.h"
#include "tv/controls.h"

namespace conf {
namespace {

using platform::keyForAlt;
using platform::keyForChar;

// One screen as shown: characters and attributes, row by row.
struct Screen {
    // Both arrays hold rows * columns cells in row order, so cell (c, r) is at r * columns + c; on
    // an 80-column screen, column 5 of row 2 is index 165. The characters are raw code page 437
    // bytes, which is why tests search for values such as 0xBA directly.
    int columns = 0, rows = 0;
    std::vector<uint8_t> chars, attrs;
    std::string row(int r) const {
        return std::string(chars.begin() + r * columns, chars.begin() + (r + 1) * columns);
    }
    bool contains(std::string_view text) const { return find(text).has_value(); }
    // Top-left cell of the first place the text is shown.
    std::optional<std::pair<int, int>> find(std::string_view text) const {
        // Each row is searched by itself, so text wrapped over two rows is not found; a test has
        // to look for a piece that fits on one row. The pair returned is column first, then row.
        for (int r = 0; r < rows; ++r) {
            size_t at = row(r).find(text);
            if (at != std::string::npos) return std::make_pair(static_cast<int>(at), r);
        }
        return std::nullopt;
    }
    uint8_t attr(int column, int r) const { return attrs[r * columns + column]; }
    std::string text() const {
        std::string all;
        for (int r = 0; r < rows; ++r) all += row(r) + '\n';
        return all;
    }
};

// Characters (UTF-8) then attributes (two hex digits a cell), one line a row.
std::string snapshot(const Screen& s) {
    // The blank line between the two halves and the fixed two digits a cell keep a golden file
    // comparable by row: an 80-column row gives 160 hex digits, of which positions 2c and 2c + 1
    // belong to cell c.
    std::ostringstream out;
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c)
            out << platform::cp437ToUtf8(s.chars[r * s.columns + c]);
        out << '\n';
    }
    out << '\n';
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", s.attr(c, r));
            out << hex;
        }
        out << '\n';
    }
    return out.str();
}

// Compares a screen with conf/testdata/<name>.txt; ZUN_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(const std::string& name, const Screen& screen) {
    const char* root = std::getenv("ZUN_SOURCE_DIR");
    std::string path =
        std::string(root != nullptr ? root : ZUN_SOURCE_DIR) + "/conf/testdata/" + name + ".txt";
    std::string text = snapshot(screen);
    const char* update = std::getenv("ZUN_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the file, and in that mode nothing is compared, so the
    // screens are accepted whatever they show.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden screen " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), text) << "screen differs from " << path;
}

// A headless frontend that keeps every distinct screen the program showed.
class RecordingFrontend : public platform::HeadlessFrontend {
  public:
    // The program waits for input at most a few polls before the end of the script counts.
    RecordingFrontend() { setIdleLimit(50); }
    // Records before the base class takes its next step, so a kept screen is what the program had
    // drawn when it came to wait, and the final one is kept even if the base call ends by an
    // exception.
    bool pump(platform::Machine& machine, int timeoutMs) override {
        record(machine);
        return HeadlessFrontend::pump(machine, timeoutMs);
    }
    std::vector<Screen> screens;

  private:
    void record(platform::Machine& machine) {
        const platform::Video& video = machine.video();
        Screen s{video.columns(), video.rows(), {}, {}};
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.columns; ++c) {
                s.chars.push_back(video.charAt(c, r));
                s.attrs.push_back(video.attrAt(c, r));
            }
        // Only a repeat of the immediately preceding screen is dropped, and a change of colour
        // alone counts as a new screen. One that comes back later, such as the main dialog after a
        // box closes, is kept again; the tests rely on this when they compare indices or look at
        // last().
        if (screens.empty() || screens.back().chars != s.chars || screens.back().attrs != s.attrs)
            screens.push_back(std::move(s));
    }
};

// Keys as a person types them, each seen by the program before the next.
class Script {
  public:
    // Nothing arrives before the program has shown its first screen.
    explicit Script(platform::HeadlessFrontend& f) : f_(f) { f_.wait(50); }
    // Queues the key and a wait in the frontend; the program is not run from here. Returning the
    // script itself lets steps be chained in the order the program will receive them.
    Script& key(uint16_t code) {
        f_.key(code).wait(20);
        return *this;
    }
    Script& type(std::string_view text) {
        for (char c : text) key(keyForChar(c));
        return *this;
    }
    Script& alt(char c) { return key(keyForAlt(c)); }
    Script& enter() { return key(platform::KEY_ENTER); }
    Script& esc() { return key(platform::KEY_ESC); }
    Script& tab() { return key(platform::KEY_TAB); }
    Script& click(int column, int row) {
        f_.click(column, row);
        return *this;
    }
    // Presses the left button at one cell and, holding it, moves to another.
    Script& drag(int column, int row, int toColumn, int toRow) {
        // The button is left down, which is what keeps the program in its dragging state when the
        // script ends there.
        f_.moveToCell(column, row).buttons(1).wait(20).moveToCell(toColumn, toRow).wait(20);
        return *this;
    }

  private:
    platform::HeadlessFrontend& f_;
};

// What one run leaves behind, usable after the machine is gone. Tests compare indices from
// firstShowing() to prove the order in which boxes appeared. References from showing() and last()
// point into screens, so the Outcome must be kept in a variable while they are in use.
struct Outcome {
    int exitCode = -1;  // -1: the script ran out while the program still waited
    std::vector<Screen> screens;
    DriverParams params;
    // Index of the first screen showing text, or -1.
    int firstShowing(std::string_view text) const {
        for (size_t i = 0; i < screens.size(); ++i)
            if (screens[i].contains(text)) return static_cast<int>(i);
        return -1;
    }
    bool showed(std::string_view text) const { return firstShowing(text) >= 0; }
    // The first screen showing text; a blank one, and a failure, when none did.
    const Screen& showing(std::string_view text) const {
        // Static so that the returned reference stays valid. It has the full 80 by 25 cells, so a
        // test that goes on after the non-fatal failure can still read cells of the usual screen
        // size.
        static const Screen blank{80, 25, std::vector<uint8_t>(80 * 25, ' '),
                                  std::vector<uint8_t>(80 * 25, 0)};
        int i = firstShowing(text);
        if (i >= 0) return screens[i];
        ADD_FAILURE() << "never shown: " << text;
        return blank;
    }
    const Screen& last() const { return screens.back(); }
};

// The driver file of the tests: every byte distinct from its neighbours, the nine fields set.
std::string driverFile(const DriverParams& p, size_t size = 1024) {
    std::string bytes(size, '\0');
    // The step of 7 makes each byte differ from the one before it: byte 646 starts as 0xAD and
    // byte 647 as 0xB4. A field written at a wrong offset, or a byte lost or shifted, therefore
    // shows up when whole files are compared. The pattern repeats every 256 bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    auto put = [&](size_t at, int value) { bytes[at] = static_cast<char>(value & 0xFF); };
    // Two-byte values go low byte first: a comBase of 0x3F8 puts 0xF8 at 648 and 0x03 at 649, and
    // a hangUpTimeout of 1091 (0x443) puts 0x43 at 658 and 0x04 at 659. put() keeps the low eight
    // bits, so the high half needs the shift.
    put(648, p.comBase), put(649, p.comBase >> 8), put(646, p.irq), put(656, p.dialToneTimeout);
    put(657, p.busyTimeout), put(658, p.hangUpTimeout), put(659, p.hangUpTimeout >> 8);
    put(654, p.dialCount), put(647, p.interfaceLevel), put(662, p.aohStatus), put(663, p.dialCheck);
    return bytes;
}

// A starting set that differs from the defaults in fields such as dialCount, 10 and not 66, so
// that a load from the file can be told from none. Its hang-up time of 1091 is what 60 typed
// seconds convert to.
DriverParams sample() {
    DriverParams p;
    p.comBase = 0x3F8, p.irq = 4, p.dialToneTimeout = 50, p.busyTimeout = 7;
    p.hangUpTimeout = 1091, p.dialCount = 10, p.interfaceLevel = 1, p.aohStatus = 1;
    p.dialCheck = 1;
    return p;
}

// Gives each test its own temporary directory as the current one, where ZUN01.SYS is written and
// read, and overrides environment variables that could otherwise carry settings of the surrounding
// shell into a run.
class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (char d = 'A'; d <= 'Z'; ++d)
            env_.push_back(std::make_unique<platform::testing::ScopedEnv>(
                std::string("ZUN_DRIVE_") + d, std::nullopt));
        env_.push_back(
            std::make_unique<platform::testing::ScopedEnv>("ZUN_VIDEO_MODE", std::nullopt));
        cwd_ = std::make_unique<platform::testing::ScopedCwd>(dir_.path());
    }
    // Steps back out of the temporary directory before dir_ is destroyed. The order of the members
    // gives the same guarantee, since cwd_ is declared last and so destroyed first; keep it that
    // way.
    void TearDown() override { cwd_.reset(); }

    void writeDriver(const DriverParams& p) { dir_.write("ZUN01.SYS", driverFile(p)); }
    std::string driver() const { return dir_.read("ZUN01.SYS"); }

    // Runs the whole program once over a fresh machine and the current directory.
    Outcome run(const std::function<void(Script&)>& steps) {
        auto frontend = std::make_unique<RecordingFrontend>();
        RecordingFrontend* f = frontend.get();
        Script script(*f);
        // The whole script is queued before the machine exists, so steps cannot look at a screen
        // and react to it. A test that needs positions from the screen does a first run to get
        // them.
        steps(script);
        Outcome out;
        // driverParams outlives a run; without this reset a case would start from what the
        // previous one left.
        driverParams = DriverParams{};
        {
            platform::Machine machine(std::move(frontend));
            // A run ends in one of three ways: a normal return or a ProgramExit gives the
            // program's code, and ScriptEnded gives -1, meaning that the program was still waiting
            // for input. Tests use that -1 to prove that a dialog or question was still open.
            try {
                out.exitCode = runParamEditor(machine);
            } catch (const platform::ProgramExit& e) {
                out.exitCode = e.code;
            } catch (const platform::ScriptEnded&) {
                out.exitCode = -1;
            }
            // Must come before the machine's block ends, since the machine owns the frontend that
            // f points to.
            out.screens = std::move(f->screens);
            // Checked however the run ended, so a file left open shows up even when the script
            // stops in the middle of a dialog.
            EXPECT_EQ(machine.dos().openCount(), 0)
                << "the driver file is open only during a load or save";
        }
        out.params = driverParams;
        return out;
    }

    platform::testing::TempDir dir_;
    std::vector<std::unique_ptr<platform::testing::ScopedEnv>> env_;
    std::unique_ptr<platform::testing::ScopedCwd> cwd_;
};

// The save question, as the box wraps it.
constexpr const char* SAVE_QUESTION = "Do you wish to save current";

// Nothing changed: the editor closes on Esc (or Quit) without asking.
void expectClosedWithoutQuestion(const Outcome& out) {
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_FALSE(out.showed("Quit without saving?"));
}

// --- Start-up ---

TEST_F(EditorTest, WithoutDriverFileTheErrorComesFirstThenTheDefaults) {
    Outcome out = run([](Script& s) {
        s.enter();                        // the error box
        s.alt('h').esc().alt('d').esc();  // look at the defaults
        s.alt('o').esc().alt('q');
    });
    int error = out.firstShowing("Can't read from ZUN01.SYS");
    ASSERT_GE(error, 0) << out.screens.front().text();
    EXPECT_FALSE(out.screens[error].contains("Main Parameters")) << "shown over the empty desktop";
    EXPECT_TRUE(out.screens[error].contains("Error"));
    // Centred by the desktop's size in screen coordinates: its top row is 7, the text two below.
    EXPECT_EQ(out.screens[error].find("Error")->second, 7);
    EXPECT_EQ(out.screens[error].find("Can't read from ZUN01.SYS")->second, 9);
    EXPECT_LT(error, out.firstShowing("Main Parameters"));
    expectClosedWithoutQuestion(out);
    EXPECT_FALSE(dir_.exists("ZUN01.SYS"));

    const Screen& hardware = out.showing("Used IRQ");
    EXPECT_TRUE(hardware.contains(" 3f8 "));
    EXPECT_TRUE(hardware.contains(" 4 "));
    const Screen& detect = out.showing("Hang Up timeout");
    // The same stored 7 reads differently in each field's unit: 6.9 s for the dial tone, 70.1 s
    // for busy and 0.4 s for the hang-up time.
    for (const char* text : {" 6.9", "70.1", " 0.4"}) EXPECT_TRUE(detect.contains(text)) << text;
    const Screen& other = out.showing("Number of dials");
    EXPECT_TRUE(other.contains(" 66"));
    EXPECT_TRUE(other.contains("[ ] Ring on"));
    EXPECT_TRUE(other.contains("[ ] On during Dialing"));
    EXPECT_TRUE(other.contains("[X] Check during dialing"));
    EXPECT_TRUE(other.contains("(\x07) Disable"));
}

TEST_F(EditorTest, QuitAtOnceLeavesTheFileAsItWas) {
    writeDriver(sample());
    std::string before = driver();
    // The unary plus turns each captureless lambda into a plain function pointer, giving the list
    // one element type; two lambdas have two distinct types and the loop would not compile.
    for (auto quit : {+[](Script& s) { s.alt('q'); }, +[](Script& s) { s.esc(); }}) {
        Outcome out = run([&](Script& s) { quit(s); });
        expectClosedWithoutQuestion(out);
        EXPECT_FALSE(out.showed("Can't read from ZUN01.SYS"));
        // run() cleared driverParams first, so 1091 can only have come from the file.
        EXPECT_EQ(out.params.hangUpTimeout, 1091) << "loaded from the file";
        EXPECT_EQ(driver(), before);
    }
}

// --- Hardware Configuration ---

TEST_F(EditorTest, HardwareOkChecksEachFieldAndReportsInOrder) {
    // The base is read as hexadecimal up to the first character that does not fit, so 2x gives 2,
    // and a result of zero is refused. The IRQs tried from 1 to 7 pass, while 0, 8, 9 and a lone
    // minus do not. A refused field is expected to hold 0x3F8 or 4, as in the sample file, and the
    // other field is still stored: abc / 0 ends with 0xABC and 4 after one box.
    struct Case {
        const char* base;
        const char* irq;
        uint16_t comBase;
        int8_t irqStored;
        bool baseBox, irqBox;
    } cases[] = {
        {"2f8", "3", 0x2F8, 3, false, false}, {"3F8", "5", 0x3F8, 5, false, false},
        {"fff", "7", 0xFFF, 7, false, false}, {"2x", "1", 0x002, 1, false, false},
        {"0", "8", 0x3F8, 4, true, true},     {"000", "3", 0x3F8, 3, true, false},
        {"abc", "0", 0xABC, 4, false, true},  {"-1", "-", 0x3F8, 4, true, true},
        {"2f8", "9", 0x2F8, 4, false, true},  {"xyz", "6", 0x3F8, 6, true, false},
    };
    for (const Case& c : cases) {
        writeDriver(sample());
        Outcome out = run([&](Script& s) {
            s.alt('h').type(c.base).tab().type(c.irq).enter();
            // The bools add up to the number of error boxes, 0 to 2, and each box takes one Enter.
            // A surplus Enter would reach the main dialog and press a button there; a missing one
            // would leave a box to swallow the Esc.
            for (int boxes = c.baseBox + c.irqBox; boxes > 0; --boxes) s.enter();
            s.esc();
        });
        SCOPED_TRACE(std::string(c.base) + " / " + c.irq);
        EXPECT_EQ(out.params.comBase, c.comBase);
        EXPECT_EQ(out.params.irq, c.irqStored);
        int baseBox = out.firstShowing("Invalid COM port base address");
        int irqBox = out.firstShowing("Invalid IRQ");
        EXPECT_EQ(baseBox >= 0, c.baseBox);
        EXPECT_EQ(irqBox >= 0, c.irqBox);
        if (baseBox >= 0 && irqBox >= 0) {
            EXPECT_LT(baseBox, irqBox);
            EXPECT_FALSE(out.screens[irqBox].contains("Invalid COM port base address"));
        }
        if (baseBox >= 0) {
            EXPECT_FALSE(out.screens[baseBox].contains("Used IRQ")) << "after closing";
        }
        // Anything stored marks the parameters modified, so Esc asks.
        bool stored = !(c.baseBox && c.irqBox);
        EXPECT_EQ(out.showed("Quit without saving?"), stored);
        EXPECT_EQ(out.exitCode, stored ? -1 : 0);
        EXPECT_EQ(driver(), driverFile(sample())) << "nothing saved";
    }
}

TEST_F(EditorTest, HardwareCancelChangesNothing) {
    writeDriver(sample());
    // Both ways of closing start with the focus on the IRQ field: two Tabs pass OK and reach
    // Cancel, and Space presses it.
    struct Way {
        const char* name;
        std::function<void(Script&)> close;
    } ways[] = {
        {"Esc", [](Script& s) { s.esc(); }},
        {"Cancel button", [](Script& s) { s.tab().tab().key(keyForChar(' ')); }},
    };
    for (const Way& w : ways) {
        Outcome out = run([&](Script& s) {
            s.alt('h').type("2f8").tab().type("3");
            w.close(s);
            s.esc();
        });
        SCOPED_TRACE(w.name);
        EXPECT_EQ(out.params.comBase, 0x3F8);
        EXPECT_EQ(out.params.irq, 4);
        EXPECT_TRUE(out.showed("Hardware Configuration"));
        expectClosedWithoutQuestion(out);
    }
}

TEST_F(EditorTest, StoredValuesOutsideTheFieldsAreShownBoundedAndKept) {
    DriverParams odd = sample();
    // 0x1234 does not fit three hex digits and 12 does not fit one decimal digit, so the fields
    // show 123 and a question mark.
    odd.comBase = 0x1234;
    odd.irq = 12;
    writeDriver(odd);
    // The first Enter presses OK and the second closes the IRQ box, because the question mark is
    // not accepted back. The base was stored, so Esc asks and Alt-Y leaves.
    Outcome out = run([](Script& s) { s.alt('h').enter().enter().esc().alt('y'); });
    const Screen& dialog = out.showing("Used IRQ");
    EXPECT_TRUE(dialog.contains(" 123 "));
    EXPECT_TRUE(dialog.contains(" ? "));
    EXPECT_EQ(out.params.comBase, 0x123) << "the three digits shown are what OK stores";
    EXPECT_EQ(out.params.irq, 12) << "an IRQ the field cannot show is kept";
    EXPECT_EQ(out.exitCode, 0);
    // Messages begin with character 3, so the box centres them between its sides.
    int box = out.firstShowing("Invalid IRQ");
    ASSERT_GE(box, 0);
    auto at = out.screens[box].find("Invalid IRQ");
    std::string row = out.screens[box].row(at->second);
    size_t left = row.find('\xBA'), right = row.rfind('\xBA');
    ASSERT_TRUE(left != std::string::npos && right > left) << row;
    // Counts the cells between the text and the vertical frame lines (0xBA); 11 is the length of
    // the message. With sides at columns 20 and 59 and the text at 34, before is 13 and after is
    // 14, and a difference of 1 is allowed because an odd number of spare cells cannot be split
    // evenly.
    int before = at->first - static_cast<int>(left) - 1;
    int after = static_cast<int>(right) - (at->first + 11);
    EXPECT_LE(std::abs(before - after), 1) << row;
    EXPECT_GT(before, 2) << row;
}

// --- Other parameters ---

TEST_F(EditorTest, OtherOkStoresTheControls) {
    // One press of OK: the stored parameters to start from, the keys between opening the dialog
    // and pressing OK, the four values expected afterwards, and whether the dial count is refused.
    struct Case {
        const char* name;
        DriverParams from;
        std::function<void(Script&)> edit;
        uint8_t dialCount;
        int8_t interfaceLevel, aohStatus, dialCheck;
        bool dialsBox;
    };
    DriverParams level0 = sample(), level5 = sample(), aoh9 = sample(), check3 = sample();
    level0.interfaceLevel = 0, level5.interfaceLevel = 5, aoh9.aohStatus = 9, check3.dialCheck = 3;
    DriverParams both = sample();
    both.interfaceLevel = 3;
    // An interfaceLevel of 1 is Ring on alone, 2 is On during Dialing alone, 3 is both and 4 is
    // neither. With both boxes unmarked 4 is stored, so a level of 0 becomes 4, while 5 comes back
    // as 1, its low two bits. A dialCheck of 3 with its box cleared becomes 2: only the lowest bit
    // changes. A refused dial count stays 10 while the rest is still stored, as the row with 0 and
    // After Pick Up shows.
    const Case cases[] = {
        {"unchanged", sample(), [](Script&) {}, 10, 1, 1, 1, false},
        {"level 0 becomes 4", level0, [](Script&) {}, 10, 4, 1, 1, false},
        {"level 5 becomes 1", level5, [](Script&) {}, 10, 1, 1, 1, false},
        {"only on during dialing", sample(), [](Script& s) { s.alt('i').alt('o'); }, 10, 2, 1, 1,
         false},
        {"both", sample(), [](Script& s) { s.alt('o'); }, 10, 3, 1, 1, false},
        {"neither", both, [](Script& s) { s.alt('i').alt('o'); }, 10, 4, 1, 1, false},
        {"aoh 9 kept", aoh9, [](Script&) {}, 10, 1, 9, 1, false},
        {"aoh 9 replaced", aoh9, [](Script& s) { s.alt('q'); }, 10, 1, 3, 1, false},
        // 9 names no button: Space there changes nothing, Down goes to the first.
        {"aoh 9 Space on no button", aoh9, [](Script& s) { s.tab().tab().type(" "); }, 10, 1, 9, 1,
         false},
        {"aoh 9 Down to Disable", aoh9, [](Script& s) { s.tab().tab().key(platform::KEY_DOWN); },
         10, 1, 0, 1, false},
        {"aoh 9 Down Down to After Ring", aoh9,
         [](Script& s) { s.tab().tab().key(platform::KEY_DOWN).key(platform::KEY_DOWN); }, 10, 1, 1,
         1, false},
        {"after pick up", sample(), [](Script& s) { s.alt('p'); }, 10, 1, 2, 1, false},
        {"disable", sample(), [](Script& s) { s.alt('d'); }, 10, 1, 0, 1, false},
        {"check 3 unmarked", check3, [](Script& s) { s.alt('c'); }, 10, 1, 1, 2, false},
        {"dials 255", sample(), [](Script& s) { s.type("255"); }, 255, 1, 1, 1, false},
        {"dials 1", sample(), [](Script& s) { s.type("1"); }, 1, 1, 1, 1, false},
        {"dials 256 refused", sample(), [](Script& s) { s.type("256").alt('r'); }, 10, 1, 1, 1,
         true},
        {"dials 0 refused", sample(), [](Script& s) { s.type("0").alt('p'); }, 10, 1, 2, 1, true},
        {"dials text refused", sample(), [](Script& s) { s.type("ab"); }, 10, 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDriver(c.from);
        Outcome out = run([&](Script& s) {
            s.alt('o');
            c.edit(s);
            s.alt('k');
            // The refusal box has to be closed before Esc can reach the main dialog.
            if (c.dialsBox) s.enter();
            s.esc();
        });
        EXPECT_EQ(out.params.dialCount, c.dialCount);
        EXPECT_EQ(out.params.interfaceLevel, c.interfaceLevel);
        EXPECT_EQ(out.params.aohStatus, c.aohStatus);
        EXPECT_EQ(out.params.dialCheck, c.dialCheck);
        EXPECT_EQ(out.showed("Invalid  Number of dials"), c.dialsBox);
        EXPECT_TRUE(out.showed("Quit without saving?")) << "every OK marks the parameters modified";
    }
}

TEST_F(EditorTest, OtherShowsStoredBitsAndCancelKeepsThem) {
    DriverParams p = sample();
    p.interfaceLevel = 2, p.aohStatus = 9, p.dialCheck = 3, p.dialCount = 66;
    writeDriver(p);
    Outcome out =
        run([](Script& s) { s.alt('o').type("5").alt('i').alt('q').alt('c').esc().esc(); });
    // This is the first screen with the dialog, taken before the edits take effect, so it shows
    // the stored values.
    const Screen& shown = out.showing("Number of dials");
    EXPECT_TRUE(shown.contains(" 66 "));
    EXPECT_TRUE(shown.contains("[ ] Ring on"));
    EXPECT_TRUE(shown.contains("[X] On during Dialing"));
    EXPECT_TRUE(shown.contains("[X] Check during dialing"));
    EXPECT_FALSE(shown.contains("(\x07)"));
    for (const char* item :
         {"( ) Disable", "( ) After Ring", "( ) After Pick Up", "( ) On Request"})
        EXPECT_TRUE(shown.contains(item)) << item;
    EXPECT_EQ(out.params.dialCount, 66);
    EXPECT_EQ(out.params.interfaceLevel, 2);
    EXPECT_EQ(out.params.aohStatus, 9);
    EXPECT_EQ(out.params.dialCheck, 3);
    expectClosedWithoutQuestion(out);
}

// --- Detect Parameters ---

TEST_F(EditorTest, DetectOkConvertsLimitsAndReports) {
    // Dial-tone and busy times are kept in one byte each, in different units: 25 seconds of busy
    // become 2, and 5 seconds of dial tone stay 5. A dial tone of 300 needs more than 255 units,
    // so the box appears and 7 is stored. The hang-up time is limited without a box: 5 and -3 end
    // as 182, which is 10.0 s, and 3700 as 18182, which is 1000.0 s. Busy text without a number,
    // abc, is stored as 1 and not reported.
    struct Case {
        const char* dialTone;
        const char* busy;
        const char* hangUp;
        uint8_t dialToneStored, busyStored;
        int16_t hangUpStored;
        bool dialToneBox, busyBox;
    } cases[] = {
        {"5", "25", "60", 5, 2, 1091, false, false},
        {".5", "10", "99.9", 1, 1, 1816, false, false},
        {"1.05", "abc", "5", 2, 1, 182, false, false},
        {"300", "25", "3700", 7, 2, 18182, true, false},
        {"5", "2600", "-3", 5, 7, 182, false, true},
        {"999", "9999", "1000", 7, 7, 18182, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialTone) + " / " + c.busy + " / " + c.hangUp);
        writeDriver(sample());
        Outcome out = run([&](Script& s) {
            s.alt('d').type(c.dialTone).tab().type(c.busy).tab().type(c.hangUp).enter();
            for (int boxes = c.dialToneBox + c.busyBox; boxes > 0; --boxes) s.enter();
            s.esc();
        });
        EXPECT_EQ(out.params.dialToneTimeout, c.dialToneStored);
        EXPECT_EQ(out.params.busyTimeout, c.busyStored);
        EXPECT_EQ(out.params.hangUpTimeout, c.hangUpStored);
        int dialToneBox = out.firstShowing("Invalid  Detect Dialtone Timeout");
        int busyBox = out.firstShowing("Invalid  Detect Busy Timeout");
        EXPECT_EQ(dialToneBox >= 0, c.dialToneBox);
        EXPECT_EQ(busyBox >= 0, c.busyBox);
        if (c.dialToneBox && c.busyBox) {
            EXPECT_LT(dialToneBox, busyBox);
        }
        EXPECT_TRUE(out.showed("Quit without saving?"));
    }
}

TEST_F(EditorTest, DetectShowsStoredTimesAndOkWithoutTypingSettlesThem) {
    // Four characters fit a field, so a longer time loses its end, and OK reads back the shortened
    // text. A stored 255 shows as 252. and still rounds to 255, but 106 shows as 104. and comes
    // back as 105. Opening and confirming the dialog can therefore change a value nobody typed,
    // which the After members record.
    struct Case {
        uint8_t dialTone, busy;
        uint16_t hangUp;  // the bytes of the field
        const char *dialToneShown, *busyShown, *hangUpShown;
        uint8_t dialToneAfter, busyAfter;
        int16_t hangUpAfter;
    } cases[] = {
        {255, 10, 7, "252.", "100.", " 0.4", 255, 10, 182},  // the initial 7 ticks rise to 10.0 s
        {106, 255, 1835, "104.", "2552", "100.", 105, 255, 1818},
        {7, 7, 0xFFFF, " 6.9", "70.1", "3604", 7, 7, 18182},  // above 32767: shown as ticks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hangUp);
        DriverParams p = sample();
        p.dialToneTimeout = c.dialTone, p.busyTimeout = c.busy;
        // 0xFFFF becomes -1 in the signed field, but the dialog reads it as unsigned ticks and
        // shows 3604 seconds.
        p.hangUpTimeout = static_cast<int16_t>(c.hangUp);
        writeDriver(p);
        // Saving clears the modified mark, so the final Alt-Q closes without a question.
        Outcome out = run([](Script& s) { s.alt('d').enter().alt('s').alt('y').alt('q'); });
        const Screen& shown = out.showing("Hang Up timeout");
        for (const char* text : {c.dialToneShown, c.busyShown, c.hangUpShown})
            EXPECT_TRUE(shown.contains(std::string(" ") + text + " ")) << text;
        EXPECT_FALSE(out.showed("Invalid  Detect"));
        EXPECT_EQ(out.params.dialToneTimeout, c.dialToneAfter);
        EXPECT_EQ(out.params.busyTimeout, c.busyAfter);
        EXPECT_EQ(out.params.hangUpTimeout, c.hangUpAfter);
        std::string file = driver();
        EXPECT_EQ(static_cast<uint8_t>(file[656]), c.dialToneAfter);
        EXPECT_EQ(static_cast<uint8_t>(file[657]), c.busyAfter);
        EXPECT_EQ(static_cast<uint8_t>(file[658]), c.hangUpAfter & 0xFF);
        // The upper limit 18182 is 0x4706, so byte 658 holds 0x06 and byte 659 holds 0x47.
        EXPECT_EQ(static_cast<uint8_t>(file[659]), c.hangUpAfter >> 8);
        expectClosedWithoutQuestion(out);
    }
}

TEST_F(EditorTest, DetectCancelChangesNothing) {
    writeDriver(sample());
    // Both typed times would be refused on OK, so the absence of their boxes shows that Esc skips
    // the checks as well as the storing.
    Outcome out = run([](Script& s) { s.alt('d').type("300").tab().type("2600").esc().esc(); });
    EXPECT_EQ(out.params.dialToneTimeout, 50);
    EXPECT_EQ(out.params.busyTimeout, 7);
    EXPECT_EQ(out.params.hangUpTimeout, 1091);
    EXPECT_FALSE(out.showed("Invalid  Detect"));
    expectClosedWithoutQuestion(out);
}

// --- Save and quit ---

TEST_F(EditorTest, SaveAnsweredYesWritesTheNineFieldsOnly) {
    writeDriver(sample());
    Outcome out = run([](Script& s) {
        s.alt('h').type("2f8").tab().type("3").enter();
        s.alt('s');
        s.alt('y');
        s.alt('q');  // saved: quits without a question
    });
    int question = out.firstShowing(SAVE_QUESTION);
    ASSERT_GE(question, 0);
    EXPECT_TRUE(out.screens[question].contains("Information"));
    expectClosedWithoutQuestion(out);
    DriverParams expected = sample();
    expected.comBase = 0x2F8;
    expected.irq = 3;
    std::string file = driver();
    EXPECT_EQ(file, driverFile(expected));
    // Checked again at literal offsets, so that the expectation does not rest on driverFile()
    // alone, which also produced the input.
    EXPECT_EQ(static_cast<uint8_t>(file[648]), 0xF8);
    EXPECT_EQ(static_cast<uint8_t>(file[649]), 0x02);
    EXPECT_EQ(static_cast<uint8_t>(file[646]), 0x03);
}

// An AOH status naming no button is drawn with none marked or highlighted and survives Space, OK
// and Save byte for byte.
TEST_F(EditorTest, AohStatusOutsideTheButtonsSurvivesSpaceOkAndSave) {
    DriverParams p = sample();
    p.aohStatus = 9;
    writeDriver(p);
    Outcome out = run([](Script& s) {
        s.alt('o').tab().tab().type(" ");
        s.alt('k');
        s.alt('s').alt('y');
        s.alt('q');
    });
    // The dialog as last shown: the group focused, Space pressed.
    int last = -1;
    // Takes the last match, not the first, because earlier screens show the dialog before the
    // focus moved and Space was pressed.
    for (size_t i = 0; i < out.screens.size(); ++i)
        if (out.screens[i].contains("After Pick Up")) last = static_cast<int>(i);
    ASSERT_GE(last, 0);
    const Screen& other = out.screens[last];
    auto disable = other.find("Disable");
    ASSERT_TRUE(disable);
    for (int row = 0; row < 4; ++row) {
        // The mark sits three cells left of the label, between the parentheses, and the four
        // buttons occupy consecutive rows.
        EXPECT_EQ(other.chars[(disable->second + row) * other.columns + disable->first - 3], ' ');
        // Reads one cell in from the start of the label, to step over the shortcut letter of
        // Disable, which has its own colour.
        EXPECT_EQ(other.attr(disable->first + 1, disable->second + row), 0x30) << "row " << row;
    }
    expectClosedWithoutQuestion(out);
    EXPECT_EQ(driver(), driverFile(p));
    EXPECT_EQ(static_cast<uint8_t>(driver()[662]), 9);
}

TEST_F(EditorTest, SaveRefusedWritesNothingAndStaysModified) {
    struct Way {
        const char* name;
        std::function<void(Script&)> answer;
    } ways[] = {
        {"No", [](Script& s) { s.alt('n'); }},
        {"Cancel", [](Script& s) { s.tab().tab().key(keyForChar(' ')); }},
        {"Esc", [](Script& s) { s.esc(); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        writeDriver(sample());
        Outcome out = run([&](Script& s) {
            s.alt('h').type("2f8").enter().alt('s');
            w.answer(s);
            // The save was turned down, so the parameters are still modified and this Esc brings
            // up the quit question, where the script ends.
            s.esc();
        });
        EXPECT_TRUE(out.showed(SAVE_QUESTION));
        EXPECT_EQ(driver(), driverFile(sample()));
        EXPECT_TRUE(out.last().contains("Quit without saving?"));
        EXPECT_EQ(out.exitCode, -1);
    }
}

// The read-only file stops the program twice: the load fails and leaves the defaults, then the
// save fails and leaves the modified mark, so quitting asks.
TEST_F(EditorTest, SaveThatFailsIsReportedAndQuitStillAsks) {
    writeDriver(sample());
    dir_.chmod("ZUN01.SYS", 0444);
    Outcome out = run([](Script& s) {
        s.enter();  // "Can't read": the load needs write access too
        s.alt('h').type("2f8").enter().alt('s').alt('y');
        s.enter();  // "Can't write"
        s.esc().alt('y');
    });
    int readBox = out.firstShowing("Can't read from ZUN01.SYS");
    int writeBox = out.firstShowing("Can't write to ZUN01.SYS");
    ASSERT_GE(readBox, 0);
    ASSERT_GE(writeBox, 0);
    EXPECT_LT(readBox, writeBox);
    EXPECT_LT(writeBox, out.firstShowing("Quit without saving?"));
    EXPECT_EQ(out.exitCode, 0);
    // The failed save must not have truncated or partly written the file.
    EXPECT_EQ(driver(), driverFile(sample()));
}

TEST_F(EditorTest, QuitWithoutSavingAnsweredEachWay) {
    struct Way {
        const char* name;
        std::function<void(Script&)> answer;
        bool closes;
    } ways[] = {
        {"Yes", [](Script& s) { s.alt('y'); }, true},
        {"No", [](Script& s) { s.alt('n'); }, false},
        {"Cancel", [](Script& s) { s.esc(); }, false},
    };
    for (bool byQuitButton : {false, true}) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(w.name) + (byQuitButton ? " after Quit" : " after Esc"));
            writeDriver(sample());
            Outcome out = run([&](Script& s) {
                s.alt('o').enter();  // OK marks modified
                byQuitButton ? s.alt('q') : s.esc();
                w.answer(s);
            });
            EXPECT_TRUE(out.showed("Quit without saving?"));
            // After No or Cancel the program goes on waiting in the main dialog until the script
            // ends.
            EXPECT_EQ(out.exitCode, w.closes ? 0 : -1);
            if (!w.closes) {
                EXPECT_TRUE(out.last().contains("Main Parameters"));
                EXPECT_FALSE(out.last().contains("Quit without saving?"));
            }
            EXPECT_EQ(driver(), driverFile(sample())) << "nothing saved on the way out";
        }
    }
}

TEST_F(EditorTest, RefusingToQuitKeepsTheFocusWhereItWas) {
    writeDriver(sample());
    for (auto answer : {+[](Script& s) { s.alt('n'); }, +[](Script& s) { s.esc(); }}) {
        Outcome out = run([&](Script& s) {
            s.enter().type("2f8").enter();  // the focused default button, then OK: modified
            s.tab();                        // focus on "Detect Parameters"
            s.esc();
            answer(s);
            s.key(keyForChar(' '));  // presses the focused button
        });
        int question = out.firstShowing("Quit without saving?");
        ASSERT_GE(question, 0);
        // The detect dialog must appear for the first time after the question: it was opened by
        // Space, which proves that the focus came back to the button Tab had reached.
        EXPECT_GT(out.firstShowing("Hang Up timeout"), question);
        EXPECT_TRUE(out.last().contains("Hang Up timeout"));
        EXPECT_EQ(out.exitCode, -1);
    }
}

// --- Screen ---

TEST_F(EditorTest, TheBannerAndTheHintsTakeNoInput) {
    writeDriver(sample());
    Outcome out = run([](Script& s) {
        s.alt('o').enter();  // modified: a stray Cancel or quit would now ask
        s.key(platform::keyForFunction(10));
        s.click(3, 0).click(20, 0).click(40, 0);
        s.click(2, 24).click(30, 24);  // the two hints
        s.key(keyForAlt('b'));
        // The question is expected on the last recorded screen and no earlier, so this Esc has to
        // be the final step.
        s.esc();
    });
    const Screen& first = out.showing("Main Parameters");
    EXPECT_NE(first.row(0).find("DVCONF - ZUN-14 driver parameter editor"), std::string::npos);
    for (const Screen& s : out.screens) EXPECT_FALSE(s.contains("Blank"));
    // Only the final Esc asks.
    EXPECT_EQ(out.firstShowing("Quit without saving?"), static_cast<int>(out.screens.size()) - 1);
    EXPECT_EQ(out.exitCode, -1);
}

TEST_F(EditorTest, StatusLineHintsAndColours) {
    writeDriver(sample());
    Outcome out = run([](Script& s) { s.alt('q'); });
    const Screen& s = out.showing("Main Parameters");
    std::string status = s.row(s.rows - 1);
    size_t esc = status.find("ESC Exit without saving");
    size_t tab = status.find("TAB Switch items");
    ASSERT_NE(esc, std::string::npos) << s.text();
    ASSERT_NE(tab, std::string::npos);
    EXPECT_LT(esc, tab);
    // Cells of known roles and the colours the program gives them.
    auto hardware = s.find("Hardware Configuration");
    auto title = s.find("Main Parameters");
    ASSERT_TRUE(hardware && title);
    // An attribute's high digit is the background and its low digit the text colour, so the
    // focused button at 0x5F and the normal one at 0x50 share a background and differ in the text.
    struct Cell {
        const char* role;
        int column, row;
        uint8_t attr;
    } cells[] = {
        {"desktop", 0, 2, 0x01},
        {"menu bar", 79, 0, 0x70},
        {"status hint shortcut", static_cast<int>(esc), s.rows - 1, 0x7E},
        {"dialog title", title->first, title->second, 0x7F},
        {"focused button", hardware->first + 1, hardware->second, 0x5F},
    };
    for (const Cell& c : cells) EXPECT_EQ(s.attr(c.column, c.row), c.attr) << c.role;
    auto detect = s.find("Detect Parameters");
    ASSERT_TRUE(detect);
    EXPECT_EQ(s.attr(detect->first + 1, detect->second), 0x50) << "normal button";
    EXPECT_EQ(s.attr(detect->first, detect->second), 0x5E) << "button shortcut letter";
}

// Whatever runs over it, the main dialog stays the active window: its frame double with the
// close icon, and after the save question its focused button still drawn as the selected one.
TEST_F(EditorTest, MainDialogStaysActiveUnderWhatItOpens) {
    writeDriver(sample());
    struct Case {
        char key;
        const char* shown;
    } cases[] = {{'h', "COM port base address"},
                 {'d', "Hang Up timeout"},
                 {'o', "Number of dials"},
                 {'s', "Do you wish to save current"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Outcome out = run([&](Script& s) {
            s.alt(c.key);
            // Only the save question is answered here; the other three cases end with their dialog
            // open.
            if (c.key == 's') s.key(keyForChar('n'));
        });
        const Screen& s = out.showing(c.shown);
        auto title = s.find(" Main Parameters ");
        ASSERT_TRUE(title) << s.text();
        // "Main Parameters" spans screen columns 15-64 from row 4.
        const int left = 15, top = title->second;
        // 0xC9 is the double-lined top left corner and 0xFE the square of the close icon; an
        // inactive window would have neither.
        EXPECT_EQ(s.chars[top * s.columns + left], 0xC9) << s.text();
        EXPECT_EQ(s.chars[top * s.columns + left + 3], 0xFE) << s.text();
        EXPECT_EQ(s.attr(left, top), 0x7F);
        if (c.key == 's') {
            // The question's box (rows 7-15) covers the focused button; the button is the selected
            // one again as soon as the box is gone.
            EXPECT_FALSE(s.contains("Hardware Configuration"));
            const Screen& after = out.last();
            EXPECT_FALSE(after.contains(c.shown));
            auto hardware = after.find("Hardware Configuration");
            ASSERT_TRUE(hardware) << after.text();
            EXPECT_EQ(after.attr(hardware->first + 1, hardware->second), 0x5F) << "focused button";
        }
    }
}

TEST_F(EditorTest, OtherScreenModesKeepTheFrameworkPalettes) {
    writeDriver(sample());
    struct Mode {
        const char* mode;
        const TPalette& palette;
    } modes[] = {{"3", paramAppColorPalette()},
                 {"2", blackWhiteAppPalette()},
                 {"7", monochromeAppPalette()}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::string("mode ") + m.mode);
        platform::testing::ScopedEnv mode("ZUN_VIDEO_MODE", m.mode);
        Outcome out = run([](Script& s) { s.alt('q'); });
        const Screen& s = out.showing("Main Parameters");
        // Entry 1 of the application palette colours the desktop and entry 2 the menu bar. The
        // expected values come from the palettes themselves, so this test ties each mode to its
        // palette and not to fixed colours; the next one checks literal attributes.
        EXPECT_EQ(s.attr(0, 2), m.palette[1]) << "desktop";
        EXPECT_EQ(s.attr(79, 0), m.palette[2]) << "menu bar";
    }
}

// The framework's own looks where there are no colours, cell by cell: on a monochrome screen a
// reverse desktop, a normal menu bar and status line, a reverse dialog and the selected button
// bright; on a grey one a reverse desktop and the selected button bright.
TEST_F(EditorTest, ScreensWithoutColoursUseTheFrameworkPalettes) {
    writeDriver(sample());
    struct Mode {
        const char* mode;
        uint8_t desktop, menuBar, statusLine, dialog, selectedButton;
    } modes[] = {{"7", 0x70, 0x07, 0x07, 0x70, 0x0F}, {"2", 0x70, 0x70, 0x70, 0x70, 0x0F}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::string("mode ") + m.mode);
        platform::testing::ScopedEnv mode("ZUN_VIDEO_MODE", m.mode);
        Outcome out = run([](Script&) {});
        const Screen& s = out.last();
        auto hardware = s.find("Hardware Configuration");
        ASSERT_TRUE(hardware) << s.text();
        EXPECT_EQ(s.attr(0, 2), m.desktop);
        EXPECT_EQ(s.attr(79, 0), m.menuBar);
        EXPECT_EQ(s.attr(79, 24), m.statusLine);
        EXPECT_EQ(s.attr(17, 5), m.dialog) << "inside the main dialog";
        EXPECT_EQ(s.attr(hardware->first + 1, hardware->second), m.selectedButton);
    }
}

// Whole screens as the framework draws them, in colour and on a monochrome screen.
struct GoldenCase {
    const char* name;
    const char* mode;  // ZUN_VIDEO_MODE
    bool driver;       // a driver file to read, else the error box first
    int8_t aohStatus;
    std::function<void(Script&)> steps;  // the screen is the last one, the program waiting
};

TEST_F(EditorTest, ScreensMatchTheirGoldens) {
    // Two Tabs lead from the dial count over the check boxes to the radio buttons.
    auto aoh = [](Script& s) { s.alt('o').tab().tab().type(" "); };
    const GoldenCase cases[] = {
        // The error box: its top row is screen row 7.
        {"error_box_colour", "3", false, 1, [](Script&) {}},
        {"error_box_mono", "7", false, 1, [](Script&) {}},
        {"quit_question_colour", "3", true, 1, [](Script& s) { s.alt('o').alt('k').esc(); }},
        {"quit_question_mono", "7", true, 1, [](Script& s) { s.alt('o').alt('k').esc(); }},
        // The main dialog in each mode's palette.
        {"main_colour", "3", true, 1, [](Script&) {}},
        {"main_grey", "2", true, 1, [](Script&) {}},
        {"main_mono", "7", true, 1, [](Script&) {}},
        {"main_mono_second_button", "7", true, 1, [](Script& s) { s.tab(); }},
        // An AOH status naming no button, the group focused and Space pressed.
        {"other_aoh9_colour", "3", true, 9, aoh},
        {"other_aoh9_mono", "7", true, 9, aoh},
        {"other_aoh9_down_mono", "7", true, 9,
         [&](Script& s) {
             aoh(s);
             s.key(platform::KEY_DOWN);
         }},
        {"hardware_mono", "7", true, 1, [](Script& s) { s.alt('h'); }},
        // The main dialog held by its title line and moved: its frame single-lined while dragged.
        {"main_dragged_colour", "3", true, 1, [](Script& s) { s.drag(40, 4, 42, 6); }},
        {"main_dragged_mono", "7", true, 1, [](Script& s) { s.drag(40, 4, 42, 6); }},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::ScopedEnv mode("ZUN_VIDEO_MODE", c.mode);
        if (c.driver) {
            DriverParams p = sample();
            p.aohStatus = c.aohStatus;
            writeDriver(p);
        } else {
            // An earlier case may have written the file, and the fixture's directory lasts for the
            // whole test, so it has to be removed for the load to fail.
            std::filesystem::remove(dir_ / "ZUN01.SYS");
        }
        Outcome out = run(c.steps);
        EXPECT_EQ(out.exitCode, -1) << "still running when the keys ran out";
        expectGolden(c.name, out.last());
    }
}

TEST_F(EditorTest, MouseOpensDialogsAndPressesButtons) {
    writeDriver(sample());
    // First where things are, then the same run with clicks on them.
    Outcome look = run([](Script& s) { s.alt('h'); });
    auto hardware = look.showing("Main Parameters").find("Hardware Configuration");
    auto ok = look.last().find(" OK ");
    ASSERT_TRUE(hardware && ok);
    Outcome out = run([&](Script& s) {
        s.click(hardware->first, hardware->second);
        s.type("2f8");
        // The match starts on the blank before the word, so the click goes one column further
        // right to land on the O.
        s.click(ok->first + 1, ok->second);
        s.alt('s').alt('y').alt('q');
    });
    EXPECT_EQ(out.params.comBase, 0x2F8);
    EXPECT_EQ(static_cast<uint8_t>(driver()[648]), 0xF8);
    expectClosedWithoutQuestion(out);
}

// --- executeDialog ---

// A dialog of one input line that can be told to refuse to run.
class TProbeDialog : public TDialog {
  public:
    // The flag must outlive the dialog, whose destructor writes through the pointer.
    explicit TProbeDialog(bool refuse, bool* destroyed)
        : TDialog(TRect(0, 0, 30, 8), "Probe"), refuse_(refuse), destroyed_(destroyed) {
        // A length of 6 makes the line's data five characters and a NUL, matching the char[6]
        // record in the test below.
        insert(new TInputLine(TRect(2, 2, 12, 3), 6));
        insert(new TButton(TRect(2, 4, 12, 6), "O~K~", cmOK, bfDefault));
        selectNext(false);
    }
    ~TProbeDialog() override { *destroyed_ = true; }
    // Only cmValid is refused, the check the framework makes on a new view before using it; cmOK
    // and cmCancel still pass, so a dialog that did start could be closed normally.
    bool valid(uint16_t command) override { return !(refuse_ && command == cmValid); }

  private:
    bool refuse_;
    bool* destroyed_;
};

// executeDialog takes the dialog over: it fills it from the record, runs it, copies the data back
// on OK and destroys it. A dialog that refuses to run gives cmCancel just as Esc does, which is
// why a caller such as editDetect needs only that one check.
TEST_F(EditorTest, ExecuteDialogCopiesTheRecordInAndBackUnlessCancelled) {
    struct Case {
        const char* name;
        bool refuse;
        std::function<void(Script&)> keys;
        uint16_t command;
        const char* after;
    } cases[] = {
        {"OK", false, [](Script& s) { s.type("xyz").enter(); }, cmOK, "xyz"},
        {"Esc", false, [](Script& s) { s.type("xyz").esc(); }, cmCancel, "abcd"},
        {"refused", true, [](Script&) {}, cmCancel, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frontend = std::make_unique<platform::HeadlessFrontend>();
        Script script(*frontend);
        c.keys(script);
        platform::Machine machine(std::move(frontend));
        char record[6] = "abcd";
        bool destroyed = false;
        uint16_t command = 0;
        {
            // The application lives only inside this block: it is created after the machine and
            // destroyed before it, and the dialog runs while both exist.
            TParamApp app;
            command = executeDialog(new TProbeDialog(c.refuse, &destroyed), record);
        }
        EXPECT_EQ(command, c.command);
        EXPECT_STREQ(record, c.after);
        EXPECT_TRUE(destroyed);
    }
}

}  // namespace
}  // namespace conf

// dvconf on a real terminal: tmux runs it in an 80 x 25 window, the test types as a person would
// and reads the window's text, then checks the driver file's bytes.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zun::tmux::shellQuoted;

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A private directory holding a driver file on COM1 (3f8, IRQ 4), every other byte distinct
// from its neighbours; removed with everything in it at the end.
struct DriverDir {
    DriverDir() {
        std::string patternHeld =
            (std::filesystem::temp_directory_path() / "dvconf-tmux-XXXXXX").string();
        char* pattern = patternHeld.data();
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        bytes.resize(2048);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        bytes[648] = 0xF8, bytes[649] = 0x03, bytes[646] = 4;
        std::ofstream out(dir / "ZUN01.SYS", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~DriverDir() {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The shell command that runs program there without our ZUN_ variables, then env first.
    std::string command(const fs::path& program, const std::string& env,
                        const std::string& after) const {
        return "cd " + shellQuoted(dir.string()) +
               " && unset $(env | sed -n 's/^\\(ZUN_[A-Z_]*\\)=.*/\\1/p'); " + env + " " +
               shellQuoted(program.string()) + "; " + after + "; sleep 30";
    }
    fs::path dir;
    std::vector<uint8_t> bytes;
};

// The dvconf binary, or empty when it is not built.
fs::path dvconfProgram() {
    const char* binDir = std::getenv("ZUN_BIN_DIR");
    if (!binDir || !fs::exists(fs::path(binDir) / "dvconf")) return {};
    return fs::path(binDir) / "dvconf";
}

TEST(DvconfOnTerminal, SecondSerialPortThroughHardwareConfigurationAndSave) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path program = dvconfProgram();
    if (program.empty()) GTEST_SKIP() << "dvconf is not built";
    DriverDir driver;
    ASSERT_FALSE(driver.dir.empty());
    const fs::path dir = driver.dir;
    const std::vector<uint8_t> before = driver.bytes;

    {
        zun::tmux::TmuxSession tmux;
        ASSERT_TRUE(tmux.start(driver.command(program, "", tmux.recordExitStatus())))
            << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("ESC Exit without saving"), std::string::npos);

        tmux.keys("h");
        ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
        EXPECT_NE(tmux.screen().find(" 3f8 "), std::string::npos) << tmux.screen();
        tmux.keys("2f8 Tab 3");
        ASSERT_TRUE(tmux.waitFor(" 3     Used IRQ")) << tmux.screen();
        EXPECT_NE(tmux.screen().find(" 2f8 "), std::string::npos) << tmux.screen();
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.waitForGone("COM port base address")) << tmux.screen();
        EXPECT_EQ(tmux.screen().find("Invalid"), std::string::npos) << tmux.screen();

        tmux.keys("s");
        ASSERT_TRUE(tmux.waitFor("Do you wish to save current")) << tmux.screen();
        tmux.keys("y");
        ASSERT_TRUE(tmux.waitForGone("Do you wish to save current")) << tmux.screen();
        tmux.keys("q");  // saved: no question on the way out
        const std::optional<int> exitCode = tmux.waitForExitStatus();
        ASSERT_TRUE(exitCode.has_value()) << tmux.screen();
        EXPECT_EQ(*exitCode, 0);
    }

    std::vector<uint8_t> expected = before;
    expected[648] = 0xF8, expected[649] = 0x02, expected[646] = 0x03;
    EXPECT_EQ(readBytes(dir / "ZUN01.SYS"), expected);
}

// The terminal sends Shift with the cursor keys as a modifier of their sequences (tmux as xterm
// does): Shift+Left and Shift+Home select in the base-address line, and typing replaces the
// selection. The line is full, so without the selection the typed digits would be refused.
TEST(DvconfOnTerminal, ShiftWithCursorKeysSelectsInTheBaseAddressLine) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path program = dvconfProgram();
    if (program.empty()) GTEST_SKIP() << "dvconf is not built";
    DriverDir driver;
    ASSERT_FALSE(driver.dir.empty());
    const std::vector<uint8_t> before = driver.bytes;

    {
        zun::tmux::TmuxSession tmux;
        ASSERT_TRUE(tmux.start(driver.command(program, "", tmux.recordExitStatus())))
            << tmux.error();
        ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
        tmux.keys("h");
        ASSERT_TRUE(tmux.waitFor("COM port base address")) << tmux.screen();
        ASSERT_NE(tmux.screen().find(" 3f8 "), std::string::npos) << tmux.screen();
        tmux.keys("End S-Left S-Left e8");
        ASSERT_TRUE(tmux.waitFor(" 3e8 ")) << tmux.screen();
        tmux.keys("S-Home 2e8");
        ASSERT_TRUE(tmux.waitFor(" 2e8 ")) << tmux.screen();
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.waitForGone("COM port base address")) << tmux.screen();
        EXPECT_EQ(tmux.screen().find("Invalid"), std::string::npos) << tmux.screen();
        tmux.keys("s");
        ASSERT_TRUE(tmux.waitFor("Do you wish to save current")) << tmux.screen();
        tmux.keys("y");
        ASSERT_TRUE(tmux.waitForGone("Do you wish to save current")) << tmux.screen();
        tmux.keys("q");
        const std::optional<int> exitCode = tmux.waitForExitStatus();
        ASSERT_TRUE(exitCode.has_value()) << tmux.screen();
        EXPECT_EQ(*exitCode, 0);
    }

    std::vector<uint8_t> expected = before;
    expected[648] = 0xE8, expected[649] = 0x02;
    EXPECT_EQ(readBytes(driver.dir / "ZUN01.SYS"), expected);
}

// ---- The framework's looks and ways, seen on dvconf's screens

// The glyphs of a captured line, one per cell.
std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        const auto lead = static_cast<unsigned char>(line[i]);
        if (lead >= 0xF0) {
            n = 4;
        } else if (lead >= 0xE0) {
            n = 3;
        } else if (lead >= 0xC0) {
            n = 2;
        }
        cells.push_back(line.substr(i, n));
        i += n;
    }
    return cells;
}

// What the cells of row from column hold (blanks past the captured end of the line).
std::string cellsAt(const std::string& screen, int row, int column, size_t count) {
    std::vector<std::string> cells = cellsOf(zun::tmux::lineOf(screen, row));
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(column) + i;
        text += at < cells.size() ? cells[at] : " ";
    }
    return text;
}

struct Step {
    enum Kind { Keys, Bytes, WaitFor, WaitForGone } kind;
    std::string text;
};

struct Cells {
    int row, column;
    std::string text;
};

struct LookCase {
    const char* label;
    const char* env;  // before the program on its command line
    std::vector<Step> steps;
    std::vector<Cells> expect;
    const char* absent;  // text the final screen must not show, or null
};

// An SGR mouse press and release of the left button at a 0-based cell.
std::string click(int column, int row) {
    const std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

std::string repeated(const std::string& glyph, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += glyph;
    return s;
}

class DvconfLooks : public ::testing::TestWithParam<LookCase> {};

// "Main Parameters" stands at (15, 4)-(65, 21) of the 80 x 25 screen, its five buttons at
// columns 20-59 of rows 7, 9, 11, 13 and 15, their shadow rows below them.
TEST_P(DvconfLooks, OnTheTerminal) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path program = dvconfProgram();
    if (program.empty()) GTEST_SKIP() << "dvconf is not built";
    DriverDir driver;
    ASSERT_FALSE(driver.dir.empty());
    zun::tmux::TmuxSession tmux;
    ASSERT_TRUE(tmux.start(driver.command(program, GetParam().env, "true"))) << tmux.error();
    ASSERT_TRUE(tmux.waitFor("Main Parameters")) << tmux.screen();
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::Keys:
                tmux.keys(step.text);
                break;
            case Step::Bytes:
                tmux.bytes(step.text);
                break;
            case Step::WaitFor:
                ASSERT_TRUE(tmux.waitFor(step.text)) << step.text << "\n" << tmux.screen();
                break;
            case Step::WaitForGone:
                ASSERT_TRUE(tmux.waitForGone(step.text)) << step.text << "\n" << tmux.screen();
                break;
        }
    }
    auto shown = [&](const std::string& screen) {
        for (const Cells& c : GetParam().expect) {
            if (cellsAt(screen, c.row, c.column, cellsOf(c.text).size()) != c.text) return false;
        }
        return true;
    };
    std::string screen;
    EXPECT_TRUE(zun::tmux::waitUntil([&] { return shown(screen = tmux.screen()); })) << screen;
    for (const Cells& c : GetParam().expect) {
        EXPECT_EQ(cellsAt(screen, c.row, c.column, cellsOf(c.text).size()), c.text)
            << "row " << c.row << " column " << c.column;
    }
    if (GetParam().absent != nullptr) {
        EXPECT_EQ(screen.find(GetParam().absent), std::string::npos) << screen;
    }
}

const std::string MAIN_FRAME_ACTIVE = "\u2554\u2550[\u25A0]";  // ╔═[■]
const std::string LOWER_HALF = "\u2584", UPPER_HALF = "\u2580", PATTERN = "\u2591";

INSTANTIATE_TEST_SUITE_P(
    Items, DvconfLooks,
    ::testing::Values(
        // A modal dialog over the main one leaves it active: double frame, close icon.
        LookCase{"OwnerActiveUnderHardwareConfiguration",
                 "NO_COLOR=",
                 {{Step::Keys, "h"}, {Step::WaitFor, "COM port base address"}},
                 {{4, 15, MAIN_FRAME_ACTIVE}, {20, 15, "\u255A\u2550"}},
                 nullptr},
        LookCase{"OwnerActiveUnderTheSaveQuestion",
                 "NO_COLOR=",
                 {{Step::Keys, "s"}, {Step::WaitFor, "Do you wish to save"}},
                 {{4, 15, MAIN_FRAME_ACTIVE}},
                 nullptr},
        // A button's first column is the dialog's; its shadow row starts two columns in.
        LookCase{"ButtonColumnsAndShadow",
                 "NO_COLOR=",
                 {},
                 {{7, 19, "  "},
                  {7, 59, LOWER_HALF + " "},
                  {8, 19, "   " + repeated(UPPER_HALF, 38) + " "}},
                 nullptr},
        // A click on that column presses nothing: the next key still reaches the main dialog.
        LookCase{
            "ClickOnTheFirstColumnPressesNothing",
            "NO_COLOR=",
            {{Step::Bytes, click(20, 9)}, {Step::Keys, "o"}, {Step::WaitFor, "Number of dials"}},
            {},
            "Dialtone"},
        // A click presses a button without focusing it: Enter afterwards is the default's.
        LookCase{"ClickLeavesTheFocusWhereItWas",
                 "NO_COLOR=",
                 {{Step::Bytes, click(30, 11)},
                  {Step::WaitFor, "Number of dials"},
                  {Step::Keys, "Escape"},
                  {Step::WaitForGone, "Number of dials"},
                  {Step::Keys, "Enter"}},
                 {{7, 21, "\u2554\u2550[\u25A0]\u2550\u2550 Hardware Configuration"}},
                 "Number of dials"},
        // The message box's text is 35 columns wide: box columns 3-37, screen 23-57; the box's
        // top row is screen row 7, its text two rows lower.
        LookCase{"MessageTextCentredInThirtyFiveColumns",
                 "NO_COLOR=",
                 {{Step::Keys, "h"},
                  {Step::WaitFor, "COM port base address"},
                  {Step::Keys, "0"},
                  {Step::Keys, "Enter"},
                  {Step::WaitFor, "Invalid COM port base address"}},
                 {{7, 20, "\u2554\u2550[\u25A0]"},
                  {9, 20, "\u2551     Invalid COM port base address    "}},
                 nullptr},
        // Without colours: no shadows, every button face in brackets, and the selected button
        // marked at both ends.
        LookCase{"MonochromeMarksTheFocusAndDrawsNoShadows",
                 "NO_COLOR=1",
                 {},
                 {{7, 20, "\u00BB["},
                  {7, 58, "]\u00AB"},
                  {9, 20, " ["},
                  {9, 58, "] "},
                  {9, 20, " "},
                  {9, 59, " "},
                  {8, 20, std::string(40, ' ')},
                  {5, 65, repeated(PATTERN, 2)},
                  {22, 17, repeated(PATTERN, 50)}},
                 nullptr},
        LookCase{"MonochromeMarkersFollowTheFocus",
                 "NO_COLOR=1",
                 {{Step::Keys, "Tab"}},
                 {{7, 20, " "}, {7, 59, " "}, {9, 20, "\u00BB"}, {9, 59, "\u00AB"}},
                 nullptr},
        // The focused line leaves OK the default button, marked as such.
        LookCase{
            "MonochromeMarksTheDefaultButton",
            "NO_COLOR=1",
            {{Step::Keys, "h"}, {Step::WaitFor, "COM port base address"}},
            {{14, 35, "\u2192[  OK  ]\u2190"}, {14, 47, " [Cancel] "}, {9, 30, "\u00BBCOM port"}},
            nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

// DVSETUP.COM, as the demo diskette carries it (DVSETUP.EXE), in a DOSBox window: typed to with
// xdotool, an install from A: to C: whose every screen at a key is the host dvsetup's screen at
// the same key, drawn by our renderer in the video BIOS's own font, pixel for pixel; then the
// installed tree and the boot files, byte for byte, against the host's install of the same
// answers on a copy of the same drives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/render/text_image.h"
#include "setup/install.h"
#include "setup/screen/box.h"
#include "setup/test_drives.h"
#include "tests/support/dosbox_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using setup::testing::writeFile;
using zun::dosbox::slurp;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every file below root by its path in upper case (DOS names), with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        files[upper(fs::relative(entry.path(), root).string())] = slurp(entry.path());
    }
    return files;
}

// One key as the user types it.
struct Key {
    const char* xdotool;  // the key's name for xdotool
    const char* text;     // the same as characters for the headless host, or null for code
    uint16_t code = 0;    // the BIOS key code for the headless host
};
const Key ENTER{"Return", nullptr, platform::KEY_ENTER};
const Key ANY{"space", " "};
const Key ALT_X{"alt+x", nullptr, platform::KEY_ALT_X};

// A run that takes the offered C: and A:, then a key at each of the three boxes after the copy.
const std::vector<Key> ACCEPTING = {ENTER, ENTER, ANY, ANY, ANY};
// A destination the check refuses first ("Invalid Drive"), then C: typed.
const std::vector<Key> REFUSED_FIRST = {{"a", "a"}, ENTER, ANY, {"c", "c"}, ENTER,
                                        ENTER,      ANY,   ANY, ANY};

// A destination and a source on drives that neither build has ("Invalid Drive" each, the second
// leading back to the destination prompt), then C: and A: typed.
const std::vector<Key> ABSENT_DRIVES = {{"e", "e"}, ENTER, ANY, {"c", "c"}, ENTER,
                                        {"b", "b"}, ENTER, ANY, ENTER,      {"a", "a"},
                                        ENTER,      ANY,   ANY, ANY};

// Alt+X at the AUTOEXEC.BAT prompt: CONFIG.SYS wired, AUTOEXEC.BAT as it was.
const std::vector<Key> ENDED_AT_AUTOEXEC = {ENTER, ENTER, ANY, ALT_X};

// The drives of one case, as both builds get them: the demo diskette as A:, C: as made here.
struct Case {
    const char* name;
    // Changes the demo's C: (its CONFIG.SYS and AUTOEXEC.BAT) before either run.
    void (*prepare)(const fs::path& c);
    std::vector<Key> keys;  // for one run
    int runs;               // one after the other on the same drives
    bool wiresAutoexec = true;
};

const Case CASES[] = {
    {"Demo", [](const fs::path&) {}, REFUSED_FIRST, 1},
    {"AbsentDrives", [](const fs::path&) {}, ABSENT_DRIVES, 1},
    {"AltXAtTheAutoexecPrompt", [](const fs::path&) {}, ENDED_AT_AUTOEXEC, 1, false},
    {"NoBootFiles",
     [](const fs::path& c) {
         fs::remove(c / "CONFIG.SYS");
         fs::remove(c / "AUTOEXEC.BAT");
     },
     ACCEPTING, 1},
    // Text mode on both sides: a lone LF becomes CR LF, a lone CR goes, nothing from a Ctrl-Z
    // on is carried over, a last line without its end is ended.
    {"TextModeBootFiles",
     [](const fs::path& c) {
         writeFile(c / "CONFIG.SYS", "FILES=30\nBUFFERS=20\r\nSTACKS=9,256\rLASTDRIVE=Z");
         writeFile(c / "AUTOEXEC.BAT", "@ECHO OFF\nPATH=C:\\DOS\r\n\x1aGONE\r\n");
     },
     ACCEPTING, 1},
    // No AUTOEXEC.BAT, but the backup an earlier run left.
    {"OldBackupOnly",
     [](const fs::path& c) {
         fs::remove(c / "AUTOEXEC.BAT");
         writeFile(c / "AUTOEXEC.ZUN", "@ECHO OFF\r\nPROMPT $P$G\r\n");
     },
     ACCEPTING, 1},
    // Over an installation: the notebooks kept, the boot files found wired already.
    {"SecondRun", [](const fs::path&) {}, ACCEPTING, 2},
};

// The screen as the user sees it: cells and the cursor.
struct Shot {
    std::vector<uint8_t> cells;
    platform::TextScreen screen;
    std::string text() const {
        std::string rows;
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                const uint8_t c = cells[static_cast<size_t>((row * 80 + column) * 2)];
                rows += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
            }
            rows += '\n';
        }
        return rows;
    }
};

// A headless host that keeps the screen on which each key arrived.
class StepFrontend : public platform::HeadlessFrontend {
  public:
    bool pump(platform::Machine& machine, int timeoutMs) override {
        const bool waiting = machine.keyboard().empty();
        Shot before = shot(machine);
        const bool result = HeadlessFrontend::pump(machine, timeoutMs);
        if (waiting && !machine.keyboard().empty()) steps.push_back(std::move(before));
        return result;
    }
    std::vector<Shot> steps;

  private:
    static Shot shot(platform::Machine& machine) {
        Shot s;
        s.screen = platform::textScreenOf(machine.video());
        s.cells.assign(s.screen.cells,
                       s.screen.cells + static_cast<size_t>(s.screen.columns * s.screen.rows * 2));
        return s;
    }
};

// The host dvsetup in this process over the drives A: and C:; the screens at the keys.
std::vector<Shot> hostRun(const fs::path& a, const fs::path& c, const std::vector<Key>& keys,
                          int* status) {
    setup::testing::clearDriveEnvironment();
    ::unsetenv("ZUN_START_DIR");
    auto owned = std::make_unique<StepFrontend>();
    StepFrontend& front = *owned;
    for (const Key& key : keys) {
        front.wait(500);
        if (key.text) {
            front.text(key.text);
        } else {
            front.key(key.code);
        }
    }
    platform::Machine machine(std::move(owned));
    machine.video().setMode(3);
    machine.dos().mapDrive(0, a.string());
    machine.dos().mapDrive(2, c.string());
    setup::resetKitForTests();
    setup::resetSetupForTests();
    *status = -1;
    try {
        setup::runSetup(machine);
    } catch (const platform::ProgramExit& exit) {
        *status = exit.code;
    } catch (const platform::ScriptEnded&) {
        *status = -2;
    }
    return front.steps;
}

// The video BIOS's 8 x 16 font as FONTDUMP.COM wrote it.
platform::TextFont fontOf(const std::string& bytes) {
    platform::TextFont font;
    std::copy_n(bytes.begin(), std::min(bytes.size(), font.rows.size()), font.rows.begin());
    return font;
}

// The cursor as a VGA BIOS shows the shapes the kit sets in 8-line values: its underline (lines 6
// and 7) lies on lines 13 and 14 of the 16-line cell, where the renderer stretches it over 12 to
// 15. Other shapes (the hidden cursor) as they are.
void asTheVgaShowsIt(platform::TextScreen* screen) {
    if (screen->cursorStart == 6 && screen->cursorEnd == 7) {
        screen->cursorStart = 13;
        screen->cursorEnd = 14;
    }
}

std::string rgbOf(const platform::RgbImage& image) {
    std::string rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (const platform::Rgb& p : image.pixels) {
        rgb += static_cast<char>(p.red);
        rgb += static_cast<char>(p.green);
        rgb += static_cast<char>(p.blue);
    }
    return rgb;
}

// The rows of cells in which two pictures of the 80 x 25 screen differ.
std::string differingRows(const std::string& a, const std::string& b) {
    std::string rows;
    for (int row = 0; row < 25; ++row) {
        const size_t from = static_cast<size_t>(row) * 16 * 640 * 3, size = 16 * 640 * 3;
        if (a.size() >= from + size && b.size() >= from + size &&
            a.compare(from, size, b, from, size) != 0) {
            rows += " " + std::to_string(row);
        }
    }
    return rows;
}

class DvsetupInDosbox : public ::testing::TestWithParam<Case> {};

TEST_P(DvsetupInDosbox, InstallsFromAToCAsTheHostDoesScreenForScreenAndByteForByte) {
    if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
    const Case& c = GetParam();
    const setup::testing::TempTree scratch;
    const fs::path temp = scratch.root();

    // The same demo drives twice, one pair for each build.
    for (const char* side : {"host", "dos"}) {
        const std::string make = "MKDEMO=" + std::string(MKDEMO) + " DOS_PROGRAMS=" DOS_DIR " " +
                                 ZUN_SOURCE_DIR "/demo/setup_tree.sh " + (temp / side).string() +
                                 " >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        c.prepare(temp / side / "C");
    }
    const fs::path tools = temp / "tools";
    fs::create_directories(tools);
    fs::copy_file(fs::path(DOS_DIR) / "FONTDUMP.COM", tools / "FONTDUMP.COM");

    std::vector<Key> keys;
    std::vector<Shot> expected;
    std::string runs;
    for (int run = 0; run < c.runs; ++run) {
        int status = 0;
        const std::vector<Shot> steps = hostRun(temp / "host/A", temp / "host/C", c.keys, &status);
        ASSERT_EQ(status, 1);
        ASSERT_EQ(steps.size(), c.keys.size());
        expected.insert(expected.end(), steps.begin(), steps.end());
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        runs += "a:\\dvsetup\n";
    }

    // T: holds the font probe and takes what DOS says after the run.
    zun::dosbox::Window dosbox(
        "mount a \"" + (temp / "dos/A").string() + "\" -t floppy\n" + "mount c \"" +
        (temp / "dos/C").string() + "\"\n" + "mount t \"" + tools.string() +
        "\"\nt:\nFONTDUMP\nc:\ncls\n" + runs + "if errorlevel 1 echo one or more>t:\\LEVEL1.TXT\n" +
        "if errorlevel 2 echo two or more>t:\\LEVEL2.TXT\n" + "cd>t:\\WHERE.TXT");
    if (!dosbox.why().empty()) GTEST_SKIP() << dosbox.why();
    ASSERT_EQ(dosbox.failure(), "");

    // The font is written before DVSETUP starts, and DVSETUP's first screen waits for a key.
    std::string fontBytes;
    for (auto until = Clock::now() + std::chrono::seconds(60);
         fontBytes.size() < 4096 && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fontBytes = slurp(tools / "FONT.BIN");
    }
    ASSERT_EQ(fontBytes.size(), 4096u) << "FONTDUMP.COM wrote no font";
    const platform::TextFont font = fontOf(fontBytes);

    size_t matched = 0;
    for (size_t step = 0; step < keys.size(); ++step) {
        const Shot& shot = expected[step];
        platform::TextScreen screen = shot.screen;
        screen.cells = shot.cells.data();
        asTheVgaShowsIt(&screen);
        const platform::RgbImage drawn = platform::renderTextScreen(screen, font);
        const std::string want = rgbOf(drawn);
        // The cursor blinks in DOSBox: the picture is taken again until it shows the same phase.
        zun::dosbox::Window::Picture seen;
        bool same = false;
        for (auto until = Clock::now() + std::chrono::seconds(60); !same && Clock::now() < until;) {
            seen = dosbox.picture();
            same = seen.width == drawn.width && seen.height == drawn.height && seen.rgb == want;
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!same) {
            ADD_FAILURE() << "step " << step << " (before " << keys[step].xdotool
                          << "): DOSBox shows a " << seen.width << " x " << seen.height
                          << " picture; cell rows that differ from the host's:"
                          << differingRows(seen.rgb, want) << "\nthe host's screen:\n"
                          << shot.text();
            break;
        }
        ++matched;
        dosbox.key(keys[step].xdotool);
    }
    // A program stuck at some screen would keep DOSBox to its deadline: the window goes now.
    if (matched != keys.size()) return;
    ASSERT_EQ(dosbox.wait(), 0) << dosbox.messages();

    // Status 1, as IF ERRORLEVEL tells it (DOS makes a redirection's file even when the IF is
    // false), and DOS left in the destination's DV.
    EXPECT_EQ(slurp(tools / "LEVEL1.TXT"), "one or more\r\n");
    EXPECT_EQ(slurp(tools / "LEVEL2.TXT"), "");
    EXPECT_EQ(slurp(tools / "WHERE.TXT"), "C:\\DV\r\n");

    const auto hostTree = tree(temp / "host/C"), dosTree = tree(temp / "dos/C");
    // The fifteen files, and every boot file and backup the case has.
    EXPECT_GE(hostTree.size(), 15u + 2u);
    size_t bytes = 0;
    for (const auto& [name, content] : hostTree) {
        const auto found = dosTree.find(name);
        if (found == dosTree.end()) {
            ADD_FAILURE() << name << " is missing on the DOS side";
            continue;
        }
        EXPECT_EQ(found->second, content) << name;
        bytes += content.size();
    }
    for (const auto& [name, content] : dosTree) {
        EXPECT_TRUE(hostTree.count(name)) << name << " is only on the DOS side";
    }
    // Wired, whatever the case found: not two builds that failed alike.
    const std::string config = dosTree.count("CONFIG.SYS") ? dosTree.at("CONFIG.SYS") : "";
    EXPECT_NE(config.find("DEVICE=C:\\DV\\ZUN01.SYS\r\n"), std::string::npos) << config;
    const std::string autoexec = dosTree.count("AUTOEXEC.BAT") ? dosTree.at("AUTOEXEC.BAT") : "";
    const bool startsWired =
        autoexec.rfind("C:\\DV\\DVT /I\r\nC:\\DV\\DVB /I /FC:\\DV\\DVTR.DVB\r\nC:\\DV\\DVREC\r\n",
                       0) == 0;
    EXPECT_EQ(startsWired, c.wiresAutoexec) << autoexec;
    // The DOS program on the diskette, installed whole.
    EXPECT_EQ(dosTree.at("DV/DVSETUP.EXE"), slurp(fs::path(DOS_DIR) / "DVSETUP.COM"));
    std::cout << c.name << ": compared " << matched << " screens and " << hostTree.size()
              << " files (" << bytes << " bytes)\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, DvsetupInDosbox, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

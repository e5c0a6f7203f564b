// The programs in the window frontend on a private X server (Xvfb): what the window shows against
// what the renderer draws for the same screen run headless, keys and clicks sent with xdotool, the
// close button, the speaker's samples through SDL's disk audio driver, and a start without any
// display. Each test skips itself when the tools are missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conf/app.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/render/console_font.h"
#include "platform/render/text_image.h"
#include "setup/install.h"
#include "setup/test_drives.h"
#include "tests/support/program_run.h"
#include "tests/support/tmux_session.h"
#include "tests/support/x_server.h"
#include "tools/mkdemo/distribution.h"

#ifndef ZUN_WINDOW_MODULE
#define ZUN_WINDOW_MODULE ""  // no window frontend: the tests that need it skip themselves
#endif

namespace {

namespace fs = std::filesystem;
using platform::Rgb;
using platform::RgbImage;
using setup::testing::readFile;
using setup::testing::TempTree;
using Clock = std::chrono::steady_clock;
using zun::tmux::onPath;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;
// How long a wait may take before it counts as failed: generous, since a loaded machine is slow
// and a wait ends as soon as what it waits for is there.
constexpr auto PATIENCE = std::chrono::seconds(60);

// A private X server for this test process, its display in DISPLAY; gone at exit.
class XServer {
  public:
    static XServer& get() {
        static XServer server;
        return server;
    }
    bool up() const { return server_ && !server_->display().empty(); }
    const std::string& why() const { return why_; }

  private:
    XServer() {
        for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import"}) {
            if (!onPath(tool)) {
                why_ = std::string("no ") + tool + " (Debian packages xvfb, xdotool, imagemagick)";
                return;
            }
        }
        server_ = std::make_unique<zun::x::PrivateXServer>("1280x1024x24");
        why_ = server_->why();
        if (!up()) return;
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        // Programs built with the sanitizers report what the desktop's libraries keep until exit.
        const std::string leaks = std::string("print_suppressions=0:suppressions=") +
                                  ZUN_SOURCE_DIR + "/tests/window/lsan.supp";
        ::setenv("LSAN_OPTIONS", leaks.c_str(), 0);
        ::unsetenv("WAYLAND_DISPLAY");
        if (!why_.empty()) return;
        // The X pointer away from where the windows open (centred, 1280 x 800 at y 112).
        runShell("xdotool mousemove 4 1020");
    }
    std::unique_ptr<zun::x::PrivateXServer> server_;
    std::string why_;
};

#define NEED_X_SERVER()                                                                 \
    do {                                                                                \
        if (!haveWindowFrontend()) GTEST_SKIP() << "built without the window frontend"; \
        if (zun::run::binary("dvsetup").empty() || zun::run::binary("dvconf").empty())  \
            GTEST_SKIP() << "no dvsetup and dvconf in ZUN_BIN_DIR";                     \
        if (!XServer::get().up()) GTEST_SKIP() << XServer::get().why();                 \
    } while (0)

bool haveWindowFrontend() {
#ifdef ZUN_HAVE_WINDOW
    return true;
#else
    return false;
#endif
}

const platform::TextFont& font() {
    static const platform::TextFont loaded = [] {
        std::string error;
        std::optional<platform::TextFont> f = platform::loadConsoleFont(ZUN_CONSOLE_FONT, &error);
        if (!f) ADD_FAILURE() << error;
        return f.value_or(platform::TextFont{});
    }();
    return loaded;
}

// The ids of the mapped windows titled `name` exactly, a line each.
std::string visibleWindows(const std::string& name) {
    return runShell("xdotool search --onlyvisible --name " + shellQuoted("^" + name + "$"));
}

// The window of a program once it is mapped, 0 when none appears (or the child, when given,
// ends first). The bound is generous: a loaded machine may take long to start a program.

unsigned long windowOf(const std::string& name, zun::run::Child* child = nullptr) {
    const auto until = Clock::now() + PATIENCE;
    while (Clock::now() < until) {
        const std::string id = visibleWindows(name);
        if (!id.empty()) return std::stoul(id);
        if (child && child->poll()) {
            ADD_FAILURE() << name << " ended with status " << *child->poll()
                          << " before its window appeared: " << child->errors();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

void xdotool(const std::string& arguments) { runShell("xdotool " + arguments); }

// The window's pixels as the X server holds them.
RgbImage screenshot(unsigned long window) {
    const char* display = std::getenv("DISPLAY");
    const zun::x::Picture picture =
        zun::x::pictureOf(display ? display : "", std::to_string(window));
    RgbImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.pixels.resize(picture.rgb.size() / 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = {static_cast<uint8_t>(picture.rgb[3 * i]),
                           static_cast<uint8_t>(picture.rgb[3 * i + 1]),
                           static_cast<uint8_t>(picture.rgb[3 * i + 2])};
    }
    return image;
}

// Where the 640 x 400 picture sits in a window: the whole factor and the margins.
struct Placement {
    int scale = 0, left = 0, top = 0;
};

Placement placementIn(const RgbImage& shot, const RgbImage& picture) {
    Placement p;
    if (picture.width == 0 || picture.height == 0) return p;
    p.scale = std::min(shot.width / picture.width, shot.height / picture.height);
    p.left = (shot.width - picture.width * p.scale) / 2;
    p.top = (shot.height - picture.height * p.scale) / 2;
    return p;
}

// Cells (column, row) whose pixels in the window differ from the picture at its placement, the
// cell `skip` aside (the blinking cursor); the margins must be black.
std::vector<std::pair<int, int>> differingCells(const RgbImage& shot, const RgbImage& picture,
                                                std::pair<int, int> skip = {-1, -1}) {
    std::vector<std::pair<int, int>> cells;
    const Placement p = placementIn(shot, picture);
    if (p.scale < 1) return {{-1, -1}};
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const int px = (x - p.left) / p.scale, py = (y - p.top) / p.scale;
            const bool inside =
                x >= p.left && y >= p.top && px < picture.width && py < picture.height;
            if (!inside) {
                if (!(shot.at(x, y) == Rgb{})) return {{-2, -2}};
                continue;
            }
            const std::pair<int, int> cell{px / platform::GLYPH_WIDTH, py / platform::GLYPH_HEIGHT};
            if (cell == skip || (!cells.empty() && cells.back() == cell)) continue;
            if (!(shot.at(x, y) == picture.at(px, py))) cells.push_back(cell);
        }
    }
    return cells;
}

// The text the window shows, read back cell by cell against the font: a cell is the character
// whose glyph, in one of its two colours, gives its pixels ('?' for none).
std::string shownText(const RgbImage& shot) {
    const RgbImage frame{640, 400, {}};
    const Placement p = placementIn(shot, frame);
    std::string text;
    if (p.scale < 1) return text;
    const platform::TextFont& f = font();
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            auto pixel = [&](int x, int line) {
                return shot.at(p.left + (column * 8 + x) * p.scale,
                               p.top + (row * 16 + line) * p.scale);
            };
            const Rgb first = pixel(0, 0);
            char found = '?';
            for (int c = 0x20; c < 0x7F && found == '?'; ++c) {
                for (bool firstIsInk : {false, true}) {
                    bool match = true;
                    Rgb other{};
                    bool haveOther = false;
                    for (int line = 0; line < 16 && match; ++line) {
                        const uint8_t bits = f.rows[static_cast<size_t>(c * 16 + line)];
                        for (int x = 0; x < 8 && match; ++x) {
                            const bool ink = (bits & (0x80 >> x)) != 0;
                            const bool asFirst = ink == firstIsInk;
                            const Rgb here = pixel(x, line);
                            if (asFirst) {
                                match = here == first;
                            } else if (!haveOther) {
                                other = here;
                                haveOther = !(here == first);
                                match = haveOther;
                            } else {
                                match = here == other;
                            }
                        }
                    }
                    if (match) found = static_cast<char>(c);
                }
                if (c == 0x20 && found == '?') {
                    bool blank = true;  // a space: the cell is all one colour
                    for (int line = 0; line < 16 && blank; ++line) {
                        for (int x = 0; x < 8 && blank; ++x) blank = pixel(x, line) == first;
                    }
                    if (blank) found = ' ';
                }
            }
            text += found;
        }
        text += '\n';
    }
    return text;
}

// Waits until the window shows the text; the last text read in *seen.
bool waitForText(unsigned long window, const std::string& wanted, std::string* seen) {
    const auto until = Clock::now() + PATIENCE;
    do {
        *seen = shownText(screenshot(window));
        if (seen->find(wanted) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < until);
    return false;
}

struct Headless {
    std::vector<uint8_t> cells;
    int cursorColumn = 0, cursorRow = 0;
    bool pointerShown = false;
    int pointerColumn = 0, pointerRow = 0;
    std::string text;
};

// Keeps what the screen showed at each wait for input: a program unwinding from the script's end
// may clear it on the way out.
class Recorder : public platform::HeadlessFrontend {
  public:
    bool pump(platform::Machine& machine, int timeoutMs) override {
        const platform::Video& video = machine.video();
        shown.cells.assign(video.cells(), video.cells() + video.columns() * video.rows() * 2);
        shown.cursorColumn = video.cursorVisible() ? video.cursorColumn() : -1;
        shown.cursorRow = video.cursorVisible() ? video.cursorRow() : -1;
        shown.pointerShown = machine.mouse().pointerVisible();
        shown.pointerColumn = machine.mouse().x() / 8;
        shown.pointerRow = machine.mouse().y() / 8;
        shown.text = screenText();
        return HeadlessFrontend::pump(machine, timeoutMs);
    }
    Headless shown;
};

// The first screen of a program body run headless in this process, as it waits for a key.
Headless firstScreen(int (*body)(platform::Machine&),
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const std::string& cwd) {
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    Headless shown;
    {
        auto owned = std::make_unique<Recorder>();
        Recorder* frontend = owned.get();
        platform::Machine machine(std::move(owned));
        try {
            body(machine);
        } catch (const platform::ScriptEnded&) {
        } catch (const platform::ProgramExit&) {
        }
        shown = frontend->shown;
    }
    for (const auto& [name, value] : env) ::unsetenv(name.c_str());
    fs::current_path(before);
    return shown;
}

// What the renderer draws for those cells, with the INT 33h text pointer at (column, row).
RgbImage pictureOf(Headless screen, bool pointer, int column, int row) {
    if (pointer) screen.cells[static_cast<size_t>(2 * (row * 80 + column) + 1)] ^= 0x77;
    platform::TextScreen text;
    text.cells = screen.cells.data();
    text.columns = 80;
    text.rows = 25;
    return platform::renderTextScreen(text, font());
}

// Waits until the window shows the picture (the cursor's cell aside).
::testing::AssertionResult showsPicture(unsigned long window, const RgbImage& picture,
                                        std::pair<int, int> cursor) {
    const auto until = Clock::now() + PATIENCE;
    std::vector<std::pair<int, int>> cells;
    RgbImage shot;
    do {
        shot = screenshot(window);
        cells = differingCells(shot, picture, cursor);
        if (cells.empty()) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < until);
    auto failure = ::testing::AssertionFailure()
                   << cells.size() << " cells differ in a " << shot.width << " x " << shot.height
                   << " window, first at column " << cells[0].first << " row " << cells[0].second
                   << "; the window reads:\n"
                   << shownText(shot);
    return failure;
}

// A demo diskette in A, an empty hard disk in C.
struct Drives {
    TempTree tree;
    std::string a = tree.dir("A"), c = tree.dir("C");
    Drives() { EXPECT_EQ(mkdemo::writeDistribution(a), ""); }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"ZUN_DRIVE_A", a}, {"ZUN_DRIVE_C", c}};
    }
};

zun::run::Options windowRun(const std::string& program, const Drives& drives,
                            std::vector<std::pair<std::string, std::string>> extra = {}) {
    zun::run::Options options;
    options.program = zun::run::binary(program);
    options.cwd = drives.a;
    options.env = drives.env();
    options.env.emplace_back("ZUN_FRONTEND", "window");
    options.env.emplace_back("SDL_AUDIODRIVER", "dummy");
    for (auto& e : extra) options.env.push_back(std::move(e));
    return options;
}

std::optional<int> exitWithin(zun::run::Child& child, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (std::optional<int> status = child.poll()) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void closeWindow(unsigned long window) {
    runShell(std::string(CLOSE_WINDOW_PATH) + " " + std::to_string(window));
}

TEST(WindowScreen, EachProgramShowsWhatTheRendererDrawsForItsScreen) {
    NEED_X_SERVER();
    struct Case {
        const char* program;
        int (*body)(platform::Machine&);
        const char* title;
    };
    const Case cases[] = {
        {"dvsetup", setup::runSetup, "ZUN-14 (AON) Installation Utility v. 1.4"},
        {"dvconf", conf::runParamEditor, "DVCONF - ZUN-14 driver parameter editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Drives drives;
        const Headless expected = firstScreen(c.body, drives.env(), drives.a);
        ASSERT_NE(expected.text.find(c.title), std::string::npos) << expected.text;
        zun::run::Child child(windowRun(c.program, drives));
        const unsigned long window = windowOf(c.program, &child);
        ASSERT_NE(window, 0u);
        const std::pair<int, int> cursor{expected.cursorColumn, expected.cursorRow};
        EXPECT_TRUE(showsPicture(
            window,
            pictureOf(expected, expected.pointerShown, expected.pointerColumn, expected.pointerRow),
            cursor));
        // The title as text, read back from the pixels with the font.
        std::string seen;
        EXPECT_TRUE(waitForText(window, c.title, &seen)) << seen;
        // Smaller: one whole factor less, the picture centred in black margins.
        xdotool("windowsize " + std::to_string(window) + " 700 500");
        const RgbImage shot = [&] {
            const auto until = Clock::now() + PATIENCE;
            RgbImage s;
            do {
                s = screenshot(window);
            } while (s.width != 700 && Clock::now() < until);
            return s;
        }();
        EXPECT_EQ(shot.width, 700);
        EXPECT_EQ(placementIn(shot, RgbImage{640, 400, {}}).scale, 1);
        EXPECT_TRUE(showsPicture(
            window,
            pictureOf(expected, expected.pointerShown, expected.pointerColumn, expected.pointerRow),
            cursor));
        if (expected.pointerShown) {
            // The pointer follows the host's in cells: moved onto the title, it inverts that cell.
            xdotool("mousemove --window " + std::to_string(window) + " " +
                    std::to_string(30 + 5 * 8 + 3) + " " + std::to_string(50 + 0 * 16 + 5));
            EXPECT_TRUE(showsPicture(window, pictureOf(expected, true, 5, 0), cursor));
        }
        child.kill();
    }
}

// The terminal install's keys, sent to the window as key events; the source drive's prompt is
// answered with a click (a left click accepts the letter offered).
TEST(WindowInput, WholeInstallByKeysAndClicks) {
    NEED_X_SERVER();
    Drives drives;
    const std::string config = "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS";
    const std::string autoexec = "@ECHO OFF\r\nPATH=C:\\DOS\r\n\x1A";
    setup::testing::writeFile(fs::path(drives.c) / "CONFIG.SYS", config);
    setup::testing::writeFile(fs::path(drives.c) / "AUTOEXEC.BAT", autoexec);
    zun::run::Child child(windowRun("dvsetup", drives));
    const unsigned long window = windowOf("dvsetup", &child);
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    xdotool("windowfocus --sync " + id);
    std::string seen;
    ASSERT_TRUE(waitForText(window, "Enter  destination  drive:", &seen)) << seen;
    xdotool("key c Return");
    ASSERT_TRUE(waitForText(window, "Enter  source  drive:", &seen)) << seen;
    xdotool("mousemove --window " + id + " 200 200 click 1");
    ASSERT_TRUE(waitForText(window, "CONFIG.SYS or Alt+X to EXIT", &seen)) << seen;
    xdotool("key space");
    ASSERT_TRUE(waitForText(window, "AUTOEXEC.BAT or Alt+X to EXIT", &seen)) << seen;
    xdotool("key y");
    ASSERT_TRUE(waitForText(window, "Success!", &seen)) << seen;
    xdotool("key Return");
    EXPECT_EQ(exitWithin(child, 20), std::optional<int>(1));

    const fs::path dv = fs::path(drives.c) / "DV";
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_EQ(readFile(dv / upper), std::string(file.bytes.begin(), file.bytes.end())) << upper;
    }
    EXPECT_EQ(readFile(fs::path(drives.c) / "CONFIG.SYS"),
              config + "\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\n");
    EXPECT_EQ(readFile(fs::path(drives.c) / "AUTOEXEC.ZUN"), autoexec);
}

// Closing the window is each program's own way out: dvsetup ends as with Alt+X, dvconf makes its
// closing check, which asks only when there are unsaved changes.
TEST(WindowClose, ClosingIsTheProgramsExitKey) {
    NEED_X_SERVER();
    struct Case {
        const char* program;
        const char* before;  // xdotool keys first
        const char* waitFor;
        bool asks;
        int status;
        bool directoryMade;  // dvsetup makes C:\DV once the destination is given
    };
    const Case cases[] = {
        {"dvsetup", "", "Enter  destination  drive:", false, 1, false},
        {"dvsetup", "Return", "Enter  source  drive:", false, 1, true},
        {"dvconf", "", "Main Parameters", false, 0, false},
        {"dvconf", "alt+o alt+d Return", "Main Parameters", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " after " + c.before);
        Drives drives;
        const std::string driver = readFile(fs::path(drives.a) / "zun01.sys").value_or("");
        zun::run::Child child(windowRun(c.program, drives));
        const unsigned long window = windowOf(c.program, &child);
        ASSERT_NE(window, 0u);
        xdotool("windowfocus --sync " + std::to_string(window));
        std::string seen;
        ASSERT_TRUE(waitForText(
            window,
            c.program == std::string("dvsetup") ? "Enter  destination  drive:" : "Main Parameters",
            &seen))
            << seen;
        if (*c.before) xdotool(std::string("key --delay 300 ") + c.before);
        ASSERT_TRUE(waitForText(window, c.waitFor, &seen)) << seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        closeWindow(window);
        if (c.asks) {
            ASSERT_TRUE(waitForText(window, "Quit without saving?", &seen)) << seen;
            EXPECT_EQ(child.poll(), std::nullopt);
            xdotool("key y");
        }
        EXPECT_EQ(exitWithin(child, 20), std::optional<int>(c.status));
        EXPECT_EQ(fs::exists(fs::path(drives.c) / "DV"), c.directoryMade);
        EXPECT_TRUE(!c.directoryMade || fs::is_empty(fs::path(drives.c) / "DV"));
        EXPECT_EQ(readFile(fs::path(drives.a) / "zun01.sys"), driver);
    }
}

// A close request while dvsetup copies is kept, not thrown away with the type-ahead: the program
// ends at its next wait for a key, as Alt+X there ends it, with the copy complete and nothing else
// changed. The program is held still while the key that starts the copy and the close request
// reach it together, so the close comes during the copy on any machine.
TEST(WindowClose, ACloseDuringTheCopyEndsTheProgramAtItsNextPrompt) {
    NEED_X_SERVER();
    Drives drives;
    const std::string config = "FILES=30\r\n";
    setup::testing::writeFile(fs::path(drives.c) / "CONFIG.SYS", config);
    zun::run::Child child(windowRun("dvsetup", drives));
    const unsigned long window = windowOf("dvsetup", &child);
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    xdotool("windowfocus --sync " + id);
    std::string seen;
    ASSERT_TRUE(waitForText(window, "Enter  destination  drive:", &seen)) << seen;
    xdotool("key Return");
    ASSERT_TRUE(waitForText(window, "Enter  source  drive:", &seen)) << seen;
    ::kill(child.pid(), SIGSTOP);
    xdotool("key Return");
    closeWindow(window);
    ::kill(child.pid(), SIGCONT);
    EXPECT_EQ(exitWithin(child, 60), std::optional<int>(1)) << child.errors();
    const fs::path dv = fs::path(drives.c) / "DV";
    for (const mkdemo::DemoFile& file : mkdemo::distribution()) {
        std::string upper;
        for (char ch : file.name) upper += static_cast<char>(std::toupper(ch));
        EXPECT_EQ(readFile(dv / upper), std::string(file.bytes.begin(), file.bytes.end())) << upper;
    }
    EXPECT_EQ(readFile(fs::path(drives.c) / "CONFIG.SYS"), config);
    EXPECT_FALSE(fs::exists(fs::path(drives.c) / "AUTOEXEC.ZUN"));
}

// The window taken away by another client (destroyed, or its connection killed) ends each program
// as the end of its input does: one line, the program's own way out, no error of the X library.
TEST(WindowClose, ADestroyedWindowEndsTheProgramInOrderWithOneLine) {
    NEED_X_SERVER();
    struct Case {
        const char* program;
        const char* how;
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"dvsetup", "destroy", "dvsetup: the window is gone: ending as Alt+X does\n", 1},
        {"dvconf", "destroy", "dvconf: the window is gone: leaving without saving\n", 0},
        {"dvsetup", "kill", "dvsetup: the window is gone: ending as Alt+X does\n", 1},
        {"dvconf", "kill", "dvconf: the window is gone: leaving without saving\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.how);
        Drives drives;
        const std::string driver = readFile(fs::path(drives.a) / "zun01.sys").value_or("");
        zun::run::Child child(windowRun(c.program, drives));
        const unsigned long window = windowOf(c.program, &child);
        ASSERT_NE(window, 0u);
        const std::string id = std::to_string(window);
        xdotool("windowfocus --sync " + id);
        std::string seen;
        const bool setup = c.program == std::string("dvsetup");
        ASSERT_TRUE(
            waitForText(window, setup ? "Enter  destination  drive:" : "Main Parameters", &seen))
            << seen;
        if (!setup) {
            xdotool("key --delay 300 alt+o alt+d Return");  // an unsaved change
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (c.how == std::string("destroy")) {
            runShell(std::string(CLOSE_WINDOW_PATH) + " --destroy " + id);
        } else {
            xdotool("windowkill " + id);
        }
        EXPECT_EQ(exitWithin(child, 60), std::optional<int>(c.status));
        EXPECT_EQ(child.errors(), c.line);
        EXPECT_EQ(readFile(fs::path(drives.a) / "zun01.sys"), driver);
        EXPECT_FALSE(fs::exists(fs::path(drives.c) / "DV"));
    }
}

// A machine without sound: the library's own complaints (ALSA's, several lines) stay unseen, the
// program says so in one line and goes on silent.
TEST(WindowSpeaker, NoSoundDeviceIsOneLineAndTheProgramGoesOn) {
    NEED_X_SERVER();
    Drives drives;
    zun::run::Options options = windowRun("dvsetup", drives, {{"AUDIODEV", "zun-no-such-device"}});
    for (auto& [name, value] : options.env) {
        if (name == "SDL_AUDIODRIVER") value = "alsa";
    }
    zun::run::Child child(options);
    const unsigned long window = windowOf("dvsetup", &child);
    ASSERT_NE(window, 0u);
    xdotool("windowfocus --sync " + std::to_string(window));
    std::string seen;
    ASSERT_TRUE(waitForText(window, "Enter  destination  drive:", &seen)) << seen;
    xdotool("key --delay 300 Return Return");
    ASSERT_TRUE(waitForText(window, "CONFIG.SYS or Alt+X to EXIT", &seen)) << seen;
    xdotool("key space");  // a second box and its tones: still one line
    ASSERT_TRUE(waitForText(window, "AUTOEXEC.BAT or Alt+X to EXIT", &seen)) << seen;
    xdotool("key alt+x");
    EXPECT_EQ(exitWithin(child, 60), std::optional<int>(1));
    const std::string errors = child.errors();
    EXPECT_EQ(errors.find("ALSA"), errors.rfind("ALSA")) << errors;  // in our line at most
    EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
    const size_t line = errors.find("dvsetup: no sound, the speaker stays silent (");
    ASSERT_NE(line, std::string::npos) << errors;
    EXPECT_EQ(errors.find("no sound", line + 20), std::string::npos) << errors;
}

// The speaker's square wave as SDL's disk audio driver writes it: dvsetup's chime at its first
// message box.
TEST(WindowSpeaker, TheChimeIsThreeRisingTonesInTheSamples) {
    NEED_X_SERVER();
    Drives drives;
    TempTree audio;
    const std::string raw = (fs::path(audio.dir("out")) / "speaker.raw").string();
    zun::run::Options options = windowRun("dvsetup", drives);
    for (auto& [name, value] : options.env) {
        if (name == "SDL_AUDIODRIVER") value = "disk";
    }
    options.env.emplace_back("SDL_DISKAUDIOFILE", raw);
    zun::run::Child child(options);
    const unsigned long window = windowOf("dvsetup", &child);
    ASSERT_NE(window, 0u);
    xdotool("windowfocus --sync " + std::to_string(window));
    std::string seen;
    ASSERT_TRUE(waitForText(window, "Enter  destination  drive:", &seen)) << seen;
    xdotool("key --delay 300 Return Return");
    ASSERT_TRUE(waitForText(window, "CONFIG.SYS or Alt+X to EXIT", &seen)) << seen;
    std::vector<std::string> log;
    const auto until = Clock::now() + PATIENCE;
    while (log.size() < 3 && Clock::now() < until) {
        for (std::string& line : child.newLogLines()) {
            if (line.rfind("tone ", 0) == 0) log.push_back(line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(log.size(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last buffers written
    xdotool("key alt+x");
    EXPECT_EQ(exitWithin(child, 20), std::optional<int>(1));

    // The runs of the wave between its sign changes, grouped into tones of one period length.
    const std::string bytes = readFile(raw).value_or("");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    struct Tone {
        double halfPeriod;  // of its first run
        size_t samples;
        size_t runs;
    };
    std::vector<Tone> tones;
    size_t at = 0;
    while (at < samples.size()) {
        if (samples[at] == 0) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < samples.size() && samples[end] != 0 && (samples[end] > 0) == (samples[at] > 0))
            ++end;
        const double run = static_cast<double>(end - at);
        const bool complete = end < samples.size() && samples[end] != 0;
        if (!tones.empty() && std::abs(run - tones.back().halfPeriod) <= 1.5) {
            tones.back().samples += end - at;
            ++tones.back().runs;
        } else if (complete || run > 2) {
            tones.push_back({run, end - at, 1});
        }
        at = end;
    }
    // Each tone's first half period sets its length; a tone cut short at its end adds a short run.
    std::vector<Tone> heard;
    for (const Tone& t : tones) {
        if (t.samples >= 10 * t.halfPeriod) heard.push_back(t);
    }
    ASSERT_EQ(heard.size(), 3u) << bytes.size() << " bytes of samples";
    const double hz[] = {880, 1174, 1480}, ms[] = {50, 50, 75};
    for (size_t i = 0; i < 3; ++i) {
        const double frequency = 44100.0 * static_cast<double>(heard[i].runs) /
                                 (2.0 * static_cast<double>(heard[i].samples));
        const double duration = 1000.0 * static_cast<double>(heard[i].samples) / 44100.0;
        std::printf("tone %zu: %.0f Hz, %.1f ms\n", i, frequency, duration);
        EXPECT_NEAR(frequency, hz[i], hz[i] * 0.04) << "tone " << i;
        // The device takes the speaker's state once a buffer (512 samples, 11.6 ms).
        EXPECT_NEAR(duration, ms[i], 25) << "tone " << i;
    }
}

// A desktop entry started as a desktop starts it (gio launch), in `home` with its configuration
// there and the programs of ZUN_BIN_DIR first on the PATH: gio's status.
int launchEntry(const TempTree& home, const std::string& entry) {
    int status = -1;
    runShell("cd " + shellQuoted(home.dir("")) + " && env -u ZUN_DRIVE_A -u ZUN_DRIVE_C " +
                 "SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=" + shellQuoted(home.dir("config")) +
                 " PATH=" +
                 shellQuoted(std::string(std::getenv("ZUN_BIN_DIR")) + ":" + std::getenv("PATH")) +
                 " gio launch " + shellQuoted(entry) + " >/dev/null 2>&1",
             &status);
    return status;
}

// The desktop menu entries, started as a desktop starts them (gio launch): the program in its
// window with the drives of ~/.config/zun14/drives, dvconf in C:\DV where dvsetup put the driver.
TEST(WindowDesktop, EntriesStartTheProgramsInTheirWindows) {
    NEED_X_SERVER();
    if (!onPath("gio")) GTEST_SKIP() << "no gio (Debian package libglib2.0-bin)";
    struct Case {
        const char* entry;
        const char* program;
        const char* shows;
        const char* directory;  // under C, the working directory
    };
    const Case cases[] = {
        {"dvsetup.desktop", "dvsetup", "Enter  destination  drive:", nullptr},
        {"dvconf.desktop", "dvconf", "Main Parameters", "DV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string entry = std::string(ZUN_SOURCE_DIR) + "/desktop/" + c.entry;
        if (onPath("desktop-file-validate")) {
            int status = -1;
            const std::string said =
                runShell("desktop-file-validate " + shellQuoted(entry) + " 2>&1", &status);
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(said, "");
        }
        Drives drives;
        TempTree home;
        const std::string config = home.dir("config/zun14");
        setup::testing::writeFile(fs::path(config) / "drives",
                                  "ZUN_DRIVE_A=" + drives.a + "\nZUN_DRIVE_C=" + drives.c + "\n");
        const std::string dv = (fs::path(drives.c) / "DV").string();
        fs::create_directories(dv);
        fs::copy_file(fs::path(drives.a) / "zun01.sys", fs::path(dv) / "ZUN01.SYS");
        EXPECT_EQ(launchEntry(home, entry), 0);
        const unsigned long window = windowOf(c.program);
        ASSERT_NE(window, 0u);
        std::string seen;
        EXPECT_TRUE(waitForText(window, c.shows, &seen)) << seen;
        const std::string pid = runShell("xdotool getwindowpid " + std::to_string(window));
        std::error_code error;
        const fs::path cwd =
            fs::read_symlink("/proc/" + pid.substr(0, pid.find('\n')) + "/cwd", error);
        if (c.directory) {
            EXPECT_EQ(cwd, fs::path(drives.c) / c.directory);
        }
        closeWindow(window);
        const auto until = Clock::now() + PATIENCE;
        while (!visibleWindows(c.program).empty() && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(visibleWindows(c.program), "");
    }
}

// The top-level window of that title (what a message window shows as its title), 0 when none
// appears while the child runs.
unsigned long titledWindow(const std::string& title, zun::run::Child& child) {
    const auto until = Clock::now() + PATIENCE;
    while (Clock::now() < until && !child.poll()) {
        const std::string id =
            runShell(std::string(CLOSE_WINDOW_PATH) + " --find " + shellQuoted(title));
        if (!id.empty()) return std::stoul(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// A desktop start that cannot go on says why in a message window as well as on standard error,
// and ends (status 2) once the window is dismissed: no drives file (where it goes and a line to
// put in it), a line that is not an assignment, a relative path, a drive that is no directory.
// The menu entry itself, started as a desktop starts it, shows the window for a missing file.
TEST(WindowDesktop, ARefusedStartShowsWhyInAMessageWindow) {
    NEED_X_SERVER();
    struct Case {
        const char* program;
        const char* drives;  // the file's text; nullptr: no file
        const char* says;    // in the one line on standard error; DRIVES: the file, DIR: its folder
    };
    TempTree tree;
    const std::string missing = tree.dir("nothing") + "/here";
    const Case cases[] = {
        {"dvsetup", nullptr, "no drive is mapped"},
        {"dvconf", "# drives\nC: /dos/c\n", "DRIVES, line 2: "},
        {"dvsetup", "ZUN_DRIVE_A=dos/a\n", "DIR/dos/a"},  // relative to the file's folder
        {"dvsetup", "ZUN_DRIVE_C=MISSING\n", "MISSING"},  // the machine's own line for the drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.drives ? c.drives : "(no file)"));
        Drives drives;
        TempTree home;
        const std::string folder = home.dir("config/zun14");
        const std::string file = folder + "/drives";
        std::string text = c.drives ? c.drives : "";
        if (const size_t at = text.find("MISSING"); at != std::string::npos) {
            text.replace(at, 7, missing);
        }
        if (c.drives) setup::testing::writeFile(file, text);
        zun::run::Options options;
        options.program = zun::run::binary(c.program);
        options.cwd = home.dir("");
        options.env = {{"ZUN_FRONTEND", "window"}, {"XDG_CONFIG_HOME", home.dir("config")}};
        zun::run::Child child(options);
        const unsigned long box = titledWindow(std::string(c.program) + " cannot start", child);
        ASSERT_NE(box, 0u) << child.errors();
        // The program waits for the message to be read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(child.poll(), std::nullopt);
        closeWindow(box);
        EXPECT_EQ(exitWithin(child, 60), std::optional<int>(2));
        std::string says = c.says;
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"DRIVES", file},
                                          {"DIR", folder},
                                          {"MISSING", missing}}) {
            if (const size_t at = says.find(name); at != std::string::npos) {
                says.replace(at, name.size(), value);
            }
        }
        const std::string errors = child.errors();
        EXPECT_EQ(errors.rfind(std::string(c.program) + ": ", 0), 0u) << errors;
        EXPECT_NE(errors.find(says), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
    // Started from its menu entry with no drives file: the same window.
    if (!onPath("gio")) return;
    TempTree home;
    const std::string entry = std::string(ZUN_SOURCE_DIR) + "/desktop/dvsetup.desktop";
    launchEntry(home, entry);
    unsigned long box = 0;
    const auto until = Clock::now() + PATIENCE;
    while (box == 0 && Clock::now() < until) {
        const std::string id =
            runShell(std::string(CLOSE_WINDOW_PATH) + " --find 'dvsetup cannot start'");
        if (!id.empty()) box = std::stoul(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(box, 0u);
    closeWindow(box);
}

// Without a display (or with a frontend name that means nothing) the start is one line on
// standard error and status 2, before anything is shown.
TEST(WindowStart, RefusedStartIsOneLineAndStatusTwo) {
    const std::string windowLine = haveWindowFrontend()
                                       ? ": no display for the window ("
                                       : ": ZUN_FRONTEND=window: this build has no window frontend";
    struct Case {
        const char* program;
        const char* frontend;
        std::string line;
    };
    const Case cases[] = {
        {"dvsetup", "window", windowLine},
        {"dvconf", "window", windowLine},
        {"dvconf", "windows", ": ZUN_FRONTEND=windows: not window or terminal"},
    };
    for (const Case& c : cases) {
        const std::string binary = zun::run::binary(c.program);
        if (binary.empty()) GTEST_SKIP() << "no " << c.program;
        Drives drives;
        int status = -1;
        const std::string said =
            runShell("cd " + shellQuoted(drives.a) +
                         " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                         "ZUN_FRONTEND=" +
                         c.frontend + " ZUN_DRIVE_A=" + shellQuoted(drives.a) + " ZUN_DRIVE_C=" +
                         shellQuoted(drives.c) + " " + shellQuoted(binary) + " </dev/null 2>&1",
                     &status);
        EXPECT_EQ(status, 2) << c.program << " " << c.frontend;
        EXPECT_EQ(said.rfind(c.program + c.line, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// The libraries of the process as its memory maps name them, one path a line.
std::string mappedFiles(pid_t pid) {
    std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps").value_or("");
    std::string files;
    size_t start = 0;
    while (start < maps.size()) {
        size_t end = maps.find('\n', start);
        if (end == std::string::npos) end = maps.size();
        const std::string line = maps.substr(start, end - start);
        if (const size_t slash = line.find('/'); slash != std::string::npos) {
            files += line.substr(slash) + "\n";
        }
        start = end + 1;
    }
    return files;
}

// Parts of file names that only the window's libraries have.
const char* const WINDOW_LIBRARIES[] = {
    "/window.so", "libSDL2", "libX11",     "libxcb",  "libwayland", "libasound",
    "libpulse",   "libdbus", "libsystemd", "libFLAC", "libz.so",    "libdecor",
};

// What the window got from the program while it was watched, in window pixels.
struct Damage {
    int x = 0, y = 0, width = 0, height = 0;
};

class DamageWatch {
  public:
    explicit DamageWatch(unsigned long window) {
        file_ = (fs::path(tree_.dir("")) / "damage").string();
        pipe_ = ::popen((std::string(DAMAGE_WATCH_PATH) + " " + std::to_string(window) + " > " +
                         shellQuoted(file_))
                            .c_str(),
                        "w");
        const auto until = Clock::now() + PATIENCE;
        while (pipe_ != nullptr && readFile(file_).value_or("").rfind("ready\n", 0) != 0 &&
               Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~DamageWatch() { stop(); }
    bool ready() const { return readFile(file_).value_or("").rfind("ready\n", 0) == 0; }
    std::vector<Damage> seen() const {
        std::vector<Damage> all;
        std::istringstream lines(readFile(file_).value_or(""));
        std::string line;
        std::getline(lines, line);
        Damage d;
        while (lines >> d.x >> d.y >> d.width >> d.height) all.push_back(d);
        return all;
    }
    // Ends the watch: what it saw is complete then.
    std::vector<Damage> stop() {
        if (pipe_ != nullptr) ::pclose(pipe_);
        pipe_ = nullptr;
        return seen();
    }

  private:
    TempTree tree_;
    std::string file_;
    std::FILE* pipe_ = nullptr;
};

#define NEED_DAMAGE_WATCH()                                                                       \
    do {                                                                                          \
        NEED_X_SERVER();                                                                          \
        if (std::string(DAMAGE_WATCH_PATH).empty())                                               \
            GTEST_SKIP() << "built without the DAMAGE extension (Debian package libxdamage-dev)"; \
    } while (0)

// The rows of cells whose pixels differ between two shots of the window.
std::vector<int> rowsThatDiffer(const RgbImage& before, const RgbImage& after) {
    std::vector<int> rows;
    if (before.width != after.width || before.height != after.height) return {-1};
    const Placement p = placementIn(after, RgbImage{640, 400, {}});
    for (int row = 0; row < 25; ++row) {
        bool differs = false;
        for (int y = p.top + row * 16 * p.scale; y < p.top + (row + 1) * 16 * p.scale && !differs;
             ++y) {
            for (int x = 0; x < after.width && !differs; ++x)
                differs = !(before.at(x, y) == after.at(x, y));
        }
        if (differs) rows.push_back(row);
    }
    return rows;
}

// The cursor's blink is its cell alone: dvsetup idle at its drive prompt sends the display one
// cell at a time, the same cell every time, never the whole window.
TEST(WindowDamage, ABlinkDamagesTheCursorsCellAlone) {
    NEED_DAMAGE_WATCH();
    Drives drives;
    zun::run::Child child(windowRun("dvsetup", drives));
    const unsigned long window = windowOf("dvsetup", &child);
    ASSERT_NE(window, 0u);
    std::string seen;
    ASSERT_TRUE(waitForText(window, "Enter  destination  drive:", &seen)) << seen;
    const Placement p = placementIn(screenshot(window), RgbImage{640, 400, {}});
    ASSERT_GE(p.scale, 1);
    DamageWatch watch(window);
    ASSERT_TRUE(watch.ready());
    const auto until = Clock::now() + PATIENCE;
    while (watch.seen().size() < 8 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<Damage> damage = watch.stop();
    ASSERT_GE(damage.size(), 8u);
    for (const Damage& d : damage) {
        EXPECT_LE(d.width, platform::GLYPH_WIDTH * p.scale);
        EXPECT_LE(d.height, platform::GLYPH_HEIGHT * p.scale);
        EXPECT_EQ(d.x, damage[0].x);
        EXPECT_EQ(d.y, damage[0].y);
    }
    // On the cell of the prompt's cursor.
    EXPECT_EQ((damage[0].x - p.left) % (platform::GLYPH_WIDTH * p.scale), 0);
    EXPECT_EQ((damage[0].y - p.top) % (platform::GLYPH_HEIGHT * p.scale), 0);
    child.kill();
}

// A key in dvconf damages the rows its effect changed and nothing else (beyond a blinking cell).
TEST(WindowDamage, AKeyDamagesOnlyTheRowsThatChanged) {
    NEED_DAMAGE_WATCH();
    Drives drives;
    zun::run::Child child(windowRun("dvconf", drives));
    const unsigned long window = windowOf("dvconf", &child);
    ASSERT_NE(window, 0u);
    xdotool("windowfocus --sync " + std::to_string(window));
    std::string seen;
    ASSERT_TRUE(waitForText(window, "Main Parameters", &seen)) << seen;
    const RgbImage before = screenshot(window);
    const Placement p = placementIn(before, RgbImage{640, 400, {}});
    ASSERT_GE(p.scale, 1);
    DamageWatch watch(window);
    ASSERT_TRUE(watch.ready());
    xdotool("key Tab");
    std::vector<int> changed;
    RgbImage after;
    const auto until = Clock::now() + PATIENCE;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = screenshot(window);
        changed = rowsThatDiffer(before, after);
    } while (changed.empty() && Clock::now() < until);
    ASSERT_FALSE(changed.empty()) << "Tab changed nothing";
    ASSERT_LT(changed.size(), 25u);
    // The key's effect is shown; the watch ends once the window is still again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(rowsThatDiffer(after, screenshot(window)).empty());
    const std::vector<Damage> damage = watch.stop();
    ASSERT_FALSE(damage.empty());
    const int cellWidth = platform::GLYPH_WIDTH * p.scale,
              cellHeight = platform::GLYPH_HEIGHT * p.scale;
    for (const Damage& d : damage) {
        if (d.width <= cellWidth && d.height <= cellHeight) continue;  // a blink
        for (int row = (d.y - p.top) / cellHeight; row * cellHeight + p.top < d.y + d.height;
             ++row) {
            EXPECT_NE(std::find(changed.begin(), changed.end(), row), changed.end())
                << "row " << row << " damaged by " << d.x << "," << d.y << " " << d.width << "x"
                << d.height;
        }
        EXPECT_LT(d.width * d.height, 640 * 400 * p.scale * p.scale);
    }
    child.kill();
}

// A start on the terminal loads nothing of the window: the module and SDL with the desktop's
// libraries are mapped by a window start only.
TEST(WindowModule, TerminalStartMapsNoLibraryOfTheWindow) {
    if (!zun::tmux::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* program;
        const char* shows;
    };
    const Case cases[] = {
        {"dvsetup", "Enter  destination  drive:"},
        {"dvconf", "Main Parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string binary = zun::run::binary(c.program);
        if (binary.empty()) GTEST_SKIP() << "no " << c.program;
        Drives drives;
        TempTree scratch;
        const std::string pidFile = (fs::path(scratch.dir("")) / "pid").string();
        zun::tmux::TmuxSession tmux;
        ASSERT_TRUE(tmux.start(
            "cd " + shellQuoted(drives.a) + " && echo $$ > " + shellQuoted(pidFile) +
            " && exec env -u ZUN_FRONTEND -u SDL_VIDEODRIVER ZUN_DRIVE_A=" + shellQuoted(drives.a) +
            " ZUN_DRIVE_C=" + shellQuoted(drives.c) + " " + shellQuoted(binary)))
            << tmux.error();
        ASSERT_TRUE(tmux.waitFor(c.shows)) << tmux.screen();
        const pid_t pid = std::atoi(readFile(pidFile).value_or("0").c_str());
        ASSERT_GT(pid, 0);
        const std::string files = mappedFiles(pid);
        ASSERT_NE(files.find("libc.so"), std::string::npos) << files;
        for (const char* library : WINDOW_LIBRARIES) {
            EXPECT_EQ(files.find(library), std::string::npos) << library << " in\n" << files;
        }
    }
    // The same look at a window start finds them: the test sees what it looks for.
    if (!haveWindowFrontend() || !XServer::get().up()) return;
    Drives drives;
    zun::run::Child child(windowRun("dvconf", drives));
    ASSERT_NE(windowOf("dvconf", &child), 0u);
    const std::string files = mappedFiles(child.pid());
    EXPECT_NE(files.find("/" ZUN_WINDOW_MODULE), std::string::npos) << files;
    EXPECT_NE(files.find("libSDL2"), std::string::npos) << files;
    child.kill();
}

// The program finds the module from its own place (beside bin), through links to it too; a
// copy of the program without the module, or beside something that is no module, refuses the
// window in one line with status 2.
TEST(WindowModule, WithoutTheModuleTheWindowIsRefusedInOneLine) {
    if (!haveWindowFrontend()) GTEST_SKIP() << "built without the window frontend";
    const std::string binary = zun::run::binary("dvconf");
    if (binary.empty()) GTEST_SKIP() << "no dvconf";
    struct Case {
        const char* layout;
        std::string line;
    };
    const Case cases[] = {
        {"copy", "dvconf: ZUN_FRONTEND=window: cannot load the window frontend ("},
        {"copy beside a text", "dvconf: ZUN_FRONTEND=window: cannot load the window frontend ("},
        {"copy beside a library", "dvconf: ZUN_FRONTEND=window: "},
        {"link", "dvconf: no display for the window ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TempTree tree;
        const fs::path bin = tree.dir("prefix/bin");
        const fs::path program = bin / "dvconf";
        const fs::path module = fs::path(tree.dir("prefix")) / ZUN_WINDOW_MODULE;
        const std::string layout = c.layout;
        if (layout == "link") {
            fs::create_symlink(binary, program);
        } else {
            fs::copy_file(binary, program);
        }
        if (layout == "copy beside a text") {
            fs::create_directories(module.parent_path());
            setup::testing::writeFile(module, "not a shared object\n");
        }
        if (layout == "copy beside a library") {
            // A real shared object, without the entry point: the test's own libm.
            const std::string files = mappedFiles(::getpid());
            const size_t at = files.find("/libm.so");
            ASSERT_NE(at, std::string::npos) << files;
            const size_t from = files.rfind('\n', at) + 1;
            fs::create_directories(module.parent_path());
            fs::copy_file(files.substr(from, files.find('\n', at) - from), module);
        }
        Drives drives;
        int status = -1;
        const std::string said = runShell(
            "cd " + shellQuoted(drives.a) +
                " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZUN_FRONTEND=window "
                "ZUN_DRIVE_A=" +
                shellQuoted(drives.a) + " ZUN_DRIVE_C=" + shellQuoted(drives.c) + " " +
                shellQuoted(program) + " </dev/null 2>&1",
            &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace

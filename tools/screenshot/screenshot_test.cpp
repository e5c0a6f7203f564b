// The screenshot tool: its script, its PNG files, and the tool itself on the demo tree, where it
// must give the README's pictures again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/keys.h"
#include "platform/mouse.h"
#include "tests/support/tmux_session.h"
#include "tools/screenshot/png_file.h"
#include "tools/screenshot/script.h"

namespace screenshot {
namespace {

namespace fs = std::filesystem;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

// Root of the source tree, so that the scripts and checked-in pictures are found from whatever
// directory the test runs in.
const fs::path SOURCE = ZUN_SOURCE_DIR;
// One list for three checks: the pictures the script makes, those kept in doc/screens and the
// links in the README. A new README picture has to be added here, or the file count below no
// longer fits.
const char* const README_SHOTS[] = {"dvsetup-drive.png", "dvsetup-copying.png",
                                    "dvsetup-success.png", "dvconf-main.png",
                                    "dvconf-hardware.png"};

// Binary mode keeps the bytes as they are for comparing pictures. A file that cannot be opened
// gives an empty string, not an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory of its own for each object, removed with all its contents when the object goes out
// of scope, also when an ASSERT leaves the test early.
class TempDir {
  public:
    TempDir() {
        std::string nameHeld =
            (std::filesystem::temp_directory_path() / "zun-shots-XXXXXX").string();
        // mkdtemp writes the unique name over the XXXXXX in place, so it needs this writable
        // buffer and not a c_str().
        char* name = nameHeld.data();
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~TempDir() {
        // The overload with an error code does not throw, which a destructor must not do.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Key names and prefixes are matched without regard to case ("esc", "alt+h"), but a single
// character keeps its case: "a" and "A" are different keys. A result of 0 means no such key, and
// the last rows show where that begins: function keys outside 1-10, prefixes with a key they do
// not take or with none, an unknown prefix, and a known name with an extra letter.
TEST(KeyNamed, NamesTheKeysOfAUsKeyboard) {
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"Enter", platform::KEY_ENTER},
        {"esc", platform::KEY_ESC},
        {"Shift+Tab", platform::KEY_SHIFT_TAB},
        {"PgDn", platform::KEY_PGDN},
        {"F1", platform::KEY_F1},
        {"f10", platform::keyForFunction(10)},
        {"Alt+F1", platform::KEY_ALT_F1},
        {"Shift+F2", platform::keyForShiftFunction(2)},
        {"Ctrl+F3", platform::keyForCtrlFunction(3)},
        {"Alt+X", platform::KEY_ALT_X},
        {"alt+h", platform::keyForAlt('h')},
        {"Alt+1", platform::keyForAlt('1')},
        {"Ctrl+C", platform::keyForCtrl('c')},
        {"Space", platform::keyForChar(' ')},
        {"a", platform::keyForChar('a')},
        {"A", platform::keyForChar('A')},
        {"\\", platform::keyForChar('\\')},
        {"F11", 0},
        {"F0", 0},
        {"Shift+X", 0},
        {"Ctrl+1", 0},
        {"Alt+", 0},
        {"Hyper+X", 0},
        {"Enterr", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(keyNamed(c.name), c.code) << c.name;
}

TEST(ParseScript, GivesEachLineItsCommands) {
    const std::string text =
        "# a comment\n"
        "\n"
        "wait 250\n"
        "key Enter Alt+X\r\n"
        "text C:\\a b\n"
        "  move 79 24\n"
        "click 3 4\n"
        "click 0 0 right\n"
        "changes 6\n"
        "shot drive.png\n";
    std::string error;
    std::optional<std::vector<Command>> script = parseScript(text, &error);
    ASSERT_TRUE(script) << error;
    struct Want {
        Command::Kind kind;
        int a, b, c, line;
        std::string file;
    };
    std::vector<Want> want = {
        {Command::WAIT, 250, 0, 0, 3, ""},
        {Command::KEY, platform::KEY_ENTER, 0, 0, 4, ""},
        {Command::KEY, platform::KEY_ALT_X, 0, 0, 4, ""},
    };
    for (char c : std::string("C:\\a b")) {
        want.push_back({Command::KEY, platform::keyForChar(c), 0, 0, 5, ""});
    }
    want.push_back({Command::MOVE, 79, 24, platform::MOUSE_LEFT, 6, ""});
    want.push_back({Command::CLICK, 3, 4, platform::MOUSE_LEFT, 7, ""});
    want.push_back({Command::CLICK, 0, 0, platform::MOUSE_RIGHT, 8, ""});
    want.push_back({Command::CHANGES, 6, 0, 0, 9, ""});
    want.push_back({Command::SHOT, 0, 0, 0, 10, "drive.png"});
    ASSERT_EQ(script->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Command& got = (*script)[i];
        EXPECT_EQ(got.kind, want[i].kind);
        EXPECT_EQ(got.a, want[i].a);
        // Only a move or a click has a row in b, and only a click has a button in c, so the other
        // kinds are not held to a value there.
        if (got.kind == Command::MOVE || got.kind == Command::CLICK) {
            EXPECT_EQ(got.b, want[i].b);
        }
        if (got.kind == Command::CLICK) {
            EXPECT_EQ(got.c, want[i].c);
        }
        EXPECT_EQ(got.line, want[i].line);
        EXPECT_EQ(got.file, want[i].file);
    }
}

// Each text has one bad line, and the message must match in full, with lines counted from 1. The
// rows mark the edges of what is accepted: column 80 and row 25 are each one too far, a count of
// changes starts at 1, a number must be digits to its end (1O ends in a letter), and .png alone
// has no name before the ending.
TEST(ParseScript, NamesTheFirstLineThatIsNoCommand) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait 10\nsnap a.png\n", "line 2: no command \"snap\""},
        {"wait\n", "line 1: wait takes one number"},
        {"wait -5\n", "line 1: wait takes one number"},
        {"wait 5 6\n", "line 1: wait takes one number"},
        {"wait 1O\n", "line 1: wait takes one number"},
        {"changes 0\n", "line 1: changes takes one number from 1"},
        {"key\n", "line 1: key takes one or more key names"},
        {"key Enter Retrun\n", "line 1: no key is named \"Retrun\""},
        {"text\n", "line 1: text takes the characters to type"},
        {"move 80 0\n", "line 1: move takes a column 0-79 and a row 0-24"},
        {"move 0 25\n", "line 1: move takes a column 0-79 and a row 0-24"},
        {"move 1 2 left\n", "line 1: move takes a column 0-79 and a row 0-24"},
        {"click 1\n", "line 1: click takes a column 0-79 and a row 0-24"},
        {"click 1 2 up\n", "line 1: the button is left, right or middle"},
        {"shot\n", "line 1: shot takes one file name ending in .png"},
        {"shot a.gif\n", "line 1: shot takes one file name ending in .png"},
        {"shot .png\n", "line 1: shot takes one file name ending in .png"},
        {"shot a.png b.png\n", "line 1: shot takes one file name ending in .png"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseScript(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Fills the image row by row, the order in which the PNG code hands pixels over. The colour index
// grows by 3 for a column and 7 for a row, so a 3 x 2 image uses 0, 3, 6 and then 7, 10, 13.
platform::RgbImage testImage(int width, int height) {
    platform::RgbImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(platform::textColour(x * 3 + y * 7));
        }
    }
    return image;
}

TEST(PngFile, ReadsBackWhatItWroteAndReplacesAnOlderFileWhole) {
    TempDir dir;
    const std::string path = (dir.path() / "a.png").string();
    // Both sizes go to the same path, so the second write replaces a larger picture. A row 3
    // pixels wide is 9 bytes, which would show up any padding of rows to an even or four-byte
    // length.
    for (auto [width, height] : {std::pair{640, 400}, {3, 2}}) {
        const platform::RgbImage image = testImage(width, height);
        std::string error;
        ASSERT_TRUE(writePng(path, image, &error)) << error;
        std::optional<platform::RgbImage> back = readPng(path, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->width, width);
        EXPECT_EQ(back->height, height);
        EXPECT_EQ(back->pixels, image.pixels);
    }
    // The picture must be the directory's only entry, which proves that the temporary file was
    // renamed and not copied.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}),
              std::vector<fs::path>{path});
}

TEST(PngFile, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    TempDir dir;
    const platform::RgbImage image = testImage(8, 16);
    std::string error;
    const std::string missing = (dir.path() / "no" / "a.png").string();
    EXPECT_FALSE(writePng(missing, image, &error));
    // rfind with position 0 tests for a prefix. Only the path is compared, because the rest of the
    // message comes from libpng.
    EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
    // Over a directory: the picture is complete in its temporary file, but the rename fails.
    const fs::path directory = dir.path() / "b.png";
    // The entry inside lets the test see that the directory in the way was left as it was.
    fs::create_directories(directory / "inside");
    EXPECT_FALSE(writePng(directory.string(), image, &error));
    EXPECT_EQ(error, directory.string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(directory / "inside"));
    EXPECT_FALSE(fs::exists(directory.string() + ".tmp"));

    const fs::path text = dir.path() / "c.png";
    std::ofstream(text) << "not a picture";
    EXPECT_FALSE(readPng(text.string(), &error));
    EXPECT_EQ(error.rfind(text.string() + ": ", 0), 0u) << error;
}

// The tool as make screenshots runs it, on a fresh demo tree each time.
class ScreenshotTool : public ::testing::Test {
  protected:
    // readme_screens.sh into `out`; its status, output in *output.
    int makeReadmeShots(const fs::path& out, std::string* output) {
        // Stays -1 if the shell call sets no status, a value that no test expects.
        int status = -1;
        *output = runShell(
            "SCREENSHOT=" + shellQuoted(SCREENSHOT_PATH) + " MKDEMO=" + shellQuoted(MKDEMO_PATH) +
                " " + shellQuoted((SOURCE / "tools/screenshot/readme_screens.sh").string()) + " " +
                shellQuoted(out.string()) + " 2>&1",
            &status);
        return status;
    }
    // The tool on a script of `lines`, in a demo tree's A: for dvsetup.
    int runTool(const std::string& program, const std::string& lines, std::string* output,
                const std::string& options = "") {
        const fs::path tree = dir_.path() / "tree";
        // Every call runs the setup script on the same tree path before the tool starts, so a test
        // can call runTool several times.
        runShell("MKDEMO=" + shellQuoted(MKDEMO_PATH) + " " +
                 shellQuoted((SOURCE / "demo/setup_tree.sh").string()) + " " +
                 shellQuoted(tree.string()) + " >/dev/null");
        // The unnamed stream closes at the end of the statement, so the script is fully on disk
        // before the tool reads it.
        std::ofstream(dir_.path() / "run.script") << lines;
        std::error_code exists;
        // Errors are dropped on purpose: one test puts a plain file at this path, and the throwing
        // overload would end that test before the tool could report it.
        fs::create_directories(dir_.path() / "out", exists);
        int status = -1;
        *output = runShell("cd " + shellQuoted((tree / "A").string()) +
                               " && ZUN_DRIVE_A=" + shellQuoted((tree / "A").string()) +
                               " ZUN_DRIVE_C=" + shellQuoted((tree / "C").string()) + " " +
                               shellQuoted(SCREENSHOT_PATH) + " " + options + " " + program + " " +
                               shellQuoted((dir_.path() / "run.script").string()) + " " +
                               shellQuoted((dir_.path() / "out").string()) + " 2>&1",
                           &status);
        return status;
    }
    // The framework makes a new fixture for each test, so tests do not see each other's files,
    // while the runs within one test share the same out directory.
    TempDir dir_;
};

// The checked-in pictures are what the tool makes of the demo tree now, and making them twice
// gives the same bytes: a change to a screen shows here until make screenshots is run.
TEST_F(ScreenshotTool, MakesTheReadmePicturesAgainAndTheSameTwice) {
    std::string output;
    for (const char* run : {"first", "second"}) {
        ASSERT_EQ(makeReadmeShots(dir_.path() / run, &output), 0) << output;
    }
    for (const char* shot : README_SHOTS) {
        SCOPED_TRACE(shot);
        std::string error;
        std::optional<platform::RgbImage> made = readPng((dir_.path() / "first" / shot), &error);
        ASSERT_TRUE(made) << error;
        // 80 columns of 8 pixels by 25 rows of 16.
        EXPECT_EQ(made->width, 640);
        EXPECT_EQ(made->height, 400);
        // Two runs on one machine must agree byte for byte. The checked-in picture is compared by
        // pixels only, since another libpng or zlib may compress the same picture differently.
        EXPECT_EQ(readText(dir_.path() / "first" / shot), readText(dir_.path() / "second" / shot));
        std::optional<platform::RgbImage> kept = readPng(SOURCE / "doc/screens" / shot, &error);
        ASSERT_TRUE(kept) << error;
        // Compared inside EXPECT_TRUE so that a difference prints the hint and not 256000 pixels.
        EXPECT_TRUE(made->pixels == kept->pixels)
            << "doc/screens/" << shot << " is out of date: run make screenshots";
    }
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "first")) {
        made.push_back(entry.path().filename().string());
    }
    // Every listed name was read above, so an equal count means the script made no picture that
    // the list lacks.
    EXPECT_EQ(made.size(), std::size(README_SHOTS));
    // And the README shows each of them.
    const std::string readme = readText(SOURCE / "README.md");
    for (const char* shot : README_SHOTS) {
        EXPECT_NE(readme.find(std::string("(doc/screens/") + shot + ")"), std::string::npos)
            << shot;
    }
}

TEST_F(ScreenshotTool, SaysWhichLineTheProgramDidNotReach) {
    struct Case {
        const char* name;
        const char* script;
        int status;
        std::string message;
    } cases[] = {
        {"the program ends first", "wait 500\nshot a.png\nkey Alt+X\nwait 500\nshot b.png\n", 1,
         "screenshot: dvsetup ended with status 1 before line 5 of "},
        {"the screen never changes so often", "wait 500\nchanges 50\nshot a.png\n", 1,
         "screenshot: dvsetup waited for input that the script does not give before line 2 of "},
        {"no such command", "wait 500\nsnap a.png\n", 2, "screenshot: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(runTool("dvsetup", c.script, &output), c.status) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // Only the first script names b.png, and its program ends before that line.
        EXPECT_FALSE(fs::exists(dir_.path() / "out" / "b.png"));
    }
    // The shot before the end was taken: the drive prompt.
    std::string error;
    // This a.png can only come from the first case: the second stops at changes before its shot,
    // and the third is refused before dvsetup starts.
    EXPECT_TRUE(readPng(dir_.path() / "out" / "a.png", &error)) << error;
}

TEST_F(ScreenshotTool, RefusesAMissingFontAScriptOrDirectoryItCannotUse) {
    std::string output;
    const std::string missingFont = (dir_.path() / "default8x16.psf.gz").string();
    // The font is loaded before the script is read, so the output holds this message alone.
    // Options go into the command line as given, which is why the path is quoted here.
    EXPECT_EQ(runTool("dvsetup", "shot a.png\n", &output, "--font " + shellQuoted(missingFont)), 2);
    EXPECT_EQ(output, "screenshot: " + missingFont +
                          ": No such file or directory (the 8 x 16 code page 437 console font; "
                          "Debian package console-data)\n");

    EXPECT_EQ(runTool("dvsetup", "wait 10\nshot a.gif\n", &output), 2);
    EXPECT_EQ(output, "screenshot: " + (dir_.path() / "run.script").string() +
                          ": line 2: shot takes one file name ending in .png\n");

    // The program name is checked before the font and the script, so an unknown one gives the
    // usage text.
    EXPECT_EQ(runTool("dvpack", "shot a.png\n", &output), 2);
    EXPECT_NE(output.find("usage: screenshot"), std::string::npos) << output;

    // With a plain file in place of the directory, dvsetup starts and plays up to the shot; then
    // writing the picture fails, which gives status 2 and a message naming the picture's full
    // path.
    fs::remove_all(dir_.path() / "out");
    std::ofstream(dir_.path() / "out") << "a file where the directory should be";
    EXPECT_EQ(runTool("dvsetup", "wait 500\nshot a.png\n", &output), 2);
    EXPECT_NE(output.find("screenshot: " + (dir_.path() / "out" / "a.png").string() + ": "),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace screenshot

// Test support for DVSETUP: one headless run of the whole program over temporary drives, with every
// screen it showed kept for inspection.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "setup/install.h"
#include "setup/screen/box.h"
#include "setup/test_drives.h"

namespace setup::testing {

// The screen at one moment: characters and attributes of the 80 x 25 cells.
struct Screen {
    std::string chars;  // raw CP437 bytes, 80 a row
    std::string attrs;
    bool operator==(const Screen&) const = default;

    std::string text(int column, int row, size_t length) const {
        return chars.substr(static_cast<size_t>(row * 80 + column), length);
    }
    uint8_t attr(int column, int row) const {
        return static_cast<uint8_t>(attrs[static_cast<size_t>(row * 80 + column)]);
    }
    bool has(const std::string& needle) const { return chars.find(needle) != std::string::npos; }
};

// A headless frontend that keeps each distinct screen it was asked to show, in order.
class RecordingFrontend : public platform::HeadlessFrontend {
  public:
    bool pump(platform::Machine& machine, int timeoutMs) override {
        record(machine);
        return HeadlessFrontend::pump(machine, timeoutMs);
    }
    void present(platform::Machine& machine) override {
        record(machine);
        HeadlessFrontend::present(machine);
    }
    // Each box of the sequence opens with its tone: the error tone or the tune's first note.
    void tone(int hz) override {
        if ((hz == 587 || hz == 880) && machine_ != nullptr && keepScreens) {
            record(*machine_);
            boxes.push_back(screens.back());
        }
        HeadlessFrontend::tone(hz);
    }
    // Waits long enough that the key comes after the box's keyboard flush, then the key.
    RecordingFrontend& press(uint16_t code) {
        wait(500);
        key(code);
        return *this;
    }
    RecordingFrontend& type(const std::string& chars) {
        wait(500);
        text(chars);
        return *this;
    }

    std::vector<Screen> screens;
    std::vector<Screen> boxes;  // the screen as each box's tone began
    bool keepScreens = true;    // off for long sessions that only look at the files

  private:
    platform::Machine* machine_ = nullptr;
    void record(platform::Machine& machine) {
        machine_ = &machine;
        if (!keepScreens) return;
        const platform::Video& video = machine.video();
        Screen screen;
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                screen.chars += static_cast<char>(video.charAt(column, row));
                screen.attrs += static_cast<char>(video.attrAt(column, row));
            }
        }
        if (screens.empty() || !(screens.back() == screen)) screens.push_back(std::move(screen));
    }
};

// Drives A:, C: and D: as temporary directories, A: holding a distribution whose files are binary
// (CR, LF and Ctrl-Z inside) and partly longer than one copy block.
class InstallSession {
  public:
    InstallSession() {
        clearDriveEnvironment();
        for (int i = 0; i < DISTRIBUTION_COUNT; ++i) {
            writeFile(a / distributionFiles[i], distributionContent(i));
        }
        writeFile(c / "CONFIG.SYS", config);
        writeFile(c / "AUTOEXEC.BAT", autoexec);
    }

    static std::string distributionContent(int i) {
        return std::string(distributionFiles[i]) + "\x1A\r\n\n\r" +
               std::string(static_cast<size_t>(i) * 150, static_cast<char>('a' + i));
    }

    // Starts a fresh machine over the same drives; the previous one, if any, goes first.
    RecordingFrontend& start() {
        machine.reset();
        auto front = std::make_unique<RecordingFrontend>();
        frontend = front.get();
        auto layer = std::make_unique<platform::FaultyFileSystem>(*host);
        faulty = layer.get();
        machine = std::make_unique<platform::Machine>(std::move(front), std::move(layer));
        machine->dos().mapDrive(0, a.string());
        machine->dos().mapDrive(2, c.string());
        machine->dos().mapDrive(3, d.string());
        return *frontend;
    }

    // Runs the program to its end: the exit code, -2 when the script ran out first.
    int run() {
        resetKitForTests();
        resetSetupForTests();
        if (heapLimit >= 0) limitKitHeapForTests(heapLimit);
        try {
            runSetup(*machine);
        } catch (const platform::ProgramExit& exit) {
            return exit.code;
        } catch (const platform::ScriptEnded&) {
            return -2;
        }
        return -1;
    }

    // How many of the boxes that sounded their tone showed a text.
    int boxesWith(const std::string& needle) const {
        int count = 0;
        for (const Screen& screen : frontend->boxes) count += screen.has(needle);
        return count;
    }
    // How many times a text came onto the screen (appearances, not screens).
    int appearances(const std::string& needle) const {
        int count = 0;
        bool shown = false;
        for (const Screen& screen : frontend->screens) {
            bool now = screen.has(needle);
            if (now && !shown) ++count;
            shown = now;
        }
        return count;
    }
    const Screen* firstWith(const std::string& needle) const {
        for (const Screen& screen : frontend->screens) {
            if (screen.has(needle)) return &screen;
        }
        return nullptr;
    }

    // Checks that drive's \DV holds the distribution, missing names left out.
    void expectInstalled(const std::filesystem::path& drive,
                         const std::vector<std::string>& missing = {}) const {
        for (int i = 0; i < DISTRIBUTION_COUNT; ++i) {
            std::string name = distributionFiles[i];
            std::string upper;
            for (char ch : name) upper += static_cast<char>(std::toupper(ch));
            bool absent = std::find(missing.begin(), missing.end(), name) != missing.end();
            EXPECT_EQ(readFile(drive / "DV" / upper),
                      absent ? std::nullopt : std::optional(distributionContent(i)))
                << upper;
        }
    }

    long heapLimit = -1;  // bytes the box kit may allocate in the next run; negative: no limit

    const std::string config = "FILES=30\r\nBUFFERS=20\r\n";
    const std::string autoexec = "@ECHO OFF\r\nPATH=C:\\DOS\r\n";

    TempTree tree;
    std::filesystem::path a = tree.dir("A");
    std::filesystem::path c = tree.dir("C");
    std::filesystem::path d = tree.dir("D");
    std::unique_ptr<platform::FileSystem> host = platform::makeHostFileSystem();
    platform::FaultyFileSystem* faulty = nullptr;
    RecordingFrontend* frontend = nullptr;
    std::unique_ptr<platform::Machine> machine;
};

}  // namespace setup::testing

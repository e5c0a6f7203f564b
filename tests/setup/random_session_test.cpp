// Seeded random sessions of the whole installer: keys, clicks and pointer moves without Alt+X.
// Whatever a session reaches, the boot files are either untouched or wired as a complete run
// wires them, their old content always in the file or its backup.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "platform/keys.h"
#include "setup/install.h"
#include "setup/install_session.h"

namespace {

using setup::testing::deviceLineFor;
using setup::testing::InstallSession;
using setup::testing::readFile;
using setup::testing::RecordingFrontend;
using setup::testing::startLinesFor;

// Keys a user might press here, Enter most of all; Alt+X is never among them.
uint16_t randomKey(std::mt19937& rng) {
    static const uint16_t named[] = {
        platform::KEY_ENTER, platform::KEY_ENTER, platform::KEY_ENTER, platform::KEY_ESC,
        platform::KEY_LEFT,  platform::KEY_RIGHT, platform::KEY_UP,    platform::KEY_DOWN,
        platform::KEY_HOME,  platform::KEY_END,   platform::KEY_DEL,   platform::KEY_BACKSPACE,
        platform::KEY_TAB,   platform::KEY_PGUP,  platform::KEY_PGDN,  platform::KEY_ALT_F1,
        platform::KEY_F1,    platform::KEY_INS,
    };
    static const char letters[] = "aAbBcCdDeEzZ19 \\:[@~";
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0: {  // any code at all
            uint16_t code;
            do {
                code = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 0xFFFF)(rng));
            } while (code == platform::KEY_ALT_X);
            return code;
        }
        case 1:
        case 2:
        case 3:
            return platform::keyForChar(
                letters[std::uniform_int_distribution<size_t>(0, sizeof letters - 2)(rng)]);
        default:
            return named[std::uniform_int_distribution<size_t>(0, std::size(named) - 1)(rng)];
    }
}

void scriptSession(RecordingFrontend& f, std::mt19937& rng, int events) {
    std::uniform_int_distribution<int> kind(0, 99), column(0, 79), row(0, 24), pause(0, 400);
    for (int i = 0; i < events; ++i) {
        int k = kind(rng);
        if (k < 50) {
            f.key(randomKey(rng));
        } else if (k < 65) {
            // One draw per statement: the order of evaluating arguments is unspecified, and the
            // same seed must give the same session with every compiler.
            int c = column(rng);
            int r = row(rng);
            f.moveToCell(c, r);
        } else if (k < 80) {
            int c = column(rng);
            int r = row(rng);
            auto button = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 7)(rng));
            f.click(c, r, button);
        } else if (k < 88) {
            f.buttons(static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 7)(rng)));
        } else {
            f.wait(pause(rng));
        }
    }
}

// The file is untouched (no backup made), or wired for one drive letter with the old content as
// the backup: the letter it names, or nothing when untouched. On a full disk a step may stop
// half-way; then the old content must still be whole in the file or in its backup.
std::optional<char> wiredLetter(const std::optional<std::string>& file,
                                const std::optional<std::string>& backup, const std::string& old,
                                bool config, bool diskFull) {
    if (file == old && !backup) return std::nullopt;
    for (char drive = 'C'; drive <= 'Z'; ++drive) {
        std::string wired = config ? old + deviceLineFor(drive) : startLinesFor(drive) + old;
        if (file == wired && backup == old) return drive;
    }
    if (diskFull && (file == old || backup == old)) return std::nullopt;
    ADD_FAILURE() << "neither untouched nor wired: " << file.value_or("(missing)") << " / backup "
                  << backup.value_or("(missing)");
    return std::nullopt;
}

TEST(RandomSession, NeverCrashesHangsOrDamagesTheBootFiles) {
    constexpr int SEEDS = 24;
    constexpr int EVENTS = 1500;
    int ended = 0, wiredBoth = 0;
    for (int seed = 1; seed <= SEEDS; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(seed));
        InstallSession s;
        // Some sessions meet a short diskette or a full disk as well.
        if (seed % 4 == 1) std::filesystem::remove(s.a / "dvtr.dvb");
        RecordingFrontend& f = s.start();
        f.keepScreens = false;
        f.setIdleLimit(200);
        if (seed % 6 == 5) s.faulty->freeSpace = 360000;
        const bool diskFull = seed % 6 == 3;
        if (diskFull) s.faulty->writeBudget = 6000;
        scriptSession(f, rng, EVENTS);

        int code = s.run();
        EXPECT_TRUE(code == 1 || code == -2) << code;
        ended += code == 1;
        EXPECT_EQ(s.machine->dos().openCount(), 0);

        std::optional<char> config = wiredLetter(
            readFile(s.c / "CONFIG.SYS"), readFile(s.c / "CONFIG.ZUN"), s.config, true, diskFull);
        std::optional<char> autoexec =
            wiredLetter(readFile(s.c / "AUTOEXEC.BAT"), readFile(s.c / "AUTOEXEC.ZUN"), s.autoexec,
                        false, diskFull);
        // Both steps name the same destination, and AUTOEXEC.BAT only follows CONFIG.SYS.
        if (autoexec) {
            EXPECT_EQ(config, autoexec);
            ++wiredBoth;
        }
        // Files that reached the destination are whole copies, unless the disk ran full.
        if (config && !diskFull) {
            std::filesystem::path target = *config == 'C' ? s.c : s.d;
            for (int i = 0; i < setup::DISTRIBUTION_COUNT; ++i) {
                std::string name = setup::distributionFiles[i];
                for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
                std::optional<std::string> copy = readFile(target / "DV" / name);
                if (copy) {
                    EXPECT_EQ(*copy, InstallSession::distributionContent(i)) << name;
                }
            }
        }
    }
    RecordProperty("sessionsEnded", ended);
    RecordProperty("sessionsWiringBoth", wiredBoth);
    // The sessions must get somewhere, or they test nothing beyond the first prompt.
    EXPECT_GT(wiredBoth, 0);
    EXPECT_GT(ended, 0);
}

}  // namespace

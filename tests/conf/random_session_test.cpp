// dvconf under a long seeded stream of random keys and clicks, headless: it must neither crash
// nor hang, and whatever it saves, no byte of the driver file outside the nine fields changes.
// A seed fixes the whole session: the same events, the same screens, the same file, with any
// compiler. ZUN_SESSION_TRACE=FILE writes each session's log there, to diff two builds' runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conf/app.h"
#include "conf/params.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/test_support.h"

namespace {

using namespace platform;

// Offsets of the nine fields' eleven bytes.
const std::set<size_t> FIELD_BYTES = {646, 647, 648, 649, 654, 656, 657, 658, 659, 662, 663};

// Keys a user may press, the dialogs' hot keys and editing keys among them.
std::vector<uint16_t> keyPool() {
    std::vector<uint16_t> keys = {
        KEY_TAB, KEY_SHIFT_TAB, KEY_ENTER, KEY_ESC, KEY_BACKSPACE, KEY_LEFT, KEY_RIGHT,
        KEY_UP,  KEY_DOWN,      KEY_HOME,  KEY_END, KEY_DEL,       KEY_INS,  keyForFunction(10)};
    for (char c : std::string("0123456789abcdefx.-+ ")) keys.push_back(keyForChar(c));
    for (char c : std::string("hdosqyncikrpblu")) {
        keys.push_back(keyForAlt(c));
        keys.push_back(keyForChar(c));
    }
    return keys;
}

struct UserEvent {
    bool click = false;
    int column = 0, row = 0;  // of a click
    uint16_t key = 0;         // of a key
};

std::string describe(const UserEvent& e) {
    return e.click ? "click " + std::to_string(e.column) + "," + std::to_string(e.row)
                   : "key " + std::to_string(e.key);
}

// The next event a seed's stream gives. Every draw is a statement of its own: the order in which
// a call's arguments are evaluated is unspecified, and g++ and clang++ take them in opposite
// orders, so click(column(rng), row(rng)) clicks elsewhere in each build.
UserEvent nextEvent(std::mt19937& rng) {
    static const std::vector<uint16_t> keys = keyPool();
    std::uniform_int_distribution<size_t> pickKey(0, keys.size() - 1);
    std::uniform_int_distribution<int> kind(0, 9), column(0, 79), row(0, 24), middleColumn(14, 65),
        middleRow(3, 21);
    UserEvent e;
    switch (kind(rng)) {
        case 0:  // anywhere, bars included
            e.click = true;
            e.column = column(rng);
            e.row = row(rng);
            break;
        case 1:
        case 2:  // where the dialogs are
            e.click = true;
            e.column = middleColumn(rng);
            e.row = middleRow(rng);
            break;
        default:
            e.key = keys[pickKey(rng)];
            break;
    }
    return e;
}

// What a session did, step by step: the events handed over, the screen after every pump, the
// driver file after every run.
struct SessionLog {
    std::vector<UserEvent> events;
    // Cells where the machine saw the left button go down.
    std::vector<std::pair<int, int>> presses;
    std::vector<std::string> lines;
    std::vector<std::string> files;  // the driver file after each run
    int quits = 0, saves = 0;
};

uint64_t screenHash(const Video& video) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const uint8_t* cells = video.cells();
    for (int i = 0; i < video.columns() * video.rows() * 2; ++i) {
        hash = (hash ^ cells[i]) * 1099511628211ull;
    }
    return hash;
}

// Hands the program one random event whenever it has taken the last, until the shared budget
// is spent; then the script ends.
class RandomUser : public HeadlessFrontend {
  public:
    RandomUser(std::mt19937& rng, int& budget, SessionLog& log)
        : rng_(rng), budget_(budget), log_(log) {
        setIdleLimit(50);
    }
    bool pump(Machine& machine, int timeoutMs) override {
        if (scriptDone() && budget_ > 0) {
            --budget_;
            addEvent();
        }
        const uint16_t before = machine.mouse().buttons();
        const bool delivered = HeadlessFrontend::pump(machine, timeoutMs);
        const Mouse& mouse = machine.mouse();
        if ((mouse.buttons() & MOUSE_LEFT) && !(before & MOUSE_LEFT))
            log_.presses.emplace_back(mouse.x() / 8, mouse.y() / 8);
        log_.lines.push_back("pump " + std::to_string(timeoutMs) + " at " +
                             std::to_string(nowMs()) + (delivered ? " delivered" : "") +
                             " screen " + std::to_string(screenHash(machine.video())));
        return delivered;
    }

  private:
    void addEvent() {
        const UserEvent e = nextEvent(rng_);
        log_.events.push_back(e);
        log_.lines.push_back("event " + std::to_string(log_.events.size()) + " " + describe(e));
        if (e.click) {
            click(e.column, e.row);
        } else {
            key(e.key).wait(5);
        }
    }
    std::mt19937& rng_;
    int& budget_;
    SessionLog& log_;
};

std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A driver file in a fresh directory, no drive mappings and no forced video mode or speaker log,
// so that the host's state cannot steer the program.
class RandomSession : public ::testing::Test {
  protected:
    platform::testing::TempDir dir;
    platform::testing::ScopedCwd cwd{dir.path()};
    std::vector<std::unique_ptr<platform::testing::ScopedEnv>> env;
    const std::string original = patterned(1024);

    void SetUp() override {
        for (char d = 'A'; d <= 'Z'; ++d)
            env.push_back(std::make_unique<platform::testing::ScopedEnv>(
                std::string("ZUN_DRIVE_") + d, std::nullopt));
        for (const char* name : {"ZUN_VIDEO_MODE", "ZUN_SPEAKER_LOG"})
            env.push_back(std::make_unique<platform::testing::ScopedEnv>(name, std::nullopt));
    }

    // Runs dvconf on the seed's stream of `events` events, starting it again each time it quits.
    SessionLog run(unsigned seed, int events) {
        SessionLog log;
        dir.write("ZUN01.SYS", original);
        std::mt19937 rng(seed);
        int budget = events;
        int runs = 0;
        std::string previous = original;
        while (budget > 0) {
            if (runs >= events) {
                ADD_FAILURE() << "a run that takes no event";
                break;
            }
            ++runs;
            conf::driverParams = conf::DriverParams{};
            {
                Machine machine(std::make_unique<RandomUser>(rng, budget, log));
                try {
                    EXPECT_EQ(conf::runParamEditor(machine), 0);
                    ++log.quits;
                } catch (const ProgramExit& e) {
                    EXPECT_EQ(e.code, 0);
                    ++log.quits;
                } catch (const ScriptEnded&) {
                }
                EXPECT_EQ(machine.dos().openCount(), 0);
            }
            const std::string after = dir.read("ZUN01.SYS");
            log.files.push_back(after);
            log.lines.push_back("run " + std::to_string(runs) + " file " + hex(after.substr(640)));
            if (after != previous) ++log.saves;
            previous = after;
        }
        if (const char* path = std::getenv("ZUN_SESSION_TRACE"); path && *path) {
            std::ofstream trace(path, std::ios::app);
            trace << "seed " << seed << "\n";
            for (const std::string& line : log.lines) trace << line << "\n";
        }
        return log;
    }
};

TEST_F(RandomSession, NeverTouchesAByteOutsideTheNineFields) {
    int quits = 0, saves = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SessionLog log = run(seed, 1000);
        for (const std::string& after : log.files) {
            ASSERT_EQ(after.size(), original.size());
            for (size_t i = 0; i < after.size(); ++i) {
                if (!FIELD_BYTES.count(i)) {
                    ASSERT_EQ(after[i], original[i]) << "offset " << i;
                }
            }
        }
        quits += log.quits;
        saves += log.saves;
    }
    // The streams must have reached saving and quitting, or the check above proves little.
    EXPECT_GT(saves, 0);
    EXPECT_GT(quits, 0);
}

// Each click lands on the cell its seed chose, the column drawn before the row: the stream does
// not depend on how a compiler orders a call's arguments.
TEST_F(RandomSession, ClicksLandWhereTheSeedDrewThem) {
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SessionLog log = run(seed, 150);
        // The same draws, made one by one beside the program.
        std::mt19937 reference(seed);
        std::vector<std::pair<int, int>> drawn;
        std::uniform_int_distribution<size_t> pickKey(0, keyPool().size() - 1);
        std::uniform_int_distribution<int> kind(0, 9), column(0, 79), row(0, 24),
            middleColumn(14, 65), middleRow(3, 21);
        for (size_t i = 0; i < log.events.size(); ++i) {
            const int k = kind(reference);
            if (k == 0) {
                const int c = column(reference);
                drawn.emplace_back(c, row(reference));
            } else if (k <= 2) {
                const int c = middleColumn(reference);
                drawn.emplace_back(c, middleRow(reference));
            } else {
                pickKey(reference);
            }
        }
        ASSERT_GT(drawn.size(), 10u);
        EXPECT_EQ(log.presses, drawn);
    }
}

// Nothing but the seed steers a session: no real clock, no state left over from the run before.
TEST_F(RandomSession, SameSeedSameSession) {
    const SessionLog first = run(3, 400);
    const SessionLog second = run(3, 400);
    ASSERT_EQ(first.events.size(), 400u);
    ASSERT_EQ(first.lines.size(), second.lines.size());
    for (size_t i = 0; i < first.lines.size(); ++i) {
        ASSERT_EQ(first.lines[i], second.lines[i]) << "step " << i;
    }
    EXPECT_EQ(first.files, second.files);
    // A stream that changed nothing would prove nothing.
    EXPECT_GT(first.saves + first.quits, 0);
}

}  // namespace

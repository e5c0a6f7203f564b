// dvconf under a long seeded stream of random keys and clicks, headless: it must neither crash
// nor hang, and whatever it saves, no byte of the driver file outside the nine fields changes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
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

// Hands the program one random event whenever it has taken the last, until the shared budget
// is spent; then the script ends.
class RandomUser : public HeadlessFrontend {
  public:
    RandomUser(std::mt19937& rng, int& budget) : rng_(rng), budget_(budget) { setIdleLimit(50); }
    bool pump(Machine& machine, int timeoutMs) override {
        if (scriptDone() && budget_ > 0) {
            --budget_;
            addEvent();
        }
        return HeadlessFrontend::pump(machine, timeoutMs);
    }

  private:
    void addEvent() {
        static const std::vector<uint16_t> keys = keyPool();
        std::uniform_int_distribution<size_t> pickKey(0, keys.size() - 1);
        std::uniform_int_distribution<int> kind(0, 9), column(0, 79), row(0, 24),
            middleColumn(14, 65), middleRow(3, 21);
        switch (kind(rng_)) {
            case 0:
                click(column(rng_), row(rng_));
                break;  // anywhere, bars included
            case 1:
            case 2:
                click(middleColumn(rng_), middleRow(rng_));
                break;  // where the dialogs are
            default:
                key(keys[pickKey(rng_)]).wait(5);
                break;
        }
    }
    std::mt19937& rng_;
    int& budget_;
};

std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST(RandomSession, NeverTouchesAByteOutsideTheNineFields) {
    platform::testing::TempDir dir;
    platform::testing::ScopedCwd cwd(dir.path());
    std::vector<std::unique_ptr<platform::testing::ScopedEnv>> env;
    for (char d = 'A'; d <= 'Z'; ++d)
        env.push_back(std::make_unique<platform::testing::ScopedEnv>(std::string("ZUN_DRIVE_") + d,
                                                                     std::nullopt));
    const std::string original = patterned(1024);

    int quits = 0, saves = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        dir.write("ZUN01.SYS", original);
        std::mt19937 rng(seed);
        constexpr int EVENTS = 1000;
        int budget = EVENTS;
        int runs = 0;
        std::string previous = original;
        // Each time the program quits it is started again, until the events are spent.
        while (budget > 0) {
            ASSERT_LT(runs, EVENTS) << "a run that takes no event";
            ++runs;
            conf::driverParams = conf::DriverParams{};
            {
                Machine machine(std::make_unique<RandomUser>(rng, budget));
                try {
                    EXPECT_EQ(conf::runParamEditor(machine), 0);
                    ++quits;
                } catch (const ProgramExit& e) {
                    EXPECT_EQ(e.code, 0);
                    ++quits;
                } catch (const ScriptEnded&) {
                }
                EXPECT_EQ(machine.dos().openCount(), 0);
            }
            const std::string after = dir.read("ZUN01.SYS");
            ASSERT_EQ(after.size(), original.size());
            for (size_t i = 0; i < after.size(); ++i) {
                if (!FIELD_BYTES.count(i)) {
                    ASSERT_EQ(after[i], original[i]) << "offset " << i;
                }
            }
            if (after != previous) ++saves;
            previous = after;
        }
    }
    // The streams must have reached saving and quitting, or the check above proves little.
    EXPECT_GT(saves, 0);
    EXPECT_GT(quits, 0);
}

}  // namespace

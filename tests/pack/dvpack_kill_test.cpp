// SIGKILL at any moment: afterwards the NoteBook file is intact or its backup holds the former
// contents, and an old backup is never replaced by a partial one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "pack/dvpack.h"
#include "pack/notebook.h"
#include "tests/pack/child_process.h"

namespace {

using namespace packtest;

const std::vector<uint8_t> OLD_BACKUP = {'o', 'l', 'd', ' ', 'b', 'a', 'c', 'k', 'u', 'p'};

std::vector<uint8_t> book(std::size_t records) {
    return pack::generateNoteBook({records, 100, 333, 7});
}

struct Files {
    std::string book, backup;
};

// Fresh files each time: a killed run can leave the two names on one file, and temporary files.
void prepare(const Files& f, const std::vector<uint8_t>& original) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(f.book).parent_path()))
        std::filesystem::remove(entry.path());
    writeBytes(f.book, original);
    writeBytes(f.backup, OLD_BACKUP);
}

// Returns true when the run was complete.
bool checkInvariant(const Files& f, const std::vector<uint8_t>& original) {
    const auto nowBook = readBytes(f.book);
    const auto nowBackup = readBytes(f.backup);
    EXPECT_TRUE(nowBook == original || nowBackup == original);
    EXPECT_TRUE(nowBackup == original || nowBackup == OLD_BACKUP) << "partial backup";
    return nowBackup == original && nowBook != original;
}

std::string stateOf(const Files& f, const std::vector<uint8_t>& original) {
    const bool bookIntact = readBytes(f.book) == original;
    const bool backedUp = readBytes(f.backup) == original;
    if (!backedUp) return "before the backup was in place";
    return bookIntact ? "backup in place, NoteBook not yet rewritten"
                      : "during or after the rebuild";
}

// Counts every file-layer call and kills the process at call `killAt`; a write at that point
// goes half way first.
class KillingFs final : public pack::HostFs {
  public:
    // `replacing`: whether a new file may take the NoteBook file's place, or it is rewritten in
    // place.
    KillingFs(pack::HostFs& inner, long killAt, bool replacing)
        : inner_(inner), killAt_(killAt), replacing_(replacing) {}

    std::unique_ptr<pack::HostFile> open(const std::string& path, pack::OpenMode mode) override {
        step();
        return wrap(inner_.open(path, mode));
    }
    std::unique_ptr<pack::HostFile> createTemp(const std::string& near, const std::string& like,
                                               std::string* temp) override {
        step();
        return wrap(inner_.createTemp(near, like, temp));
    }
    std::unique_ptr<pack::HostFile> createReplacement(const std::string& path,
                                                      std::string* temp) override {
        step();
        return replacing_ ? wrap(inner_.createReplacement(path, temp)) : nullptr;
    }
    int linkTemp(const std::string& path, const std::string& near, std::string* temp) override {
        step();
        return inner_.linkTemp(path, near, temp);
    }
    int rename(const std::string& from, const std::string& to) override {
        step();
        return inner_.rename(from, to);
    }
    int renameNoReplace(const std::string& from, const std::string& to) override {
        step();
        return inner_.renameNoReplace(from, to);
    }
    int syncDirectoryOf(const std::string& path) override {
        step();
        return inner_.syncDirectoryOf(path);
    }
    int remove(const std::string& path) override {
        step();
        return inner_.remove(path);
    }
    bool sameFile(const std::string& a, const std::string& b) override {
        step();
        return inner_.sameFile(a, b);
    }
    bool hasOtherNames(const std::string& path) override {
        step();
        return inner_.hasOtherNames(path);
    }
    int removeLeftovers(const std::string& near) override {
        step();
        return inner_.removeLeftovers(near);
    }
    // Looked through: the next run finds the backup a partly rebuilt file names, and refuses
    // to replace one that another notebook relies on.
    int listDirectoryOf(const std::string& path,
                        std::vector<pack::DirectoryEntry>* entries) override {
        step();
        return inner_.listDirectoryOf(path, entries);
    }
    int64_t freeSpaceOf(const std::string& path) override {
        step();
        return inner_.freeSpaceOf(path);
    }

    // True when this call is the one to die in.
    bool due() { return ++calls_ == killAt_; }
    void step() {
        if (due()) raise(SIGKILL);
    }

  private:
    class File final : public pack::HostFile {
      public:
        File(KillingFs& fs, std::unique_ptr<pack::HostFile> inner)
            : fs_(fs), inner_(std::move(inner)) {}
        long long readAt(int64_t o, void* b, std::size_t s) override {
            fs_.step();
            return inner_->readAt(o, b, s);
        }
        long long writeAt(int64_t o, const void* b, std::size_t s) override {
            if (fs_.due()) {
                inner_->writeAt(o, b, s / 2);
                raise(SIGKILL);
            }
            return inner_->writeAt(o, b, s);
        }
        int truncate(int64_t size) override {
            fs_.step();
            return inner_->truncate(size);
        }
        int sync() override {
            fs_.step();
            return inner_->sync();
        }
        int startWriteback() override {
            fs_.step();
            return inner_->startWriteback();
        }
        int close() override {
            fs_.step();
            return inner_->close();
        }
        std::unique_ptr<pack::FileLock> lock() override {
            fs_.step();
            return inner_->lock();
        }
        pack::FileIdentity identity() override { return inner_->identity(); }
        int64_t bytesOnDisk() override { return inner_->bytesOnDisk(); }
        int name(const std::string& near, std::string* tempPath) override {
            fs_.step();
            return inner_->name(near, tempPath);
        }
        int addName(const std::string& path, bool unique, std::string* tempPath) override {
            fs_.step();
            return inner_->addName(path, unique, tempPath);
        }

      private:
        KillingFs& fs_;
        std::unique_ptr<pack::HostFile> inner_;
    };

    std::unique_ptr<pack::HostFile> wrap(std::unique_ptr<pack::HostFile> f) {
        return f ? std::make_unique<File>(*this, std::move(f)) : nullptr;
    }

    pack::HostFs& inner_;
    long killAt_;
    bool replacing_;
    long calls_ = 0;
};

class NullOutput final : public pack::Output {
  public:
    void print(std::string_view) override {}
};

// Runs dvpack in a child, killed at file-layer call `killAt` (never when 0); its wait status.
int runKilledAt(const Files& f, long killAt, bool replacing) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        auto posix = pack::makePosixFs();
        KillingFs fs(*posix, killAt, replacing);
        NullOutput out;
        std::string program = "dvpack", arg = f.book;
        char* argv[] = {program.data(), arg.data(), nullptr};
        _exit(pack::runDvpack(2, argv, out, fs));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A run after a kill, as a user would make it: when the NoteBook file is left half rewritten
// and the run says which file to restore, that file is copied back and dvpack run once more.
// Afterwards the NoteBook file is rebuilt and the backup holds the former contents, or the
// complete file that the killed run left. Counts what the run had to do.
struct AfterKill {
    int finished = 0;  // a half-rewritten file that the next run completed from the backup
    int restored = 0;  // one that it told to restore
};

template <typename Run>
void runAgainAfterKill(const Files& f, const std::vector<uint8_t>& original,
                       const std::vector<uint8_t>& rebuilt, Run run, AfterKill* counts) {
    const auto before = readBytes(f.book);
    const bool whole = before == original || before == rebuilt;
    int status = run();
    if (!whole && status != 0) {
        std::array<uint8_t, pack::HEADER_SIZE> header{};
        std::copy_n(before.begin(), std::min(before.size(), header.size()), header.begin());
        pack::MarkId backup;
        EXPECT_TRUE(pack::hasRewriteMark(header, &backup)) << "only a marked file is restored";
        ++counts->restored;
        std::filesystem::copy_file(f.backup, f.book,
                                   std::filesystem::copy_options::overwrite_existing);
        status = run();
    } else if (!whole) {
        ++counts->finished;
    }
    EXPECT_EQ(status, 0) << "the run after the kill";
    EXPECT_EQ(readBytes(f.book), rebuilt);
    EXPECT_EQ(readBytes(f.backup), whole ? before : original);
    // Whatever temporary name the killed run left, the next one removed it.
    long pid = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(f.book).parent_path()))
        EXPECT_FALSE(pack::isTemporaryName(entry.path().filename(), &pid)) << entry.path();
}

// Kills the program at each of its file-layer calls in turn, until a run gets through; the
// stages that the kills met. After each kill a second run must go through and lose nothing.
std::set<std::string> killAtEveryOperation(bool replacing) {
    TempDir dir;
    const Files f{dir.path() + "/BOOK.DVB", dir.path() + "/BOOK.BAK"};
    const auto original = book(5000);  // over a megabyte: more than one buffer
    prepare(f, original);
    EXPECT_EQ(runKilledAt(f, 0, replacing), 0);
    const auto rebuilt = readBytes(f.book);
    EXPECT_NE(rebuilt, original);
    int killed = 0;
    AfterKill after;
    std::set<std::string> seen;
    for (long killAt = 1;; ++killAt) {
        if (killAt == 10000) {
            ADD_FAILURE() << "the run never completed";
            break;
        }
        prepare(f, original);
        const int status = runKilledAt(f, killAt, replacing);
        SCOPED_TRACE(killAt);
        const bool complete = checkInvariant(f, original);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(complete);
            break;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++killed;
        seen.insert(stateOf(f, original));
        runAgainAfterKill(
            f, original, rebuilt,
            [&] {
                const int again = runKilledAt(f, 0, replacing);
                return WIFEXITED(again) ? WEXITSTATUS(again) : -1;
            },
            &after);
    }
    EXPECT_GT(killed, 10);
    std::cout << (replacing ? "replacing" : "in place") << ": " << killed
              << " kills, each followed by a second run; " << after.finished
              << " half-rewritten files completed from the backup, " << after.restored
              << " restored as told; nothing lost\n";
    return seen;
}

// Every call was a kill point, so every stage must have been met.
TEST(DvpackKill, AtEveryFileOperationInPlace) {
    EXPECT_EQ(killAtEveryOperation(false),
              (std::set<std::string>{"before the backup was in place",
                                     "backup in place, NoteBook not yet rewritten",
                                     "during or after the rebuild"}));
}

// The new file takes the NoteBook file's name in one step: no kill finds it half rebuilt.
TEST(DvpackKill, AtEveryFileOperationReplacing) {
    EXPECT_EQ(killAtEveryOperation(true),
              (std::set<std::string>{"before the backup was in place",
                                     "backup in place, NoteBook not yet rewritten"}));
}

// Without an old backup the backup's name goes to the NoteBook file at once: a kill at any call,
// either way, leaves no temporary name that is a second name of the NoteBook file, and the next
// run leaves no temporary name at all.
TEST(DvpackKill, AtEveryFileOperationWithoutAnOldBackupNoTemporarySecondName) {
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing" : "in place");
        TempDir dir;
        const Files f{dir.path() + "/BOOK.DVB", dir.path() + "/BOOK.BAK"};
        const auto original = book(2000);
        const auto fresh = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                std::filesystem::remove(entry.path());
            writeBytes(f.book, original);
        };
        fresh();
        ASSERT_EQ(runKilledAt(f, 0, replacing), 0);
        const auto rebuilt = readBytes(f.book);
        const auto temporaries = [&] {
            std::vector<std::filesystem::path> found;
            long pid = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                if (pack::isTemporaryName(entry.path().filename(), &pid))
                    found.push_back(entry.path());
            return found;
        };
        int killed = 0, left = 0;
        AfterKill after;
        for (long killAt = 1; killAt < 10000; ++killAt) {
            SCOPED_TRACE(killAt);
            fresh();
            const int status = runKilledAt(f, killAt, replacing);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                break;
            }
            ++killed;
            const auto nowBook = readBytes(f.book), nowBackup = readBytes(f.backup);
            EXPECT_TRUE(nowBook == original || nowBackup == original);
            for (const auto& temp : temporaries()) {
                ++left;
                EXPECT_FALSE(std::filesystem::equivalent(temp, f.book))
                    << temp << " is a second name of the NoteBook file";
            }
            runAgainAfterKill(
                f, original, rebuilt,
                [&] {
                    const int again = runKilledAt(f, 0, replacing);
                    return WIFEXITED(again) ? WEXITSTATUS(again) : -1;
                },
                &after);
            EXPECT_EQ(temporaries(), std::vector<std::filesystem::path>{});
        }
        EXPECT_GT(killed, 10);
        std::cout << (replacing ? "replacing" : "in place") << ", no old backup: " << killed
                  << " kills, " << left
                  << " temporary names left (none a second name of the NoteBook file), all "
                     "removed by the next run\n";
    }
}

// The real binary, killed after delays spread over one whole run, both ways, and run again
// after each kill. The kill points of each way are spread over ctest's processes: slice i of
// DELAY_SLICES takes the points k of DELAY_POINTS with k % DELAY_SLICES == i.
constexpr int DELAY_POINTS = 25;
constexpr int DELAY_SLICES = 5;
class DvpackKilledAfterDelays : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(DvpackKilledAfterDelays, ThenRunAgain) {
    const bool secondName = std::get<0>(GetParam());
    const int slice = std::get<1>(GetParam());
    SCOPED_TRACE(secondName ? "in place" : "replacing");
    TempDir dir;
    const Files f{dir.path() + "/BOOK.DVB", dir.path() + "/BOOK.BAK"};
    const auto original = book(30000);  // about 8 MB
    const auto prepareWay = [&] {
        prepare(f, original);
        if (secondName) std::filesystem::create_hard_link(f.book, dir.path() + "/OTHER.DVB");
    };
    prepareWay();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runDvpack({f.book}).status, 0);
    // Only used to spread the delays; nothing is asserted about time.
    const auto whole = std::chrono::steady_clock::now() - start;
    const auto rebuilt = readBytes(f.book);
    std::map<std::string, int> seen;
    AfterKill after;
    int leftOver = 0;
    for (int i = slice; i < DELAY_POINTS; i += DELAY_SLICES) {
        prepareWay();
        const pid_t pid = startDvpack({f.book});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * i / DELAY_POINTS);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        SCOPED_TRACE(i);
        checkInvariant(f, original);
        ++seen[stateOf(f, original)];
        runAgainAfterKill(
            f, original, rebuilt, [&] { return runDvpack({f.book}).status; }, &after);
        // A kill in the moment between naming a complete file and renaming it leaves a
        // name behind; the run after it removes that.
        leftOver += static_cast<int>(dir.names().size()) - (secondName ? 3 : 2);
    }
    EXPECT_EQ(leftOver, 0) << "the next run removes what a killed one left";
    // Which stages the kills met; timing decides, so this is reported, not asserted.
    std::string report;
    for (const auto& [state, count] : seen) report += state + ": " + std::to_string(count) + "; ";
    RecordProperty(secondName ? "stages in place" : "stages replacing", report);
    std::cout << (secondName ? "in place" : "replacing") << ", killed in: " << report
              << after.finished << " completed from the backup, " << after.restored
              << " restored as told, " << leftOver << " names left over\n";
}
INSTANTIATE_TEST_SUITE_P(DvpackKill, DvpackKilledAfterDelays,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, DELAY_SLICES)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>>& info) {
                             return std::string(std::get<0>(info.param) ? "in_place"
                                                                        : "replacing") +
                                    "_slice" + std::to_string(std::get<1>(info.param));
                         });

// Two runs on one file at once: one refuses, touching nothing, or they run one after the other;
// never is anything lost. Also two NoteBook files that share a backup's name.
// Each way is a test of its own, so that ctest runs the four side by side.
class DvpackTwoRuns : public ::testing::TestWithParam<int> {};

TEST_P(DvpackTwoRuns, AtOnce) {
    const auto original = book(3000);
    const auto other = pack::generateNoteBook({2000, 50, 100, 9});
    std::vector<uint8_t> rebuilt, otherRebuilt;
    {
        TempDir dir;
        writeBytes(dir.path() + "/A.DVB", original);
        writeBytes(dir.path() + "/B.DVB", other);
        ASSERT_EQ(runDvpack({dir.path() + "/A.DVB"}).status, 0);
        ASSERT_EQ(runDvpack({dir.path() + "/B.DVB"}).status, 0);
        rebuilt = readBytes(dir.path() + "/A.DVB");
        otherRebuilt = readBytes(dir.path() + "/B.DVB");
    }
    struct Way {
        const char* name;
        std::function<void(const std::string& dir)> make;  // BOOK.DVB, holding the original
        bool twoBooks;  // BOOK.DVC, holding `other`, runs at the same time
    };
    const Way ways[] = {
        {"a plain file", [&](auto& dir) { writeBytes(dir + "/BOOK.DVB", original); }, false},
        {"a file with a second name",
         [&](auto& dir) {
             writeBytes(dir + "/BOOK.DVB", original);
             std::filesystem::create_hard_link(dir + "/BOOK.DVB", dir + "/OTHER.DVB");
         },
         false},
        {"a symbolic link",
         [&](auto& dir) {
             writeBytes(dir + "/REAL.DVB", original);
             std::filesystem::create_symlink(dir + "/REAL.DVB", dir + "/BOOK.DVB");
         },
         false},
        {"two files sharing a backup's name",
         [&](auto& dir) {
             writeBytes(dir + "/BOOK.DVB", original);
             writeBytes(dir + "/BOOK.DVC", other);
         },
         true},
    };
    constexpr int ROUNDS = 100;
    {
        const Way& way = ways[GetParam()];
        SCOPED_TRACE(way.name);
        int refused = 0, oneAfterTheOther = 0, lost = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            TempDir dir;
            way.make(dir.path());
            const std::string book = dir.path() + "/BOOK.DVB", backup = dir.path() + "/BOOK.BAK";
            const std::string second = way.twoBooks ? dir.path() + "/BOOK.DVC" : book;
            const auto names = dir.names();
            const auto runs = runTogether({{book}, {second}});
            int succeeded = 0;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const auto& r = runs[i];
                const std::string& mine = i == 0 ? book : second;
                if (r.status == 0) {
                    ++succeeded;
                    continue;
                }
                ++refused;
                EXPECT_EQ(r.status, 255);
                const auto message = r.output.substr(r.output.find('\n') + 1);
                EXPECT_TRUE(message == "\n**Error** " + mine + " is in use\n" ||
                            message == "\n**Error** " + backup + " is in use\n")
                    << message;
            }
            EXPECT_GE(succeeded, 1);
            if (succeeded == 2) ++oneAfterTheOther;
            // Each NoteBook file is rebuilt from its own contents, or untouched; the backup
            // holds the former contents of one that was rebuilt.
            const auto nowBook = readBytes(book), nowBackup = readBytes(backup);
            bool ok;
            if (!way.twoBooks) {
                ok = nowBook == rebuilt &&
                     (nowBackup == original || (succeeded == 2 && nowBackup == rebuilt));
            } else {
                const auto nowOther = readBytes(second);
                const bool bookDone = runs[0].status == 0, otherDone = runs[1].status == 0;
                ok = nowBook == (bookDone ? rebuilt : original) &&
                     nowOther == (otherDone ? otherRebuilt : other) &&
                     ((bookDone && nowBackup == original) || (otherDone && nowBackup == other));
            }
            if (!ok) ++lost;
            EXPECT_TRUE(ok) << "round " << round;
            auto expected = names;
            if (std::find(expected.begin(), expected.end(), "BOOK.BAK") == expected.end())
                expected.push_back("BOOK.BAK");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(dir.names(), expected) << "round " << round;
        }
        std::cout << way.name << ": " << ROUNDS << " rounds of two runs at once, " << refused
                  << " runs refused as in use, " << oneAfterTheOther
                  << " rounds one after the other, " << lost << " with something lost\n";
        // Started at the same moment, runs of a few milliseconds meet.
        EXPECT_GT(refused, 0);
    }
}
INSTANTIATE_TEST_SUITE_P(DvpackKill, DvpackTwoRuns, ::testing::Range(0, 4));

}  // namespace

// SIGKILL at any moment: afterwards the NoteBook file is intact or its backup holds the former
// contents, and an old backup is never replaced by a partial one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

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

// Kills the program at each of its file-layer calls in turn, until a run gets through; the
// stages that the kills met. Where a new file takes the NoteBook file's place, the NoteBook file
// is never left half rebuilt, so a second run after each kill must go through as well.
std::set<std::string> killAtEveryOperation(bool replacing) {
    TempDir dir;
    const Files f{dir.path() + "/BOOK.DVB", dir.path() + "/BOOK.BAK"};
    const auto original = book(5000);  // over a megabyte: more than one buffer
    prepare(f, original);
    EXPECT_EQ(runKilledAt(f, 0, replacing), 0);
    const auto rebuilt = readBytes(f.book);
    EXPECT_NE(rebuilt, original);
    int killed = 0;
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
        if (replacing) {
            const auto before = readBytes(f.book);
            EXPECT_EQ(runKilledAt(f, 0, true), 0) << "the run after the kill";
            EXPECT_EQ(readBytes(f.book), rebuilt);
            EXPECT_EQ(readBytes(f.backup), before);
        }
    }
    EXPECT_GT(killed, 10);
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

// The real binary, killed after delays spread over one whole run.
TEST(DvpackKill, BinaryAfterIncreasingDelays) {
    TempDir dir;
    const Files f{dir.path() + "/BOOK.DVB", dir.path() + "/BOOK.BAK"};
    const auto original = book(30000);  // about 8 MB
    prepare(f, original);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runDvpack({f.book}).status, 0);
    // Only used to spread the delays; nothing is asserted about time.
    const auto whole = std::chrono::steady_clock::now() - start;
    constexpr int POINTS = 25;
    std::map<std::string, int> seen;
    for (int i = 0; i < POINTS; ++i) {
        prepare(f, original);
        const pid_t pid = startDvpack({f.book});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * i / POINTS);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        SCOPED_TRACE(i);
        checkInvariant(f, original);
        ++seen[stateOf(f, original)];
    }
    // Which stages the kills met; timing decides, so this is reported, not asserted.
    std::string report;
    for (const auto& [state, count] : seen) report += state + ": " + std::to_string(count) + "; ";
    RecordProperty("stages", report);
    std::cout << "killed in: " << report << "\n";
}

}  // namespace

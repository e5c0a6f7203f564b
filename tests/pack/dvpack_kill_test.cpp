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

void prepare(const Files& f, const std::vector<uint8_t>& original) {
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
    KillingFs(pack::HostFs& inner, long killAt) : inner_(inner), killAt_(killAt) {}

    std::unique_ptr<pack::HostFile> open(const std::string& path, pack::OpenMode mode) override {
        step();
        return wrap(inner_.open(path, mode));
    }
    std::unique_ptr<pack::HostFile> createTemp(const std::string& near, const std::string& like,
                                               std::string* temp) override {
        step();
        return wrap(inner_.createTemp(near, like, temp));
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
    long calls_ = 0;
};

class NullOutput final : public pack::Output {
  public:
    void print(std::string_view) override {}
};

// Kills the program at each of its file-layer calls in turn, until a run gets through.
TEST(DvpackKill, AtEveryFileOperation) {
    TempDir dir;
    const Files f{dir.path() + "/BOOK.DVB", dir.path() + "/BOOK.BAK"};
    const auto original = book(5000);  // over a megabyte: more than one buffer
    int killed = 0;
    std::map<std::string, int> seen;
    for (long killAt = 1;; ++killAt) {
        ASSERT_LT(killAt, 10000) << "the run never completed";
        prepare(f, original);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto posix = pack::makePosixFs();
            KillingFs fs(*posix, killAt);
            NullOutput out;
            std::string program = "dvpack", arg = f.book;
            char* argv[] = {program.data(), arg.data(), nullptr};
            _exit(pack::runDvpack(2, argv, out, fs));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        SCOPED_TRACE(killAt);
        const bool complete = checkInvariant(f, original);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(complete);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++killed;
        ++seen[stateOf(f, original)];
    }
    EXPECT_GT(killed, 10);
    // Every call was a kill point, so every stage must have been met.
    EXPECT_EQ(seen.size(), 3u);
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

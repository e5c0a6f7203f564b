// The real binary where it meets the host: size limits on every write, kills that leave
// temporary names, a FIFO exchanged with the NoteBook file's name while it runs, sparse files.
// After each, the NoteBook file's name holds the original or a marked file that the next run
// completes, and that run leaves no temporary name behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "pack/hostfile.h"
#include "pack/notebook.h"
#include "tests/pack/child_process.h"

namespace {

using namespace packtest;
namespace fs = std::filesystem;

const std::vector<uint8_t> OLD_BACKUP = {'o', 'l', 'd'};

struct Way {
    const char* name;
    bool secondName;  // copied to the backup and rewritten in place; else replaced
    bool oldBackup;
};
const Way WAYS[] = {
    {"a plain file", false, false},
    {"a plain file over an old backup", false, true},
    {"a file with a second name", true, false},
    {"a file with a second name over an old backup", true, true},
};

struct Book {
    TempDir dir;
    std::string book = dir.path() + "/BOOK.DVB", backup = dir.path() + "/BOOK.BAK";

    void prepare(const Way& way, const std::vector<uint8_t>& contents) {
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        writeBytes(book, contents);
        if (way.secondName) fs::create_hard_link(book, dir.path() + "/OTHER.DVB");
        if (way.oldBackup) writeBytes(backup, OLD_BACKUP);
    }
    // The names a run's temporary files take.
    std::vector<std::string> temporaryNames() const {
        std::vector<std::string> found;
        long pid;
        for (const auto& name : dir.names())
            if (pack::isTemporaryName(name, &pid) || name.starts_with("DVPACK."))
                found.push_back(name);
        return found;
    }
};

bool marked(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    std::array<uint8_t, pack::HEADER_SIZE> header{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), header.size()), header.begin());
    pack::MarkId id;
    return pack::hasRewriteMark(header, &id);
}

std::pair<uint64_t, uint64_t> idOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// After a failed or killed run: the NoteBook file's name holds the original or a marked file
// (or, once the run got through, the rebuilt one), and the backup the old one, none, or the
// original. True when the run got through.
bool expectRecoverable(const Book& b, const Way& way, const std::vector<uint8_t>& original,
                       const std::vector<uint8_t>& rebuilt = {}) {
    const auto now = readBytes(b.book);
    if (!rebuilt.empty() && now == rebuilt) {
        EXPECT_EQ(readBytes(b.backup), original);
        return true;
    }
    EXPECT_TRUE(now == original || marked(now)) << "NoteBook of " << now.size() << " bytes";
    const auto backup = readBytes(b.backup);
    EXPECT_TRUE(backup == original ||
                (way.oldBackup ? backup == OLD_BACKUP : !fs::exists(b.backup)))
        << "backup of " << backup.size() << " bytes";
    if (!(now == original)) {
        EXPECT_EQ(backup, original) << "a marked file with no backup to finish it from";
    }
    return false;
}

// The next run, as a user makes it: it completes the file from the backup, or is told what to
// restore (done, and run once more). Afterwards the file is rebuilt, the backup holds the
// original, and no temporary name is left, whatever the failed run left.
void rerunAndCheck(Book& b, const Way& way, const std::vector<uint8_t>& original,
                   const std::vector<uint8_t>& rebuilt) {
    auto r = runDvpack({b.book});
    if (r.status != 0 && r.output.find("restore it from " + b.backup) != std::string::npos) {
        fs::copy_file(b.backup, b.book, fs::copy_options::overwrite_existing);
        r = runDvpack({b.book});
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readBytes(b.book), rebuilt);
    EXPECT_EQ(readBytes(b.backup), original);
    EXPECT_EQ(b.temporaryNames(), std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(::stat(b.book.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, way.secondName ? 2u : 1u) << "no name of the file but its own";
}

// A file-size limit at every stage of both ways: at nothing (ulimit -f 0), inside the header,
// just past it, inside the records, and past the backup copy but not the rebuild.
TEST(DvpackHost, SizeLimitsOnBothWaysThenRunAgain) {
    pack::TreeFolder root;
    auto shared = std::make_shared<pack::TreeFolder>();
    for (int r = 0; r < 20; ++r)
        shared->items.push_back(pack::TreeItem::record("r", std::vector<uint8_t>(242, 's')));
    for (int f = 0; f < 20; ++f) root.items.push_back(pack::TreeItem::sub("f", shared));
    const auto original = pack::layOutNoteBook(root);  // rebuilt about twenty times larger
    const auto rebuilt = rebuiltOf(original);
    ASSERT_GT(rebuilt.size(), original.size() + 4096);
    const rlim_t limits[] = {0,
                             40,
                             pack::HEADER_SIZE,
                             pack::HEADER_SIZE + 1,
                             3000,
                             static_cast<rlim_t>(original.size() + 1024)};
    int failed = 0;
    for (const auto& way : WAYS) {
        for (const rlim_t limit : limits) {
            SCOPED_TRACE(std::string(way.name) + ", limit " + std::to_string(limit));
            Book b;
            b.prepare(way, original);
            const auto r = runDvpack({b.book}, ".", [limit] {
                const rlimit l{limit, limit};
                setrlimit(RLIMIT_FSIZE, &l);
            });
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 255) << r.output;
            if (r.status != 0) ++failed;
            expectRecoverable(b, way, original);
            EXPECT_EQ(b.temporaryNames(), std::vector<std::string>{});
            rerunAndCheck(b, way, original, rebuilt);
        }
    }
    std::cout << failed << " runs under a size limit failed; each left the original or a marked "
              << "file, and the next run completed it\n";
}

// Killed after delays spread over whole runs, each way: a temporary name that is a second name
// of the NoteBook file is left only where an old backup is replaced (the one moment between
// naming the file and renaming that name over the backup), and the next run removes every
// left-over.
// Each way a test of its own, which ctest runs side by side.
class DvpackHostKills : public ::testing::TestWithParam<int> {};

TEST_P(DvpackHostKills, KilledRunsLeaveNoNameTheNextRunKeeps) {
    const auto original = pack::generateNoteBook({30000, 100, 333, 7});
    const auto rebuilt = rebuiltOf(original);
    constexpr int POINTS = 30;
    {
        const auto& way = WAYS[GetParam()];
        SCOPED_TRACE(way.name);
        Book b;
        b.prepare(way, original);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(runDvpack({b.book}).status, 0);
        // Only used to spread the delays; nothing is asserted about time.
        const auto whole = std::chrono::steady_clock::now() - start;
        int leftOver = 0, secondNames = 0;
        for (int i = 0; i < POINTS; ++i) {
            SCOPED_TRACE(i);
            b.prepare(way, original);
            const auto bookId = idOf(b.book);
            const pid_t pid = startDvpack({b.book});
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(whole * i / POINTS);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            const bool through = expectRecoverable(b, way, original, rebuilt);
            for (const auto& name : b.temporaryNames()) {
                ++leftOver;
                const auto id = idOf(b.dir.path() + "/" + name);
                if (id != bookId) continue;
                ++secondNames;
                if (id == idOf(b.book)) {
                    // Killed between naming the NoteBook file for the backup and exchanging
                    // that name with the old backup's: only where there is an old backup.
                    EXPECT_TRUE(way.oldBackup)
                        << name << ": a temporary second name of the NoteBook file";
                } else {
                    // The original file, once the rebuilt one has its name, is the backup:
                    // killed between the exchange of the names and the removal of the
                    // temporary one, the run leaves a second name of the backup.
                    EXPECT_TRUE(through) << name << ": a temporary name of the original file";
                    EXPECT_EQ(id, idOf(b.backup)) << name << ": the only name of the original";
                }
            }
            if (!through) {
                rerunAndCheck(b, way, original, rebuilt);
            } else if (!b.temporaryNames().empty()) {
                // Through, as a user may run it again: what the killed run left goes.
                const auto r = runDvpack({b.book});
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_EQ(readBytes(b.book), rebuiltOf(rebuilt));
                EXPECT_EQ(b.temporaryNames(), std::vector<std::string>{});
            }
        }
        std::cout << way.name << ": " << POINTS << " kills, " << leftOver
                  << " temporary names left (" << secondNames
                  << " of them second names of the original file), all removed by the next run\n";
    }
}
INSTANTIATE_TEST_SUITE_P(DvpackHost, DvpackHostKills, ::testing::Range(0, 4));

// While dvpack runs, the NoteBook file's name (or the backup's) is exchanged again and again
// with a FIFO's, atomically. No run waits on the FIFO or writes into it, nothing is lost, and
// once the names are back a run completes.
// The NoteBook's name or the backup's: two tests, which ctest runs side by side.
class DvpackHostFifo : public ::testing::TestWithParam<bool> {};

TEST_P(DvpackHostFifo, AFifoExchangedWithTheNamesDuringARun) {
    const auto original = pack::generateNoteBook({20000, 100, 333, 11});
    const auto rebuilt = rebuiltOf(original);
    constexpr int ROUNDS = 12;
    {
        const bool exchangeBackup = GetParam();
        for (const auto& way : WAYS) {
            SCOPED_TRACE(std::string(way.name) + (exchangeBackup ? ", backup" : ", NoteBook"));
            int refused = 0, lost = 0;
            for (int round = 0; round < ROUNDS; ++round) {
                SCOPED_TRACE(round);
                Book b;
                b.prepare(way, original);
                const std::string pipe = b.dir.path() + "/PIPE";
                ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
                const std::string& swapped = exchangeBackup ? b.backup : b.book;
                if (exchangeBackup && !way.oldBackup) writeBytes(b.backup, OLD_BACKUP);
                std::atomic<bool> stop{false};
                std::atomic<long> exchanges{0};
                std::thread swapper([&] {
                    while (!stop) {
                        if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, pipe.c_str(),
                                        RENAME_EXCHANGE) == 0)
                            ++exchanges;
                        std::this_thread::sleep_for(std::chrono::microseconds(200 + round * 50));
                    }
                });
                const auto r = runDvpack({b.book});
                stop = true;
                swapper.join();
                EXPECT_EQ(r.signal, 0) << "no run waits for a FIFO";
                EXPECT_TRUE(r.status == 0 || r.status == 255) << r.output;
                if (r.status != 0) ++refused;
                // Names back in place: the FIFO under its own name, whatever file is left
                // under the other. A run renamed over the FIFO when it held the swapped name.
                struct stat st {};
                if (::lstat(swapped.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
                    ASSERT_EQ(::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, pipe.c_str(),
                                          RENAME_EXCHANGE),
                              0);
                }
                // The FIFO is never replaced: a run that found it under a name it was about
                // to replace gave it its name back.
                EXPECT_EQ(::lstat(pipe.c_str(), &st), 0);
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
                fs::remove(pipe);
                // The former contents are in the NoteBook file or its backup.
                const auto now = readBytes(b.book), backup = readBytes(b.backup);
                if (now != original && backup != original) ++lost;
                EXPECT_TRUE(now == original || backup == original) << "lost";
                EXPECT_TRUE(now == original || now == rebuilt || marked(now))
                    << now.size() << " bytes";
                if (now != rebuilt) {
                    auto again = runDvpack({b.book});
                    if (again.status != 0 &&
                        again.output.find("restore it from") != std::string::npos) {
                        fs::copy_file(b.backup, b.book, fs::copy_options::overwrite_existing);
                        again = runDvpack({b.book});
                    }
                    EXPECT_EQ(again.status, 0) << again.output;
                    EXPECT_EQ(readBytes(b.book), rebuilt);
                }
                EXPECT_EQ(b.temporaryNames(), std::vector<std::string>{});
            }
            std::cout << way.name << (exchangeBackup ? ", backup" : ", NoteBook") << ": " << ROUNDS
                      << " runs with the name exchanged with a FIFO meanwhile, " << refused
                      << " refused, " << lost << " with the former contents lost\n";
        }
    }
}
INSTANTIATE_TEST_SUITE_P(DvpackHost, DvpackHostFifo, ::testing::Bool());

// A NoteBook file of 5 GiB that takes a few kilobytes on the disk (the rest a hole past its
// end): the backup, copied or made of the file itself, takes no more room than the file did,
// and so does the rebuilt file.
TEST(DvpackHost, SparseFilesStaySparse) {
    constexpr off_t APPARENT = 5LL << 30;
    const auto original = pack::generateNoteBook({40, 7, 100, 3});
    for (const auto& way : WAYS) {
        SCOPED_TRACE(way.name);
        Book b;
        b.prepare(way, original);
        ASSERT_EQ(::truncate(b.book.c_str(), APPARENT), 0);
        struct stat before {};
        ASSERT_EQ(::stat(b.book.c_str(), &before), 0);
        ASSERT_LT(before.st_blocks * 512, 1 << 20) << "the test file system keeps no holes";
        const auto r = runDvpack({b.book});
        ASSERT_EQ(r.status, 0) << r.output;
        struct stat backup {
        }, book{};
        ASSERT_EQ(::stat(b.backup.c_str(), &backup), 0);
        ASSERT_EQ(::stat(b.book.c_str(), &book), 0);
        EXPECT_EQ(backup.st_size, APPARENT);
        EXPECT_LE(backup.st_blocks, before.st_blocks + 2048) << "the copy filled the holes";
        EXPECT_LT(book.st_blocks * 512, 1 << 20);
        // The copy holds the same bytes: the data, then zeros up to the end.
        const int fd = ::open(b.backup.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> head(original.size()), tail(4096, 0xFF);
        EXPECT_EQ(::pread(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        EXPECT_EQ(::pread(fd, tail.data(), tail.size(), APPARENT - 4096), 4096);
        ::close(fd);
        EXPECT_EQ(head, original);
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t c) { return c == 0; }));
    }
}

// A sparse NoteBook far larger than the free space of its disk (1 GiB on a 16 MiB tmpfs, as
// root) is rebuilt: what fits is judged by the room the file takes, not by its length.
TEST(DvpackHost, ASparseFileLargerThanTheFreeSpaceIsRebuilt) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    constexpr off_t APPARENT = 1LL << 30;
    const auto original = pack::generateNoteBook({40, 7, 100, 3});
    for (const auto& way : WAYS) {
        SCOPED_TRACE(way.name);
        Book b;
        if (::mount("tmpfs", b.dir.path().c_str(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        struct Unmount {
            std::string path;
            ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount{b.dir.path()};
        b.prepare(way, original);
        ASSERT_EQ(::truncate(b.book.c_str(), APPARENT), 0);
        const auto r = runDvpack({b.book});
        EXPECT_EQ(r.status, 0) << r.output;
        struct stat backup {};
        ASSERT_EQ(::stat(b.backup.c_str(), &backup), 0);
        EXPECT_EQ(backup.st_size, APPARENT);
        const std::vector<uint8_t> rebuilt = readBytes(b.book);
        EXPECT_FALSE(marked(rebuilt));
        EXPECT_LT(rebuilt.size(), original.size() + 1);
    }
}

}  // namespace

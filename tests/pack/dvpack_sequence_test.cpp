// dvpack run as users and others run it: the wrong file, again after a failure or a kill, on
// what is no plain file, interrupted, under limits, on read-only files as root, with a backup
// that shrinks, and with options. Each case checks that nothing is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#include "pack/notebook.h"
#include "tests/pack/child_process.h"

namespace {

using namespace packtest;
namespace fs = std::filesystem;

std::vector<uint8_t> smallBook() { return pack::generateNoteBook({40, 7, 100, 3}); }
// Large enough that a run lasts a while: about 27 MB.
std::vector<uint8_t> largeBook() { return pack::generateNoteBook({100000, 100, 333, 5}); }

// The two ways a NoteBook file is rebuilt: a plain file becomes the backup and a new file takes
// its name; a file with a second name is copied to the backup and rewritten in place.
struct Way {
    const char* name;
    bool secondName;
};
const Way WAYS[] = {{"a plain file", false}, {"a file with a second name", true}};

// A directory holding BOOK.DVB with `contents`, the way given.
struct NoteBookDir {
    TempDir dir;
    std::string book, backup;
    std::vector<std::string> names;  // what the directory is to hold after a run

    NoteBookDir(const Way& way, const std::vector<uint8_t>& contents)
        : book(dir.path() + "/BOOK.DVB"), backup(dir.path() + "/BOOK.BAK") {
        writeBytes(book, contents);
        names = {"BOOK.BAK", "BOOK.DVB"};
        if (way.secondName) {
            fs::create_hard_link(book, dir.path() + "/OTHER.DVB");
            names.push_back("OTHER.DVB");
        }
    }
};

// A file that is no NoteBook, typed by mistake, and the retry: neither it nor the good backup
// beside it changes.
TEST(DvpackSequence, WrongFileAndItsRetryChangeNothing) {
    std::vector<uint8_t> driver(700);
    for (std::size_t i = 0; i < driver.size(); ++i) driver[i] = static_cast<uint8_t>(i * 13);
    auto version = smallBook();
    pack::storeU16(&version[80], 111);
    const std::pair<std::vector<uint8_t>, std::string> files[] = {
        {std::vector<uint8_t>(85, ' '), "\n**Error** Can't read a header from file\n"},
        {std::vector<uint8_t>(400, 'T'),
         "\n**Error** Specifyed file isn't Dorvane NoteBook file\n"},
        {driver, "\n**Error** Specifyed file isn't Dorvane NoteBook file\n"},
        {version, "\n**Error** Incorrected version of Dorvane NoteBook file\n"},
    };
    const auto goodBackup = smallBook();
    for (const auto& way : WAYS) {
        for (const auto& [contents, message] : files) {
            SCOPED_TRACE(std::string(way.name) + ": " + message);
            NoteBookDir s(way, contents);
            writeBytes(s.backup, goodBackup);
            for (int attempt = 0; attempt < 3; ++attempt) {
                const auto r = runDvpack({s.book});
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(afterBanner(r.output), message);
                EXPECT_EQ(readBytes(s.book), contents);
                EXPECT_EQ(readBytes(s.backup), goodBackup);
                EXPECT_EQ(s.dir.names(), s.names);
            }
        }
    }
}

// A rebuild that fails leaves a file that is no NoteBook; every later run keeps the backup, the
// only copy of the former contents, and rebuilds from it.
TEST(DvpackSequence, FailedRebuildsAndTheirRerunsKeepTheBackup) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string message;  // "@" for the file
    };
    const Case cases[] = {
        {"root beyond the end", [](auto& b) { pack::storeI32(&b[82], 1 << 24); },
         "\n**Error** @ is destroyed. I can't help you.\n"},
        {"a record past the end", [](auto& b) { b.resize(b.size() - 100); },
         "\n**Error** @ is destroyed. I can't help you.\n"},
        {"root all bits set", [](auto& b) { pack::storeI32(&b[82], -1); }, ""},
    };
    for (const auto& way : WAYS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.what);
            auto original = smallBook();
            c.damage(original);
            NoteBookDir s(way, original);
            std::string message = c.message;
            if (const auto at = message.find('@'); at != std::string::npos)
                message.replace(at, 1, s.book);
            for (int run = 0; run < 3; ++run) {
                const auto r = runDvpack({s.book});
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(afterBanner(r.output), message);
                EXPECT_EQ(readBytes(s.backup), original) << "run " << run;
                EXPECT_EQ(s.dir.names(), s.names);
            }
        }
    }
}

// Waits until dvpack, started on a NoteBook file rewritten in place, writes into it: the
// rewrite has begun (or the run has ended).
void awaitRewrite(const std::string& book, Started& run) {
    struct stat st {};
    ASSERT_EQ(::stat(book.c_str(), &st), 0);
    const auto before = st.st_mtim;
    while (!run.ended()) {
        if (::stat(book.c_str(), &st) == 0 &&
            (st.st_mtim.tv_sec != before.tv_sec || st.st_mtim.tv_nsec != before.tv_nsec))
            return;
    }
}

// Killed half way through the rewrite in place, then run again: the second run keeps the
// backup and completes the rebuild from it.
TEST(DvpackSequence, KilledWhileRewritingInPlaceThenRunAgain) {
    const auto original = largeBook();
    const auto rebuilt = rebuiltOf(original);
    int halfWritten = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        NoteBookDir s(WAYS[1], original);
        Started run({s.book});
        awaitRewrite(s.book, run);
        // Into the tree: the file now differs from its former contents.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * i));
        ::kill(run.pid(), SIGKILL);
        run.finish();
        const auto left = readBytes(s.book);
        if (left != original && left != rebuilt) ++halfWritten;
        const auto again = runDvpack({s.book});
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(readBytes(s.book), rebuilt);
        // A run that completed before the kill was replaced by the next one, as any run is.
        EXPECT_EQ(readBytes(s.backup), left == rebuilt ? rebuilt : original);
        EXPECT_EQ(s.dir.names(), s.names);
    }
    EXPECT_GT(halfWritten, 0) << "no kill met the rewrite";
}

// Nothing but a plain file is taken as the NoteBook file or as an old backup, and nothing
// waits for a FIFO: "Can't open", nothing changed.
TEST(DvpackSequence, WhatIsNoPlainFileIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const std::string& book, const std::string& backup)> plant;
        bool backupNamed;  // the message names the backup
    };
    const Case cases[] = {
        {"a FIFO as the NoteBook file",
         [](auto& book, auto&) { ASSERT_EQ(::mkfifo(book.c_str(), 0666), 0); }, false},
        {"the NoteBook file a link to /dev/zero",
         [](auto& book, auto&) { fs::create_symlink("/dev/zero", book); }, false},
        {"a FIFO as the backup",
         [](auto& book, auto& backup) {
             writeBytes(book, smallBook());
             ASSERT_EQ(::mkfifo(backup.c_str(), 0666), 0);
         },
         true},
        {"the backup a link to /dev/null",
         [](auto& book, auto& backup) {
             writeBytes(book, smallBook());
             fs::create_symlink("/dev/null", backup);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string book = dir.path() + "/BOOK.DVB", backup = dir.path() + "/BOOK.BAK";
        c.plant(book, backup);
        const auto names = dir.names();
        const auto before = fs::is_regular_file(book) ? readBytes(book) : std::vector<uint8_t>{};
        const auto r = runDvpack({book});
        EXPECT_EQ(r.signal, 0) << "not ended by the guard against a hang";
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(afterBanner(r.output),
                  "\n**Error** Can't open " + (c.backupNamed ? backup : book) + "\n");
        EXPECT_EQ(dir.names(), names) << "nothing left behind";
        if (fs::is_regular_file(book)) {
            EXPECT_EQ(readBytes(book), before);
        }
    }
}

// SIGINT, SIGTERM and SIGHUP at any moment end the run with its status and message, leave no
// file behind, and lose nothing; the next run completes.
// Each signal a test of its own, which ctest runs side by side.
class DvpackSignals : public ::testing::TestWithParam<int> {};

TEST_P(DvpackSignals, EndTheRunCleanly) {
    const auto original = largeBook();
    const auto rebuilt = rebuiltOf(original);
    int interrupted = 0, completed = 0;
    for (const auto& way : WAYS) {
        {
            const int signal = GetParam();
            for (const int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
                SCOPED_TRACE(std::string(way.name) + ", signal " + std::to_string(signal) +
                             " after " + std::to_string(delayMs) + " ms");
                NoteBookDir s(way, original);
                Started run({s.book});
                run.waitForFirstLine();
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                ::kill(run.pid(), signal);
                const auto r = run.finish();
                EXPECT_EQ(r.signal, 0) << "ended by the signal itself";
                if (r.status == 0) {
                    ++completed;
                    EXPECT_EQ(afterBanner(r.output), "");
                } else {
                    ++interrupted;
                    EXPECT_EQ(r.status, 255);
                    EXPECT_EQ(afterBanner(r.output), "\n**Error** Interrupted\n");
                }
                for (const auto& name : s.dir.names())
                    EXPECT_NE(std::find(s.names.begin(), s.names.end(), name), s.names.end())
                        << name << ": a file left behind";
                const auto book = readBytes(s.book);
                EXPECT_TRUE(book == original || readBytes(s.backup) == original);
                const auto again = runDvpack({s.book});
                EXPECT_EQ(again.status, 0) << again.output;
                EXPECT_EQ(readBytes(s.book), rebuilt);
                EXPECT_EQ(readBytes(s.backup),
                          book == original || book == rebuilt ? book : original);
                EXPECT_EQ(s.dir.names(), s.names);
            }
        }
    }
    std::cout << "signals: " << interrupted << " runs interrupted, " << completed
              << " completed first\n";
    EXPECT_GT(interrupted, 0);
}
INSTANTIATE_TEST_SUITE_P(DvpackSequence, DvpackSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// Temporary names are short: a NoteBook name near the host's limit still works, and one
// whose backup name would pass it fails as that backup.
TEST(DvpackSequence, AnyNameTheHostTakesWorksOrFailsForItsOwnReason) {
    const auto original = smallBook();
    for (const auto& way : WAYS) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        const std::string stem(246, 'N');  // 250 characters with ".DVB"
        const std::string book = dir.path() + "/" + stem + ".DVB";
        writeBytes(book, original);
        if (way.secondName) fs::create_hard_link(book, dir.path() + "/OTHER.DVB");
        const auto r = runDvpack({book});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readBytes(dir.path() + "/" + stem + ".BAK"), original);
        EXPECT_EQ(dir.names().size(), way.secondName ? 3u : 2u);
    }
    // No extension: the backup's name would be longer than the host takes.
    TempDir dir;
    const std::string book = dir.path() + "/" + std::string(253, 'M');
    writeBytes(book, original);
    const auto r = runDvpack({book});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(afterBanner(r.output), "\n**Error** Can't make the backup " + book + ".BAK\n");
    EXPECT_EQ(readBytes(book), original);
    EXPECT_EQ(dir.names().size(), 1u);
}

// Under a file-size limit a write fails as a write, with the usual message and status.
TEST(DvpackSequence, FileSizeLimitFailsTheWrite) {
    const auto limit = [] {
        const rlimit l{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &l);
    };
    // Small, but rebuilt far larger: 37 folders share one folder of 37 records.
    pack::TreeFolder root;
    auto shared = std::make_shared<pack::TreeFolder>();
    for (int r = 0; r < 37; ++r)
        shared->items.push_back(pack::TreeItem::record("r", std::vector<uint8_t>(242, 's')));
    for (int f = 0; f < 37; ++f) root.items.push_back(pack::TreeItem::sub("f", shared));
    const auto growing = pack::layOutNoteBook(root);
    const auto big = pack::generateNoteBook({700});  // larger than the limit
    for (const auto& way : WAYS) {
        SCOPED_TRACE(way.name);
        {
            NoteBookDir s(way, growing);
            const auto r = runDvpack({s.book}, ".", limit);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(afterBanner(r.output),
                      "\n**Error** " + s.book + " is destroyed. I can't help you.\n");
            EXPECT_EQ(readBytes(s.backup), growing);
            EXPECT_EQ(s.dir.names(), s.names);
        }
        {
            // Copied, the backup passes the limit; given a second name, the rebuild does.
            NoteBookDir s(way, big);
            const auto r = runDvpack({s.book}, ".", limit);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 255);
            if (way.secondName) {
                EXPECT_EQ(afterBanner(r.output),
                          "\n**Error** Can't make the backup " + s.backup + "\n");
                EXPECT_EQ(readBytes(s.book), big);
                s.names.erase(s.names.begin());  // no backup
            } else {
                EXPECT_EQ(afterBanner(r.output),
                          "\n**Error** " + s.book + " is destroyed. I can't help you.\n");
                EXPECT_EQ(readBytes(s.backup), big);
            }
            EXPECT_EQ(s.dir.names(), s.names);
        }
    }
}

// Every file of a directory: name, bytes and modification time.
struct DirState {
    std::vector<std::tuple<std::string, std::vector<uint8_t>, int64_t>> files;
    bool operator==(const DirState&) const = default;
};
DirState stateOf(const TempDir& dir) {
    DirState state;
    for (const auto& name : dir.names()) {
        struct stat st {};
        const std::string path = dir.path() + "/" + name;
        EXPECT_EQ(lstat(path.c_str(), &st), 0);
        state.files.emplace_back(name, readBytes(path),
                                 st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    }
    return state;
}

// Small, but rebuilt far larger: 37 folders share one folder of 37 records. Under a file-size
// limit of 100 kB its rebuild stops part way; under one of 30 bytes, inside the mark itself.
std::vector<uint8_t> growingBook() {
    pack::TreeFolder root;
    auto shared = std::make_shared<pack::TreeFolder>();
    for (int r = 0; r < 37; ++r)
        shared->items.push_back(pack::TreeItem::record("r", std::vector<uint8_t>(242, 's')));
    for (int f = 0; f < 37; ++f) root.items.push_back(pack::TreeItem::sub("f", shared));
    return pack::layOutNoteBook(root);
}
std::function<void()> fileSizeLimit(rlim_t bytes) {
    return [bytes] {
        const rlimit l{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &l);
    };
}

// BOOK.DVB left partly rebuilt, its only copy in BOOK.BAK; BOOK.DVC has the same backup name.
// Its run must not replace BOOK.BAK: it refuses, naming both, and changes nothing, however often
// it is tried. Once BOOK.DVB is whole again, BOOK.DVC goes through.
TEST(DvpackSequence, ABackupThatIsAnotherNoteBooksOnlyCopyIsKept) {
    const auto growing = growingBook();
    const auto rebuilt = rebuiltOf(growing);
    const auto other = smallBook();
    const std::pair<const char*, rlim_t> limits[] = {{"the tree cut short", 100 * 1024},
                                                     {"the mark cut short", 30}};
    for (const auto& way : WAYS) {
        for (const auto& [what, limit] : limits) {
            // A copied backup does not pass so small a limit: only a new file cuts the mark.
            if (way.secondName && limit < 86) continue;
            SCOPED_TRACE(std::string(way.name) + ", " + what);
            NoteBookDir s(way, growing);
            const auto failed = runDvpack({s.book}, ".", fileSizeLimit(limit));
            ASSERT_EQ(failed.status, 255) << failed.output;
            ASSERT_EQ(readBytes(s.backup), growing);
            ASSERT_EQ(readBytes(s.book).at(0), 'D') << "the mark";
            const std::string dvc = s.dir.path() + "/BOOK.DVC";
            writeBytes(dvc, other);
            const DirState before = stateOf(s.dir);
            for (int run = 0; run < 2; ++run) {
                const auto r = runDvpack({dvc});
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(afterBanner(r.output), "\n**Error** " + s.backup +
                                                     " holds the only copy of " + s.book +
                                                     ", which is only partly rebuilt\n");
                EXPECT_TRUE(stateOf(s.dir) == before) << "something changed";
            }
            // BOOK.DVB made whole: rebuilt from its backup where the mark names it, else by
            // hand as the advice says.
            const auto again = runDvpack({s.book});
            if (limit > 86) {
                EXPECT_EQ(again.status, 0) << again.output;
            } else {
                EXPECT_EQ(afterBanner(again.output),
                          "\n**Error** " + s.book + " is only partly rebuilt: restore it from " +
                              s.backup + "\n");
                fs::copy_file(s.backup, s.book, fs::copy_options::overwrite_existing);
                EXPECT_EQ(runDvpack({s.book}).status, 0);
            }
            EXPECT_EQ(readBytes(s.book), rebuilt);
            const auto dvcRun = runDvpack({dvc});
            EXPECT_EQ(dvcRun.status, 0) << dvcRun.output;
            EXPECT_EQ(readBytes(s.backup), other);
        }
    }
}

// A partly rebuilt NoteBook file reached by a second name, OTHER.DVB, whose own backup name
// holds something else: the advice names BOOK.BAK, which holds the copy, and once that is gone
// says that no file holds it. Nothing changes meanwhile.
TEST(DvpackSequence, ANoteBookReachedByAnotherNameIsToldWhereItsCopyIs) {
    const auto growing = growingBook();
    for (const auto& way : WAYS) {
        SCOPED_TRACE(way.name);
        NoteBookDir s(way, growing);
        ASSERT_EQ(runDvpack({s.book}, ".", fileSizeLimit(100 * 1024)).status, 255);
        const std::string otherName = s.dir.path() + "/OTHER.DVB";
        if (!way.secondName) fs::create_hard_link(s.book, otherName);
        writeBytes(s.dir.path() + "/OTHER.BAK", smallBook());
        const std::string partly = "\n**Error** " + otherName + " is only partly rebuilt";
        DirState before = stateOf(s.dir);
        auto r = runDvpack({otherName});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(afterBanner(r.output), partly + ": restore it from " + s.backup + "\n");
        EXPECT_TRUE(stateOf(s.dir) == before) << "something changed";
        // The copy replaced by hand: no file beside it holds it any more.
        fs::remove(s.backup);
        writeBytes(s.backup, smallBook());
        before = stateOf(s.dir);
        r = runDvpack({otherName});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(afterBanner(r.output), partly + ", and no file beside it holds its copy\n");
        EXPECT_TRUE(stateOf(s.dir) == before) << "something changed";
    }
}

// A file without its owner's write bit is read-only for dvpack too, whoever runs it.
TEST(DvpackSequence, ReadOnlyFilesStayAsTheyAreEvenForRoot) {
    const auto original = smallBook();
    const auto oldBackup = std::vector<uint8_t>{'o', 'l', 'd'};
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const auto& way : WAYS) {
        SCOPED_TRACE(way.name);
        {
            NoteBookDir s(way, original);
            writeBytes(s.backup, oldBackup);
            fs::permissions(s.backup, readOnly);
            const auto r = runDvpack({s.book});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(afterBanner(r.output), "\n**Error** Can't open " + s.backup + "\n");
            EXPECT_EQ(readBytes(s.backup), oldBackup);
            EXPECT_EQ(readBytes(s.book), original);
            EXPECT_EQ(s.dir.names(), s.names);
        }
        {
            NoteBookDir s(way, original);
            fs::permissions(s.book, readOnly);
            const auto r = runDvpack({s.book});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(afterBanner(r.output), "\n**Error** Can't open " + s.book + "\n");
            EXPECT_EQ(readBytes(s.book), original);
            EXPECT_FALSE(fs::exists(s.backup)) << "nothing written";
        }
    }
}

// Another program cuts the backup short while dvpack reads it.
TEST(DvpackSequence, BackupThatShrinksWhileReadEndsAsDestroyed) {
    const auto original = largeBook();
    const auto rebuilt = rebuiltOf(original);
    int cut = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        NoteBookDir s(WAYS[1], original);
        Started run({s.book});
        awaitRewrite(s.book, run);
        // The rebuild has begun reading the backup: held still while it is cut short, so that a
        // slow machine cannot let it finish first.
        ::kill(run.pid(), SIGSTOP);
        ASSERT_EQ(::truncate(s.backup.c_str(), 64 * 1024), 0);
        ::kill(run.pid(), SIGCONT);
        const auto r = run.finish();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(s.dir.names(), s.names) << "no temporary file left";
        if (r.status == 0) {
            EXPECT_EQ(readBytes(s.book), rebuilt) << "done before the cut, and done right";
            continue;
        }
        ++cut;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(afterBanner(r.output),
                  "\n**Error** " + s.book + " is destroyed. I can't help you.\n");
    }
    EXPECT_GT(cut, 0) << "no run was cut short while it read";
}

// Options of a host program; only names are files, and the output ends with a line end.
TEST(DvpackSequence, HelpVersionAndUnknownOptions) {
    TempDir dir;
    const auto original = smallBook();
    writeBytes(dir.path() + "/--help", original);
    writeBytes(dir.path() + "/--version", original);
    writeBytes(dir.path() + "/-x", original);
    const auto names = dir.names();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::function<void(const std::string&)> check;
    };
    const Case cases[] = {
        {{"--help"},
         0,
         [](const std::string& out) {
             EXPECT_EQ(out.rfind(USAGE, 0), 0u);
             EXPECT_GT(out.size(), USAGE.size());
         }},
        {{"--version"}, 0, [](const std::string& out) { EXPECT_EQ(out.rfind("Version ", 0), 0u); }},
        {{"-x"},
         1,
         [](const std::string& out) { EXPECT_EQ(out, "\n**Error** Unknown option -x\n" + USAGE); }},
        {{"-"},
         1,
         [](const std::string& out) { EXPECT_EQ(out, "\n**Error** Unknown option -\n" + USAGE); }},
        {{"--help", "x"}, 1, [](const std::string& out) { EXPECT_EQ(out, USAGE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = runDvpack(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.output.back(), '\n');
        c.check(afterBanner(r.output));
        EXPECT_EQ(dir.names(), names) << "no file touched";
        EXPECT_EQ(readBytes(dir.path() + "/-x"), original);
    }
    const auto r = runDvpack({"./-x"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readBytes(dir.path() + "/-x.BAK"), original);
    const auto missing = runDvpack({"./none"}, dir.path());
    EXPECT_EQ(afterBanner(missing.output), "\n**Error** Can't open ./none\n");
}

}  // namespace

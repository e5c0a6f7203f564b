#include "pack/dvpack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "pack/backup.h"
#include "pack/notebook.h"
#include "pack/testing/files.h"
#include "pack/testing/string_output.h"
#include "platform/filesystem.h"

namespace pack {
namespace {

namespace fs = std::filesystem;
using platform::FileFault;
using Op = FileFault::Op;

// The names the host file layer sees, relative to the test's directory.
const std::string BOOK = "BOOK.DVB", BACKUP = "BOOK.BAK";
const std::string NEW_FILE = FileFault::NEW_FILE;
// Stands for the file a rebuild writes: the NoteBook file itself in place, else the new file
// that replaces it.
const std::string REBUILT = "(rebuilt)";

TEST(BackupPath, FollowsTheDosRulesAndKeepsLongNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"A:\\BOOK.DVB", "A:\\BOOK.BAK"},
        {"BOOK", "BOOK.BAK"},
        {"..\\DATA\\BOOK.DVB", "..\\DATA\\BOOK.BAK"},
        {"../data/book.dvb", "../data/book.BAK"},
        {"C:BOOK.DVB", "C:BOOK.BAK"},
        {"mynotebook.dvb", "mynotebook.BAK"},
        {"book.tar.dvb", "book.tar.BAK"},
        {"book.notebook", "book.BAK"},
        {"dir.d/book", "dir.d/book.BAK"},
        {"dir.d\\book", "dir.d\\book.BAK"},
        {"/abs/mixed\\sep/BOOK.DVB", "/abs/mixed\\sep/BOOK.BAK"},
        {".phonebook", ".phonebook.BAK"},
        {"dir/.hidden.dvb", "dir/.hidden.BAK"},
    };
    for (const auto& [argument, backup] : cases) EXPECT_EQ(backupPathFor(argument), backup);
}

TEST(BackupPath, RecognisesItsOwnExtensionInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"BOOK.BAK", true},  {"book.bak", true},      {"A:\\X\\Book.Bak", true},
        {"BOOK.DVB", false}, {"BOOK.BAK.DVB", false}, {"BAK", false},
        {".bak", false},     {"dir.bak/BOOK", false},
    };
    for (const auto& [argument, own] : cases)
        EXPECT_EQ(hasBackupExtension(argument), own) << argument;
}

const std::string BANNER =
    "DVPACK " DVPACK_VERSION ", the NoteBook rebuild utility of the ZUN-14 package\n";

std::vector<uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> sampleBook() {
    auto sub = std::make_shared<TreeFolder>();
    sub->items.push_back(TreeItem::parent());
    sub->items.push_back(TreeItem::record("Bob", std::vector<uint8_t>(242, 'b')));
    TreeFolder root;
    root.items.push_back(TreeItem::record("Ann", std::vector<uint8_t>(242, 'a')));
    root.items.push_back(TreeItem::sub("Work", sub));
    return layOutNoteBook(root, {300, true, true});
}

// Device and inode: which file a name leads to.
std::pair<uint64_t, uint64_t> fileId(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

class Dvpack : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/dvpack-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        book_ = dir_ / "BOOK.DVB";
        backup_ = dir_ / "BOOK.BAK";
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Run {
        int status;
        std::string output;
    };
    Run run(std::vector<std::string> args, HostFs* fileSystem = nullptr,
            const PackLimits& limits = {}) {
        std::vector<char*> argv;
        std::string program = "dvpack";
        argv.push_back(program.data());
        for (auto& a : args) argv.push_back(a.data());
        StringOutput out;
        auto posix = makePosixFs();
        const int status = runDvpack(static_cast<int>(argv.size()), argv.data(), out,
                                     fileSystem ? *fileSystem : *posix, limits);
        return {status, out.text_};
    }
    // A run on the NoteBook file through the fault layer, with `faults` and the free space
    // `free` (-1: unknown, unset: the host's).
    Run runWithFaults(std::vector<FileFault> faults, std::optional<int64_t> free = std::nullopt,
                      const PackLimits& limits = {}) {
        platform::FaultyFileSystem layer(platform::makeHostFileSystem());
        layer.faults = std::move(faults);
        if (free && *free < 0) layer.faults.push_back({Op::freeSpace, dir_.string()});
        if (free && *free >= 0) layer.freeSpace = static_cast<uint64_t>(*free);
        auto posix = makePosixFs(layer);
        return run({book_.string()}, posix.get(), limits);
    }
    // A run on the NoteBook file with `fault`, rewriting it in place unless `replacing`: a file
    // whose attributes cannot be examined is never replaced.
    Run runWithFault(FileFault fault, bool replacing) {
        if (fault.name == REBUILT) fault.name = replacing ? NEW_FILE : BOOK;
        std::vector<FileFault> faults = {fault};
        if (!replacing) faults.push_back({Op::attributes, BOOK});
        return runWithFaults(faults);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_, book_, backup_;
};

TEST_F(Dvpack, UsageWithoutExactlyOneArgumentOpensNothing) {
    writeBytes(book_, sampleBook());
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{book_.string(), book_.string()}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, BANNER + "Usage: DVPACK.EXE <NoteBook-file>\n");
        EXPECT_EQ(files(), std::vector<std::string>{"BOOK.DVB"});
    }
}

TEST_F(Dvpack, RebuildsAndKeepsTheFormerContentsAsBackup) {
    const auto original = sampleBook();
    writeBytes(book_, original);
    writeBytes(backup_, text("an old backup"));
    const auto r = run({book_.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, BANNER);
    EXPECT_EQ(readBytes(backup_), original);
    const auto rebuilt = readBytes(book_);
    EXPECT_EQ(rebuilt.size(), 86u + 888 + 242 + 888 + 242);
    EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));

    const auto again = run({book_.string()});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(readBytes(book_), rebuilt);
    EXPECT_EQ(readBytes(backup_), rebuilt);
}

TEST_F(Dvpack, BackupKeepsTheNoteBooksPermissions) {
    writeBytes(book_, sampleBook());
    fs::permissions(book_, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run({book_.string()}).status, 0);
    EXPECT_EQ(fs::status(backup_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A file that is no NoteBook is checked before anything is written: neither it nor an old
// backup changes, however often it is tried.
TEST_F(Dvpack, HeaderFailuresChangeNothing) {
    auto version111 = sampleBook();
    storeU16(&version111[80], 111);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {std::vector<uint8_t>(85, ' '), "\n**Error** Can't read a header from file"},
        {{}, "\n**Error** Can't read a header from file"},
        {text(std::string(200, 'x')), "\n**Error** Specifyed file isn't Dorvane NoteBook file"},
        {version111, "\n**Error** Incorrected version of Dorvane NoteBook file"},
    };
    const auto oldBackup = sampleBook();
    for (const auto& [contents, message] : cases) {
        SCOPED_TRACE(message);
        writeBytes(book_, contents);
        writeBytes(backup_, oldBackup);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto r = run({book_.string()});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.output, BANNER + message + "\n");
            EXPECT_EQ(readBytes(backup_), oldBackup);
            EXPECT_EQ(readBytes(book_), contents);
            EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
        }
    }
}

TEST_F(Dvpack, RefusesToBeItsOwnBackupBeforeWritingAnything) {
    const auto original = sampleBook();
    for (const char* name : {"BOOK.BAK", "other.bak", "Mixed.Bak"}) {
        const fs::path p = dir_ / name;
        writeBytes(p, original);
        const auto r = run({p.string()});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.output, BANNER + "\n**Error** " + p.string() + " can't be its own backup " +
                                (dir_ / name).replace_extension(".BAK").string() + "\n");
        EXPECT_EQ(readBytes(p), original);
        fs::remove(p);
    }
    // Through a link the backup's name reaches the NoteBook file itself.
    writeBytes(dir_ / "real.DVB", original);
    fs::create_symlink(dir_ / "real.DVB", backup_);
    fs::create_hard_link(dir_ / "real.DVB", book_);
    const auto r = run({book_.string()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, BANNER + "\n**Error** " + book_.string() + " can't be its own backup " +
                            backup_.string() + "\n");
    EXPECT_EQ(readBytes(book_), original);
}

// What a run stopped between its last two steps leaves: the backup as a second name of the
// NoteBook file. The next run drops that name and goes through.
TEST_F(Dvpack, BackupThatIsASecondNameOfTheNoteBookIsReplaced) {
    const auto original = sampleBook();
    writeBytes(book_, original);
    fs::create_hard_link(book_, backup_);
    const auto r = run({book_.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, BANNER);
    EXPECT_EQ(readBytes(backup_), original);
    EXPECT_EQ(readBytes(book_).size(), 86u + 888 + 242 + 888 + 242);
    EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
}

// The second name gives way to another file just as the run takes the name: that file is what
// the run judges, so it stays, and the backup it refuses to replace is reported. Also on a file
// system whose renames take no flags, where the name cannot be taken only while it is free.
TEST_F(Dvpack, AFileSwappedInForTheSecondNameIsNeverDropped) {
    const auto original = sampleBook();
    const fs::path other = dir_ / "other";
    struct Case {
        const char* what;
        std::function<void()> make;  // `other`, to be swapped in
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a read-only file",
         [&] {
             writeBytes(other, text("kept"));
             fs::permissions(other, fs::perms::owner_read);
         },
         [&] { EXPECT_EQ(readBytes(backup_), text("kept")); }},
        {"a directory",
         [&] {
             fs::create_directory(other);
             writeBytes(other / "inside", text("kept"));
         },
         [&] { EXPECT_EQ(readBytes(backup_ / "inside"), text("kept")); }},
    };
    for (const bool withoutFlags : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (withoutFlags ? ", renames without flags" : ""));
            for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
            writeBytes(book_, original);
            fs::create_hard_link(book_, backup_);
            c.make();
            platform::FaultyFileSystem layer(platform::makeHostFileSystem());
            layer.withoutRenameFlags = withoutFlags;
            bool swapped = false;
            layer.failHook = [&](const std::string& op, const std::string& path) {
                // The first step that takes the name away, whichever way it goes about it.
                if (!swapped && (op == "rename" || op == "unlink") && path == BACKUP) {
                    swapped = true;
                    // In one step, whatever `other` is; then the second name taken out goes.
                    EXPECT_EQ(::renameat2(AT_FDCWD, other.c_str(), AT_FDCWD, backup_.c_str(),
                                          RENAME_EXCHANGE),
                              0);
                    EXPECT_EQ(::unlink(other.c_str()), 0);
                }
                return 0;
            };
            auto posix = makePosixFs(layer);
            const auto r = run({book_.string()}, posix.get());
            EXPECT_TRUE(swapped);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.output, BANNER + "\n**Error** Can't open " + backup_.string() + "\n");
            c.check();
            EXPECT_EQ(readBytes(book_), original);
            EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
        }
    }
}

TEST_F(Dvpack, MissingNoteBookChangesNothing) {
    const auto r = run({book_.string()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, BANNER + "\n**Error** Can't open " + book_.string() + "\n");
    EXPECT_TRUE(files().empty());
    fs::create_directory(book_);
    EXPECT_EQ(run({book_.string()}).status, 255);
    EXPECT_EQ(files(), std::vector<std::string>{"BOOK.DVB"});
}

// Every way the backup copy can fail: one message naming the backup, the NoteBook file and the
// old backup untouched, no temporary file left behind.
TEST_F(Dvpack, BackupFailuresTouchNeitherFile) {
    const std::string book = book_.string(), backup = backup_.string();
    const std::string cantMake = "\n**Error** Can't make the backup " + backup;
    struct Case {
        const char* what;
        // In place, the backup is a copy in the only new file of the run.
        FileFault fault;
        std::string message;
        bool newBackupInPlace;
        bool whenLinked;  // also a failure of the backup made by a second name
    };
    const Case cases[] = {
        {"backup not creatable",
         {Op::create, NEW_FILE},
         "\n**Error** Can't open " + backup,
         false,
         false},
        {"NoteBook not readable", {Op::open, BOOK}, "\n**Error** Can't open " + book, false, true},
        {"old backup not writable",
         {Op::open, BACKUP},
         "\n**Error** Can't open " + backup,
         false,
         true},
        // The header is read first, to check it.
        {"read fails at once", {Op::read, BOOK, 86}, cantMake, false, false},
        {"read fails half way", {Op::read, BOOK, 86 + 1000}, cantMake, false, false},
        {"disk full at once", {Op::write, NEW_FILE, 0}, cantMake, false, false},
        {"disk full half way", {Op::write, NEW_FILE, 1500}, cantMake, false, false},
        {"sync fails", {Op::sync, NEW_FILE}, cantMake, false, false},
        {"close fails", {Op::close, NEW_FILE}, cantMake, false, false},
        {"rename fails", {Op::rename, BACKUP}, cantMake, false, true},
        {"directory sync fails", {Op::syncDirectory, dir_.string()}, cantMake, true, true},
    };
    const auto original = sampleBook();
    const auto oldBackup = text("the old backup");
    for (const bool replacing : {false, true}) {
        for (const auto& c : cases) {
            if (replacing && !c.whenLinked) continue;
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing" : ", in place"));
            writeBytes(book_, original);
            writeBytes(backup_, oldBackup);
            const auto r = runWithFault(c.fault, replacing);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.output, BANNER + c.message + "\n");
            EXPECT_EQ(readBytes(book_), original);
            EXPECT_EQ(readBytes(backup_), c.newBackupInPlace ? original : oldBackup);
            EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
        }
    }
}

// A plain file of one's own becomes the backup itself and a new file with its mode takes its
// name; where anyone could notice the change of file (a second name, a symbolic link), the file
// is rewritten in place and the backup is a copy.
TEST_F(Dvpack, TheFormerFileBecomesTheBackupUnlessThatWouldShow) {
    const auto original = sampleBook();
    const std::size_t rebuiltSize = 86 + 888 + 242 + 888 + 242;
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const bool root = ::geteuid() == 0;
    // The owner of a file can be changed by root only.
    const auto chownBook = [&](uid_t uid, gid_t gid) {
        if (!root) return false;
        EXPECT_EQ(::chown(book_.c_str(), uid, gid), 0);
        return true;
    };
    const auto fileStat = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st;
    };
    struct Case {
        const char* what;
        // Makes BOOK.DVB (holding the original) what the case is about; false where this host
        // cannot.
        std::function<bool()> prepare;
        bool replaced;  // a new file took the name, and the former file is the backup
        std::vector<std::string> names;
        std::function<void()> check;
    };
    const std::vector<std::string> two = {"BOOK.BAK", "BOOK.DVB"};
    const Case cases[] = {
        {"a plain file",
         [&] {
             fs::permissions(book_, mode);
             return true;
         },
         true, two, [&] { EXPECT_EQ(fs::status(book_).permissions(), mode); }},
        {"a file with a second name",
         [&] {
             fs::create_hard_link(book_, dir_ / "OTHER.DVB");
             return true;
         },
         false,
         {"BOOK.BAK", "BOOK.DVB", "OTHER.DVB"},
         [&] { EXPECT_EQ(readBytes(dir_ / "OTHER.DVB").size(), rebuiltSize); }},
        {"a file of one's own in another group", [&] { return chownBook(0, 4321); }, true, two,
         [&] { EXPECT_EQ(fileStat(book_).st_gid, 4321u); }},
        {"a file of another owner", [&] { return chownBook(4321, 4321); }, false, two,
         [&] { EXPECT_EQ(fileStat(book_).st_uid, 4321u); }},
        {"a file with extended attributes",
         [&] {
             if (::setxattr(book_.c_str(), "user.note", "kept", 4, 0) == 0) return true;
             EXPECT_EQ(errno, ENOTSUP) << "only a file system without them may skip this";
             return false;
         },
         false, two, [&] { EXPECT_EQ(::getxattr(book_.c_str(), "user.note", nullptr, 0), 4); }},
        {"a symbolic link",
         [&] {
             fs::rename(book_, dir_ / "REAL.DVB");
             fs::create_symlink(dir_ / "REAL.DVB", book_);
             return true;
         },
         false,
         {"BOOK.BAK", "BOOK.DVB", "REAL.DVB"},
         [&] {
             EXPECT_TRUE(fs::is_symlink(book_));
             EXPECT_FALSE(fs::is_symlink(backup_));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        writeBytes(book_, original);
        if (!c.prepare()) continue;
        const auto former = fileId(book_);
        ASSERT_EQ(run({book_.string()}).status, 0);
        if (c.replaced) {
            EXPECT_NE(fileId(book_), former);
            EXPECT_EQ(fileId(backup_), former);
        } else {
            EXPECT_EQ(fileId(book_), former);
        }
        EXPECT_EQ(readBytes(backup_), original);
        EXPECT_EQ(readBytes(book_).size(), rebuiltSize);
        EXPECT_EQ(files(), c.names);
        c.check();
    }
}

// Where the NoteBook file cannot simply become the backup, its contents are copied after all.
TEST_F(Dvpack, BackupIsCopiedWhereTheFileCannotBeLinked) {
    const std::string book = book_.string(), backup = backup_.string();
    const auto original = sampleBook();
    // No backup yet: the second name is the backup's own.
    const FileFault faults[] = {{Op::link, BACKUP}, {Op::sync, BOOK}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault.op));
        writeBytes(book_, original);
        const auto inode = fileId(book_);
        const auto r = runWithFaults({fault});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, BANNER);
        EXPECT_EQ(readBytes(backup_), original);
        EXPECT_EQ(fileId(book_), inode) << "rebuilt in place";
        EXPECT_EQ(readBytes(book_).size(), 86u + 888 + 242 + 888 + 242);
        EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
    }
}

TEST_F(Dvpack, DirectoryInPlaceOfTheBackupStaysAndNothingIsWritten) {
    const auto original = sampleBook();
    writeBytes(book_, original);
    fs::create_directory(backup_);
    writeBytes(backup_ / "inside", text("kept"));
    const auto r = run({book_.string()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, BANNER + "\n**Error** Can't open " + backup_.string() + "\n");
    EXPECT_EQ(readBytes(book_), original);
    EXPECT_TRUE(fs::is_directory(backup_));
    EXPECT_EQ(readBytes(backup_ / "inside"), text("kept"));
    EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
}

TEST_F(Dvpack, RebuildFailuresKeepTheBackup) {
    const std::string book = book_.string(), backup = backup_.string();
    const std::string destroyed = "\n**Error** " + book + " is destroyed. I can't help you.";
    const std::string header = "\n**Error** Can't write a header to file";
    const auto original = sampleBook();
    const auto rebuiltSize = static_cast<int64_t>(86 + 888 + 242 + 888 + 242);
    struct Case {
        const char* what;
        FileFault fault;
        std::string message;
        bool bookUnchanged;
        bool complete = false;  // the rebuilt file is whole though its closing failed
        // The mark itself was cut short: the next run says which file to restore.
        bool restore = false;
        // Replacing, the rebuild reads the NoteBook file it holds already, which became the
        // backup: the backup's name is not opened again.
        bool inPlaceOnly = false;
    };
    const Case cases[] = {
        {"backup not readable again",
         {Op::read, BACKUP, 10},
         "\n**Error** Can't read a header from file",
         true,
         false,
         false,
         true},
        // Replacing, a file that cannot be reopened for writing is rewritten in place.
        {"NoteBook not writable",
         {Op::openForUpdate, BOOK},
         "\n**Error** Can't open " + book,
         true},
        {"disk full in the header", {Op::write, REBUILT, 40}, header, false, false, true},
        {"disk full in the tree", {Op::write, REBUILT, 1000}, destroyed, false},
        {"disk full at the header rewrite",
         {Op::write, REBUILT, 86 + rebuiltSize - 86 - 1},
         destroyed,
         false},
        {"disk full exactly at the header rewrite",
         {Op::write, REBUILT, rebuiltSize},
         header,
         false},
        {"the device refuses the rebuilt file", {Op::writeback, REBUILT}, header, false},
        {"cutting the rebuilt file fails", {Op::truncate, REBUILT}, header, false},
        {"close of the rebuilt file fails", {Op::close, REBUILT}, header, false, true},
    };
    std::vector<uint8_t> rebuilt;
    {
        writeBytes(book_, original);
        ASSERT_EQ(run({book}).status, 0);
        rebuilt = readBytes(book_);
    }
    for (const bool replacing : {false, true}) {
        for (const auto& c : cases) {
            if (replacing && c.inPlaceOnly) continue;
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing" : ", in place"));
            writeBytes(book_, original);
            fs::remove(backup_);
            const auto r = runWithFault(c.fault, replacing);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.output, BANNER + c.message + "\n");
            EXPECT_EQ(readBytes(backup_), original);
            const auto left = readBytes(book_);
            if (c.bookUnchanged) {
                EXPECT_EQ(left, original);
            } else if (!c.complete) {
                // Whatever is left is no NoteBook until a rewrite completes.
                ASSERT_GE(left.size(), 1u);
                EXPECT_EQ(left[0], 'D') << "the mark";
            }
            EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
            // The natural next step: run again. The former contents stay in the backup.
            if (c.restore) {
                const auto told = run({book});
                EXPECT_EQ(told.output, BANNER + "\n**Error** " + book +
                                           " is only partly rebuilt: restore it from " + backup +
                                           "\n");
                EXPECT_EQ(told.status, 255);
                EXPECT_EQ(readBytes(backup_), original);
                fs::copy_file(backup_, book_, fs::copy_options::overwrite_existing);
            }
            const auto again = run({book});
            EXPECT_EQ(again.status, 0) << again.output;
            EXPECT_EQ(readBytes(book_), rebuilt);
            EXPECT_EQ(readBytes(backup_), c.complete ? rebuilt : original);
        }
    }
}

// The rebuilt length weighed against the offsets and the free room before anything is
// written: refused, the NoteBook file, an old backup and the directory stay as they were;
// allowed, the rebuild goes through. Also for a partly rebuilt file rebuilt again from its
// backup, where the room it takes already counts.
TEST_F(Dvpack, RebuildThatCannotFitIsRefusedBeforeAnythingIsWritten) {
    const std::string book = book_.string();
    const auto sample = sampleBook();
    const int64_t sampleRebuilt = 86 + 888 + 242 + 888 + 242;
    ASSERT_GT(static_cast<int64_t>(sample.size()), sampleRebuilt);
    const auto dag = sharedChainNoteBook(7, 36);
    const auto growing = sharedChainNoteBook(2, 36);  // 86 + 37 * 888 + 36 * 36 * 242
    const int64_t grown = 86 + 37 * 888 + 36 * 36 * 242;
    const auto takes = [&](int64_t length) {
        return "\n**Error** " + book + " can't be rebuilt: it would take " +
               std::to_string(length) + " bytes";
    };
    const auto limitedTo = [](int64_t maxEnd) {
        PackLimits limits;
        limits.maxEnd = maxEnd;
        return limits;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> original;
        int64_t free;  // -1: unknown
        PackLimits limits;
        std::string message;  // empty: rebuilt
    };
    const Case cases[] = {
        {"room unknown", growing, -1, {}, ""},
        {"exactly the room", growing, grown, {}, ""},
        {"a byte short",
         growing,
         grown - 1,
         {},
         takes(grown) + ", and only " + std::to_string(grown - 1) + " bytes are free"},
        {"the backup alone does not fit: its own failure comes first",
         growing,
         static_cast<int64_t>(growing.size()) - 1,
         {},
         ""},
        {"smaller than the file it replaces, which stays as backup", sample, sampleRebuilt, {}, ""},
        {"past the offsets, whatever the room",
         dag,
         -1,
         {},
         takes(20952338503214) +  // 86 + 888 * (1 + ... + 36^6) + 242 * 36^7
             ", more than its offsets can address"},
        {"exactly at the offset limit", sample, -1, limitedTo(sampleRebuilt), ""},
        {"one past the offset limit", sample, -1, limitedTo(sampleRebuilt - 1),
         takes(sampleRebuilt) + ", more than its offsets can address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(backup_);
        writeBytes(book_, c.original);
        writeBytes(backup_, text("old"));
        const auto r = runWithFaults({}, c.free, c.limits);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(readBytes(backup_), c.original);
            continue;
        }
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.output, BANNER + c.message + "\n");
        EXPECT_EQ(readBytes(book_), c.original);
        EXPECT_EQ(readBytes(backup_), text("old"));
        EXPECT_EQ(files(), (std::vector<std::string>{"BOOK.BAK", "BOOK.DVB"}));
    }
    // Left partly rebuilt, 1000 bytes long, and rebuilt again in place: only the growth needs
    // room.
    for (const int64_t free : {grown - 1000 - 1, grown - 1000}) {
        SCOPED_TRACE(free);
        fs::remove(backup_);
        writeBytes(book_, growing);
        ASSERT_EQ(runWithFault({Op::write, BOOK, 1000}, false).status, 255);
        ASSERT_EQ(readBytes(book_).size(), 1000u);
        const auto partly = readBytes(book_);
        const auto r = runWithFaults({}, free);
        if (free == grown - 1000) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(readBytes(book_).size(), static_cast<std::size_t>(grown));
        } else {
            EXPECT_EQ(r.output, BANNER + takes(grown) + ", and only " + std::to_string(free) +
                                    " bytes are free\n");
            EXPECT_EQ(readBytes(book_), partly);
            EXPECT_EQ(readBytes(backup_), growing);
        }
    }
}

}  // namespace
}  // namespace pack

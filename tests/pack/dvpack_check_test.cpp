// dvpack --check on the real binary: each kind of file reported as it is, with its status, and
// the file, its directory and any backup left exactly as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "pack/notebook.h"
#include "tests/pack/child_process.h"

namespace {

using namespace packtest;
namespace fs = std::filesystem;

// Root: R1, F1 (a parent link and R2), R3.
pack::TreeFolder workedExample() {
    // Each record is filled with its own digit, so the three differ in content as well as in name.
    auto f1 = std::make_shared<pack::TreeFolder>();
    f1->items.push_back(pack::TreeItem::parent());
    f1->items.push_back(pack::TreeItem::record("R2", std::vector<uint8_t>(242, '2')));
    pack::TreeFolder root;
    root.items.push_back(pack::TreeItem::record("R1", std::vector<uint8_t>(242, '1')));
    root.items.push_back(pack::TreeItem::sub("F1", f1));
    root.items.push_back(pack::TreeItem::record("R3", std::vector<uint8_t>(242, '3')));
    return root;
}

// Every file of a directory: name, bytes and modification time.
using DirState = std::vector<std::tuple<std::string, std::vector<uint8_t>, int64_t>>;
// Names come sorted, so two states compare entry by entry. The modification time reveals a file
// rewritten with the same bytes; for anything but a regular file the contents stay empty and only
// name and time count.
DirState stateOf(const TempDir& dir) {
    DirState state;
    for (const auto& name : dir.names()) {
        struct stat st {};
        const std::string path = dir.path() + "/" + name;
        EXPECT_EQ(lstat(path.c_str(), &st), 0);
        state.emplace_back(name, S_ISREG(st.st_mode) ? readBytes(path) : std::vector<uint8_t>{},
                           st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    }
    return state;
}

// `breaks` goes in without a label or newline of its own, so it is either empty or made of whole
// lines that each end in a newline.
std::string report(const std::string& book, std::size_t size, const std::string& kept,
                   const std::string& dropped, const std::string& rebuilt,
                   const std::string& breaks, const std::string& verdict) {
    return book + ": a NoteBook file of " + std::to_string(size) + " bytes\nkept: " + kept +
           "\ndropped: " + dropped + "\nrebuilt: " + rebuilt + "\n" + breaks +
           "verdict: " + verdict + "\n";
}

TEST(DvpackCheck, ReportsEachKindOfFileAndChangesNothing) {
    // The compact sample is itself the result of a rebuild, so --check has to agree with what
    // dvpack writes.
    const auto compact = rebuiltOf(pack::layOutNoteBook(workedExample()));
    // The header takes 86 bytes and the three records 3 x 242 = 726, which leaves 1776 for the two
    // folders, or 2 x 37 entries of 24 bytes. The expected reports below rely on this size.
    ASSERT_EQ(compact.size(), 2588u);
    const auto scattered = pack::layOutNoteBook(workedExample(), {123, true, false});
    auto damaged = compact;
    // R3 is the third entry of the root, at 86 + 2 x 24 = 134, and the field lies 20 bytes into
    // it, at 154. The value 1 << 24 is 16777216, far beyond the 2588 bytes of the file.
    pack::storeI32(&damaged[86 + 2 * 24 + 20], 1 << 24);  // R3's record
    const auto fragmented = pack::generateFragmentedNoteBook({2, 3});
    // The expected size comes from a real rebuild, so the size --check forecasts is compared with
    // the one actually reached.
    const auto fragmentedRebuilt = rebuiltOf(fragmented).size();
    auto version = compact;
    // Only the version changes; length and signature stay valid, so the check gets as far as
    // comparing 111 with 110.
    pack::storeU16(&version[80], 111);
    const std::string book = "BOOK.DVB";
    struct Case {
        const char* what;
        std::vector<uint8_t> contents;
        int status;
        // The expected text contains the path, which is known only once the temporary directory
        // exists, so each case brings a function instead of a string.
        std::function<void(const std::string& path, const std::string& out)> check;
    };
    const Case cases[] = {
        {"compact", compact, 0,
         [&](const std::string& path, const std::string& out) {
             EXPECT_EQ(out, report(path, 2588, "2 folders, 3 records",
                                   "0 bytes of dead space, 0 entries behind a free slot",
                                   "2588 bytes", "", "compact and sound"));
         }},
        {"dead space between its parts", scattered, 1,
         [&](const std::string& path, const std::string& out) {
             // The content equals that of the compact file, so whatever exceeds 2588 bytes must be
             // reported as dead space.
             EXPECT_EQ(out, report(path, scattered.size(), "2 folders, 3 records",
                                   std::to_string(scattered.size() - 2588) +
                                       " bytes of dead space, 0 entries behind a free slot",
                                   "2588 bytes", "", "sound, a rebuild would make it smaller"));
         }},
        {"fragmented", fragmented, 1,
         [&](const std::string&, const std::string& out) {
             EXPECT_NE(out.find("\nrebuilt: " + std::to_string(fragmentedRebuilt) + " bytes\n"),
                       std::string::npos)
                 << out;
             EXPECT_TRUE(out.ends_with("verdict: sound, a rebuild would make it smaller\n"));
         }},
        {"damaged", damaged, 255,
         [&](const std::string& path, const std::string& out) {
             // With its offset spoiled, R3's record is no longer reached, and its 242 bytes count
             // as dead space although the file's size is unchanged.
             EXPECT_EQ(out, report(path, 2588, "nothing, a rebuild would fail",
                                   "242 bytes of dead space, 0 entries behind a free slot",
                                   "nothing, a rebuild would fail",
                                   "break: /R3, entry at 134: its record lies outside the file\n",
                                   "a rebuild would fail"));
         }},
        {"text", std::vector<uint8_t>(400, 'T'), 255,
         [&](const std::string& path, const std::string& out) {
             // At 400 bytes the file is longer than the header, so the length test passes and the
             // signature decides.
             EXPECT_EQ(out, path + ": no NoteBook file: the signature differs\n");
         }},
        {"short", std::vector<uint8_t>(85, ' '), 255,
         [&](const std::string& path, const std::string& out) {
             // 85 bytes is one short of the header, the longest file that must still be refused
             // for its length.
             EXPECT_EQ(out, path + ": no NoteBook file: shorter than the 86-byte header\n");
         }},
        {"another version", version, 255,
         [&](const std::string& path, const std::string& out) {
             EXPECT_EQ(out, path + ": no NoteBook file: format version 111, not 110\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.path() + "/" + book;
        writeBytes(path, c.contents);
        // An older backup is already there, so a check that replaced or removed it would show in
        // the state.
        writeBytes(dir.path() + "/BOOK.BAK", {'o', 'l', 'd'});
        const auto before = stateOf(dir);
        // Both spellings of the option run on the same directory and are held against the state
        // taken before the first.
        for (const auto& args : {std::vector<std::string>{"--check", path},
                                 std::vector<std::string>{"--check=" + path}}) {
            const auto r = runDvpack(args);
            EXPECT_EQ(r.status, c.status);
            c.check(path, afterBanner(r.output));
            EXPECT_EQ(stateOf(dir), before) << "something changed";
        }
    }
}

// A partly rebuilt file is told apart from a NoteBook and from other files, with the file that
// holds its copy, by any of its names; the check takes no backup and replaces none.
TEST(DvpackCheck, PartlyRebuiltFilesNameTheirCopy) {
    pack::TreeFolder root;
    auto shared = std::make_shared<pack::TreeFolder>();
    for (int r = 0; r < 37; ++r)
        shared->items.push_back(pack::TreeItem::record("r", std::vector<uint8_t>(242, 's')));
    // One folder is linked 37 times. Written out anew for each link, its records alone would take
    // 37 x 37 x 242 = 331298 bytes, well over the limit of 102400 set below.
    for (int f = 0; f < 37; ++f) root.items.push_back(pack::TreeItem::sub("f", shared));
    const auto growing = pack::layOutNoteBook(root);
    TempDir dir;
    const std::string book = dir.path() + "/BOOK.DVB", other = dir.path() + "/OTHER.DVB";
    const std::string backup = dir.path() + "/BOOK.BAK";
    writeBytes(book, growing);
    const auto limited = runDvpack({book}, ".", [] {
        // The limit is set in the forked child and survives execv, so the test process itself can
        // still write larger files.
        const rlimit l{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &l);
    });
    // A run ended by a signal would give -1, so 255 shows that dvpack exited by itself. The rest
    // of the test needs the half-written file, hence ASSERT.
    ASSERT_EQ(limited.status, 255);
    // The second name leads to the same file, but the backup is called after the first, so
    // replacing the extension of OTHER.DVB would not find it.
    fs::create_hard_link(book, other);
    auto before = stateOf(dir);
    for (const auto& name : {book, other}) {
        const auto r = runDvpack({"--check", name});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(afterBanner(r.output), name + ": partly rebuilt, its copy in " + backup + "\n");
        EXPECT_EQ(stateOf(dir), before);
    }
    fs::remove(backup);
    // A new file now has the backup's name but not the copy, so the name alone must not satisfy
    // the check. The state is taken again because the directory was changed on purpose.
    writeBytes(backup, {'x'});
    before = stateOf(dir);
    const auto r = runDvpack({"--check", other});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(afterBanner(r.output),
              other + ": partly rebuilt, and no file beside it holds its copy\n");
    EXPECT_EQ(stateOf(dir), before);
}

// What is no file to read, a file another run holds, and the command lines that name no
// single file: each its own status, nothing touched.
TEST(DvpackCheck, UnreadableFilesAndUsageErrors) {
    TempDir dir;
    const std::string book = dir.path() + "/BOOK.DVB";
    // The book is already rebuilt, which is why the last run below expects equal sizes before and
    // after.
    const auto compact = rebuiltOf(pack::generateNoteBook({40}));
    writeBytes(book, compact);
    // This file exists so that the refusal of -x below can only come from reading it as an option,
    // not from a missing file.
    writeBytes(dir.path() + "/-x", compact);
    fs::create_directory(dir.path() + "/DIR.DVB");
    const auto before = stateOf(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const std::string nameOne = "\n**Error** Name one NoteBook file\n" + USAGE;
    const Case cases[] = {
        {{"--check", dir.path() + "/NONE.DVB"},
         255,
         "\n**Error** Can't open " + dir.path() + "/NONE.DVB\n"},
        {{"--check", dir.path() + "/DIR.DVB"},
         255,
         "\n**Error** Can't open " + dir.path() + "/DIR.DVB\n"},
        {{"--check"}, 2, nameOne},
        {{"--check", book, book}, 2, nameOne},
        {{"--verbose"}, 2, nameOne},
        {{"--chek", book}, 2, "\n**Error** Unknown option --chek\n" + USAGE},
        {{"--check", "-x"}, 1, "\n**Error** Unknown option -x\n" + USAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // Running inside the directory lets the bare name -x refer to the file made above.
        const auto r = runDvpack(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(afterBanner(r.output), c.output);
        EXPECT_EQ(stateOf(dir), before);
    }
    // After --, a name that begins with - is a file.
    const auto dashed = runDvpack({"--check", "--", "-x"}, dir.path());
    EXPECT_EQ(dashed.status, 0) << dashed.output;
    // Held by another run: said so, and not read.
    const int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The run below must report the lock at once; one that waited for it would be killed after a
    // minute and give -1 instead of 255.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto held = runDvpack({"--check", book});
    ::close(fd);
    EXPECT_EQ(held.status, 255);
    EXPECT_EQ(afterBanner(held.output), "\n**Error** " + book + " is in use\n");
    EXPECT_EQ(stateOf(dir), before);
    // The lock is let go with the read: a rebuild right after it goes through.
    EXPECT_EQ(runDvpack({"--check", book}).status, 0);
    // This run does rebuild, so the directory's state is not compared after it.
    const auto verbose = runDvpack({"--verbose", book});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(afterBanner(verbose.output), book + ": " + std::to_string(compact.size()) +
                                               " bytes before the rebuild, " +
                                               std::to_string(compact.size()) + " after\n");
}

}  // namespace

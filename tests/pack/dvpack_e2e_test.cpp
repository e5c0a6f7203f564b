/*
 * Runs the dvpack program as a child process on notebooks built in memory, then checks the exit
 * status, the text after the banner, and the files left behind. The builders lay out small trees,
 * deep or cyclic chains, and files whose shared folders multiply when rebuilt. A test writes one
 * of these into a temporary folder, runs the program, and reads back the notebook and its BAK
 * file. Sizes and offsets follow from three numbers: a header of 86 bytes, folders of 888 and
 * records of 242. The disk-full tests share a fixture that mounts a small tmpfs over the folder,
 * so they need the right to mount and are skipped without it.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <functional>

#include "pack/notebook.h"
#include "tests/pack/child_process.h"

namespace {

using namespace packtest;
using pack::layOutNoteBook;
using pack::TreeFolder;
using pack::TreeItem;

// Each byte of the record is the same character, so a single byte read at an offset tells which
// record landed there.
std::vector<uint8_t> recordOf(char c) { return std::vector<uint8_t>(pack::RECORD_SIZE, c); }

// Root: R1, F1 (a parent link and R2), R3; laid out with dead space, children first.
std::vector<uint8_t> workedExample() {
    auto f1 = std::make_shared<TreeFolder>();
    f1->items.push_back(TreeItem::parent());
    f1->items.push_back(TreeItem::record("R2", recordOf('2')));
    TreeFolder root;
    root.items.push_back(TreeItem::record("R1", recordOf('1')));
    root.items.push_back(TreeItem::sub("F1", f1));
    root.items.push_back(TreeItem::record("R3", recordOf('3')));
    // The 123 bytes of dead space and the children-first order make the input differ from a
    // rebuilt file, so a run that merely copied it would fail the size and offset checks.
    return layOutNoteBook(root, {123, true, true});
}

// afterBanner, with the banner naming the program.
std::string afterFullBanner(const std::string& output) {
    // A failed expectation here does not stop the test, so the rest of the output is still cut out
    // and compared by the caller.
    EXPECT_NE(output.find("NoteBook rebuild utility of the ZUN-14 package"), std::string::npos);
    return afterBanner(output);
}

TEST(DvpackBinary, WorkedExampleEndToEnd) {
    TempDir dir;
    const std::string book = dir.path() + "/BOOK.DVB";
    const auto original = workedExample();
    writeBytes(book, original);
    // An older backup is in place beforehand, so the run has to replace it and not only create
    // one.
    writeBytes(dir.path() + "/BOOK.BAK", {'o', 'l', 'd'});

    const auto first = runDvpack({book});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(afterFullBanner(first.output), "");
    EXPECT_EQ(readBytes(dir.path() + "/BOOK.BAK"), original);
    const auto rebuilt = readBytes(book);
    // Two folders and three records with nothing in between: 86 + 2 * 888 + 3 * 242 = 2588. The
    // dead space of the input is gone.
    ASSERT_EQ(rebuilt.size(), 2588u);
    // Each pair is the position of a stored offset and the value expected there. Entries take 24
    // bytes with the offset at byte 20, so the root's slots keep theirs at 86 + 20, 86 + 44 and 86
    // + 68. The order is depth first: root at 86, R1 at 974, F1 at 974 + 242 = 1216, R2 at 1216 +
    // 888 = 2104, R3 at 2104 + 242 = 2346. F1's first slot leads back to the root at 86.
    const std::pair<std::size_t, int32_t> offsets[] = {{82, 86},        {86 + 20, 974},
                                                       {86 + 44, 1216}, {86 + 68, 2346},
                                                       {1216 + 20, 86}, {1216 + 44, 2104}};
    for (const auto& [at, value] : offsets) EXPECT_EQ(pack::loadI32(&rebuilt[at]), value) << at;
    EXPECT_EQ(rebuilt[974], '1');
    EXPECT_EQ(rebuilt[2104], '2');
    EXPECT_EQ(rebuilt[2587], '3');

    // A rebuilt file is a fixed point: the second run reproduces it byte for byte, and the backup
    // now holds the rebuilt file in place of the original.
    const auto second = runDvpack({book});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(readBytes(book), rebuilt);
    EXPECT_EQ(readBytes(dir.path() + "/BOOK.BAK"), rebuilt);
}

TEST(DvpackBinary, MessagesAndStatuses) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> contents;  // null: no file
        std::vector<std::string> args;                   // "@" stands for the file
        int status;
        std::string message;  // "@" stands for the file; the output ends with a line end
        // Also decides which checks run: with a backup, the notebook's new size and its mark are
        // checked; without one, sizeAfter is ignored.
        bool backedUp;        // else nothing changed
        std::size_t sizeAfter;
    };
    // Wraps a change to the worked example as a function that builds the bytes when called. The
    // inner lambda must capture the change by copy, because the parameter is gone by the time a
    // case runs.
    const auto header = [](std::function<void(std::vector<uint8_t>&)> change) {
        return [change] {
            auto b = workedExample();
            change(b);
            return b;
        };
    };
    // The cases fall into two groups. Bad arguments, a missing file, and a bad signature, version
    // or header length are refused before a backup exists. A bad tree is found only after the
    // backup is made, and sizeAfter shows how far the rewrite came: 86 is the header alone, 86 +
    // 888 = 974 the header and the root folder.
    const Case cases[] = {
        {"no argument", workedExample, {}, 1, USAGE, false, 0},
        {"two arguments", workedExample, {"@", "@"}, 1, USAGE, false, 0},
        {"missing file", nullptr, {"@"}, 255, "\n**Error** Can't open @\n", false, 0},
        {"85 bytes",
         [] { return std::vector<uint8_t>(85, ' '); },
         {"@"},
         255,
         "\n**Error** Can't read a header from file\n",
         false,
         0},
        {"a text file",
         [] { return std::vector<uint8_t>(300, 'T'); },
         {"@"},
         255,
         "\n**Error** Specifyed file isn't Dorvane NoteBook file\n",
         false,
         0},
        {"version 111",
         header([](auto& b) { pack::storeU16(&b[80], 111); }),
         {"@"},
         255,
         "\n**Error** Incorrected version of Dorvane NoteBook file\n",
         false,
         0},
        {"root all bits set",
         header([](auto& b) { pack::storeI32(&b[82], -1); }),
         {"@"},
         255,
         "",
         true,
         86},
        {"root beyond the end",
         header([](auto& b) { pack::storeI32(&b[82], 1 << 24); }),
         {"@"},
         255,
         "\n**Error** @ is destroyed. I can't help you.\n",
         true,
         86 + 888},
        {"root is its own parent",
         header([](auto& b) {
             // Turns the root's first slot, R1, into a folder entry named "..". Only the flag byte
             // and the two name bytes change; the slot's offset stays as it was.
             const int32_t root = pack::loadI32(&b[82]);
             b[root] = pack::ENTRY_USED | pack::ENTRY_FOLDER;
             b[root + 1] = b[root + 2] = '.';
         }),
         {"@"},
         255,
         "\n**Error** @ is destroyed. I can't help you.\n",
         true,
         86 + 888},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so a backup left by one case cannot satisfy or spoil the
        // next.
        TempDir dir;
        const std::string book = dir.path() + "/BOOK.DVB";
        std::vector<uint8_t> before;
        // An empty function stands for a missing file: nothing is written, and the comparison with
        // the earlier bytes is skipped further down.
        if (c.contents) {
            before = c.contents();
            writeBytes(book, before);
        }
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(a == "@" ? book : a);
        const auto r = runDvpack(args);
        EXPECT_EQ(r.status, c.status);
        std::string message = c.message;
        // Replaces the first "@" only, which is enough while no message names the file twice.
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, book);
        EXPECT_EQ(afterFullBanner(r.output), message);
        EXPECT_EQ(r.output.back(), '\n');
        EXPECT_EQ(std::filesystem::exists(dir.path() + "/BOOK.BAK"), c.backedUp);
        if (c.backedUp) {
            // The backup has to hold the damaged input exactly, since the notebook itself is
            // already partly overwritten.
            EXPECT_EQ(readBytes(dir.path() + "/BOOK.BAK"), before);
            const auto left = readBytes(book);
            EXPECT_EQ(left.size(), c.sizeAfter);
            EXPECT_EQ(left.at(49), '*') << "marked as a rewrite under way";
        } else if (c.contents) {
            EXPECT_EQ(readBytes(book), before) << "untouched";
        }
    }
}

TEST(DvpackBinary, DosSeparatorsAndLongNames) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/DATA");
    std::filesystem::create_directories(dir.path() + "/WORK");
    const auto original = workedExample();
    writeBytes(dir.path() + "/DATA/BOOK.DVB", original);
    writeBytes(dir.path() + "/DATA/mynotebook.dvb", original);
    writeBytes(dir.path() + "/DATA/mynotebook2.dvb", original);

    // The backslash path is resolved from the WORK folder, and the backup lands beside the
    // notebook in DATA, not in the working folder.
    EXPECT_EQ(runDvpack({"..\\DATA\\BOOK.DVB"}, dir.path() + "/WORK").status, 0);
    EXPECT_EQ(readBytes(dir.path() + "/DATA/BOOK.BAK"), original);
    EXPECT_EQ(readBytes(dir.path() + "/DATA/BOOK.DVB").size(), 2588u);

    // The message repeats the path as it was typed, backslashes included.
    const auto missing = runDvpack({"..\\DATA\\NONE.DVB"}, dir.path() + "/WORK");
    EXPECT_EQ(afterFullBanner(missing.output), "\n**Error** Can't open ..\\DATA\\NONE.DVB\n");

    // Two long names that share their first eight characters get backups of their own.
    EXPECT_EQ(runDvpack({"mynotebook.dvb"}, dir.path() + "/DATA").status, 0);
    EXPECT_EQ(runDvpack({"mynotebook2.dvb"}, dir.path() + "/DATA").status, 0);
    EXPECT_EQ(readBytes(dir.path() + "/DATA/mynotebook.BAK"), original);
    EXPECT_EQ(readBytes(dir.path() + "/DATA/mynotebook2.BAK"), original);

    // The extension is matched without regard to case: BOOK.bak is refused because its backup
    // would be BOOK.BAK.
    const auto own = runDvpack({"..\\DATA\\BOOK.bak"}, dir.path() + "/WORK");
    EXPECT_EQ(own.status, 255);
    EXPECT_EQ(afterFullBanner(own.output),
              "\n**Error** ..\\DATA\\BOOK.bak can't be its own backup ..\\DATA\\BOOK.BAK\n");
}

// A chain of nested folders, each holding the next one in slot 0; the last one, when `cycle`,
// leads back to the root instead of ending.
std::vector<uint8_t> chain(std::size_t levels, bool cycle) {
    pack::NoteBookImage image;
    const int32_t root = image.addFolder();
    image.setRoot(root);
    // The root counts as the first level, so one level adds no folder, and with a cycle the root's
    // slot 0 leads to the root itself.
    int32_t previous = root;
    for (std::size_t i = 1; i < levels; ++i) {
        const int32_t next = image.addFolder();
        image.setEntry(previous, 0,
                       pack::makeEntry(pack::ENTRY_USED | pack::ENTRY_FOLDER, "s", next));
        previous = next;
    }
    if (cycle)
        image.setEntry(previous, 0,
                       pack::makeEntry(pack::ENTRY_USED | pack::ENTRY_FOLDER, "s", root));
    return image.take();
}

TEST(DvpackBinary, DeepNestingAndCyclesEndWithStackOverflow) {
    struct Case {
        std::size_t levels;
        bool cycle;
        int status;
        std::string message;
    };
    // The bound is 10000 levels: that many pass and one more fails. A cycle has no end, so it runs
    // into the same bound however few folders it has.
    const Case cases[] = {{10000, false, 0, ""},
                          {10001, false, 255, "Stack overflow!\n"},
                          {1, true, 255, "Stack overflow!\n"},
                          {3, true, 255, "Stack overflow!\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        TempDir dir;
        const std::string book = dir.path() + "/DEEP.DVB";
        const auto original = chain(c.levels, c.cycle);
        writeBytes(book, original);
        const auto r = runDvpack({book});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(afterFullBanner(r.output), c.message);
        // Holds for the failing cases too: the backup is complete before the descent overflows, so
        // the original survives.
        EXPECT_EQ(readBytes(dir.path() + "/DEEP.BAK"), original);
        if (c.status == 0) {
            // The chain is already laid out parent before child with no gaps, so a successful
            // rebuild gives back the same bytes.
            EXPECT_EQ(readBytes(book), original);
        }
    }
}

// A small tmpfs makes the disk really full.
class FullDisk : public testing::Test {
  protected:
    void SetUp() override {
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // Set only after the mount succeeds. TearDown runs even when SetUp skips the test, and
        // must not unmount what was never mounted.
        mounted_ = true;
    }
    void TearDown() override {
        // Runs before dir_ is destroyed, so the folder is no longer a mount point when it is
        // removed. MNT_DETACH lets the unmount succeed even if something still holds the file
        // system busy.
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    TempDir dir_;
    bool mounted_ = false;
};

// Many records: the backup of this file does not fit beside it.
std::vector<uint8_t> bigBook() { return pack::generateNoteBook({700}); }

// A small file whose rebuild is much larger: one folder of records shared by many entries.
std::vector<uint8_t> growingBook() {
    // A folder has 888 / 24 = 37 slots, so both this folder and the root are full. The root's 37
    // entries share one folder, which the rebuild writes out 37 times.
    auto shared = std::make_shared<TreeFolder>();
    for (int r = 0; r < 37; ++r) shared->items.push_back(TreeItem::record("r", recordOf('s')));
    TreeFolder root;
    for (int f = 0; f < 37; ++f) root.items.push_back(TreeItem::sub("f", shared));
    return layOutNoteBook(root);
}

TEST_F(FullDisk, BackupThatDoesNotFitLeavesEverythingAsItWas) {
    const std::string book = dir_.path() + "/BOOK.DVB", backup = dir_.path() + "/BOOK.BAK";
    const auto original = bigBook();
    // More than half of the 256 KB disk, so the file fits once but not twice.
    ASSERT_GT(original.size(), 128u * 1024);
    writeBytes(book, original);
    writeBytes(backup, {'o', 'l', 'd'});
    const auto r = runDvpack({book});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(afterFullBanner(r.output), "\n**Error** Can't make the backup " + backup + "\n");
    EXPECT_EQ(readBytes(book), original);
    // The old backup must survive a failed attempt, so it may not be given up before the new one
    // is complete.
    EXPECT_EQ(readBytes(backup), (std::vector<uint8_t>{'o', 'l', 'd'}));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file left";
}

// Bytes free on the file system of `path`, in whole blocks.
uint64_t freeBlocks(const std::string& path) {
    // The result is f_bfree, a count of blocks. That serves here because callers only compare two
    // readings for equality.
    struct statvfs st {};
    EXPECT_EQ(statvfs(path.c_str(), &st), 0);
    return st.f_bfree;
}

// A rebuild that needs more room than is free is refused before anything is written, on every
// run, and goes through once there is room; an old backup stays until then.
TEST_F(FullDisk, RebuildThatDoesNotFitIsRefusedUntilThereIsRoom) {
    const std::string book = dir_.path() + "/BOOK.DVB", backup = dir_.path() + "/BOOK.BAK";
    const auto original = growingBook();
    ASSERT_LT(original.size(), 64u * 1024);
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    // Header, root, and 37 copies of a folder with its 37 records: 974 + 37 * (888 + 8954) =
    // 365,128 bytes, more than the 256 KB disk holds.
    const auto rebuiltSize = 86u + 888 + 37 * (888 + 37 * 242);
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "rewritten in place" : "replaced");
        // Empties the disk before the remount, since tmpfs refuses to shrink below what is in use.
        // The second pass starts with the 4 MB size left by the first.
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            std::filesystem::remove(e.path());
        ASSERT_EQ(mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT, "size=256k"), 0);
        writeBytes(book, original);
        writeBytes(backup, old);
        // A second hard link to the notebook sends the program down its other way of writing, in
        // place and not by replacement. The refusal has to be the same for both.
        if (secondName) std::filesystem::create_hard_link(book, dir_.path() + "/OTHER.DVB");
        const auto names = dir_.names();
        for (int run = 0; run < 2; ++run) {
            const uint64_t before = freeBlocks(dir_.path());
            const auto r = runDvpack({book});
            EXPECT_EQ(r.status, 255);
            const std::string start = "\n**Error** " + book + " can't be rebuilt: it would take " +
                                      std::to_string(rebuiltSize) + " bytes, and only ";
            // The number of free bytes varies, so the message is checked from both ends: its start
            // up to that number here, its end on the next line.
            EXPECT_EQ(afterFullBanner(r.output).rfind(start, 0), 0u) << r.output;
            EXPECT_TRUE(r.output.ends_with(" bytes are free\n")) << r.output;
            EXPECT_EQ(readBytes(book), original);
            EXPECT_EQ(readBytes(backup), old);
            EXPECT_EQ(dir_.names(), names);
            EXPECT_EQ(freeBlocks(dir_.path()), before);
        }
        // A remount keeps the files, so this run meets exactly the state the two refusals left. 4
        // MB holds the backup and the 365,128 bytes together.
        ASSERT_EQ(mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT, "size=4m"), 0);
        const auto r = runDvpack({book});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readBytes(backup), original);
        EXPECT_EQ(readBytes(book).size(), rebuiltSize);
    }
}

// 6,544 bytes whose seven levels each lead 36 times to the same folder: a rebuild would write
// some 19 TB, far beyond what offsets address. Refused at once, before the backup: nothing on
// the disk changes, the second run alike. Four levels fit the offsets but not the disk.
TEST_F(FullDisk, SharedFoldersThatWouldMultiplyPastTheOffsetsOrTheDiskAreRefused) {
    const std::string book = dir_.path() + "/DAG.DVB";
    struct Case {
        std::size_t levels;
        std::string why;
    };
    const Case cases[] = {{7, ", more than its offsets can address\n"}, {4, " bytes are free\n"}};
    for (const auto& c : cases) {
        for (const bool secondName : {false, true}) {
            SCOPED_TRACE(std::to_string(c.levels) + (secondName ? " levels, linked" : " levels"));
            for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
                std::filesystem::remove(e.path());
            const auto dag = pack::sharedChainNoteBook(c.levels, 36);
            writeBytes(book, dag);
            if (secondName) std::filesystem::create_hard_link(book, dir_.path() + "/OTHER.DVB");
            const auto names = dir_.names();
            int64_t folders = 0, power = 1;
            // Level n is reached along 36^n paths, and each becomes a folder of its own in the
            // rebuild. After the loop, power is 36^levels, the number of record copies. For four
            // levels that gives 1 + 36 + 1296 + 46656 = 47,989 folders and 1,679,616 records, so
            // length is 449,081,390 bytes: within a signed 32-bit offset but far over the disk.
            // Seven levels need the 64-bit arithmetic.
            for (std::size_t level = 0; level < c.levels; ++level, power *= 36) folders += power;
            const int64_t length = 86 + 888 * folders + 242 * power;
            for (int run = 0; run < 2; ++run) {
                const uint64_t before = freeBlocks(dir_.path());
                const auto r = runDvpack({book});
                EXPECT_EQ(r.status, 255);
                const std::string start = "\n**Error** " + book +
                                          " can't be rebuilt: it would take " +
                                          std::to_string(length) + " bytes";
                EXPECT_EQ(afterFullBanner(r.output).rfind(start, 0), 0u) << r.output;
                EXPECT_TRUE(r.output.ends_with(c.why)) << r.output;
                EXPECT_EQ(readBytes(book), dag);
                EXPECT_EQ(dir_.names(), names) << "no backup, no temporary file";
                // An unchanged block count also rules out space still held by a file that no
                // longer has a name.
                EXPECT_EQ(freeBlocks(dir_.path()), before);
            }
        }
    }
    // On disk each level is stored once: 86 + 7 * 888 + 242 = 6544, with a single record at the
    // bottom.
    EXPECT_EQ(pack::sharedChainNoteBook(7, 36).size(), 6544u);
}

}  // namespace

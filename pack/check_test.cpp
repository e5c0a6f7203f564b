/*
 * Tests the survey of a NoteBook file against two witnesses: a rebuild of the same bytes, and a
 * plain reference walk that marks live bytes one at a time. Sources come from seeded generators or
 * are laid out by hand, so a failing round can be run again. The rebuild tells whether the source
 * has a break and how large the result is, and the reference tells which source bytes are dead and
 * which entries are dropped. Further tests compare the survey with itself on a file without a
 * view, and its reported breaks with lists written by hand.
 */
#include "pack/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "pack/notebook.h"
#include "pack/testing/memfile.h"
#include "pack/testing/random_books.h"
#include "pack/testing/string_output.h"

namespace pack {
namespace {

// The file gets its own copy of the bytes, so a caller can hand the same source to the survey, the
// rebuild and the reference in turn.
Survey survey(const std::vector<uint8_t>& source, const PackLimits& limits = {}) {
    MemFile file(std::make_shared<std::vector<uint8_t>>(source));
    return surveyNoteBook(file, limits);
}

// A file that offers no view, as one the host cannot map: read in windows, piece by piece.
class UnmappedFile final : public HostFile {
  public:
    explicit UnmappedFile(const std::vector<uint8_t>& bytes)
        : bytes_(std::make_shared<std::vector<uint8_t>>(bytes)), inner_(bytes_) {}
    long long readAt(int64_t offset, void* buffer, std::size_t size) override {
        return inner_.readAt(offset, buffer, size);
    }
    // Writing and truncating fail, so a survey that tried to change its source would get an error
    // here.
    long long writeAt(int64_t, const void*, std::size_t) override { return -1; }
    int truncate(int64_t) override { return -1; }
    int sync() override { return 0; }
    int close() override { return 0; }
    FileIdentity identity() override { return {bytes_->size(), 1, 1, 1}; }

  private:
    // Must stay ahead of inner_: members are initialised in the order of declaration, and inner_
    // is built from this pointer.
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    MemFile inner_;
};

struct Rebuilt {
    int16_t status;
    std::vector<uint8_t> bytes;
};
// Runs the rebuild from one memory file into another. The bytes come back whatever the status;
// after a failure they are just what had been written by then, so callers look at the status
// first.
Rebuilt rebuild(const std::vector<uint8_t>& source, const PackLimits& limits = {}) {
    // Shared with the target file, which is how the written bytes can be read back after the run.
    auto out = std::make_shared<std::vector<uint8_t>>();
    MemFile in(std::make_shared<std::vector<uint8_t>>(source)), target(out);
    StringOutput messages;
    const int16_t status = rebuildStreams(in, target, "BOOK.DVB", messages, limits);
    return {status, *out};
}

// The reference: bytes that what the root reaches lies in, marked one by one, and the slots in
// use behind a free one, in each folder reached.
struct Reached {
    int64_t live = 0;
    int64_t dropped = 0;
};
// Walks the folders from the root with no merging of ranges and no limits on depth, so that it
// shares no shortcut with the survey it checks. An overlap needs no care: a byte marked twice is
// still one true in the vector.
Reached reachedByHand(const std::vector<uint8_t>& b) {
    std::vector<bool> live(b.size(), false);
    const auto mark = [&](int64_t at, int64_t size) {
        // Clipped to the file at both ends. A block that starts 26 bytes before the end of the
        // file marks those 26 bytes and no more.
        for (int64_t i = std::max<int64_t>(at, 0); i < at + size && i < int64_t(b.size()); ++i)
            live[i] = true;
    };
    mark(0, HEADER_SIZE);
    Reached r;
    std::set<int64_t> seen;
    const std::function<void(int64_t)> folder = [&](int64_t at) {
        // The offset is noted before the walk goes down, so a loop of folders ends, and a folder
        // reached by two paths has its dropped entries counted once.
        if (!seen.insert(at).second || at < 0 || at >= int64_t(b.size())) return;
        mark(at, FOLDER_BLOCK_SIZE);
        bool free = false;
        for (std::size_t slot = 0; slot < FOLDER_ENTRIES; ++slot) {
            const int64_t e = at + int64_t(slot * ENTRY_SIZE);
            // A block cut short by the end of the file is read as far as its entries are whole.
            if (e + int64_t(ENTRY_SIZE) > int64_t(b.size())) return;
            const uint8_t flags = b[e];
            // Once a free slot has been met, the rest of the block is only counted, never
            // followed: what those entries point at stays dead unless something else reaches it.
            if (free) {
                r.dropped += (flags & ENTRY_USED) ? 1 : 0;
                continue;
            }
            if ((flags & ENTRY_USED) == 0) {
                free = true;
                continue;
            }
            const int32_t target = loadI32(&b[e + 20]);
            const bool parent = (flags & ENTRY_FOLDER) && b[e + 1] == '.' && b[e + 2] == '.';
            if (parent) continue;
            // A folder is followed even if its block runs past the end, but a record is live only
            // when it lies in the file whole: one that sticks out by a byte marks nothing.
            if (flags & ENTRY_FOLDER)
                folder(target);
            else if (target >= 0 && target + int64_t(RECORD_SIZE) <= int64_t(b.size()))
                mark(target, RECORD_SIZE);
        }
    };
    const int32_t root = loadI32(&b[82]);
    if (root != -1) folder(root);
    for (const bool l : live) r.live += l ? 1 : 0;
    return r;
}

// Counts the folder at this offset and those below it. No offset is checked and no loop is caught,
// so it is fit only for the output of a rebuild that succeeded. Parent links are skipped, since
// following one would recurse without end.
int64_t countFolders(const std::vector<uint8_t>& rebuilt, int64_t at) {
    int64_t n = 1;
    for (std::size_t slot = 0; slot < FOLDER_ENTRIES; ++slot) {
        const uint8_t* e = &rebuilt[at + slot * ENTRY_SIZE];
        if ((e[0] & ENTRY_USED) == 0) break;
        if ((e[0] & ENTRY_FOLDER) && !(e[1] == '.' && e[2] == '.'))
            n += countFolders(rebuilt, loadI32(e + 20));
    }
    return n;
}

// Random trees with random damage: the survey finds a break exactly when the rebuild fails; when
// it completes, the survey's length and counts are those of the rebuilt file, and the dead
// bytes and dropped entries those the reference finds.
TEST(Survey, AgreesWithTheRebuildAndTheReferenceOnRandomDamage) {
    std::mt19937 random(77);
    PackLimits limits;
    limits.maxDepth = 40;
    int sound = 0, broken = 0, dead = 0;
    for (int round = 0; round < 400; ++round) {
        const auto source = randomDamagedSource(random);
        // Zero-filled and copied with a bound, because a damaged source may be shorter than a
        // header. Such sources are then skipped, as are those with another signature or version.
        std::array<uint8_t, HEADER_SIZE> header{};
        std::copy_n(source.begin(), std::min(source.size(), HEADER_SIZE), header.begin());
        if (source.size() < HEADER_SIZE || !hasNoteBookSignature(header) ||
            loadU16(&header[80]) != NOTEBOOK_VERSION)
            continue;
        const Survey s = survey(source, limits);
        const Rebuilt r = rebuild(source, limits);
        ASSERT_EQ(s.breaks.empty(), r.status == 0) << "round " << round;
        const Reached reached = reachedByHand(source);
        // Checked ahead of the branch on the status: size, dead bytes and dropped entries must
        // agree for broken sources too.
        ASSERT_EQ(s.fileSize, int64_t(source.size()));
        ASSERT_EQ(s.deadBytes, s.fileSize - reached.live) << "round " << round;
        ASSERT_EQ(s.droppedEntries, reached.dropped) << "round " << round;
        if (r.status == 0) {
            ASSERT_EQ(s.rebuilt.length, int64_t(r.bytes.size())) << "round " << round;
            ASSERT_EQ(s.rebuilt.folders, countFolders(r.bytes, 86)) << "round " << round;
            // A rebuilt file is its header, its folder blocks and its records, with nothing
            // between. With 2 folders and 3 records it has 86 + 2 * 888 + 3 * 242 = 2588 bytes,
            // and taking off 86 and 1776 leaves 726, which is 3 * 242.
            ASSERT_EQ(
                s.rebuilt.records * int64_t(RECORD_SIZE),
                int64_t(r.bytes.size()) - 86 - s.rebuilt.folders * int64_t(FOLDER_BLOCK_SIZE));
            ++sound;
        } else {
            ++broken;
        }
        dead += s.deadBytes > 0 ? 1 : 0;
    }
    // Guards against a test that passes without testing: if the generator came to yield mostly
    // skipped or mostly sound sources, the loop above would say nothing.
    EXPECT_GT(sound, 50);
    EXPECT_GT(broken, 20);
    EXPECT_GT(dead, 50);
}

// Records and blocks that overlap one another, the header, and themselves, however they lie
// against each other: each byte they cover counts once, as the reference marks them.
TEST(Survey, CountsEveryLiveByteOnceWhereRecordsOverlap) {
    // The root at 86 and one sub-folder, records at the given offsets spread over both, then
    // `tail` dead bytes.
    const auto book = [](const std::vector<int32_t>& records, std::size_t tail = 0) {
        NoteBookImage im;
        const int32_t root = im.addFolder();
        im.setRoot(root);
        const int32_t sub = im.addFolder();
        im.addDeadSpace(4 * RECORD_SIZE + tail);
        im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "sub", sub));
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Slot 0 of the root holds the sub-folder, so records 0 to 35 take root slots 1 to 36
            // and record 36 starts at slot 0 of the sub-folder. The slots fill without a gap,
            // since an entry behind a free slot would be dropped. There is room for 73 records.
            const int32_t folder = i < FOLDER_ENTRIES - 1 ? root : sub;
            const std::size_t slot = i < FOLDER_ENTRIES - 1 ? i + 1 : i - (FOLDER_ENTRIES - 1);
            im.setEntry(folder, slot, makeEntry(ENTRY_USED, "r", records[i]));
        }
        return im.take();
    };
    const int32_t DEAD = 86 + 2 * 888;  // where the dead space starts
    const int32_t R = RECORD_SIZE;
    struct Case {
        const char* what;
        std::vector<int32_t> records;
        int64_t dead;  // by hand; the reference must agree
    };
    const int64_t ALL = 4 * R;
    // The dead space is 4 * 242 = 968 bytes. In the run of three, the records cover bytes 0-241,
    // 239-480 and 479-720 of it, 721 in all or 3 * R - 5, which leaves 247 dead. In the last case
    // the second record has just its first byte in the file, so it is not live and only the first
    // record's 242 bytes come off.
    const Case cases[] = {
        {"none", {}, ALL},
        {"one record twice", {DEAD, DEAD}, ALL - R},
        {"back to back", {DEAD, DEAD + R}, ALL - 2 * R},
        {"one byte in common", {DEAD, DEAD + R - 1}, ALL - (2 * R - 1)},
        {"all but one byte in common", {DEAD + 1, DEAD}, ALL - (R + 1)},
        {"a byte apart", {DEAD, DEAD + R + 1}, ALL - 2 * R},
        {"a run of three, out of order", {DEAD + 2 * R - 5, DEAD, DEAD + R - 3}, ALL - (3 * R - 5)},
        {"inside the header and the blocks", {0, 80, 86 + 888 - 10, DEAD - R}, ALL},
        {"reaching out of the blocks into the dead space", {DEAD - 100, DEAD + 50}, ALL - R - 50},
        {"the last bytes of the file", {DEAD + 3 * R, DEAD + 4 * R - 1}, ALL - R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = book(c.records);
        const Survey s = survey(source);
        EXPECT_EQ(s.deadBytes, c.dead);
        EXPECT_EQ(s.deadBytes, s.fileSize - reachedByHand(source).live);
    }
    // Many records at random places in little room, and the cells of a record's size that the
    // file falls in taken at random too: runs of every kind, against the reference.
    std::mt19937 random(24);
    for (int round = 0; round < 200; ++round) {
        const std::size_t tail = random() % (8 * RECORD_SIZE);
        const auto room = static_cast<int32_t>(DEAD + 4 * R + tail);
        std::vector<int32_t> records(random() % (2 * FOLDER_ENTRIES - 1));
        // Both forms keep the whole record in the file, which the check for no breaks below
        // depends on. With a room of 2830 bytes, the multiples of 242 go up to 2420 and the free
        // offsets up to 2588, where a record ends exactly at the end of the file.
        for (int32_t& r : records)
            r = random() % 4 == 0 ? static_cast<int32_t>(random() % (room / R)) * R
                                  : static_cast<int32_t>(random() % (room - R + 1));
        const auto source = book(records, tail);
        const Survey s = survey(source);
        ASSERT_TRUE(s.breaks.empty()) << "round " << round;
        ASSERT_EQ(s.deadBytes, s.fileSize - reachedByHand(source).live) << "round " << round;
    }
}

// Read in windows rather than seen whole, a file gives the same survey: records and blocks
// across the windows' edges and anywhere in a file larger than they, damage, files cut short.
TEST(Survey, AFileThatCannotBeMappedGivesTheSameSurvey) {
    std::mt19937 random(5);
    std::vector<std::vector<uint8_t>> sources;
    auto big = generateFragmentedNoteBook({6, 3});
    ASSERT_GT(big.size(), std::size_t{32} << 20);  // more than the windows hold together
    sources.push_back(big);
    // Cuts the tail off the large file, so that offsets near its old end now point outside it.
    big.resize(big.size() - 4000);
    sources.push_back(big);
    for (int round = 0; round < 100; ++round) sources.push_back(randomDamagedSource(random));
    // A record that ends where the file does, and one a byte past it.
    NoteBookImage im;
    const int32_t root = im.addFolder();
    im.setRoot(root);
    im.setEntry(root, 0, makeEntry(ENTRY_USED, "last", im.addRecord({})));
    // These two are sources 102 and 103 in the failure messages: the record at 974 ends at 1216,
    // which is the file's size in the first and one byte more than it in the second.
    sources.push_back(im.bytes());
    sources.push_back(im.bytes());
    sources.back().pop_back();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        std::array<uint8_t, HEADER_SIZE> header{};
        std::copy_n(source.begin(), std::min(source.size(), HEADER_SIZE), header.begin());
        // The version is not looked at here, unlike in the test against the rebuild: both sides
        // are surveys, and they must agree whatever it is.
        if (source.size() < HEADER_SIZE || !hasNoteBookSignature(header)) continue;
        const Survey seen = survey(source);
        UnmappedFile file(source);
        const Survey read = surveyNoteBook(file);
        ASSERT_EQ(read.fileSize, seen.fileSize) << "source " << i;
        ASSERT_EQ(read.deadBytes, seen.deadBytes) << "source " << i;
        ASSERT_EQ(read.droppedEntries, seen.droppedEntries) << "source " << i;
        ASSERT_EQ(read.rebuilt.length, seen.rebuilt.length) << "source " << i;
        ASSERT_EQ(read.rebuilt.folders, seen.rebuilt.folders) << "source " << i;
        ASSERT_EQ(read.rebuilt.records, seen.rebuilt.records) << "source " << i;
        // Has to stop the test on a mismatch, as the loop below indexes both lists by the length
        // of one.
        ASSERT_EQ(read.breaks.size(), seen.breaks.size()) << "source " << i;
        for (std::size_t b = 0; b < seen.breaks.size(); ++b) {
            EXPECT_EQ(read.breaks[b].path, seen.breaks[b].path) << "source " << i;
            EXPECT_EQ(read.breaks[b].at, seen.breaks[b].at) << "source " << i;
            EXPECT_EQ(read.breaks[b].what, seen.breaks[b].what) << "source " << i;
        }
    }
}

// Each break named by the entry's path of names and its offset, every one of them, also those
// behind the first, which the rebuild never reaches.
TEST(Survey, NamesEveryBreakWhereItLies) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> build;
        PackLimits limits;
        std::vector<TreeBreak> breaks;
    };
    PackLimits shallow, small;
    shallow.maxDepth = 5;
    small.maxEnd = 1 << 20;  // 86 + 888 * (1 + 36 + 36^2) + 242 * 36^3 bytes pass it
    // Wraps a builder so that each case starts from a fresh image with its root at 86, which lets
    // the expected offsets be written as constants.
    const auto image = [](auto build) {
        return [build] {
            NoteBookImage im;
            const int32_t root = im.addFolder();  // at 86
            im.setRoot(root);
            build(im, root);
            return im.take();
        };
    };
    // SUB holds where the builder adds its sub-folder before anything else, so that the block
    // follows the root's directly. An entry lies at its folder's offset plus 24 for each slot
    // before it.
    const int64_t ROOT = 86, SUB = 86 + 888;
    const Case cases[] = {
        {"sound",
         image([](NoteBookImage& im, int32_t root) {
             const int32_t sub = im.addFolder();
             im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "Work", sub));
             // A parent link to the folder that holds this one is sound, whereas an entry of
             // another name leading to the same place is a break, as a later case shows.
             im.setEntry(sub, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", root));
             im.setEntry(sub, 1, makeEntry(ENTRY_USED, "Bob", im.addRecord({})));
         }),
         {},
         {}},
        {"records outside the file, in the root and below, and a parent link in the root",
         image([](NoteBookImage& im, int32_t root) {
             // Three breaks in one tree, the last a level down, show that the walk goes on after
             // each. The slash in the last name is expected as \x2F, so that it can't be taken for
             // a step in the path.
             const int32_t sub = im.addFolder();
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "gone", 1 << 20));
             im.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", root));
             im.setEntry(root, 2, makeEntry(ENTRY_USED | ENTRY_FOLDER, "Work", sub));
             im.setEntry(sub, 0, makeEntry(ENTRY_USED, "Bo/b", -1));
         }),
         {},
         {{"/gone", ROOT, "its record lies outside the file"},
          {"/..", ROOT + 24, "a parent link in the root folder"},
          {"/Work/Bo\\x2Fb", SUB, "its record lies outside the file"}}},
        {"a folder outside the file, and one cut short by its end",
         image([](NoteBookImage& im, int32_t root) {
             im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "far", -888));
             // The folder starts at 974 - 24 = 950, on the root's own last slot, which is free.
             // Its list of entries ends there, before the end of the file matters, so no break is
             // expected for it.
             im.setEntry(
                 root, 1,
                 makeEntry(ENTRY_USED | ENTRY_FOLDER, "end", static_cast<int32_t>(im.size()) - 24));
             // One byte short of a second entry: the file ends at 997, and that entry would need
             // 998.
             im.addDeadSpace(24 - 1);
         }),
         {},
         {{"/far", -888, "the folder lies outside the file"}}},
        {"a folder leading back to its parent, reached twice",
         image([](NoteBookImage& im, int32_t root) {
             // The root reaches this folder as a and as b, yet its bad entry is expected once,
             // under the path that comes first.
             const int32_t sub = im.addFolder();
             im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "a", sub));
             im.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "b", sub));
             im.setEntry(sub, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "up", root));
         }),
         {},
         {{"/a/up", SUB, "leads back to /, which holds it"}}},
        {"nested one beyond the bound",
         [] {
             NoteBookImage im;
             int32_t previous = im.addFolder();
             im.setRoot(previous);
             // Adds five folders below the root, six levels with the root counted, against a bound
             // of 5. The break is placed at the entry that leads to the sixth, slot 0 of the fifth
             // folder at 86 + 4 * 888.
             for (int i = 1; i < 6; ++i) {
                 const int32_t next = im.addFolder();
                 im.setEntry(previous, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "d", next));
                 previous = next;
             }
             return im.take();
         },
         shallow,
         {{"/d/d/d/d/d", 86 + 4 * 888,
           "folders nested 6 levels deep, more than the 5 a rebuild takes"}}},
        {"root offset with all bits set",
         image([](NoteBookImage& im, int32_t) { im.setRoot(-1); }),
         {},
         {{"header", 82, "the root offset has all 32 bits set"}}},
        {"shared folders past the offsets",
         [] { return sharedChainNoteBook(3, 36); },
         small,
         {{"/", 82, "a rebuild would take 12474542 bytes, more than its offsets can address"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = c.build();
        const Survey s = survey(source, c.limits);
        // Ends the test on a mismatch, before the loop indexes the survey's list by the length of
        // the expected one.
        ASSERT_EQ(s.breaks.size(), c.breaks.size());
        for (std::size_t i = 0; i < c.breaks.size(); ++i) {
            EXPECT_EQ(s.breaks[i].path, c.breaks[i].path);
            EXPECT_EQ(s.breaks[i].at, c.breaks[i].at);
            EXPECT_EQ(s.breaks[i].what, c.breaks[i].what);
        }
        // Ties the lists written by hand to the rebuild under the same limits: it must succeed for
        // the sound case and fail for those with breaks.
        EXPECT_EQ(rebuild(source, c.limits).status == 0, c.breaks.empty());
    }
}

}  // namespace
}  // namespace pack

/*
 * Checks rebuildStreams, which rewrites a NoteBook into a compact copy, and rebuiltLength, which
 * finds the length of that copy without writing it. Expected sizes come from three pieces: an
 * 86-byte header, folder blocks of 37 entries of 24 bytes (888 bytes) and records of 242 bytes,
 * placed depth first in entry order from offset 86 on. Sources are laid out from small trees,
 * built entry by entry, generated, or randomly damaged, then mostly passed through rebuild(),
 * which runs each one over an empty and a stale target. Results are compared with offsets worked
 * out by hand or with the reference in modelRebuild, and failed rebuilds are held to exact
 * messages and lengths too.
 */
#include "pack/rebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "pack/notebook.h"
#include "pack/testing/files.h"
#include "pack/testing/memfile.h"
#include "pack/testing/model_rebuild.h"
#include "pack/testing/random_books.h"
#include "pack/testing/string_output.h"
#include "platform/filesystem.h"
#include "platform/test_support.h"

namespace pack {
namespace {

const std::string NAME = "BOOK.DVB";
// The text expected when a rebuild stops after its header was written: a bad offset, a parent link
// in the root, a short read, a full target or the offset limit. Two failures differ: nesting
// beyond the bound has its own text, and a root offset of -1 gives no text at all.
const std::string DESTROYED = "\n**Error** BOOK.DVB is destroyed. I can't help you.";

struct Rebuilt {
    int16_t status;
    std::string messages;
    std::vector<uint8_t> bytes;
    // False when the source failed the header check, in which case the target must still hold its
    // old bytes.
    bool written;
};

Rebuilt rebuildOver(const std::vector<uint8_t>& source, std::vector<uint8_t> old,
                    const PackLimits& limits) {
    auto in = std::make_shared<std::vector<uint8_t>>(source);
    // Shared with targetFile, so the bytes can be read back here once the rebuild has run.
    auto out = std::make_shared<std::vector<uint8_t>>(std::move(old));
    MemFile sourceFile(in), targetFile(out);
    StringOutput messages;
    bool written = false;
    const int16_t status = rebuildStreams(sourceFile, targetFile, NAME, messages, limits, &written);
    // The target is copied only now, after the rebuild, so a failed run shows the part it had
    // written.
    return {status, messages.text_, *out, written};
}

// The target is rewritten in place: whatever it held before must not show, so every case runs
// over an empty target and over one full of stale bytes. A source that fails the header check
// leaves the target as it was.
Rebuilt rebuild(const std::vector<uint8_t>& source, const PackLimits& limits = {}) {
    const Rebuilt fresh = rebuildOver(source, {}, limits);
    // At 3 MB the stale target is longer than most results, which must then be cut to length, and
    // shorter than a few, such as the 8,880,086 bytes of the endless "." folder, which must grow
    // past it.
    const std::vector<uint8_t> old(3 << 20, 0xAA);
    const Rebuilt stale = rebuildOver(source, old, limits);
    EXPECT_EQ(stale.status, fresh.status);
    EXPECT_EQ(stale.messages, fresh.messages);
    EXPECT_EQ(stale.written, fresh.written);
    if (fresh.written) {
        EXPECT_TRUE(stale.bytes == fresh.bytes) << "stale bytes left in the rebuilt file";
    } else {
        EXPECT_TRUE(stale.bytes == old) << "the target was touched";
        EXPECT_TRUE(fresh.bytes.empty());
    }
    // Both runs agree at this point or a check has already failed, so callers can judge the fresh
    // one alone.
    return fresh;
}

std::vector<uint8_t> recordData(uint8_t seed) {
    std::vector<uint8_t> d(RECORD_SIZE);
    // Neighbouring bytes differ by 7 modulo 256, so a record copied from a shifted position does
    // not compare equal. Seed 1 gives 1, 8, 15 and so on.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

FolderEntry entryAt(const std::vector<uint8_t>& b, std::size_t at) {
    FolderEntry e;
    // Copied out instead of cast, because an entry can start at any byte offset. Only the first
    // byte is range checked, by at(), so the caller must pass an offset with a whole entry behind
    // it.
    std::memcpy(&e, &b.at(at), ENTRY_SIZE);
    return e;
}
int32_t offsetAt(const std::vector<uint8_t>& b, std::size_t entryAt) {
    // The offset field is the last four of an entry's 24 bytes, after one byte of flags and 19 of
    // name.
    return loadI32(&b.at(entryAt + 20));
}

// Root: R1, F1 (a parent link and R2), R3.
TreeFolder workedExample() {
    auto f1 = std::make_shared<TreeFolder>();
    f1->items.push_back(TreeItem::parent());
    // The record seeds follow the digits in the names, so a record that lands in another one's
    // place shows up in the data comparison.
    f1->items.push_back(TreeItem::record("R2", recordData(2)));
    TreeFolder root;
    root.items.push_back(TreeItem::record("R1", recordData(1)));
    root.items.push_back(TreeItem::sub("F1", f1));
    root.items.push_back(TreeItem::record("R3", recordData(3)));
    return root;
}

TEST(Rebuild, WorkedExampleLandsAtTheGivenOffsetsFromAnySourceLayout) {
    struct Layout {
        std::size_t deadSpace;
        bool childrenFirst;
        bool junk;
    };
    // The layouts differ in gaps, in order and in junk, while the tree is the same, so all four
    // must give the same file.
    const Layout layouts[] = {
        {0, false, false}, {1000, false, true}, {3, true, false}, {500, true, true}};
    std::vector<uint8_t> first;
    for (const auto& l : layouts) {
        SCOPED_TRACE(testing::Message() << "dead " << l.deadSpace << " childrenFirst "
                                        << l.childrenFirst << " junk " << l.junk);
        LayoutOptions options{l.deadSpace, l.childrenFirst, l.junk};
        const auto r = rebuild(layOutNoteBook(workedExample(), options));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.messages, "");
        const auto& b = r.bytes;
        // The pieces add up as 86 header + 888 root = 974 for R1, + 242 = 1216 for F1's block, +
        // 888 = 2104 for R2, + 242 = 2346 for R3, + 242 = 2588. F1's content comes before R3
        // because a sub-folder is finished before the next entry of its parent is taken.
        ASSERT_EQ(b.size(), 2588u);
        EXPECT_EQ(loadI32(&b[82]), 86);
        EXPECT_EQ(offsetAt(b, 86), 974);
        EXPECT_EQ(offsetAt(b, 86 + 24), 1216);
        EXPECT_EQ(offsetAt(b, 86 + 48), 2346);
        // The root's fourth slot must be free, since a free slot is what ends a folder's list.
        EXPECT_EQ(entryAt(b, 86 + 72).flags, 0);
        EXPECT_EQ(offsetAt(b, 1216), 86) << "F1's parent link";
        EXPECT_EQ(offsetAt(b, 1216 + 24), 2104);
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 974, b.begin() + 1216), recordData(1));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2104, b.begin() + 2346), recordData(2));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2346, b.end()), recordData(3));
        // The first layout's result becomes the yardstick for the other three.
        if (first.empty()) first = b;
        EXPECT_EQ(b, first) << "the source layout must not matter";
    }
}

TEST(Rebuild, RebuildingARebuiltFileChangesNothing) {
    LayoutOptions options{77, true, true};
    const auto once = rebuild(layOutNoteBook(workedExample(), options));
    ASSERT_EQ(once.status, 0);
    // A rebuilt file is already in depth-first order without gaps, so a second pass must give back
    // the same bytes, offsets included.
    const auto twice = rebuild(once.bytes);
    ASSERT_EQ(twice.status, 0);
    EXPECT_EQ(twice.bytes, once.bytes);
}

TEST(Rebuild, DropsDeadSpaceOfAGeneratedNoteBook) {
    // The generator places everything in depth-first order, so only the dead space goes.
    for (const std::size_t records : {1, 36, 37, 1300, 50000}) {
        SCOPED_TRACE(records);
        // Both calls share their first and last values, so they hold the same content, and the
        // version without gaps serves as the expected result. The counts 36 and 37 sit at the edge
        // of a folder's 37 slots.
        const auto compact = generateNoteBook({records, 0, 0, 5});
        const auto r = rebuild(generateNoteBook({records, 17, 1000, 5}));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.bytes, compact);
        EXPECT_EQ(rebuild(compact).bytes, compact);
    }
}

// A much-edited NoteBook, every block and record at a random place: the bytes of the plain
// algorithm, whether the source is seen whole or through windows (a file that offers no view).
TEST(Rebuild, FragmentedLayoutsMatchTheReference) {
    // Forwards reads and writes to a MemFile but overrides nothing that offers a view, so the
    // rebuild has to fetch the source through readAt.
    struct NoView final : HostFile {
        explicit NoView(std::shared_ptr<std::vector<uint8_t>> b) : file(std::move(b)) {}
        MemFile file;
        long long readAt(int64_t o, void* b, std::size_t s) override {
            return file.readAt(o, b, s);
        }
        long long writeAt(int64_t o, const void* b, std::size_t s) override {
            return file.writeAt(o, b, s);
        }
        int truncate(int64_t s) override { return file.truncate(s); }
        int sync() override { return 0; }
        int close() override { return 0; }
    };
    const std::pair<std::size_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    for (const auto& [levels, seed] : cases) {
        SCOPED_TRACE(levels);
        const auto source = generateFragmentedNoteBook({levels, seed});
        const auto model = modelRebuild(source, NAME);
        ASSERT_EQ(model.status, 0);
        const auto r = rebuild(source);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.bytes == model.target) << "seen whole";
        auto out = std::make_shared<std::vector<uint8_t>>();
        // Works on its own copy of the source and calls rebuildStreams directly, since rebuild()
        // wraps its sources in a plain MemFile.
        NoView windowed(std::make_shared<std::vector<uint8_t>>(source));
        MemFile target(out);
        StringOutput messages;
        EXPECT_EQ(rebuildStreams(windowed, target, NAME, messages), 0);
        EXPECT_TRUE(*out == model.target) << "seen through windows";
        EXPECT_EQ(rebuild(r.bytes).bytes, r.bytes);
    }
}

TEST(Rebuild, CarriesUnexaminedBytesThrough) {
    TreeFolder root;
    auto item = TreeItem::record("Ann \x01\xFF name bytes", recordData(9));
    // Bits outside the used and folder flags. The rebuild must keep them: 0xFC with the used bit
    // gives the 0xFD expected below, and 0x54 with both flag bits gives 0x57.
    item.extraFlags = 0xFC;
    root.items.push_back(item);
    auto sub = std::make_shared<TreeFolder>();
    auto link = TreeItem::parent();
    // With the folder bit set, a name that merely begins with ".." still counts as a parent link.
    // The whole name must survive while the offset is set to the new parent, here the root at 86.
    link.name = "..and more";
    link.extraFlags = 0x54;
    sub->items.push_back(link);
    root.items.push_back(TreeItem::sub("Folder", sub));
    auto source = layOutNoteBook(root, {12, true, false});
    std::array<uint8_t, 30> reserved;
    for (std::size_t i = 0; i < reserved.size(); ++i) reserved[i] = static_cast<uint8_t>(200 + i);
    // Bytes 50 to 79 lie between the signature, whose last byte is the NUL at 49, and the version
    // at 80. The rebuild does not examine them, so they must come out unchanged.
    std::copy(reserved.begin(), reserved.end(), source.begin() + 50);

    const auto r = rebuild(source);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(std::equal(reserved.begin(), reserved.end(), r.bytes.begin() + 50));
    const auto record = entryAt(r.bytes, 86);
    EXPECT_EQ(record.flags, 0xFD);
    // The name is compared over its 17 bytes, including the control byte and 0xFF, so no character
    // may be treated as text to be cleaned up or cut.
    EXPECT_EQ(std::string(record.name.begin(), record.name.begin() + 17),
              "Ann \x01\xFF name bytes");
    const int32_t subAt = offsetAt(r.bytes, 86 + 24);
    const auto parent = entryAt(r.bytes, subAt);
    EXPECT_EQ(parent.flags, 0x57);
    EXPECT_EQ(std::string(parent.name.begin(), parent.name.begin() + 10), "..and more");
    EXPECT_EQ(loadI32(parent.offset.data()), 86);
}

TEST(Rebuild, SharedTargetsAreCopiedOncePerEntry) {
    auto shared = std::make_shared<TreeFolder>();
    shared->items.push_back(TreeItem::record("in", recordData(5)));
    NoteBookImage image;
    const int32_t root = image.addFolder();
    const int32_t record = image.addRecord(recordData(4));
    const int32_t folder = image.addFolder();
    const int32_t inner = image.addRecord(recordData(5));
    // Entries a and b share one record, and f and g share one folder. The copy has no sharing
    // left: each entry gets its own copy, and a shared folder's content is copied again with it.
    image.setEntry(folder, 0, makeEntry(ENTRY_USED, "in", inner));
    image.setEntry(root, 0, makeEntry(ENTRY_USED, "a", record));
    image.setEntry(root, 1, makeEntry(ENTRY_USED, "b", record));
    image.setEntry(root, 2, makeEntry(ENTRY_USED | ENTRY_FOLDER, "f", folder));
    image.setEntry(root, 3, makeEntry(ENTRY_USED | ENTRY_FOLDER, "g", folder));
    image.setRoot(root);

    const auto r = rebuild(image.bytes());
    ASSERT_EQ(r.status, 0);
    // Root, a, b, f's block and its record, g's block and its record.
    EXPECT_EQ(r.bytes.size(), 86 + 888 + 242 + 242 + 2 * (888 + 242));
    EXPECT_EQ(offsetAt(r.bytes, 86), 974);
    EXPECT_EQ(offsetAt(r.bytes, 86 + 24), 974 + 242);
    // In numbers: a is at 974, b at 1216, f's block at 1458 with its record at 2346, g's block at
    // 2588 with its record at 3476, and the file ends at 3718.
    const int32_t f = offsetAt(r.bytes, 86 + 48), g = offsetAt(r.bytes, 86 + 72);
    EXPECT_EQ(f, 974 + 484);
    EXPECT_EQ(g, f + 888 + 242);
    EXPECT_EQ(offsetAt(r.bytes, f), f + 888);
    EXPECT_EQ(offsetAt(r.bytes, g), g + 888);
}

// One root folder whose entries the case fills in; `record` is a valid record's offset.
struct RootCase {
    const char* what;
    // Runs after the root and one valid record are in place and the root offset is set, so
    // im.size() in a case already counts both.
    std::function<void(NoteBookImage&, int32_t root, int32_t record)> build;
    int16_t status;
    std::string messages;
    std::size_t size;  // of the rebuilt file
};

TEST(Rebuild, FolderEdgeCases) {
    const RootCase cases[] = {
        {"first slot free", [](NoteBookImage&, int32_t, int32_t) {}, 0, "", 974},
        {"slot in use after a free one",
         [](NoteBookImage& im, int32_t root, int32_t rec) {
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "a", rec));
             // Slot 1 stays free, and the list ends there. The entry in slot 2 is not copied,
             // which is why only one record is counted in the size.
             im.setEntry(root, 2, makeEntry(ENTRY_USED, "lost", rec));
         },
         0, "", 974 + 242},
        {"all 37 slots in use",
         [](NoteBookImage& im, int32_t root, int32_t rec) {
             // A full folder has no free slot to end its list, so the walk has to stop at the 37th
             // entry by count. The one record is copied 37 times, giving 9,928 bytes.
             for (std::size_t i = 0; i < FOLDER_ENTRIES; ++i)
                 im.setEntry(root, i, makeEntry(ENTRY_USED, "r", rec));
         },
         0, "", 974 + 37 * 242},
        {"'..' without the folder bit is a record",
         [](NoteBookImage& im, int32_t root, int32_t rec) {
             // Only the folder bit makes ".." a parent link. Without it the entry is an ordinary
             // record and its 242 bytes are copied.
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "..", rec));
         },
         0, "", 974 + 242},
        {"parent link in the root",
         [](NoteBookImage& im, int32_t root, int32_t) {
             // The root has no parent to point to, so the link is an error even though 86 is a
             // valid folder offset.
             im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", 86));
         },
         -1, DESTROYED, 974},
        {"record past the end of the file",
         [](NoteBookImage& im, int32_t root, int32_t) {
             // A record at size - 241 would need one byte beyond the end. Nothing is appended for
             // it, so the target ends at 974 after the root block.
             im.setEntry(root, 0,
                         makeEntry(ENTRY_USED, "a", static_cast<int32_t>(im.size()) - 241));
         },
         -1, DESTROYED, 974},
        {"record at a negative offset",
         [](NoteBookImage& im, int32_t root, int32_t) {
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "a", -242));
         },
         -1, DESTROYED, 974},
        {"sub-folder past the end, after a copied record",
         [](NoteBookImage& im, int32_t root, int32_t rec) {
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "a", rec));
             // The block of a sub-folder is claimed in the target before its source is read, so
             // the failure leaves 888 bytes more than the root and the copied record: 2,104 in
             // all.
             im.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "f", 1 << 30));
         },
         -1, DESTROYED, 974 + 242 + 888},
        {"'.' folder leading to its own folder",
         [](NoteBookImage& im, int32_t root, int32_t) {
             // Only ".." is a parent link, so "." is followed like any sub-folder. Each turn adds
             // a block of 888 bytes until the default depth bound of 10,000 stops it.
             im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, ".", root));
         },
         -1, "Stack overflow!\n", 86 + 10000 * 888},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteBookImage image;
        const int32_t root = image.addFolder();
        const int32_t record = image.addRecord(recordData(1));
        image.setRoot(root);
        c.build(image, root, record);
        const auto r = rebuild(image.bytes());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_EQ(r.bytes.size(), c.size);
        // Whatever was copied, the rest of the root block stays zero.
        ASSERT_GE(r.bytes.size(), 974u);
        // Counts leading entries by their first byte, the flags, which is zero in a free slot.
        // Everything from that slot up to 974 must be zero, so a stale target may not shine
        // through.
        std::size_t used = 0;
        while (used < FOLDER_ENTRIES && r.bytes[86 + used * ENTRY_SIZE] != 0) ++used;
        EXPECT_TRUE(std::all_of(r.bytes.begin() + 86 + used * ENTRY_SIZE, r.bytes.begin() + 974,
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(r.bytes, modelRebuild(image.bytes(), NAME).target);
    }
}

TEST(Rebuild, HeaderChecks) {
    struct Case {
        const char* what;
        // Applied to a source that would otherwise rebuild without error, so the changed bytes
        // alone decide the outcome.
        std::function<void(std::vector<uint8_t>&)> change;
        int16_t status;
        std::string messages;
        std::size_t size;
    };
    // Size 0 means the header was refused before anything was written. A root offset of -1 passes
    // that check but ends the rebuild after the header, at 86, while -2 or an offset past the end
    // still claims the root block and ends at 974. Version 366 has the same low byte as 110, so it
    // catches a comparison of one byte only.
    const Case cases[] = {
        {"85 bytes", [](auto& b) { b.resize(85); }, -1, "\n**Error** Can't read a header from file",
         0},
        {"empty", [](auto& b) { b.clear(); }, -1, "\n**Error** Can't read a header from file", 0},
        {"byte 49 not NUL", [](auto& b) { b[49] = ' '; }, -1,
         "\n**Error** Specifyed file isn't Dorvane NoteBook file", 0},
        {"NUL inside the spaces", [](auto& b) { b[10] = 0; }, -1,
         "\n**Error** Specifyed file isn't Dorvane NoteBook file", 0},
        {"version 109", [](auto& b) { storeU16(&b[80], 109); }, -1,
         "\n**Error** Incorrected version of Dorvane NoteBook file", 0},
        {"version 111", [](auto& b) { storeU16(&b[80], 111); }, -1,
         "\n**Error** Incorrected version of Dorvane NoteBook file", 0},
        {"version 110 + 256", [](auto& b) { storeU16(&b[80], 366); }, -1,
         "\n**Error** Incorrected version of Dorvane NoteBook file", 0},
        {"root offset all bits set", [](auto& b) { storeI32(&b[82], -1); }, -1, "", 86},
        {"root offset -2", [](auto& b) { storeI32(&b[82], -2); }, -1, DESTROYED, 86 + 888},
        {"root offset beyond the end", [](auto& b) { storeI32(&b[82], 100000); }, -1, DESTROYED,
         86 + 888},
        {"header bytes 50 to 79 anything", [](auto& b) { std::fill(&b[50], &b[80], 0xFF); }, 0, "",
         2588},
        {"the mark of a rewrite under way",
         [](auto& b) {
             // Puts the mark over an otherwise valid header. A file left half rebuilt carries this
             // mark, and it must be refused as a source with the signature message.
             const auto marked =
                 markedHeader(std::span<const uint8_t, HEADER_SIZE>(b.data(), HEADER_SIZE), {});
             std::copy(marked.begin(), marked.end(), b.begin());
         },
         -1, "\n**Error** Specifyed file isn't Dorvane NoteBook file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = layOutNoteBook(workedExample(), {10, false, false});
        c.change(source);
        const auto r = rebuild(source);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.messages, c.messages);
        // Must stop the test on a mismatch, because the spans below read a whole header from the
        // result.
        ASSERT_EQ(r.bytes.size(), c.size);
        if (c.size >= HEADER_SIZE && c.status != 0) {
            // The header as read, stale root included, under the mark of a rewrite under way.
            const auto marked =
                markedHeader(std::span<const uint8_t, HEADER_SIZE>(source.data(), HEADER_SIZE), {});
            EXPECT_TRUE(std::equal(marked.begin(), marked.end(), r.bytes.begin()));
            MarkId backup;
            EXPECT_TRUE(hasRewriteMark(
                std::span<const uint8_t, HEADER_SIZE>(r.bytes.data(), HEADER_SIZE), &backup));
            // An unfinished target must not pass for a NoteBook. The signature is therefore absent
            // for as long as the mark stands, and a rebuild that fails leaves it that way.
            EXPECT_FALSE(hasNoteBookSignature(
                std::span<const uint8_t, HEADER_SIZE>(r.bytes.data(), HEADER_SIZE)));
        }
    }
}

// A chain of nested folders, each holding its sub-folder in slot 0.
std::vector<uint8_t> chain(std::size_t levels) {
    NoteBookImage image;
    // The root counts as the first level, so chain(1) is a root alone and chain(5) just fits a
    // depth bound of 5.
    int32_t previous = image.addFolder();
    image.setRoot(previous);
    for (std::size_t i = 1; i < levels; ++i) {
        const int32_t next = image.addFolder();
        image.setEntry(previous, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "sub", next));
        // The next pass puts the sub-folder entry into this same slot, so in the finished chain
        // only the deepest folder still holds a parent link.
        image.setEntry(next, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", previous));
        previous = next;
    }
    return image.take();
}

TEST(Rebuild, NestingUpToTheBoundAndOneBeyond) {
    struct Case {
        std::size_t levels, bound;
        int16_t status;
        std::string messages;
    };
    // Each bound is tried at its exact value and one level beyond. The first pair sits at the
    // default bound of 10,000, the second at a small one set through the limits.
    const Case cases[] = {
        {10000, 10000, 0, ""},
        {10001, 10000, -1, "Stack overflow!\n"},
        {5, 5, 0, ""},
        {6, 5, -1, "Stack overflow!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        PackLimits limits;
        limits.maxDepth = c.bound;
        const auto source = chain(c.levels);
        const auto r = rebuild(source, limits);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.messages, c.messages);
        if (c.status == 0) {
            EXPECT_EQ(r.bytes, source) << "a chain laid out in order is already compact";
        } else {
            // The folder beyond the bound claims no block, so exactly as many blocks as the bound
            // allows are in the target.
            EXPECT_EQ(r.bytes.size(), 86 + c.bound * 888);
        }
    }
}

TEST(Rebuild, OffsetsNeverPassTheLimit) {
    // The worked example needs exactly 2588 bytes.
    struct Case {
        int64_t maxEnd;
        int16_t status;
        std::size_t size;
    };
    // Each limit stops a different piece of the worked example, and the file ends where that piece
    // would have begun. With 2587, R3 would end at 2588, so the file stops at 2346; 2345 stops R2
    // at 2104; 2103 stops F1's block at 1216; 1000 stops R1 at 974. A piece that ends exactly on
    // the limit is still written.
    const Case cases[] = {{2588, 0, 2588},
                          {2587, -1, 2346},
                          {2104 + 241, -1, 2104},
                          {2104 - 1, -1, 1216},
                          {1000, -1, 974}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxEnd);
        PackLimits limits;
        limits.maxEnd = c.maxEnd;
        const auto source = layOutNoteBook(workedExample());
        const auto r = rebuild(source, limits);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.messages, c.status == 0 ? "" : DESTROYED);
        EXPECT_EQ(r.bytes.size(), c.size);
        EXPECT_EQ(r.bytes, modelRebuild(source, NAME, limits).target);
    }
}

// Random trees with random damage, against the reference rebuild: same status, same messages,
// same bytes, also when the rebuild fails half way.
TEST(Rebuild, MatchesTheReferenceOnRandomDamage) {
    // The fixed seed makes every run draw the same sources. Each round continues the same
    // sequence, so a failing round has to be reached through the ones before it.
    std::mt19937 random(1234);
    PackLimits limits;
    // Damaged offsets can make folders lead back into themselves and multiply. These two bounds
    // keep such a rebuild small, and the reference gets the same ones so that both stop at the
    // same place.
    limits.maxDepth = 40;
    limits.maxEnd = 1 << 20;
    int failures = 0, successes = 0;
    for (int round = 0; round < 400; ++round) {
        const auto source = randomDamagedSource(random);
        const auto r = rebuild(source, limits);
        const auto m = modelRebuild(source, NAME, limits);
        ASSERT_EQ(r.status, m.status) << "round " << round;
        ASSERT_EQ(r.messages, m.messages) << "round " << round;
        ASSERT_EQ(r.bytes, m.target) << "round " << round;
        (r.status == 0 ? successes : failures)++;
    }
    // Both outcomes must be exercised for the comparison to mean something.
    EXPECT_GT(successes, 50);
    EXPECT_GT(failures, 20);
}

// Records taken in turn from six regions megabytes apart: the source is seen through more
// windows than are kept, while the records read from them are still waiting to be written.
// Each region but the first starts a little before a multiple of 4 MB, so that some records
// also lie across the edge of a window.
TEST(Rebuild, RecordsScatteredOverTheSourceComeThroughWhole) {
    constexpr std::size_t REGIONS = 6, SUBFOLDERS = 36, PER_FOLDER = 36;
    NoteBookImage image;
    std::vector<std::vector<int32_t>> regions(REGIONS);
    for (std::size_t r = 0; r < REGIONS; ++r) {
        // Each region holds 36 * 36 / 6 = 216 records. That is fewer than 256, so no two records
        // of a region share a seed, and the six records with the same index in different regions
        // differ as well, by steps of 40.
        for (std::size_t i = 0; i < SUBFOLDERS * PER_FOLDER / REGIONS; ++i)
            regions[r].push_back(image.addRecord(recordData(static_cast<uint8_t>(r * 40 + i))));
        // Makes each region 4 MB - 1000 bytes long, records included. The second region then
        // starts at 86 + 4 MB - 1000, which is 914 bytes before the 4 MB mark, and its fourth
        // record, at bytes 726 to 967 of the region, lies across that mark.
        image.addDeadSpace((4 << 20) - RECORD_SIZE * regions[r].size() - 1000);
    }
    const int32_t root = image.addFolder();
    // The counter n runs on across the folders, so consecutive slots take records from consecutive
    // regions: n = 7 is record 1 of region 1, n = 8 is record 1 of region 2. All 1,296 records are
    // used once.
    for (std::size_t f = 0, n = 0; f < SUBFOLDERS; ++f) {
        const int32_t sub = image.addFolder();
        image.setEntry(root, f, makeEntry(ENTRY_USED | ENTRY_FOLDER, "f", sub));
        for (std::size_t slot = 0; slot < PER_FOLDER; ++slot, ++n)
            image.setEntry(sub, slot,
                           makeEntry(ENTRY_USED, "r", regions[n % REGIONS][n / REGIONS]));
    }
    image.setRoot(root);
    const std::vector<uint8_t>& source = image.bytes();
    const ModelResult expected = modelRebuild(source, NAME);
    ASSERT_EQ(expected.status, 0);

    const platform::testing::TempDir temp;
    const std::string dir = temp.path();
    writeBytes(dir + "/BOOK.BAK", source);
    auto posix = makePosixFs();
    // Its files offer no views: the source is read instead.
    platform::FaultyFileSystem unmapped(platform::makeHostFileSystem());
    // Makes the mapping of this one file fail, which forces the rebuild onto reads while the disk
    // content stays the same as in the mapped run.
    unmapped.faults = {{platform::FileFault::Op::map, "BOOK.BAK"}};
    auto noViews = makePosixFs(unmapped);
    const std::pair<const char*, HostFs*> sources[] = {{"mapped", posix.get()},
                                                       {"read", noViews.get()}};
    for (const auto& [kind, fs] : sources) {
        SCOPED_TRACE(kind);
        auto in = fs->open(dir + "/BOOK.BAK", OpenMode::read);
        auto out = posix->open(dir + "/BOOK.DVB", OpenMode::update);
        ASSERT_TRUE(in && out);
        StringOutput messages;
        EXPECT_EQ(rebuildStreams(*in, *out, NAME, messages), 0) << messages.text_;
        // One byte more than expected, so that a target that is too long is noticed: the read
        // would then return more than the expected size. The spare byte is dropped before the
        // comparison.
        std::vector<uint8_t> bytes(expected.target.size() + 1);
        EXPECT_EQ(out->readAt(0, bytes.data(), bytes.size()),
                  static_cast<long long>(expected.target.size()));
        bytes.pop_back();
        EXPECT_TRUE(bytes == expected.target);
    }
}

TEST(Rebuild, ShortReadsOfTheSource) {
    const auto source = layOutNoteBook(workedExample());  // its last record is the last needed
    const auto size = static_cast<int64_t>(source.size());
    struct Case {
        int64_t budget;  // bytes that get through; the header read comes first
        std::string messages;
    };
    // The header's 86 bytes are spent twice, once for the header check and again when the source
    // is read from its start, so a full rebuild needs 86 + size. One byte less cuts the last
    // record short.
    const Case cases[] = {
        {0, "\n**Error** Can't read a header from file"},
        {85, "\n**Error** Can't read a header from file"},
        {86, DESTROYED},
        {86 + 974, DESTROYED},
        {86 + size - 1, DESTROYED},
        {86 + size, ""},
    };
    const platform::testing::TempDir temp;
    const std::string dir = temp.path();
    writeBytes(dir + "/src", source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        auto out = std::make_shared<std::vector<uint8_t>>();
        MemFile target(out);
        // Made anew for each case, so that no case starts with a budget partly spent by the one
        // before.
        platform::FaultyFileSystem layer(platform::makeHostFileSystem());
        layer.faults = {{platform::FileFault::Op::read, "src", static_cast<uint64_t>(c.budget)}};
        auto faulty = makePosixFs(layer);
        auto failing = faulty->open(dir + "/src", OpenMode::read);
        ASSERT_TRUE(failing);
        StringOutput messages;
        const int16_t status = rebuildStreams(*failing, target, NAME, messages);
        EXPECT_EQ(messages.text_, c.messages);
        EXPECT_EQ(status, c.messages.empty() ? 0 : -1);
    }
}

TEST(Rebuild, FullTargetDisk) {
    const auto source = layOutNoteBook(workedExample());
    struct Case {
        std::size_t capacity;
        std::string messages;
    };
    // The header needs 86 bytes, so less room than that gives the header message. With 86 the
    // header fits and the root block does not, and 2587 is one byte short of the last record.
    const Case cases[] = {
        {0, "\n**Error** Can't write a header to file"},
        {85, "\n**Error** Can't write a header to file"},
        {86, DESTROYED},
        {2587, DESTROYED},
        {2588, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        auto in = std::make_shared<std::vector<uint8_t>>(source);
        auto out = std::make_shared<std::vector<uint8_t>>();
        MemFile sourceFile(in), targetFile(out, c.capacity);
        StringOutput messages;
        const int16_t status = rebuildStreams(sourceFile, targetFile, NAME, messages);
        EXPECT_EQ(messages.text_, c.messages);
        EXPECT_EQ(status, c.messages.empty() ? 0 : -1);
        // Holds for the failures too: a refused write must not leave the target larger than its
        // room.
        EXPECT_LE(out->size(), c.capacity);
    }
}

// The length the target has when a rebuild ends, found without one.
int64_t measured(const std::vector<uint8_t>& source, const PackLimits& limits = {}) {
    // The source must have a header that passes the check, so callers leave out those that do not.
    MemFile file(std::make_shared<std::vector<uint8_t>>(source));
    return rebuiltLength(file, limits);
}

// Every way a rebuild ends, complete or not, against the length of what it really wrote.
TEST(RebuiltLength, IsWhatTheRebuildLeavesWhereverItEnds) {
    const auto withRoot = [](auto build) {
        NoteBookImage image;
        const int32_t root = image.addFolder();
        const int32_t record = image.addRecord(recordData(1));
        image.setRoot(root);
        // Passes the arguments in the same order as RootCase::build, with the root and the valid
        // record already in place.
        build(image, root, record);
        return image.take();
    };
    // A folder whose last entry leads back to its grandparent, reached through a shared folder.
    const auto sharedThenCycle = [] {
        NoteBookImage image;
        const int32_t root = image.addFolder(), a = image.addFolder(), b = image.addFolder();
        const int32_t record = image.addRecord(recordData(3));
        image.setRoot(root);
        for (std::size_t i = 0; i < 3; ++i)
            image.setEntry(root, i, makeEntry(ENTRY_USED | ENTRY_FOLDER, "a", a));
        image.setEntry(a, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", root));
        image.setEntry(a, 1, makeEntry(ENTRY_USED, "r", record));
        image.setEntry(a, 2, makeEntry(ENTRY_USED | ENTRY_FOLDER, "b", b));
        image.setEntry(b, 0, makeEntry(ENTRY_USED, "r", record));
        image.setEntry(root, 3, makeEntry(ENTRY_USED | ENTRY_FOLDER, "c", b));
        // Closes the loop from a to b and back to a, which only the depth bound ends. With a bound
        // of 5 the levels are root, a, b, a, b: five blocks and four records, or 86 + 4440 + 968 =
        // 5494 bytes. The later entries of the root are not reached.
        image.setEntry(b, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "loop", a));
        return image.take();
    };
    // Below the root, four levels, as deep as a bound of five allows, then a record.
    const auto justFits = [] {
        auto deepest = std::make_shared<TreeFolder>();
        deepest->items.push_back(TreeItem::record("r", recordData(4)));
        // Three folders wrapped around the deepest one make four levels below the root, five with
        // it. The record after them in the root shows that the count goes on once the walk has
        // come back up.
        for (int level = 0; level < 3; ++level) {
            auto above = std::make_shared<TreeFolder>();
            above->items.push_back(TreeItem::parent());
            above->items.push_back(TreeItem::sub("d", deepest));
            deepest = above;
        }
        TreeFolder root;
        root.items.push_back(TreeItem::sub("d", deepest));
        root.items.push_back(TreeItem::record("after", recordData(5)));
        return layOutNoteBook(root);
    };
    auto rootMinusOne = layOutNoteBook(workedExample());
    // Expected to measure 86, because a root offset of -1 ends the rebuild before a block is
    // claimed. The root past the end, below, measures 974.
    storeI32(&rootMinusOne[82], -1);
    auto rootPastTheEnd = layOutNoteBook(workedExample());
    storeI32(&rootPastTheEnd[82], 1 << 24);
    PackLimits shallow;
    shallow.maxDepth = 5;
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        PackLimits limits;
    };
    const Case cases[] = {
        {"worked example, scattered", layOutNoteBook(workedExample(), {40, true, true}), {}},
        {"generated, with dead space", generateNoteBook({300, 7, 50, 2}), {}},
        {"fragmented", generateFragmentedNoteBook({2, 5}), {}},
        {"three levels shared 36 times", sharedChainNoteBook(3, 36), {}},
        {"five levels shared 4 times", sharedChainNoteBook(5, 4), {}},
        {"a chain up to the depth bound", chain(5), shallow},
        {"a chain one beyond the depth bound", chain(6), shallow},
        {"a chain of 10001", chain(10001), {}},
        {"shared folders that lead back into themselves", sharedThenCycle(), {}},
        {"the same, under a shallow bound", sharedThenCycle(), shallow},
        {"shared folders deeper than the bound", sharedChainNoteBook(7, 3), shallow},
        {"a sub-folder exactly as deep as the bound allows", justFits(), shallow},
        {"parent link in the root",
         withRoot([](NoteBookImage& im, int32_t root, int32_t rec) {
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "r", rec));
             im.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", 86));
         }),
         {}},
        {"record past the end",
         withRoot([](NoteBookImage& im, int32_t root, int32_t) {
             im.setEntry(root, 0,
                         makeEntry(ENTRY_USED, "a", static_cast<int32_t>(im.size()) - 241));
         }),
         {}},
        {"sub-folder past the end after a record",
         withRoot([](NoteBookImage& im, int32_t root, int32_t rec) {
             im.setEntry(root, 0, makeEntry(ENTRY_USED, "a", rec));
             im.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "f", 1 << 30));
         }),
         {}},
        {"broken record in a shared folder",
         withRoot([](NoteBookImage& im, int32_t root, int32_t rec) {
             const int32_t sub = im.addFolder();
             im.setEntry(sub, 0, makeEntry(ENTRY_USED, "r", rec));
             // The failure falls inside the first copy of the shared folder: root block, folder
             // block and one record, 2,104 bytes. The second entry for the same folder must add
             // nothing to the length.
             im.setEntry(sub, 1, makeEntry(ENTRY_USED, "gone", -5));
             im.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "s", sub));
             im.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "s", sub));
         }),
         {}},
        {"root all bits set", rootMinusOne, {}},
        {"root past the end", rootPastTheEnd, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls rebuildOver directly, since one real rebuild over an empty target is enough to
        // compare the length with.
        const Rebuilt r = rebuildOver(c.source, {}, c.limits);
        ASSERT_TRUE(r.written);
        EXPECT_EQ(measured(c.source, c.limits), static_cast<int64_t>(r.bytes.size()));
    }
    std::mt19937 random(99);
    PackLimits limits;
    // Only the depth is bounded here. The measured length is not cut by maxEnd, so a rebuild
    // stopped by that limit would leave a shorter file than the one measured.
    limits.maxDepth = 40;
    for (int round = 0; round < 300; ++round) {
        const auto source = randomDamagedSource(random);
        const auto m = modelRebuild(source, NAME, limits);
        if (m.target.empty()) continue;  // fails the header check: not measured
        ASSERT_EQ(measured(source, limits), static_cast<int64_t>(m.target.size()))
            << "round " << round;
    }
}

// The rebuild runs into its offset limit exactly when the length found passes it.
TEST(RebuiltLength, PassesTheOffsetLimitWhenTheRebuildWould) {
    for (const auto& source : {layOutNoteBook(workedExample()), sharedChainNoteBook(3, 5)}) {
        const int64_t length = measured(source);
        // The first limit is one byte below the start of the last record, so the piece before it
        // already fails. The second fails on the last record alone, the third fits exactly and the
        // fourth leaves a byte to spare.
        for (const int64_t maxEnd : {length - 243, length - 1, length, length + 1}) {
            SCOPED_TRACE(maxEnd);
            PackLimits limits;
            limits.maxEnd = maxEnd;
            // The length has to be the full one even when it lies above maxEnd, because comparing
            // the two tells in advance whether the rebuild will fail.
            EXPECT_EQ(measured(source, limits), length) << "the limit does not cut the count";
            const Rebuilt r = rebuildOver(source, {}, limits);
            EXPECT_EQ(r.status != 0, length > maxEnd);
            EXPECT_EQ(r.messages, length > maxEnd ? DESTROYED : "");
        }
    }
}

// Seven levels, each leading 36 times to the same folder: 6,544 bytes that a rebuild would
// multiply to some 19 TB. Counted once per folder, found at once; far larger, the count
// saturates rather than wraps.
TEST(RebuiltLength, SharedFoldersAreCountedAsCopiedYetExaminedOnce) {
    // Each folder is stored once, so the source is 86 + 7 * 888 + 242 = 6544 bytes.
    const auto dag = sharedChainNoteBook(7, 36);
    ASSERT_EQ(dag.size(), 6544u);
    int64_t folders = 0, power = 1;
    // Level by level the folder is copied 1, 36, 1296 and so on times, and the sum is
    // 2,238,976,117 blocks. After the loop, power is 36 to the seventh, the number of copies of
    // the single record at the bottom.
    for (int level = 0; level < 7; ++level, power *= 36) folders += power;
    EXPECT_EQ(measured(dag), 86 + 888 * folders + 242 * power);
    EXPECT_GT(measured(dag), INT32_MAX);
    // With thirteen levels the copies of the record alone number 36 to the thirteenth, about
    // 1.7e20, which is beyond the 9.2e18 an int64_t can hold.
    EXPECT_EQ(measured(sharedChainNoteBook(13, 36)), INT64_MAX);
}

}  // namespace
}  // namespace pack

/*
 * Builds NoteBook images in memory and reads them back byte by byte, so that the builders and the
 * format's helpers check each other. Tables of cases cover the signature and parent links, and
 * single images cover offsets, padding and slot order. The last test walks a generated tree from
 * the root offset at header byte 82, following entries as a reader of the file would.
 */
#include "pack/notebook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace pack {
namespace {

// Only a view of the first 86 bytes: the vector must hold that many and outlive the span.
std::span<const uint8_t, HEADER_SIZE> headerOf(const std::vector<uint8_t>& image) {
    return std::span<const uint8_t, HEADER_SIZE>(image.data(), HEADER_SIZE);
}

TEST(NoteBookSignature, ComparesFiftyBytesAsText) {
    struct Case {
        const char* what;
        std::size_t at;
        uint8_t value;
        bool accepted;
    };
    // The untouched row writes a space over the space already at byte 0. Byte 49 must be the NUL,
    // while byte 50 is the first reserved byte and takes no part in the comparison.
    const Case cases[] = {
        {"untouched", 0, ' ', true},          {"byte 49 a space", 49, ' ', false},
        {"byte 49 a letter", 49, 'x', false}, {"NUL at 0", 0, 0, false},
        {"NUL at 48", 48, 0, false},          {"tab at 17", 17, '\t', false},
        {"byte 50 anything", 50, 0xFF, true},
    };
    for (const auto& c : cases) {
        // A fresh image for each case, so that one changed byte does not carry over into the next.
        auto image = NoteBookImage().take();
        image[c.at] = c.value;
        EXPECT_EQ(hasNoteBookSignature(headerOf(image)), c.accepted) << c.what;
    }
}

TEST(NoteBookEntry, ParentLinkNeedsFolderBitAndTwoFullStops) {
    struct Case {
        uint8_t flags;
        const char* name;
        bool parent;
    };
    // Only the first two characters of the name count, so "..more" is a parent link too, and
    // further flag bits such as 0x80 do not matter.
    const Case cases[] = {
        {ENTRY_USED | ENTRY_FOLDER, "..", true},        {ENTRY_USED | ENTRY_FOLDER, "..more", true},
        {ENTRY_USED | ENTRY_FOLDER | 0x80, "..", true}, {ENTRY_USED, "..", false},
        {ENTRY_USED | ENTRY_FOLDER, ".", false},        {ENTRY_USED | ENTRY_FOLDER, ". .", false},
        {ENTRY_USED | ENTRY_FOLDER, "Work", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isParentLink(makeEntry(c.flags, c.name, 1)), c.parent) << c.name;
}

TEST(NoteBookEntry, StoresLittleEndianOffsetAndCutsLongNames) {
    const auto e = makeEntry(ENTRY_USED, "a name far longer than nineteen", -2);
    // The 19 characters fill the name field completely, leaving no terminating NUL, hence the
    // string built from iterators.
    EXPECT_EQ(std::string(e.name.begin(), e.name.end()), "a name far longer t");
    const uint8_t expected[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(e.offset.data(), expected, 4), 0);
    EXPECT_EQ(loadI32(e.offset.data()), -2);
}

TEST(NoteBookImage, PlacesThingsWhereItSays) {
    NoteBookImage image(111);
    const int32_t root = image.addFolder();
    image.addDeadSpace(10, 0xAA);
    const uint8_t data[3] = {1, 2, 3};
    const int32_t record = image.addRecord(data);
    image.setEntry(root, 0, makeEntry(ENTRY_USED, "R", record));
    image.setRoot(root);
    const auto& b = image.bytes();
    EXPECT_EQ(root, 86);
    // The record lands at 86 + 888 + 10 = 984, and the image ends at 984 + 242 = 1226.
    EXPECT_EQ(record, 86 + 888 + 10);
    EXPECT_EQ(b.size(), static_cast<std::size_t>(record) + RECORD_SIZE);
    EXPECT_EQ(loadU16(&b[80]), 111);
    EXPECT_EQ(loadI32(&b[82]), 86);
    EXPECT_EQ(b[86 + 888], 0xAA);
    EXPECT_EQ(b[record + 2], 3);
    EXPECT_EQ(b[record + 3], 0);
    // An entry's offset follows one flag byte and 19 name bytes, so slot 0 keeps it at byte 20 of
    // the block.
    EXPECT_EQ(loadI32(&b[86 + 20]), record);
    EXPECT_THROW(image.setEntry(root, 37, FolderEntry{}), std::out_of_range);
}

// Follows an entry of the image: the entry at slot `slot` of the block at `folder`.
FolderEntry entryAt(const std::vector<uint8_t>& b, int32_t folder, std::size_t slot) {
    // FolderEntry is exactly its 24 stored bytes, so a plain copy decodes it. The slot must lie
    // inside the image, since the index is not checked.
    FolderEntry e;
    std::memcpy(&e, &b[folder + slot * ENTRY_SIZE], ENTRY_SIZE);
    return e;
}

TEST(NoteBookLayout, EveryOffsetLeadsToWhatTheTreeSays) {
    for (const bool childrenFirst : {false, true}) {
        // One folder object under two entries, to show that it is placed once and that both
        // offsets agree.
        auto shared = std::make_shared<TreeFolder>();
        shared->items.push_back(TreeItem::parent());
        shared->items.push_back(TreeItem::record("inner", {7, 7}));
        TreeFolder root;
        root.items.push_back(TreeItem::record("first", {1}));
        root.items.push_back(TreeItem::sub("sub", shared));
        root.items.push_back(TreeItem::sub("again", shared));
        LayoutOptions options;
        options.childrenFirst = childrenFirst;
        options.deadSpace = 5;
        const auto b = layOutNoteBook(root, options);

        const int32_t rootAt = loadI32(&b[82]);
        const auto first = entryAt(b, rootAt, 0);
        const auto sub = entryAt(b, rootAt, 1);
        const auto again = entryAt(b, rootAt, 2);
        EXPECT_EQ(first.flags, ENTRY_USED);
        EXPECT_EQ(b[loadI32(first.offset.data())], 1);
        EXPECT_EQ(sub.flags, ENTRY_USED | ENTRY_FOLDER);
        EXPECT_EQ(loadI32(sub.offset.data()), loadI32(again.offset.data())) << "placed once";
        const int32_t subAt = loadI32(sub.offset.data());
        EXPECT_TRUE(isParentLink(entryAt(b, subAt, 0)));
        EXPECT_EQ(loadI32(entryAt(b, subAt, 0).offset.data()), rootAt);
        EXPECT_EQ(b[loadI32(entryAt(b, subAt, 1).offset.data()) + 1], 7);
        // The root has three items, so slot 3 is the first free one.
        EXPECT_EQ(entryAt(b, rootAt, 3).flags, 0);
        // Root first means the root block directly follows its dead space; children first puts
        // it last.
        if (childrenFirst)
            EXPECT_EQ(static_cast<std::size_t>(rootAt) + FOLDER_BLOCK_SIZE, b.size());
        else
            EXPECT_EQ(rootAt, 86 + 5);
    }
}

TEST(NoteBookLayout, JunkSitsBehindTheFreeSlot) {
    TreeFolder root;
    root.items.push_back(TreeItem::record("only", {}));
    LayoutOptions options;
    options.junkAfterFreeSlot = true;
    const auto b = layOutNoteBook(root, options);
    // Without dead space the root block starts right at 86. Slot 1 ends the folder, and the used
    // flag in slot 2 is the garbage a reader must not reach.
    EXPECT_EQ(entryAt(b, 86, 1).flags, 0);
    EXPECT_EQ(entryAt(b, 86, 2).flags, ENTRY_USED);
}

TEST(NoteBookLayout, RefusesAnOverfullFolder) {
    TreeFolder root;
    // One item more than the 37 slots of a block.
    for (int i = 0; i < 38; ++i) root.items.push_back(TreeItem::record("r", {}));
    EXPECT_THROW(layOutNoteBook(root), std::invalid_argument);
}

// The fragmented layout: the tree it promises, with blocks and records in no order.
TEST(NoteBookFragmented, HoldsTheTreeItSaysInNoOrder) {
    const auto image = generateFragmentedNoteBook({2, 7});
    std::size_t folders = 0, records = 0, backwards = 0;
    // Shared by all levels of the walk, unlike subs and here, which are counted afresh for each
    // folder.
    int32_t last = 0;
    // A std::function, so that the lambda can call itself. It returns void because a failing
    // ASSERT_LE leaves by a plain return, ending only the current call.
    std::function<void(int32_t, std::size_t, int32_t)> walk = [&](int32_t at, std::size_t level,
                                                                  int32_t parent) {
        ++folders;
        std::size_t subs = 0, here = 0;
        for (std::size_t slot = 0; slot < FOLDER_ENTRIES; ++slot) {
            FolderEntry e;
            std::memcpy(&e, &image.at(at + slot * ENTRY_SIZE), ENTRY_SIZE);
            if ((e.flags & ENTRY_USED) == 0) break;
            const int32_t offset = loadI32(e.offset.data());
            if (isParentLink(e)) {
                EXPECT_EQ(slot, 0u);
                EXPECT_EQ(offset, parent);
                continue;
            }
            // Counts the steps back in the file between entries as they are met, depth first. A
            // layout placed in that same order would give none.
            if (offset < last) ++backwards;
            last = offset;
            if (e.flags & ENTRY_FOLDER) {
                ++subs;
                walk(offset, level + 1, at);
            } else {
                ++here;
                ASSERT_LE(static_cast<std::size_t>(offset) + RECORD_SIZE, image.size());
            }
        }
        records += here;
        EXPECT_EQ(subs, level == 2 ? 0u : 4u);
        EXPECT_GE(here, level == 2 ? 32u : 31u);
        EXPECT_LE(here, level == 2 ? 34u : 32u);
    };
    walk(loadI32(&image[82]), 0, 0);
    // Four sub-folders at each of two levels below the root: 1 + 4 + 16 = 21.
    EXPECT_EQ(folders, 21u);
    EXPECT_GT(backwards, records / 4) << "placed in no order";
}

}  // namespace
}  // namespace pack

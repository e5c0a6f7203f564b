// The NoteBook file of the Dorvane phone suite: an 86-byte header at offset 0, folder blocks of
// 37 entry slots, and 242-byte records, placed anywhere after the header. All numbers are
// little-endian; offsets are signed 32-bit byte offsets from the start of the file. The layout,
// shared with the DOS build, is pack/notebook_format.h; this header adds what the host builds
// NoteBook images with.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/notebook_format.h"

namespace pack {

FolderEntry makeEntry(uint8_t flags, std::string_view name, int32_t offset);

// ---- Building NoteBook images in memory (tests, benchmarks, demo files) ----

// Appends blocks and records to a growing image; offsets are handed out as things are placed,
// so a caller can put them in any order and leave dead space between them.
class NoteBookImage {
  public:
    explicit NoteBookImage(uint16_t version = NOTEBOOK_VERSION);
    // Appends a zeroed folder block; returns its offset.
    int32_t addFolder();
    // Appends one record (shorter data is padded with zeros, longer is cut); returns its offset.
    int32_t addRecord(std::span<const uint8_t> data);
    // Appends `size` bytes that no offset reaches.
    void addDeadSpace(std::size_t size, uint8_t fill = 0xE5);
    void setEntry(int32_t folder, std::size_t slot, const FolderEntry& entry);
    void setRoot(int32_t offset);
    // Header bytes 50 to 79, which the rebuild carries through.
    void setReserved(std::span<const uint8_t, 30> bytes);
    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// A tree to lay out: folders hold items in slot order (at most 37).
struct TreeItem;
struct TreeFolder {
    std::vector<TreeItem> items;
};
struct TreeItem {
    enum class Kind { record, folder, parentLink };
    Kind kind = Kind::record;
    std::string name;
    uint8_t extraFlags = 0;     // flag bits 2 to 7, carried through by the rebuild
    std::vector<uint8_t> data;  // record contents
    std::shared_ptr<TreeFolder> folder;

    static TreeItem record(std::string name, std::vector<uint8_t> data);
    static TreeItem sub(std::string name, std::shared_ptr<TreeFolder> folder);
    static TreeItem parent();
};

struct LayoutOptions {
    std::size_t deadSpace = 0;   // dead bytes before every placed block and record
    bool childrenFirst = false;  // place what a folder leads to before the folder's own block
    // Garbage written into the slots after the last item of each folder, behind a free slot.
    bool junkAfterFreeSlot = false;
};

// Lays out the tree as a NoteBook image. A folder shared by several items is placed once and
// every item leads to that one block. Recursive: meant for shallow trees.
std::vector<uint8_t> layOutNoteBook(const TreeFolder& root, const LayoutOptions& options = {});

// A generated NoteBook of many records: leaf folders of up to 36 records under as many levels of
// folders as needed, every folder but the root starting with its parent link, each folder's
// block ahead of what it leads to, and runs of dead space between the records.
struct GenerateOptions {
    std::size_t records = 1000;
    std::size_t deadEvery = 0;  // dead space after every this many records (0: none)
    std::size_t deadSize = 0;
    uint32_t seed = 1;  // record contents
};
std::vector<uint8_t> generateNoteBook(const GenerateOptions& options);

// A NoteBook as an old, much-edited one looks: `levels` levels of folders below the root, each
// folder but the root starting with its parent link, holding 32 to 34 records if it is of the
// deepest level, else 4 sub-folders and 31 or 32 records; every block and record at a random
// place of the file, 2% of them behind a few dead bytes. 7 levels make about 200 MB.
struct FragmentedOptions {
    std::size_t levels = 7;
    uint32_t seed = 1;
};
std::vector<uint8_t> generateFragmentedNoteBook(const FragmentedOptions& options);

// A small NoteBook whose rebuild is vast: `levels` folders, every one of whose `fanOut` entries
// leads to the next folder, and the last one's to one record. A rebuild copies a folder each time
// it is reached: 86 + 888 * (1 + f + ... + f^(levels-1)) + 242 * f^levels bytes.
std::vector<uint8_t> sharedChainNoteBook(std::size_t levels, std::size_t fanOut);

}  // namespace pack

/*
 * Builds NoteBook images in memory: a header, then folder blocks and records appended one after
 * another, with entries that point to their targets by byte offset. NoteBookImage does the
 * appending and patching, and the builders on top of it lay out a caller's tree, generate a
 * regular or a fragmented one, or chain folders that share their children. A block's offset is
 * known only once it has been appended, so each builder places a target before it writes an entry
 * that points there. The root offset goes into the header last.
 */
#include "pack/notebook.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace pack {

// A name longer than the field is cut to fit, and one that fills it has no zero after it. Shorter
// names are padded with zeros, because the entry starts zeroed.
FolderEntry makeEntry(uint8_t flags, std::string_view name, int32_t offset) {
    FolderEntry e{};
    e.flags = flags;
    std::copy_n(name.begin(), std::min(name.size(), e.name.size()), e.name.begin());
    storeI32(e.offset.data(), offset);
    return e;
}

// The header starts as zeros, so the root offset at byte 82 reads 0 until setRoot is called.
NoteBookImage::NoteBookImage(uint16_t version) : bytes_(HEADER_SIZE, 0) {
    const auto s = noteBookSignature();
    std::copy(s.begin(), s.end(), bytes_.begin());
    storeU16(&bytes_[80], version);
}

// The old size is the new block's offset. The block is zero-filled, so its slots hold no flags
// until setEntry writes them.
int32_t NoteBookImage::addFolder() {
    const auto at = static_cast<int32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + FOLDER_BLOCK_SIZE, 0);
    return at;
}

// Takes up exactly RECORD_SIZE bytes whatever the input: shorter data is padded with zeros, longer
// data is cut.
int32_t NoteBookImage::addRecord(std::span<const uint8_t> data) {
    const auto at = static_cast<int32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + RECORD_SIZE, 0);
    std::copy_n(data.begin(), std::min(data.size(), RECORD_SIZE), bytes_.begin() + at);
    return at;
}

void NoteBookImage::addDeadSpace(std::size_t size, uint8_t fill) {
    bytes_.resize(bytes_.size() + size, fill);
}

// Only the bounds are checked, not that a folder block really begins at this offset. The entry is
// copied byte for byte, so the memory layout of FolderEntry is the layout in the image.
void NoteBookImage::setEntry(int32_t folder, std::size_t slot, const FolderEntry& entry) {
    if (folder < 0 || slot >= FOLDER_ENTRIES ||
        static_cast<std::size_t>(folder) + (slot + 1) * ENTRY_SIZE > bytes_.size())
        throw std::out_of_range("folder slot outside the image");
    const auto* p = reinterpret_cast<const uint8_t*>(&entry);
    std::copy_n(p, ENTRY_SIZE, bytes_.begin() + folder + slot * ENTRY_SIZE);
}

void NoteBookImage::setRoot(int32_t offset) { storeI32(&bytes_[82], offset); }

void NoteBookImage::setReserved(std::span<const uint8_t, 30> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + SIGNATURE_SIZE);
}

TreeItem TreeItem::record(std::string name, std::vector<uint8_t> data) {
    TreeItem t;
    t.kind = Kind::record;
    t.name = std::move(name);
    t.data = std::move(data);
    return t;
}

// The pointer is shared, so one folder may hang under several items; Layout then places it once
// and points each item at the same block.
TreeItem TreeItem::sub(std::string name, std::shared_ptr<TreeFolder> folder) {
    TreeItem t;
    t.kind = Kind::folder;
    t.name = std::move(name);
    t.folder = std::move(folder);
    return t;
}

// Carries no target of its own: Layout::fill finds the parent from the path by which the folder
// was first reached.
TreeItem TreeItem::parent() {
    TreeItem t;
    t.kind = Kind::parentLink;
    t.name = "..";
    return t;
}

namespace {

// Places every folder once and every record once per item, then fills the slots.
class Layout {
  public:
    // Both arguments are kept by reference and must outlive the Layout.
    Layout(NoteBookImage& image, const LayoutOptions& options) : image_(image), options_(options) {}

    // Appends the blocks and notes their offsets, writing no entries yet. A folder met again
    // returns at once.
    int32_t place(const TreeFolder& folder, const TreeFolder* parent) {
        if (auto it = folders_.find(&folder); it != folders_.end()) return it->second.offset;
        if (folder.items.size() > FOLDER_ENTRIES)
            throw std::invalid_argument("a folder holds at most 37 entries");
        // Registered before descending, so a folder that leads back to itself ends the recursion.
        // The reference stays good while deeper calls add folders, since std::map does not move
        // its elements.
        auto& placed = folders_[&folder];
        placed.parent = parent;
        if (!options_.childrenFirst) placed.offset = placeBlock();
        for (const auto& item : folder.items) {
            if (item.kind == TreeItem::Kind::record) {
                image_.addDeadSpace(options_.deadSpace);
                // Keyed by the item's address, so the tree must not be changed or moved between
                // place and fill.
                records_[&item] = image_.addRecord(item.data);
            } else if (item.kind == TreeItem::Kind::folder) {
                if (!item.folder) throw std::invalid_argument("folder item without a folder");
                place(*item.folder, &folder);
            }
        }
        if (options_.childrenFirst) placed.offset = placeBlock();
        return placed.offset;
    }

    // Runs after place has finished: only then does every folder have its offset, whichever of
    // parent and child was placed first.
    void fill() {
        for (const auto& [folder, placed] : folders_) {
            std::size_t slot = 0;
            for (const auto& item : folder->items) {
                int32_t target = 0;
                // The mask drops the low two bits of extraFlags, so 0x07 adds only 0x04; the
                // item's kind decides the folder flag.
                uint8_t flags = ENTRY_USED | (item.extraFlags & 0xFC);
                switch (item.kind) {
                    case TreeItem::Kind::record:
                        target = records_.at(&item);
                        break;
                    case TreeItem::Kind::folder:
                        target = folders_.at(item.folder.get()).offset;
                        flags |= ENTRY_FOLDER;
                        break;
                    case TreeItem::Kind::parentLink:
                        // The root has no parent, so a parent link in it gets offset 0. A shared
                        // folder's link leads to the folder that reached it first.
                        target = placed.parent ? folders_.at(placed.parent).offset : 0;
                        flags |= ENTRY_FOLDER;
                        break;
                }
                image_.setEntry(placed.offset, slot++, makeEntry(flags, item.name, target));
            }
            // Here slot is the first free one. With 37 slots, 35 items leave 35 free and put the
            // junk in 36; with 36 items there is no room for both and none is written.
            if (options_.junkAfterFreeSlot && slot + 1 < FOLDER_ENTRIES) {
                // A free slot, then a used-looking one that must not survive a rebuild.
                image_.setEntry(placed.offset, slot + 1,
                                makeEntry(ENTRY_USED, "junk", placed.offset));
            }
        }
    }

  private:
    struct Placed {
        int32_t offset = 0;
        const TreeFolder* parent = nullptr;  // the folder that first leads here
    };

    int32_t placeBlock() {
        image_.addDeadSpace(options_.deadSpace);
        return image_.addFolder();
    }

    NoteBookImage& image_;
    const LayoutOptions& options_;
    std::map<const TreeFolder*, Placed> folders_;
    std::map<const TreeItem*, int32_t> records_;
};

}  // namespace

std::vector<uint8_t> layOutNoteBook(const TreeFolder& root, const LayoutOptions& options) {
    NoteBookImage image;
    Layout layout(image, options);
    const int32_t rootOffset = layout.place(root, nullptr);
    layout.fill();
    image.setRoot(rootOffset);
    return image.take();
}

namespace {

// Lays out one folder of the generated tree and everything below it, depth first.
class Generator {
  public:
    // Setting the low bit keeps the state from being zero, where the xor shifts would stay stuck.
    // Seeds 6 and 7 therefore give the same image.
    Generator(NoteBookImage& image, const GenerateOptions& options)
        : image_(image), options_(options), state_(options.seed | 1) {}

    // `records` records below this folder, in leaves of at most PER_FOLDER.
    int32_t folder(std::size_t records, int32_t parent) {
        // Placed ahead of its sub-folders, which need this offset for their ".." entries.
        const int32_t at = image_.addFolder();
        std::size_t slot = 0;
        // Offset 0 can stand for "no parent" because the header lies there, never a folder.
        if (parent != 0)
            image_.setEntry(at, slot++, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", parent));
        if (records <= PER_FOLDER) {
            for (std::size_t i = 0; i < records; ++i)
                image_.setEntry(at, slot++, makeEntry(ENTRY_USED, nextName(), record()));
            return at;
        }
        // Split evenly into at most PER_FOLDER sub-trees of leaves.
        std::size_t leafRecords = PER_FOLDER;
        while ((records + leafRecords - 1) / leafRecords > PER_FOLDER) leafRecords *= PER_FOLDER;
        // For 1000 records, 36 per sub-tree gives 28 sub-folders, the last holding 28. For 2000
        // that would be 56, so the size grows to 1296 and gives two sub-trees, of 1296 and 704
        // records.
        for (std::size_t done = 0; done < records; done += leafRecords) {
            const int32_t sub = folder(std::min(leafRecords, records - done), at);
            image_.setEntry(at, slot++, makeEntry(ENTRY_USED | ENTRY_FOLDER, "Folder", sub));
        }
        return at;
    }

  private:
    // One less than the 37 slots of a folder, leaving room for "..".
    static constexpr std::size_t PER_FOLDER = 36;

    int32_t record() {
        std::array<uint8_t, RECORD_SIZE> data;
        for (auto& b : data) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            b = static_cast<uint8_t>(state_);
        }
        const int32_t at = image_.addRecord(data);
        // A deadEvery of 0 turns the gaps off and is tested first, as it cannot be a divisor. With
        // 3, gaps follow the third record, the sixth and so on.
        if (options_.deadEvery != 0 && ++count_ % options_.deadEvery == 0)
            image_.addDeadSpace(options_.deadSize);
        return at;
    }

    std::string nextName() { return "Entry " + std::to_string(names_++); }

    NoteBookImage& image_;
    const GenerateOptions& options_;
    uint32_t state_;
    std::size_t count_ = 0;
    std::size_t names_ = 0;
};

}  // namespace

std::vector<uint8_t> generateNoteBook(const GenerateOptions& options) {
    NoteBookImage image;
    Generator generator(image, options);
    image.setRoot(generator.folder(options.records, 0));
    return image.take();
}

namespace {

// The tree of a fragmented NoteBook, its nodes numbered as they are made.
class Fragmenter {
  public:
    explicit Fragmenter(const FragmentedOptions& options)
        : options_(options), state_(options.seed | 1) {}

    // Numbers the whole tree first, places the nodes in shuffled order, then links them. The nodes
    // are never cleared, so this is meant to run once per object.
    std::vector<uint8_t> make() {
        makeFolder(0, NONE);
        // A random order of placement, each node at the next free place.
        std::vector<std::size_t> order(nodes_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // A Fisher-Yates shuffle: each step swaps the last open position with one at or before it.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
        NoteBookImage image;
        std::array<uint8_t, RECORD_SIZE> data;
        for (const std::size_t n : order) {
            // About one node in fifty is preceded by a gap of 1 to 64 bytes.
            if (next() % 50 == 0) image.addDeadSpace(1 + next() % 64);
            if (nodes_[n].folder) {
                nodes_[n].offset = image.addFolder();
            } else {
                for (auto& b : data) b = static_cast<uint8_t>(next());
                nodes_[n].offset = image.addRecord(data);
            }
        }
        // Needs a second pass, since after the shuffle a parent may lie behind its children.
        for (const Node& node : nodes_) {
            if (!node.folder) continue;
            std::size_t slot = 0;
            if (node.parent != NONE)
                image.setEntry(
                    node.offset, slot++,
                    makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", nodes_[node.parent].offset));
            for (const std::size_t c : node.children) {
                const Node& child = nodes_[c];
                image.setEntry(node.offset, slot++,
                               child.folder
                                   ? makeEntry(ENTRY_USED | ENTRY_FOLDER, "Folder", child.offset)
                                   : makeEntry(ENTRY_USED, "Entry", child.offset));
            }
        }
        image.setRoot(nodes_[0].offset);
        return image.take();
    }

  private:
    static constexpr std::size_t NONE = SIZE_MAX;
    static constexpr std::size_t SUB_FOLDERS = 4;

    struct Node {
        bool folder;
        std::size_t parent;
        std::vector<std::size_t> children;  // in slot order
        int32_t offset = 0;
    };

    // Adds a folder and its whole subtree to nodes_ and returns its index. The first call gets
    // index 0, which make uses as the root.
    std::size_t makeFolder(std::size_t level, std::size_t parent) {
        const std::size_t at = nodes_.size();
        nodes_.push_back({true, parent, {}});
        const bool deepest = level == options_.levels;
        // Keeps each folder within 37 slots: the deepest have 32 to 34 records, the others 31 or
        // 32 plus four sub-folders, and ".." takes one more.
        const std::size_t records = deepest ? 32 + next() % 3 : 31 + next() % 2;
        // Collected locally because the recursion grows nodes_, which may move its elements and
        // would leave a reference into it dangling.
        std::vector<std::size_t> children;
        for (std::size_t r = 0; r < records; ++r) {
            children.push_back(nodes_.size());
            nodes_.push_back({false, at, {}});
        }
        if (!deepest)
            for (std::size_t f = 0; f < SUB_FOLDERS; ++f)
                children.insert(
                    children.begin() + static_cast<std::ptrdiff_t>(next() % (children.size() + 1)),
                    makeFolder(level + 1, at));
        nodes_[at].children = std::move(children);
        return at;
    }

    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    const FragmentedOptions& options_;
    uint32_t state_;
    std::vector<Node> nodes_;
};

}  // namespace

std::vector<uint8_t> generateFragmentedNoteBook(const FragmentedOptions& options) {
    return Fragmenter(options).make();
}

// Every slot of a folder leads to the same next folder, so paths multiply while the image stays
// small: 3 levels with a fan-out of 4 make three folders and one record, reached by 64 paths. A
// fan-out beyond a folder's slots makes setEntry throw.
std::vector<uint8_t> sharedChainNoteBook(std::size_t levels, std::size_t fanOut) {
    NoteBookImage image;
    std::vector<int32_t> folders;
    for (std::size_t i = 0; i < levels; ++i) folders.push_back(image.addFolder());
    const int32_t record = image.addRecord(std::vector<uint8_t>(RECORD_SIZE, 'r'));
    for (std::size_t i = 0; i < levels; ++i) {
        const bool last = i + 1 == levels;
        for (std::size_t slot = 0; slot < fanOut; ++slot)
            image.setEntry(folders[i], slot,
                           last ? makeEntry(ENTRY_USED, "r", record)
                                : makeEntry(ENTRY_USED | ENTRY_FOLDER, "f", folders[i + 1]));
    }
    // With no levels there is no folder to name, and the root offset stays 0.
    if (levels > 0) image.setRoot(folders[0]);
    return image.take();
}

}  // namespace pack

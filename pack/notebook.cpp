#include "pack/notebook.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace pack {

std::array<uint8_t, SIGNATURE_SIZE> noteBookSignature() {
    std::array<uint8_t, SIGNATURE_SIZE> s;
    s.fill(' ');
    s.back() = 0;
    return s;
}

bool hasNoteBookSignature(std::span<const uint8_t, HEADER_SIZE> header) {
    const auto s = noteBookSignature();
    return std::equal(s.begin(), s.end(), header.begin());
}

FolderEntry makeEntry(uint8_t flags, std::string_view name, int32_t offset) {
    FolderEntry e{};
    e.flags = flags;
    std::copy_n(name.begin(), std::min(name.size(), e.name.size()), e.name.begin());
    storeI32(e.offset.data(), offset);
    return e;
}

NoteBookImage::NoteBookImage(uint16_t version) : bytes_(HEADER_SIZE, 0) {
    const auto s = noteBookSignature();
    std::copy(s.begin(), s.end(), bytes_.begin());
    storeU16(&bytes_[80], version);
}

int32_t NoteBookImage::addFolder() {
    const auto at = static_cast<int32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + FOLDER_BLOCK_SIZE, 0);
    return at;
}

int32_t NoteBookImage::addRecord(std::span<const uint8_t> data) {
    const auto at = static_cast<int32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + RECORD_SIZE, 0);
    std::copy_n(data.begin(), std::min(data.size(), RECORD_SIZE), bytes_.begin() + at);
    return at;
}

void NoteBookImage::addDeadSpace(std::size_t size, uint8_t fill) {
    bytes_.resize(bytes_.size() + size, fill);
}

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

TreeItem TreeItem::sub(std::string name, std::shared_ptr<TreeFolder> folder) {
    TreeItem t;
    t.kind = Kind::folder;
    t.name = std::move(name);
    t.folder = std::move(folder);
    return t;
}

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
    Layout(NoteBookImage& image, const LayoutOptions& options) : image_(image), options_(options) {}

    int32_t place(const TreeFolder& folder, const TreeFolder* parent) {
        if (auto it = folders_.find(&folder); it != folders_.end()) return it->second.offset;
        if (folder.items.size() > FOLDER_ENTRIES)
            throw std::invalid_argument("a folder holds at most 37 entries");
        auto& placed = folders_[&folder];
        placed.parent = parent;
        if (!options_.childrenFirst) placed.offset = placeBlock();
        for (const auto& item : folder.items) {
            if (item.kind == TreeItem::Kind::record) {
                image_.addDeadSpace(options_.deadSpace);
                records_[&item] = image_.addRecord(item.data);
            } else if (item.kind == TreeItem::Kind::folder) {
                if (!item.folder) throw std::invalid_argument("folder item without a folder");
                place(*item.folder, &folder);
            }
        }
        if (options_.childrenFirst) placed.offset = placeBlock();
        return placed.offset;
    }

    void fill() {
        for (const auto& [folder, placed] : folders_) {
            std::size_t slot = 0;
            for (const auto& item : folder->items) {
                int32_t target = 0;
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
                        target = placed.parent ? folders_.at(placed.parent).offset : 0;
                        flags |= ENTRY_FOLDER;
                        break;
                }
                image_.setEntry(placed.offset, slot++, makeEntry(flags, item.name, target));
            }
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

}  // namespace pack

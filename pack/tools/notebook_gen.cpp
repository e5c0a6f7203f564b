// Writes NoteBook files made with the format library: a small demo file, a large file for the
// benchmark, or the fuzzer's seed inputs.
//   notebook_gen demo FILE
//   notebook_gen bench FILE MEGABYTES
//   notebook_gen fragmented FILE MEGABYTES   (every block and record at a random place)
//   notebook_gen seeds DIRECTORY
//   notebook_gen list FILE          (the tree as the root folder reaches it)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "pack/notebook.h"

namespace {

using pack::TreeFolder;
using pack::TreeItem;

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> card(const std::string& name, const std::string& phone) {
    std::vector<uint8_t> data(pack::RECORD_SIZE, 0);
    const std::string text = name + '\0' + phone;
    std::copy(text.begin(), text.end(), data.begin());
    return data;
}

// A few folders and cards, laid out with dead space and children first, with an entry behind a
// free slot: a rebuild has something to do.
std::vector<uint8_t> demoBook() {
    auto family = std::make_shared<TreeFolder>();
    family->items.push_back(TreeItem::parent());
    family->items.push_back(TreeItem::record("Mother", card("Mother", "555-0101")));
    family->items.push_back(TreeItem::record("Brother", card("Brother", "555-0102")));
    auto work = std::make_shared<TreeFolder>();
    work->items.push_back(TreeItem::parent());
    work->items.push_back(TreeItem::record("Office", card("Office", "555-0200")));
    auto suppliers = std::make_shared<TreeFolder>();
    suppliers->items.push_back(TreeItem::parent());
    suppliers->items.push_back(TreeItem::record("Paper Co", card("Paper Co", "555-0300")));
    work->items.push_back(TreeItem::sub("Suppliers", suppliers));
    TreeFolder root;
    root.items.push_back(TreeItem::record("Doctor", card("Doctor", "555-0911")));
    root.items.push_back(TreeItem::sub("Family", family));
    root.items.push_back(TreeItem::sub("Work", work));
    root.items.push_back(TreeItem::record("Taxi", card("Taxi", "555-0777")));
    return pack::layOutNoteBook(root, {2000, true, true});
}

bool seeds(const std::string& dir) {
    auto sub = std::make_shared<TreeFolder>();
    sub->items.push_back(TreeItem::parent());
    sub->items.push_back(TreeItem::record("R2", card("R2", "2")));
    TreeFolder worked;
    worked.items.push_back(TreeItem::record("R1", card("R1", "1")));
    worked.items.push_back(TreeItem::sub("F1", sub));
    worked.items.push_back(TreeItem::record("R3", card("R3", "3")));
    TreeFolder shared;
    shared.items.push_back(TreeItem::sub("a", sub));
    shared.items.push_back(TreeItem::sub("b", sub));
    pack::NoteBookImage cycle;
    const int32_t root = cycle.addFolder();
    cycle.setEntry(root, 0, pack::makeEntry(pack::ENTRY_USED | pack::ENTRY_FOLDER, "self", root));
    cycle.setRoot(root);
    return write(dir + "/worked", pack::layOutNoteBook(worked)) &&
           write(dir + "/worked-scattered", pack::layOutNoteBook(worked, {40, true, true})) &&
           write(dir + "/shared", pack::layOutNoteBook(shared, {3, false, false})) &&
           write(dir + "/empty-root", pack::layOutNoteBook(TreeFolder{})) &&
           write(dir + "/cycle", cycle.bytes()) &&
           write(dir + "/generated", pack::generateNoteBook({30, 10, 30, 3})) &&
           write(dir + "/fragmented", pack::generateFragmentedNoteBook({0, 5}));
}

std::string nameOf(const pack::FolderEntry& e) {
    std::string name;
    for (const uint8_t c : e.name) {
        if (c == 0) break;
        name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return name;
}

// Prints every entry that the root reaches, indented by depth, with its offset; stops at
// anything out of bounds or nested deeper than a demo file would be.
void listFolder(const std::vector<uint8_t>& b, int32_t at, int depth) {
    const auto ok = [&](int64_t offset, std::size_t size) {
        return offset > 0 && offset + static_cast<int64_t>(size) <= static_cast<int64_t>(b.size());
    };
    for (std::size_t slot = 0; slot < pack::FOLDER_ENTRIES; ++slot) {
        const int64_t entryAt = static_cast<int64_t>(at) + slot * pack::ENTRY_SIZE;
        if (!ok(entryAt, pack::ENTRY_SIZE)) {
            std::printf("%*s(folder block out of the file)\n", depth * 2, "");
            return;
        }
        pack::FolderEntry e;
        std::memcpy(&e, &b[entryAt], pack::ENTRY_SIZE);
        if ((e.flags & pack::ENTRY_USED) == 0) return;
        const int32_t offset = pack::loadI32(e.offset.data());
        const char* kind = pack::isParentLink(e)                 ? "parent"
                           : (e.flags & pack::ENTRY_FOLDER) != 0 ? "folder"
                                                                 : "record";
        std::printf("%*s%-6s %-19s at %d\n", depth * 2, "", kind, nameOf(e).c_str(), offset);
        if (kind[0] == 'f') {
            if (depth >= 16 || !ok(offset, pack::FOLDER_BLOCK_SIZE))
                std::printf("%*s(not followed)\n", depth * 2 + 2, "");
            else
                listFolder(b, offset, depth + 1);
        }
    }
}

bool list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    if (b.size() < pack::HEADER_SIZE) return false;
    const int32_t root = pack::loadI32(&b[82]);
    std::printf("%s: %zu bytes, version %u, root folder at %d\n", path.c_str(), b.size(),
                pack::loadU16(&b[80]), root);
    listFolder(b, root, 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "demo" && argc == 3) return write(argv[2], demoBook()) ? 0 : 1;
    if (mode == "list" && argc == 3) return list(argv[2]) ? 0 : 1;
    if (mode == "seeds" && argc == 3) return seeds(argv[2]) ? 0 : 1;
    if (mode == "bench" && argc == 4) {
        // Per record: its 242 bytes, a 36th of a folder block and a 64th of 1500 dead bytes.
        const double megabytes = std::atof(argv[3]);
        const auto records =
            static_cast<std::size_t>(megabytes * 1e6 / (242 + 888 / 36.0 + 1500 / 64.0));
        return write(argv[2], pack::generateNoteBook({records, 64, 1500, 42})) ? 0 : 1;
    }
    if (mode == "fragmented" && argc == 4) {
        // Levels of four sub-folders each, of about 8.9 KB a folder: the depth nearest the size.
        const double megabytes = std::atof(argv[3]);
        std::size_t levels = 0;
        const auto size = [](std::size_t l) { return ((std::pow(4.0, l + 1) - 1) / 3) * 8.9e3; };
        while (levels < 9 && std::abs(size(levels + 1) - megabytes * 1e6) <
                                 std::abs(size(levels) - megabytes * 1e6))
            ++levels;
        return write(argv[2], pack::generateFragmentedNoteBook({levels, 42})) ? 0 : 1;
    }
    std::cerr << "usage: notebook_gen demo FILE | bench FILE MEGABYTES | fragmented FILE "
                 "MEGABYTES | seeds DIRECTORY | list FILE\n";
    return 2;
}

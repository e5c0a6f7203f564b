/*
 * Grows a random tree from one root folder, lays it out as a NoteBook image and then damages some
 * of its bytes. All choices come from the generator passed in, so the same state of it gives the
 * same image.
 */
#include "pack/testing/random_books.h"

#include <memory>

#include "pack/notebook.h"

namespace pack {
namespace {

std::vector<uint8_t> recordData(uint8_t seed) {
    std::vector<uint8_t> d(RECORD_SIZE);
    // Wraps at 256: seed 250 gives 250, 1, 8.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

}  // namespace

std::vector<uint8_t> randomDamagedSource(std::mt19937& random) {
    std::vector<std::shared_ptr<TreeFolder>> folders{std::make_shared<TreeFolder>()};
    for (int i = 0; i < 12; ++i) {
        // Refers to an element of `folders`, so it must not be used after the push_back below,
        // which may move the elements.
        auto& into = folders[random() % folders.size()];
        if (into->items.size() >= FOLDER_ENTRIES) continue;
        if (random() % 3 == 0) {
            auto f = std::make_shared<TreeFolder>();
            if (random() % 2) f->items.push_back(TreeItem::parent());
            into->items.push_back(TreeItem::sub("f", f));
            folders.push_back(f);
        } else {
            into->items.push_back(
                TreeItem::record("r", recordData(static_cast<uint8_t>(random()))));
        }
    }
    LayoutOptions options{random() % 50, random() % 2 == 1, random() % 2 == 1};
    auto source = layOutNoteBook(*folders[0], options);
    // Makes 0 to 3 hits, none in the first 50 bytes.
    for (int hits = random() % 4; hits > 0; --hits) {
        const std::size_t at = 50 + random() % (source.size() - 50);
        source[at] = static_cast<uint8_t>(random());
    }
    if (random() % 4 == 0) source.resize(source.size() - random() % 300);
    return source;
}

}  // namespace pack

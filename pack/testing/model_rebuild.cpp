/*
 * Rebuilds a NoteBook in memory by walking its folders depth first from the root and appending
 * each block and record it reaches to `target`, so whatever is not reached is left behind.
 * modelRebuild() checks the header, writes a marked one, lets copyFolder() and copyRecord() do the
 * copying, and puts the final header in place last. Both return the new offset, or 0 for failure,
 * which is free for that use because the header lies at 0.
 */
#include "pack/testing/model_rebuild.h"

#include <cstring>

#include "pack/notebook.h"

namespace pack {
namespace {

// Leaves all levels of the recursion at once and keeps excessive depth apart from a returned 0,
// which gets a different message.
struct StackExhausted {};

class Model {
  public:
    Model(const std::vector<uint8_t>& source, const PackLimits& limits)
        : source_(source), limits_(limits) {}

    std::vector<uint8_t> target;

    bool readSource(int64_t offset, void* out, std::size_t size) const {
        if (offset < 0 ||
            offset + static_cast<int64_t>(size) > static_cast<int64_t>(source_.size()))
            return false;
        std::memcpy(out, source_.data() + offset, size);
        return true;
    }

    void writeTarget(int64_t offset, const void* data, std::size_t size) {
        if (target.size() < offset + size) target.resize(offset + size, 0);
        std::memcpy(target.data() + offset, data, size);
    }

    int32_t copyRecord(int32_t sourceOffset) {
        const int64_t at = static_cast<int64_t>(target.size());
        // A record that ends exactly at maxEnd still fits.
        if (at + static_cast<int64_t>(RECORD_SIZE) > limits_.maxEnd) return 0;
        uint8_t record[RECORD_SIZE];
        if (!readSource(sourceOffset, record, RECORD_SIZE)) return 0;
        writeTarget(at, record, RECORD_SIZE);
        return static_cast<int32_t>(at);
    }

    int32_t copyFolder(int32_t sourceOffset, int32_t parentNew, std::size_t depth) {
        // The root counts as depth 1. Folders that lead back to themselves would recurse without
        // end but for this bound and maxEnd.
        if (depth > limits_.maxDepth) throw StackExhausted{};
        const int64_t at = static_cast<int64_t>(target.size());
        if (at + static_cast<int64_t>(FOLDER_BLOCK_SIZE) > limits_.maxEnd) return 0;
        const uint8_t zeros[ENTRY_SIZE] = {};
        // The block is claimed before its children are copied, so they are appended behind it and
        // `at` is already final when they need it as their parent.
        for (std::size_t i = 0; i < FOLDER_ENTRIES; ++i)
            writeTarget(at + i * ENTRY_SIZE, zeros, ENTRY_SIZE);
        for (std::size_t i = 0; i < FOLDER_ENTRIES; ++i) {
            uint8_t entry[ENTRY_SIZE];
            if (!readSource(static_cast<int64_t>(sourceOffset) + i * ENTRY_SIZE, entry, ENTRY_SIZE))
                return 0;
            // The first free slot ends the folder; entries behind it are not copied and their
            // slots stay zero.
            if ((entry[0] & ENTRY_USED) == 0) break;
            const int32_t offset = loadI32(entry + 20);
            int32_t newTarget;
            if ((entry[0] & ENTRY_FOLDER) && entry[1] == '.' && entry[2] == '.')
                newTarget = parentNew;
            else if (entry[0] & ENTRY_FOLDER)
                newTarget = copyFolder(offset, static_cast<int32_t>(at), depth + 1);
            else
                newTarget = copyRecord(offset);
            if (newTarget == 0) return 0;
            storeI32(entry + 20, newTarget);
            writeTarget(at + i * ENTRY_SIZE, entry, ENTRY_SIZE);
        }
        return static_cast<int32_t>(at);
    }

  private:
    const std::vector<uint8_t>& source_;
    const PackLimits& limits_;
};

}  // namespace

ModelResult modelRebuild(const std::vector<uint8_t>& source, const std::string& noteBookPath,
                         const PackLimits& limits) {
    ModelResult r;
    r.status = -1;
    Model m(source, limits);
    uint8_t header[HEADER_SIZE];
    if (!m.readSource(0, header, HEADER_SIZE)) {
        r.messages = "\n**Error** Can't read a header from file";
        return r;
    }
    for (std::size_t i = 0; i < SIGNATURE_SIZE; ++i) {
        if (header[i] != (i + 1 < SIGNATURE_SIZE ? ' ' : 0)) {
            r.messages = "\n**Error** Specifyed file isn't Dorvane NoteBook file";
            return r;
        }
    }
    if (loadU16(header + 80) != NOTEBOOK_VERSION) {
        r.messages = "\n**Error** Incorrected version of Dorvane NoteBook file";
        return r;
    }
    // Marked as a rewrite under way until the header is put right at the end; a source without
    // identity names no backup.
    const auto marked =
        markedHeader(std::span<const uint8_t, HEADER_SIZE>(header, HEADER_SIZE), {});
    m.writeTarget(0, marked.data(), HEADER_SIZE);
    const int32_t root = loadI32(header + 82);
    // A root of -1 skips the copying: the status stays -1, with no message and only the marked
    // header as target.
    if (root != -1) {
        try {
            const int32_t newRoot = m.copyFolder(root, 0, 1);
            if (newRoot == 0) {
                r.messages = "\n**Error** " + noteBookPath + " is destroyed. I can't help you.";
            } else {
                // Reached only on success, so a failed copy leaves the marked header in the
                // target.
                storeI32(header + 82, newRoot);
                m.writeTarget(0, header, HEADER_SIZE);
                r.status = 0;
            }
        } catch (const StackExhausted&) {
            r.messages = "Stack overflow!\n";
        }
    }
    r.target = std::move(m.target);
    return r;
}

}  // namespace pack

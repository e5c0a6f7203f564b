// The rebuild's steps over any file layer, compiled into the host build and the DOS build alike:
// the header check, the folder copy and the rewrite under its mark (the steps are listed in
// pack/rebuild.h). Each build brings its own files, its own way of reading the source and of
// appending to the target, and its own store for the levels of the folder copy; nothing here
// needs more of the standard library than a freestanding build has.
//
// A File offers readAt, writeAt and truncate as HostFile does. The folder copy's Source offers
// read<SIZE>(offset, out), true when all SIZE bytes at offset exist; its Target offers end(),
// appendBlock(size) of zeros, appendFrom(source, offset, size) of source bytes (false when some
// do not exist), settle() between whole items, patch(offset, bytes, size) of bytes appended
// earlier, and failed() once a write fell short.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pack/notebook_format.h"

namespace pack {

struct PackLimits {
    // Nested folder levels, the root included; a deeper tree, or a folder that leads back to
    // itself, ends the run with "Stack overflow!".
    std::size_t maxDepth = 10000;
    // No new offset, and no byte of the rebuilt file, may lie beyond this: offsets are signed
    // 32-bit, and shared sub-folders can multiply a small file.
    int64_t maxEnd = INT32_MAX;
};

enum class HeaderCheck {
    noteBook,
    rewriting,  // a rewrite that never completed: no NoteBook, but the mark of one
    failed,
};

inline constexpr std::string_view READ_HEADER_FAILED = "\n**Error** Can't read a header from file";
inline constexpr std::string_view NOT_A_NOTEBOOK =
    "\n**Error** Specifyed file isn't Dorvane NoteBook file";
inline constexpr std::string_view WRONG_VERSION =
    "\n**Error** Incorrected version of Dorvane NoteBook file";
inline constexpr std::string_view WRITE_HEADER_FAILED = "\n**Error** Can't write a header to file";
inline constexpr std::string_view STACK_OVERFLOW = "Stack overflow!\n";

template <typename Out>
void printDestroyed(Out& out, std::string_view noteBookPath) {
    out.print("\n**Error** ");
    out.print(noteBookPath);
    out.print(" is destroyed. I can't help you.");
}

// Reads the header at the start of `file` into *header and checks it; see checkHeader in
// pack/rebuild.h.
template <typename File, typename Out>
HeaderCheck checkHeaderIn(File& file, Out& out, std::array<uint8_t, HEADER_SIZE>* header,
                          bool acceptMark) {
    header->fill(0);
    const long long n = file.readAt(0, header->data(), HEADER_SIZE);
    // A rewrite that failed in its first header can leave less than a header, but its mark.
    MarkId backup;
    if (acceptMark && n > 0 && hasRewriteMark(*header, &backup)) return HeaderCheck::rewriting;
    if (n != static_cast<long long>(HEADER_SIZE)) {
        out.print(READ_HEADER_FAILED);
        return HeaderCheck::failed;
    }
    if (!hasNoteBookSignature(*header)) {
        out.print(NOT_A_NOTEBOOK);
        return HeaderCheck::failed;
    }
    if (loadU16(&(*header)[80]) != NOTEBOOK_VERSION) {
        out.print(WRONG_VERSION);
        return HeaderCheck::failed;
    }
    return HeaderCheck::noteBook;
}

enum class TreeResult { copied, failed, overflow };

// One open level of the folder copy. Holding its new block, it writes the block when the folder
// is done, which leaves the same bytes as writing every slot as soon as it is filled, which a
// level without it does: the DOS build's levels cost a few bytes each.
template <bool HOLDS_BLOCK>
struct FolderLevel {
    FolderLevel() {}  // leaves the block unset: only its first `filled` entries are written out

    static constexpr bool holdsBlock = HOLDS_BLOCK;
    int64_t source = 0;
    int32_t parentNew = 0;
    int32_t newOffset = 0;
    std::size_t slot = 0;
    std::size_t filled = 0;  // entries copied; the slot moves past the end at a free one
    FolderEntry pending;     // the entry being copied
    std::array<uint8_t, HOLDS_BLOCK ? FOLDER_BLOCK_SIZE : 0> block;
};

// The folder copy. A Stack offers empty(), size(), back(), push() of a level with its slot and
// `filled` at zero, and pop(); Stack::Level is a FolderLevel.
template <typename Source, typename Target, typename Stack>
class TreeCopier {
  public:
    using Level = typename Stack::Level;

    TreeCopier(Source& source, Target& target, Stack& stack, const PackLimits& limits)
        : source_(source), target_(target), stack_(stack), limits_(limits) {}

    TreeResult copy(int32_t rootOffset, int32_t* newRoot) {
        if (!openFolder(rootOffset, 0)) return fail(TreeResult::failed);
        for (;;) {
            Level& level = stack_.back();
            if (level.slot == FOLDER_ENTRIES) {
                const int32_t done = closeFolder();
                if (stack_.empty()) {
                    *newRoot = done;
                    return target_.failed() ? TreeResult::failed : TreeResult::copied;
                }
                Level& parent = stack_.back();
                storeI32(parent.pending.offset.data(), done);
                store(parent);
                continue;
            }
            FolderEntry& entry = level.pending;
            if (!source_.template read<ENTRY_SIZE>(
                    level.source + static_cast<int64_t>(ENTRY_SIZE) * level.slot, &entry))
                return fail(TreeResult::failed);
            if ((entry.flags & ENTRY_USED) == 0) {
                level.slot = FOLDER_ENTRIES;  // the rest of the block stays zero
                continue;
            }
            const int32_t offset = loadI32(entry.offset.data());
            if (isParentLink(entry)) {
                // Zero also for a parent link in the root, which has no parent.
                if (level.parentNew == 0) return fail(TreeResult::failed);
                storeI32(entry.offset.data(), level.parentNew);
                store(level);
            } else if (entry.flags & ENTRY_FOLDER) {
                if (stack_.size() >= limits_.maxDepth) return fail(TreeResult::overflow);
                if (!openFolder(offset, level.newOffset)) return fail(TreeResult::failed);
            } else {
                const int32_t copied = copyRecord(offset);
                if (copied == 0) return fail(TreeResult::failed);
                storeI32(entry.offset.data(), copied);
                store(level);
            }
            if (target_.failed()) return fail(TreeResult::failed);
        }
    }

  private:
    // Puts the level's pending entry into its slot and moves on.
    void store(Level& level) {
        if constexpr (Level::holdsBlock)
            std::memcpy(level.block.data() + level.slot * ENTRY_SIZE, &level.pending, ENTRY_SIZE);
        else
            target_.patch(level.newOffset + static_cast<int64_t>(level.slot * ENTRY_SIZE),
                          &level.pending, ENTRY_SIZE);
        level.filled = ++level.slot;
    }

    // Writes what the level holds of its block.
    void writeBlock(const Level& level) {
        if constexpr (Level::holdsBlock)
            target_.patch(level.newOffset, level.block.data(), level.filled * ENTRY_SIZE);
    }

    // Offsets are signed 32-bit: nothing may end beyond the limit, so none can wrap.
    bool fits(std::size_t size) const {
        return target_.end() + static_cast<int64_t>(size) <= limits_.maxEnd;
    }

    bool openFolder(int64_t source, int32_t parentNew) {
        if (!fits(FOLDER_BLOCK_SIZE)) return false;
        Level& level = stack_.push();
        level.source = source;
        level.parentNew = parentNew;
        level.newOffset = static_cast<int32_t>(target_.end());
        target_.appendBlock(FOLDER_BLOCK_SIZE);
        target_.settle();
        return !target_.failed();
    }

    int32_t closeFolder() {
        const Level& level = stack_.back();
        writeBlock(level);
        const int32_t done = level.newOffset;
        stack_.pop();
        return done;
    }

    int32_t copyRecord(int32_t source) {
        if (!fits(RECORD_SIZE)) return 0;
        const auto at = static_cast<int32_t>(target_.end());
        if (!target_.appendFrom(source_, source, RECORD_SIZE)) return 0;
        target_.settle();
        return at;
    }

    // Leaves every open block holding the slots filled so far.
    TreeResult fail(TreeResult why) {
        while (!stack_.empty()) {
            writeBlock(stack_.back());
            stack_.pop();
        }
        return why;
    }

    Source& source_;
    Target& target_;
    Stack& stack_;
    const PackLimits& limits_;
};

// A tree copy as the rewrite runs it: the root's new offset in *newRoot, and in *end the end of
// what reached the target in order, whatever the result.
//   TreeResult copyTree(int32_t rootOffset, int32_t* newRoot, int64_t* end)

// The rewrite of `target` from `source` under the mark `id`; *end receives the length that the
// target is to have, -1 while it is untouched. 0, or -1 after printing the failure.
template <typename File, typename Out, typename CopyTree>
int16_t rewriteUnderMark(File& source, File& target, std::string_view noteBookPath, Out& out,
                         const MarkId& id, CopyTree copyTree, int64_t* end) {
    *end = -1;
    std::array<uint8_t, HEADER_SIZE> header;
    if (checkHeaderIn(source, out, &header, false) != HeaderCheck::noteBook) return -1;
    // From here on the file fails the header check until the end.
    const auto marked = markedHeader(header, id);
    const long long written = target.writeAt(0, marked.data(), HEADER_SIZE);
    if (written != static_cast<long long>(HEADER_SIZE)) {
        // Nothing written leaves the target as it was: cut to nothing, it would be a file that
        // no later run recognises.
        if (written > 0) *end = written;
        out.print(WRITE_HEADER_FAILED);
        return -1;
    }
    *end = HEADER_SIZE;
    const int32_t rootOffset = loadI32(&header[82]);
    // All bits set is also the header check's failure mark, so such a file ends here quietly.
    if (rootOffset == -1) return -1;

    int32_t newRoot = 0;
    const TreeResult result = copyTree(rootOffset, &newRoot, end);
    if (result == TreeResult::overflow) {
        out.print(STACK_OVERFLOW);
        return -1;
    }
    if (result == TreeResult::failed) {
        printDestroyed(out, noteBookPath);
        return -1;
    }
    // The old contents behind the new end go before the header says the file is complete.
    storeI32(&header[82], newRoot);
    constexpr std::size_t AFTER = SIGNATURE_SIZE;
    constexpr long long TAIL = HEADER_SIZE - AFTER;
    if (target.truncate(*end) != 0 ||
        target.writeAt(AFTER, header.data() + AFTER, HEADER_SIZE - AFTER) != TAIL ||
        target.writeAt(0, header.data(), AFTER) != static_cast<long long>(AFTER)) {
        out.print(WRITE_HEADER_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace pack

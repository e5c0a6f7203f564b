#include "pack/rebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pack/notebook.h"
#include "pack/source_reader.h"

namespace pack {
namespace {

// Appends by gathering: records are written straight from where the source holds them, and
// only folder blocks, whose entries change, are kept in memory. Adjacent source bytes are
// joined into one piece. Blocks reserved earlier are patched in memory while their batch is
// still pending, else written in place.
class TargetWriter {
  public:
    TargetWriter(HostFile& file, SourceReader& source, int64_t start)
        : file_(file),
          source_(source),
          batchStart_(start),
          stored_(start),
          staged_(std::make_unique<uint8_t[]>(STAGE_ROOM)) {
        pieces_.reserve(MAX_PIECES);
        source_.beforeRelease([this] { flush(); });
    }

    int64_t end() const { return batchStart_ + static_cast<int64_t>(batchSize_); }
    // The end of what reached the file in order, the start included.
    int64_t stored() const { return stored_; }
    bool failed() const { return failed_; }

    // Appends source bytes, held until the batch is written. A short piece is copied next to
    // what was staged before it: records scattered over the source then leave in a few long
    // writes rather than as many short pieces, which cost the kernel more than the copy.
    void append(const Piece& piece) {
        if (piece.size < COPY_BELOW) {
            copies_.push_back({stage(piece.size), piece.data, piece.size});
            return;
        }
        appendPiece(piece);
    }

    // Appends a zeroed block of `size` bytes to be patched later.
    void appendBlock(std::size_t size) {
        const int64_t at = end();
        uint8_t* block = stage(size);
        std::memset(block, 0, size);
        blockAt_.push_back({at, block});
    }

    // Writes the batch out once it is large enough; between whole items only.
    void settle() {
        if (batchSize_ >= BATCH_SIZE || pieces_.size() + 2 >= MAX_PIECES) flush();
    }

    // Appends the `size` bytes of the source at `offset`: false when some of them do not exist.
    bool appendFrom(SourceReader& source, int64_t offset, std::size_t size) {
        std::array<Piece, 2> pieces;
        int count = 0;
        if (!source.locate(offset, size, pieces, &count)) return false;
        for (int i = 0; i < count; ++i) append(pieces[i]);
        return true;
    }

    // Overwrites the start of a block appended earlier.
    void patch(int64_t offset, const void* data, std::size_t size) {
        if (size == 0) return;
        if (offset >= batchStart_) {
            const auto it =
                std::lower_bound(blockAt_.begin(), blockAt_.end(), offset,
                                 [](const PendingBlock& b, int64_t at) { return b.offset < at; });
            if (it != blockAt_.end() && it->offset == offset) std::memcpy(it->bytes, data, size);
            return;
        }
        if (!failed_ && file_.writeAt(offset, data, size) != static_cast<long long>(size))
            failed_ = true;
    }

    // Writes out the batch; the source's pieces are no longer held afterwards.
    void flush() {
        copyStaged();
        if (batchSize_ > 0 && !failed_) {
            const long long n = file_.writeGathered(batchStart_, pieces_);
            if (n != static_cast<long long>(batchSize_)) failed_ = true;
            if (n > 0) stored_ = batchStart_ + n;
        }
        batchStart_ += static_cast<int64_t>(batchSize_);
        batchSize_ = 0;
        pieces_.clear();
        blockAt_.clear();
        stagedUsed_ = 0;
        source_.release();
    }

  private:
    static constexpr std::size_t BATCH_SIZE = 1024 * 1024;
    static constexpr std::size_t MAX_PIECES = 1024;
    static constexpr std::size_t STAGE_ROOM = BATCH_SIZE + 4 * FOLDER_BLOCK_SIZE;
    static constexpr std::size_t COPY_BELOW = 4096;

    // A short piece to be copied into the staging buffer.
    struct PendingCopy {
        uint8_t* to;
        const uint8_t* from;
        std::size_t size;
    };

    // The copies of a batch in one loop that asks for the source bytes well before it needs
    // them: records scattered over the file then come in together rather than one wait each.
    void copyStaged() {
        constexpr std::size_t AHEAD = 16;
        for (std::size_t i = 0; i < copies_.size(); ++i) {
            if (i + AHEAD < copies_.size()) {
                const PendingCopy& next = copies_[i + AHEAD];
                for (std::size_t at = 0; at < next.size; at += 64)
                    __builtin_prefetch(next.from + at);
                __builtin_prefetch(next.from + next.size - 1);
            }
            std::memcpy(copies_[i].to, copies_[i].from, copies_[i].size);
        }
        copies_.clear();
    }

    void appendPiece(const Piece& piece) {
        batchSize_ += piece.size;
        if (!pieces_.empty()) {
            ConstBuffer& last = pieces_.back();
            if (static_cast<const uint8_t*>(last.data) + last.size == piece.data) {
                last.size += piece.size;
                return;
            }
        }
        pieces_.push_back({piece.data, piece.size});
    }

    // Room for `size` bytes at the end of the batch, in the staging buffer.
    uint8_t* stage(std::size_t size) {
        if (stagedUsed_ + size > STAGE_ROOM) flush();
        uint8_t* at = &staged_[stagedUsed_];
        stagedUsed_ += size;
        appendPiece({at, size});
        return at;
    }

    struct PendingBlock {
        int64_t offset;
        uint8_t* bytes;
    };

    HostFile& file_;
    SourceReader& source_;
    int64_t batchStart_;
    std::size_t batchSize_ = 0;
    int64_t stored_;
    std::vector<ConstBuffer> pieces_;
    std::vector<PendingBlock> blockAt_;  // in the order of their offsets
    std::unique_ptr<uint8_t[]> staged_;  // blocks, and short pieces copied, in batch order
    std::size_t stagedUsed_ = 0;
    std::vector<PendingCopy> copies_;  // into staged_, done when the batch is written
    bool failed_ = false;
};

// The levels of the folder copy, each holding its new block. They stay allocated once made, for
// the next folder at that depth: none is ever copied.
class HeapLevels {
  public:
    using Level = FolderLevel<true>;

    bool empty() const { return depth_ == 0; }
    std::size_t size() const { return depth_; }
    Level& back() { return *levels_[depth_ - 1]; }
    Level& push() {
        if (depth_ == levels_.size()) levels_.push_back(std::make_unique<Level>());
        Level& level = *levels_[depth_++];
        level.slot = 0;
        level.filled = 0;
        return level;
    }
    void pop() { --depth_; }

  private:
    std::vector<std::unique_ptr<Level>> levels_;
    std::size_t depth_ = 0;
};

// The rebuild's course found without writing: TreeCopier's reads and checks, its writes only
// counted. What a folder's subtree adds does not depend on where it is reached, except for
// the depth it is reached at, so it is found once per folder (by a depth first walk on a
// stack of its own) and the depth is weighed where it is reached.
class LengthFinder {
  public:
    LengthFinder(SourceReader& source, const PackLimits& limits)
        : source_(source), limits_(limits), whole_(source.whole()) {}

    // The target's length when the rebuild of the tree at `rootOffset` ends, the header's
    // bytes included.
    RebuildCount find(int32_t rootOffset) {
        // The root's entries in the way the rebuild meets them, since only there does a parent
        // link fail and only from there is the depth known; below, a sub-folder that fits the
        // depth left adds what its subtree adds, and the first that does not is the way to the
        // overflow, followed in the same way.
        int64_t end = add(HEADER_SIZE, FOLDER_BLOCK_SIZE), folders = 1, records = 0;
        int64_t folder = rootOffset;
        std::size_t level = 1;
        for (std::size_t slot = 0; slot < FOLDER_ENTRIES;) {
            FolderEntry entry;
            if (!readEntry(folder + static_cast<int64_t>(ENTRY_SIZE) * slot, &entry)) break;
            if ((entry.flags & ENTRY_USED) == 0) break;
            ++slot;
            const int32_t offset = loadI32(entry.offset.data());
            if (isParentLink(entry)) {
                if (level == 1) break;
            } else if (entry.flags & ENTRY_FOLDER) {
                if (level >= limits_.maxDepth) break;
                const Subtree sub = subtree(offset);
                if (sub.height <= limits_.maxDepth - level) {
                    end = add(end, sub.bytes);
                    folders = add(folders, sub.folders);
                    records = add(records, sub.records);
                    if (sub.breaks) break;
                } else {
                    end = add(end, FOLDER_BLOCK_SIZE);
                    folders = add(folders, 1);
                    folder = offset;
                    ++level;
                    slot = 0;
                }
            } else {
                if (!recordExists(offset)) break;
                end = add(end, RECORD_SIZE);
                records = add(records, 1);
            }
        }
        return {end, folders, records};
    }

  private:
    // What copying one folder adds until it completes or the rebuild stops inside it.
    struct Subtree {
        int64_t bytes = FOLDER_BLOCK_SIZE;  // its own block included
        int64_t folders = 1, records = 0;   // copies made, its own block included
        std::size_t height = 1;             // levels opened, itself included; ENDLESS in a cycle
        bool breaks = false;                // a read inside fails: the rebuild ends there
    };
    static constexpr std::size_t ENDLESS = SIZE_MAX;

    static int64_t add(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

    bool exists(int64_t offset, std::size_t size) {
        return bytesExist(source_, whole_, offset, size);
    }
    bool recordExists(int64_t offset) { return exists(offset, RECORD_SIZE); }

    bool readEntry(int64_t offset, FolderEntry* entry) {
        return readEntryAt(source_, whole_, offset, entry);
    }

    // Asks for a folder's block ahead of its entries: blocks lie anywhere in the source, and
    // waiting for each of its cache lines in turn would cost more than the rest of the count.
    void prefetchBlock(int64_t offset) {
        if (!whole_.data || !exists(offset, FOLDER_BLOCK_SIZE)) return;
        for (std::size_t at = 0; at < FOLDER_BLOCK_SIZE; at += 64)
            __builtin_prefetch(whole_.data + offset + at);
    }

    // The blocks of a folder's sub-folders asked for at once, before the walk goes down into
    // the first of them.
    void prefetchSubFolders(int64_t offset) {
        if (!whole_.data || !exists(offset, FOLDER_BLOCK_SIZE)) return;
        for (std::size_t slot = 0; slot < FOLDER_ENTRIES; ++slot) {
            FolderEntry entry;
            std::memcpy(&entry, whole_.data + offset + slot * ENTRY_SIZE, ENTRY_SIZE);
            if ((entry.flags & ENTRY_USED) == 0) return;
            if ((entry.flags & ENTRY_FOLDER) && !isParentLink(entry))
                prefetchBlock(loadI32(entry.offset.data()));
        }
    }

    // The folder at `offset`, each folder below it examined once.
    Subtree subtree(int64_t offset) {
        if (const auto it = found_.find(offset); it != found_.end()) return it->second;
        struct Frame {
            int64_t offset;
            std::size_t slot = 0;
            Subtree sub;
        };
        std::vector<Frame> stack{Frame{offset, 0, {}}};
        open_.insert(offset);
        prefetchBlock(offset);
        for (;;) {
            Frame& frame = stack.back();
            if (frame.slot == 0) prefetchSubFolders(frame.offset);
            bool done = frame.slot == FOLDER_ENTRIES;
            if (!done) {
                FolderEntry entry;
                const int64_t at = frame.offset + static_cast<int64_t>(ENTRY_SIZE) * frame.slot;
                if (!readEntry(at, &entry)) {
                    frame.sub.breaks = done = true;
                } else if ((entry.flags & ENTRY_USED) == 0) {
                    done = true;
                } else {
                    ++frame.slot;
                    const int32_t target = loadI32(entry.offset.data());
                    if (isParentLink(entry)) continue;
                    if ((entry.flags & ENTRY_FOLDER) == 0) {
                        if (recordExists(target)) {
                            frame.sub.bytes = add(frame.sub.bytes, RECORD_SIZE);
                            frame.sub.records = add(frame.sub.records, 1);
                        } else {
                            frame.sub.breaks = done = true;
                        }
                    } else if (open_.count(target)) {
                        // Leads back into itself: copied again and again until the depth runs
                        // out, wherever it is reached.
                        frame.sub.height = ENDLESS;
                        done = true;
                    } else if (const auto it = found_.find(target); it != found_.end()) {
                        done = absorb(frame.sub, it->second);
                    } else {
                        open_.insert(target);
                        prefetchBlock(target);
                        stack.push_back(Frame{target, 0, {}});
                        continue;
                    }
                }
            }
            if (!done) continue;
            const Subtree sub = frame.sub;
            open_.erase(frame.offset);
            found_.emplace(frame.offset, sub);
            stack.pop_back();
            if (stack.empty()) return sub;
            if (absorb(stack.back().sub, sub)) stack.back().slot = FOLDER_ENTRIES;
        }
    }

    // Adds a sub-folder's subtree to its folder's; true when nothing after it is copied.
    static bool absorb(Subtree& folder, const Subtree& sub) {
        folder.bytes = add(folder.bytes, sub.bytes);
        folder.folders = add(folder.folders, sub.folders);
        folder.records = add(folder.records, sub.records);
        folder.height = std::max(folder.height, sub.height == ENDLESS ? ENDLESS : sub.height + 1);
        folder.breaks = folder.breaks || sub.breaks;
        return sub.breaks || sub.height == ENDLESS;
    }

    SourceReader& source_;
    const PackLimits& limits_;
    const Piece whole_;  // where the source is seen whole, read straight from there
    std::unordered_map<int64_t, Subtree> found_;
    std::unordered_set<int64_t> open_;  // on the walk's stack
};

// Writes `size` bytes of `bytes` at `offset`: true when all of them got there.
bool writeAll(HostFile& target, int64_t offset, const uint8_t* bytes, std::size_t size) {
    return target.writeAt(offset, bytes, size) == static_cast<long long>(size);
}

// The rebuild proper; *end receives the length that the new file is to have, -1 while the
// target is untouched.
int16_t rebuildInto(HostFile& source, HostFile& target, const std::string& noteBookPath,
                    Output& out, const PackLimits& limits, int64_t* end) {
    const auto copyTree = [&](int32_t rootOffset, int32_t* newRoot, int64_t* stored) {
        SourceReader reader(source);
        TargetWriter writer(target, reader, HEADER_SIZE);
        HeapLevels levels;
        TreeCopier<SourceReader, TargetWriter, HeapLevels> copier(reader, writer, levels, limits);
        const TreeResult result = copier.copy(rootOffset, newRoot);
        writer.flush();
        *stored = writer.stored();
        return result == TreeResult::copied && writer.failed() ? TreeResult::failed : result;
    };
    return rewriteUnderMark(source, target, noteBookPath, out, markIdOf(source.identity()),
                            copyTree, end);
}

}  // namespace

HeaderCheck checkHeader(HostFile& file, Output& out, std::array<uint8_t, HEADER_SIZE>* header,
                        bool acceptMark) {
    return checkHeaderIn(file, out, header, acceptMark);
}

MarkId markIdOf(const FileIdentity& backup) {
    MarkId id;
    const uint64_t parts[] = {backup.size, backup.inode, backup.modified};
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < 8; ++i)
            id[p * 8 + i] = static_cast<uint8_t>(parts[p] >> (8 * i));
    return id;
}

FileIdentity identityOfMark(const MarkId& mark) {
    uint64_t parts[3] = {};
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < 8; ++i)
            parts[p] |= static_cast<uint64_t>(mark[p * 8 + i]) << (8 * i);
    return {parts[0], parts[1], parts[2]};
}

RebuildCount countRebuild(HostFile& source, const PackLimits& limits) {
    std::array<uint8_t, HEADER_SIZE> header;
    if (source.readAt(0, header.data(), HEADER_SIZE) != static_cast<long long>(HEADER_SIZE))
        return {};
    const int32_t rootOffset = loadI32(&header[82]);
    // The rebuild ends after the header there, as it does for a root that fails.
    if (rootOffset == -1) return {HEADER_SIZE, 0, 0};
    SourceReader reader(source);
    return LengthFinder(reader, limits).find(rootOffset);
}

int64_t rebuiltLength(HostFile& source, const PackLimits& limits) {
    return countRebuild(source, limits).length;
}

int16_t rebuildStreams(HostFile& source, HostFile& target, const std::string& noteBookPath,
                       Output& out, const PackLimits& limits, bool* written) {
    int64_t end = -1;
    int16_t status = rebuildInto(source, target, noteBookPath, out, limits, &end);
    // After a failure the old contents behind what was written go too.
    if (status != 0 && end >= 0 && target.truncate(end) != 0) status = -1;
    if (written) *written = end >= 0;
    return status;
}

namespace {

// Puts the mark back on a rebuilt file that the device may have failed to store, so that no
// later run takes it for a complete one.
void markAgain(HostFile& source, HostFile& target) {
    std::array<uint8_t, HEADER_SIZE> header;
    if (source.readAt(0, header.data(), HEADER_SIZE) != static_cast<long long>(HEADER_SIZE)) return;
    const auto marked = markedHeader(header, markIdOf(source.identity()));
    writeAll(target, 0, marked.data(), HEADER_SIZE);
}

}  // namespace

namespace {

// A view lent out of a larger one that outlives it.
class LentView final : public FileView {
  public:
    LentView(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const uint8_t* data() const override { return data_; }
    std::size_t size() const override { return size_; }

  private:
    const uint8_t* data_;
    std::size_t size_;
};

class ViewKeepingFile final : public HostFile {
  public:
    explicit ViewKeepingFile(std::unique_ptr<HostFile> inner) : inner_(std::move(inner)) {}

    long long readAt(int64_t offset, void* buffer, std::size_t size) override {
        return inner_->readAt(offset, buffer, size);
    }
    long long writeAt(int64_t offset, const void* buffer, std::size_t size) override {
        return inner_->writeAt(offset, buffer, size);
    }
    long long writeGathered(int64_t offset, std::span<const ConstBuffer> pieces) override {
        return inner_->writeGathered(offset, pieces);
    }
    std::unique_ptr<FileView> view(int64_t offset, std::size_t size) override {
        if (!kept_) {
            kept_ = inner_->view(offset, size);
            keptAt_ = offset;
            keptAsked_ = size;
            if (!kept_) return nullptr;
        }
        if (offset < keptAt_ || static_cast<uint64_t>(offset - keptAt_) > kept_->size())
            return inner_->view(offset, size);
        const auto at = static_cast<std::size_t>(offset - keptAt_);
        const std::size_t left = kept_->size() - at;
        // Short only where the file ends, as a view of the file itself would be.
        if (size > left && kept_->size() >= keptAsked_) return inner_->view(offset, size);
        return std::make_unique<LentView>(kept_->data() + at, std::min(size, left));
    }
    long long copyTo(HostFile& target, int64_t offset, std::size_t size) override {
        return inner_->copyTo(target, offset, size);
    }
    int truncate(int64_t size) override { return inner_->truncate(size); }
    int sync() override { return inner_->sync(); }
    int startWriteback() override { return inner_->startWriteback(); }
    int close() override {
        kept_.reset();
        return inner_->close();
    }
    std::unique_ptr<FileLock> lock() override { return inner_->lock(); }
    FileIdentity identity() override { return inner_->identity(); }
    int64_t bytesOnDisk() override { return inner_->bytesOnDisk(); }
    int name(const std::string& near, std::string* tempPath) override {
        return inner_->name(near, tempPath);
    }
    // The NoteBook file, held through this, becomes the backup by this very descriptor.
    int addName(const std::string& path, bool unique, std::string* tempPath) override {
        return inner_->addName(path, unique, tempPath);
    }

  private:
    std::unique_ptr<HostFile> inner_;
    std::unique_ptr<FileView> kept_;
    int64_t keptAt_ = 0;
    std::size_t keptAsked_ = 0;
};

}  // namespace

std::unique_ptr<HostFile> keepingItsView(std::unique_ptr<HostFile> file) {
    return file ? std::make_unique<ViewKeepingFile>(std::move(file)) : nullptr;
}

void Replacement::discard(HostFs& fs) {
    file.reset();
    if (!path.empty()) fs.remove(path);
    path.clear();
}

int16_t rebuildNoteBook(HostFs& fs, const std::string& noteBookPath, const std::string& backupPath,
                        Output& out, Replacement replacement, const PackLimits& limits,
                        std::unique_ptr<HostFile> source) {
    const bool replacing = replacement.file != nullptr;
    if (!source) source = fs.open(backupPath, OpenMode::read);
    if (!source) {
        replacement.discard(fs);
        out.print("\n**Error** Can't open " + backupPath);
        return -1;
    }
    auto target = replacing ? std::move(replacement.file) : fs.open(noteBookPath, OpenMode::update);
    if (!target) {
        out.print("\n**Error** Can't open " + noteBookPath);
        return -1;
    }
    bool written = false;
    int16_t status = rebuildStreams(*source, *target, noteBookPath, out, limits, &written);
    if (replacing && !written) {  // nothing to put in the NoteBook file's place
        target.reset();
        replacement.discard(fs);
        return status;
    }
    // Handed to the device at once, not waited for: until it is stored, the backup, durable
    // before the first byte here changed, holds the former contents.
    const bool stored = target->startWriteback() == 0;
    if (!stored && status == 0) markAgain(*source, *target);
    source->close();
    if (replacing && target->name(noteBookPath, &replacement.path) != 0) {
        target.reset();
        replacement.discard(fs);
        if (status == 0) out.print("\n**Error** Can't open " + noteBookPath);
        return -1;
    }
    if (target->close() != 0 || (!stored && status == 0)) {
        if (status == 0) out.print(WRITE_HEADER_FAILED);
        status = -1;
    }
    if (replacing && fs.rename(replacement.path, noteBookPath) != 0) {
        replacement.discard(fs);
        if (status == 0) out.print("\n**Error** Can't open " + noteBookPath);
        status = -1;
    }
    return status;
}

}  // namespace pack

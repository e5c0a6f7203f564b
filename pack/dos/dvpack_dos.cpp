#include "pack/dos/dvpack_dos.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pack/backup_name.h"
#include "pack/dos/dos_limits.h"
#include "pack/rebuild_core.h"
#include "platform/dos16/file.h"
#include "platform/dos16/runtime.h"

#ifndef DVPACK_VERSION
#define DVPACK_VERSION "unknown"
#endif

namespace pack {
namespace {

using dos16::Access;
using dos16::File;

constexpr int STATUS_USAGE = 1;
constexpr int STATUS_FAILED = 255;
constexpr std::string_view USAGE = "Usage: DVPACK.EXE <NoteBook-file>\n";

// Standard output that remembers whether what was printed so far ends with a line end.
class DosOutput {
  public:
    void print(std::string_view text) {
        if (!text.empty()) atLineStart_ = text.back() == '\n';
        dos16::print(text);
    }
    bool atLineStart() const { return atLineStart_; }

  private:
    bool atLineStart_ = true;
};

// A DOS path with room for the longest command tail and an extension.
class Path {
  public:
    explicit Path(std::string_view text) { append(text); }
    void append(std::string_view text) {
        for (const char c : text)
            if (size_ < sizeof text_ - 1) text_[size_++] = c;
        text_[size_] = '\0';
    }
    const char* c_str() const { return text_; }
    std::string_view view() const { return {text_, size_}; }

  private:
    char text_[136];
    std::size_t size_ = 0;
};

// The path with its extension replaced.
Path withExtension(std::string_view path, std::string_view extension) {
    Path p(std::string_view(path.data(), splitDosPathParts(path).baseEnd));
    p.append(extension);
    return p;
}

// True when DOS resolves both paths to the same file.
bool sameFile(const char* a, const char* b) {
    char fullA[128], fullB[128];
    if (dos16::fullName(a, fullA) != 0 || dos16::fullName(b, fullB) != 0) return false;
    return std::string_view(fullA) == std::string_view(fullB);
}

void printCantOpen(DosOutput& out, std::string_view path) {
    out.print("\n**Error** Can't open ");
    out.print(path);
}

// The backup's size and DOS's stamp of its last change, in the places where the host's mark
// keeps the size and the time: a backup replaced since is told apart.
MarkId markIdOf(File& backup) {
    MarkId id{};
    const auto size = static_cast<uint64_t>(backup.size());
    const uint32_t stamp = backup.stamp();
    for (std::size_t i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(size >> (8 * i));
    for (std::size_t i = 0; i < 4; ++i) id[16 + i] = static_cast<uint8_t>(stamp >> (8 * i));
    return id;
}

// Reads of the source through one window: the entries of a folder block come in one call.
class DosSource {
  public:
    explicit DosSource(File& file) : file_(file) {}

    template <std::size_t SIZE>
    bool read(int64_t offset, void* out) {
        return readBytes(offset, out, SIZE);
    }

    // True when all `size` bytes at `offset` exist and have been copied out.
    bool readBytes(int64_t offset, void* out, std::size_t size) {
        if (offset < 0) return false;
        auto* to = static_cast<uint8_t*>(out);
        while (size > 0) {
            if (offset < start_ || offset >= start_ + length_) {
                const int64_t start = offset & ~static_cast<int64_t>(WINDOW - 1);
                const long long n = file_.readAt(start, window_, WINDOW);
                start_ = n < 0 ? -1 : start;
                length_ = n < 0 ? 0 : n;
                if (offset < start_ || offset >= start_ + length_) return false;
            }
            const auto at = static_cast<std::size_t>(offset - start_);
            const std::size_t n = std::min(size, static_cast<std::size_t>(length_) - at);
            std::memcpy(to, window_ + at, n);
            to += n;
            offset += static_cast<int64_t>(n);
            size -= n;
        }
        return true;
    }

  private:
    static constexpr std::size_t WINDOW = 1024;
    File& file_;
    int64_t start_ = -1;
    int64_t length_ = 0;
    uint8_t window_[WINDOW];
};

const uint8_t ZERO_BLOCK[FOLDER_BLOCK_SIZE] = {};

// Appends to the NoteBook file and writes every slot in place as soon as it is filled.
class DosTarget {
  public:
    DosTarget(File& file, int64_t start) : file_(file), end_(start), stored_(start) {}

    int64_t end() const { return end_; }
    // The end of what reached the file in order.
    int64_t stored() const { return stored_; }
    bool failed() const { return failed_; }
    void appendBlock(std::size_t size) { append(ZERO_BLOCK, size); }
    bool appendFrom(DosSource& source, int64_t offset, std::size_t size) {
        uint8_t record[RECORD_SIZE];
        if (size > sizeof record || !source.readBytes(offset, record, size)) return false;
        append(record, size);
        return true;
    }
    void settle() {}
    void patch(int64_t offset, const void* data, std::size_t size) {
        if (!failed_ && file_.writeAt(offset, data, size) != static_cast<long long>(size))
            failed_ = true;
    }

  private:
    void append(const void* data, std::size_t size) {
        if (!failed_) {
            const long long n = file_.writeAt(end_, data, size);
            if (n > 0) stored_ = end_ + n;
            if (n != static_cast<long long>(size)) failed_ = true;
        }
        end_ += static_cast<int64_t>(size);
    }

    File& file_;
    int64_t end_;
    int64_t stored_;
    bool failed_ = false;
};

// The rebuild's course without writing: what it would append, counted, and where it would stop.
class CountTarget {
  public:
    CountTarget(int64_t start, int64_t sourceSize) : end_(start), sourceSize_(sourceSize) {}

    int64_t end() const { return end_; }
    // Past what offsets can address: the count stops there.
    bool failed() const { return end_ > INT32_MAX; }
    void appendBlock(std::size_t size) { end_ += static_cast<int64_t>(size); }
    bool appendFrom(DosSource&, int64_t offset, std::size_t size) {
        if (offset < 0 || offset + static_cast<int64_t>(size) > sourceSize_) return false;
        end_ += static_cast<int64_t>(size);
        return true;
    }
    void settle() {}
    void patch(int64_t, const void*, std::size_t) {}

  private:
    int64_t end_;
    int64_t sourceSize_;
};

// The levels of the folder copy, on the program's stack.
class StackLevels {
  public:
    using Level = FolderLevel<false>;

    bool empty() const { return depth_ == 0; }
    std::size_t size() const { return depth_; }
    Level& back() { return levels_[depth_ - 1]; }
    Level& push() {
        Level& level = levels_[depth_++];
        level.slot = 0;
        level.filled = 0;
        return level;
    }
    void pop() { --depth_; }

  private:
    Level levels_[DOS_FOLDER_LEVELS];
    std::size_t depth_ = 0;
};

// With the window and the frames of the run, the deepest copy takes about 16,400 bytes: the rest
// of the 20,000 is for the interrupts that share the stack.
static_assert(sizeof(StackLevels) <= 14 * 1024);

constexpr PackLimits LIMITS{DOS_FOLDER_LEVELS, INT32_MAX};

// The length of the rebuild of `source` when it ends, complete or not; more than INT32_MAX
// where it would pass what offsets can address.
int64_t rebuiltLength(File& source) {
    std::array<uint8_t, HEADER_SIZE> header;
    if (source.readAt(0, header.data(), HEADER_SIZE) != static_cast<long long>(HEADER_SIZE))
        return 0;
    const int32_t rootOffset = loadI32(&header[82]);
    if (rootOffset == -1) return HEADER_SIZE;
    DosSource reader(source);
    CountTarget counter(HEADER_SIZE, source.size());
    StackLevels levels;
    const PackLimits counting{DOS_FOLDER_LEVELS, INT64_MAX};
    TreeCopier<DosSource, CountTarget, StackLevels> copier(reader, counter, levels, counting);
    int32_t newRoot = 0;
    copier.copy(rootOffset, &newRoot);
    return counter.end();
}

// Refuses, before anything is written, a rebuild that could not end complete: one past what
// offsets can address, or one that needs more room than the drive has free. `backupNeeds`: the
// room the backup takes first; `noteBookSize`: the bytes that the rebuild writes over. Where the
// backup alone does not fit, making it fails first, having changed nothing.
int16_t refuseWhatCannotFit(File& source, std::string_view noteBookPath, int64_t noteBookSize,
                            int64_t backupNeeds, DosOutput& out) {
    const int64_t length = rebuiltLength(source);
    const auto takes = [&] {
        out.print("\n**Error** ");
        out.print(noteBookPath);
        out.print(" can't be rebuilt: it would take ");
        if (length > LIMITS.maxEnd) out.print("more than ");
        dos16::printNumber(length > LIMITS.maxEnd ? LIMITS.maxEnd : length);
        out.print(" bytes");
    };
    if (length > LIMITS.maxEnd) {
        takes();
        out.print(", more than its offsets can address");
        return -1;
    }
    uint8_t drive = 0;
    if (noteBookPath.size() >= 2 && noteBookPath[1] == ':')
        drive = static_cast<uint8_t>((noteBookPath[0] | 0x20) - 'a' + 1);
    const int64_t free = dos16::freeSpace(drive);
    const int64_t need = backupNeeds + std::max(length - noteBookSize, int64_t{0});
    if (free >= 0 && need > free && backupNeeds <= free) {
        takes();
        out.print(", and only ");
        dos16::printNumber(free);
        out.print(" bytes are free");
        return -1;
    }
    return 0;
}

// Copies the NoteBook file into a new file beside the backup, has DOS store it, and only then
// puts it in the old backup's place: the backup is replaced by a complete one or not at all.
// The new file is BASE.$PK (BASE.$PL where that is the NoteBook file), the old backup BASE.$PO
// for a moment; either is gone when the run ends, unless the machine stops meanwhile.
int16_t makeBackup(File& noteBook, const Path& backupPath, const Path& noteBookPath,
                   DosOutput& out) {
    bool oldBackup = false;
    {
        // Replaced only where it could be written over: not a read-only file or a directory.
        File old;
        const uint16_t error = old.open(backupPath.c_str(), Access::write);
        if (error == 0) {
            oldBackup = true;
        } else if (error != dos16::FILE_NOT_FOUND) {
            printCantOpen(out, backupPath.view());
            return -1;
        }
    }
    Path tempPath = withExtension(backupPath.view(), ".$PK");
    if (sameFile(tempPath.c_str(), noteBookPath.c_str()))
        tempPath = withExtension(backupPath.view(), ".$PL");
    File temp;
    if (temp.create(tempPath.c_str()) != 0) {
        printCantOpen(out, backupPath.view());
        return -1;
    }
    constexpr std::size_t CHUNK = 4096;
    auto* buffer = static_cast<uint8_t*>(dos16::allocate(CHUNK));
    bool complete = buffer != nullptr;
    for (int64_t offset = 0; complete;) {
        const long long n = noteBook.readAt(offset, buffer, CHUNK);
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        complete = temp.writeAt(offset, buffer, static_cast<std::size_t>(n)) == n;
        offset += n;
    }
    dos16::release(buffer);
    complete = complete && temp.commit() == 0;
    complete = temp.close() == 0 && complete;
    // DOS renames only to a free name: the old backup steps aside until the new one has its name.
    const Path oldPath = withExtension(backupPath.view(), ".$PO");
    if (complete && oldBackup)
        complete = dos16::renameFile(backupPath.c_str(), oldPath.c_str()) == 0;
    if (complete && dos16::renameFile(tempPath.c_str(), backupPath.c_str()) != 0) {
        if (oldBackup) dos16::renameFile(oldPath.c_str(), backupPath.c_str());
        complete = false;
    }
    if (complete && oldBackup) dos16::removeFile(oldPath.c_str());
    if (!complete) {
        dos16::removeFile(tempPath.c_str());
        out.print("\n**Error** Can't make the backup ");
        out.print(backupPath.view());
        return -1;
    }
    return 0;
}

// Rebuilds the NoteBook file in place from the backup. 0, or -1 after printing the failure.
int16_t rebuildNoteBook(const Path& noteBookPath, const Path& backupPath, DosOutput& out) {
    File source;
    if (source.open(backupPath.c_str(), Access::read) != 0) {
        printCantOpen(out, backupPath.view());
        return -1;
    }
    File target;
    if (target.open(noteBookPath.c_str(), Access::update) != 0) {
        printCantOpen(out, noteBookPath.view());
        return -1;
    }
    const auto copyTree = [&](int32_t rootOffset, int32_t* newRoot, int64_t* end) {
        DosSource reader(source);
        DosTarget writer(target, HEADER_SIZE);
        StackLevels levels;
        TreeCopier<DosSource, DosTarget, StackLevels> copier(reader, writer, levels, LIMITS);
        const TreeResult result = copier.copy(rootOffset, newRoot);
        *end = writer.stored();
        return result == TreeResult::copied && writer.failed() ? TreeResult::failed : result;
    };
    int64_t end = -1;
    int16_t status = rewriteUnderMark(source, target, noteBookPath.view(), out, markIdOf(source),
                                      copyTree, &end);
    // After a failure the old contents behind what was written go too.
    if (status != 0 && end >= 0 && target.truncate(end) != 0) status = -1;
    const bool stored = target.commit() == 0 && target.close() == 0;
    if (!stored && status == 0) {
        out.print(WRITE_HEADER_FAILED);
        status = -1;
    }
    return status;
}

// A NoteBook file whose rewrite never completed: rebuilt again from the backup where that is
// still the file the rewrite read, else left alone with word of what to restore.
int16_t finishRewrite(File& noteBook, const Path& noteBookPath, const Path& backupPath,
                      const std::array<uint8_t, HEADER_SIZE>& header, DosOutput& out) {
    MarkId read;
    hasRewriteMark(header, &read);
    File backup;
    const bool found = backup.open(backupPath.c_str(), Access::read) == 0;
    if (!found || markIdOf(backup) != read) {
        out.print("\n**Error** ");
        out.print(noteBookPath.view());
        out.print(" is only partly rebuilt");
        // A mark cut short names no backup: the one of this name is the best word there is.
        if (read == MarkId{}) {
            out.print(": restore it from ");
            out.print(backupPath.view());
        } else {
            out.print(", and no file beside it holds its copy");
        }
        return -1;
    }
    if (refuseWhatCannotFit(backup, noteBookPath.view(), noteBook.size(), 0, out) != 0) return -1;
    backup.close();
    noteBook.close();
    return rebuildNoteBook(noteBookPath, backupPath, out);
}

// A partly rebuilt NoteBook file beside the backup whose only copy the backup is: one that
// shares its base name, with a mark that names the backup as it is now, or a mark cut short.
// Of several, the first by name. False when there is none, or no backup.
bool partlyRebuiltRelyingOn(const Path& backupPath, const Path& noteBookPath, Path* found) {
    File backup;
    if (backup.open(backupPath.c_str(), Access::read) != 0) return false;
    const MarkId now = markIdOf(backup);
    backup.close();
    const DosPathParts parts = splitDosPathParts(backupPath.view());
    const std::string_view directory(backupPath.c_str(), parts.directoryEnd);
    const Path pattern = withExtension(backupPath.view(), ".*");
    bool any = false;
    dos16::FileSearch search;
    for (bool more = search.first(pattern.c_str()); more; more = search.next()) {
        Path path(directory);
        path.append(search.name());
        if (endsInBackupExtension(path.view()) || sameFile(path.c_str(), noteBookPath.c_str()))
            continue;
        File other;
        std::array<uint8_t, HEADER_SIZE> header{};
        MarkId mark;
        if (other.open(path.c_str(), Access::read) != 0 ||
            other.readAt(0, header.data(), HEADER_SIZE) <= 0 || !hasRewriteMark(header, &mark) ||
            !(mark == now || mark == MarkId{}))
            continue;
        if (!any || path.view() < found->view()) *found = path;
        any = true;
    }
    return any;
}

int16_t packNoteBook(const Path& noteBookPath, DosOutput& out) {
    const Path backupPath = withExtension(noteBookPath.view(), BACKUP_EXTENSION);
    const auto ownBackup = [&] {
        out.print("\n**Error** ");
        out.print(noteBookPath.view());
        out.print(" can't be its own backup ");
        out.print(backupPath.view());
        return -1;
    };
    if (endsInBackupExtension(noteBookPath.view())) return ownBackup();
    File noteBook;
    if (noteBook.open(noteBookPath.c_str(), Access::read) != 0) {
        printCantOpen(out, noteBookPath.view());
        return -1;
    }
    {
        // Checked before anything is written: a read-only file.
        File writable;
        if (writable.open(noteBookPath.c_str(), Access::write) != 0) {
            printCantOpen(out, noteBookPath.view());
            return -1;
        }
    }
    // DOS cuts names to 8.3: BOOK.BAKX is BOOK.BAK.
    if (sameFile(noteBookPath.c_str(), backupPath.c_str())) return ownBackup();
    std::array<uint8_t, HEADER_SIZE> header;
    switch (checkHeaderIn(noteBook, out, &header, true)) {
        case HeaderCheck::noteBook:
            break;
        case HeaderCheck::rewriting:
            return finishRewrite(noteBook, noteBookPath, backupPath, header, out);
        case HeaderCheck::failed:
            return -1;
    }
    // The backup is replaced below: not while it is the only copy of another notebook.
    Path relying("");
    if (partlyRebuiltRelyingOn(backupPath, noteBookPath, &relying)) {
        out.print("\n**Error** ");
        out.print(backupPath.view());
        out.print(" holds the only copy of ");
        out.print(relying.view());
        out.print(", which is only partly rebuilt");
        return -1;
    }
    const int64_t size = noteBook.size();
    if (refuseWhatCannotFit(noteBook, noteBookPath.view(), size, size, out) != 0) return -1;
    if (makeBackup(noteBook, backupPath, noteBookPath, out) != 0) return -1;
    noteBook.close();
    return rebuildNoteBook(noteBookPath, backupPath, out);
}

}  // namespace

int runDvpackDos(int argc, char** argv) {
    DosOutput out;
    out.print("DVPACK " DVPACK_VERSION ", the NoteBook rebuild utility of the ZUN-14 package\n");
    int status = STATUS_USAGE;
    if (argc != 2)
        out.print(USAGE);
    else
        status = packNoteBook(Path(argv[1]), out) == 0 ? 0 : STATUS_FAILED;
    // The messages begin with a line end and have none of their own at the end.
    if (!out.atLineStart()) out.print("\n");
    return status;
}

}  // namespace pack

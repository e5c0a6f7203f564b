// dvpack's face on the host's files (platform/filesystem.h, the one door they all pass). Paths
// are host paths in which a DOS backslash counts as a separator; each is looked up once, below
// its directory, which is held open from its first use to the end of the file system object.
// Every call reports failure in its result and leaves errno-style detail out: dvpack's messages
// name only the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace pack {

// Bytes of a file seen in place, valid while the view lives.
class FileView {
  public:
    virtual ~FileView() = default;
    virtual const uint8_t* data() const = 0;
    virtual std::size_t size() const = 0;  // fewer than asked only at the end of the file
};

// Bytes to be written, one run of a gathered write.
using ConstBuffer = platform::ConstBuffer;

// An exclusive lock on a file, held while this object lives.
class FileLock {
  public:
    virtual ~FileLock() = default;
};

// What tells one state of a file from another: it is the same file, unchanged, while these
// stay the same. All zero when unknown.
struct FileIdentity {
    uint64_t size = 0;
    uint64_t inode = 0;
    uint64_t modified = 0;  // nanoseconds
    uint64_t device = 0;
};

// Whether two identities, taken at any moments, are of one file.
inline bool isSameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.inode != 0 && a.inode == b.inode && a.device == b.device;
}

class HostFile {
  public:
    virtual ~HostFile() = default;  // closes, ignoring the result: call close() to see it
    // Reads up to `size` bytes at `offset`; returns the count (fewer only at the end of the
    // file) or -1 on an error.
    virtual long long readAt(int64_t offset, void* buffer, std::size_t size) = 0;
    // Writes `size` bytes at `offset`; returns the count written, which is less than `size`
    // (possibly -1) when the disk is full or the write fails.
    virtual long long writeAt(int64_t offset, const void* buffer, std::size_t size) = 0;
    // Writes the pieces one after another from `offset`, like one writeAt of their joined
    // bytes: returns the count written, less than their total (possibly -1) when the disk is
    // full or the write fails.
    virtual long long writeGathered(int64_t offset, std::span<const ConstBuffer> pieces);
    // A view of up to `size` bytes at `offset`, which must be a multiple of the page size; null
    // when the file offers none (read with readAt then) or on an error. The file must not
    // shrink while a view lives.
    virtual std::unique_ptr<FileView> view(int64_t offset, std::size_t size);
    // Copies up to `size` bytes at `offset` into `target` at the same offset; returns the count
    // copied (fewer only at the end of this file, 0 there) or -1 when reading or writing fails.
    // Holes of a sparse file stay holes in the copy where the host allows it.
    virtual long long copyTo(HostFile& target, int64_t offset, std::size_t size);
    // Cuts or extends the file to `size` bytes: 0 or -1.
    virtual int truncate(int64_t size) = 0;
    // Makes the data durable: 0 or -1.
    virtual int sync() = 0;
    // Hands the data written so far to the device without waiting for it to be stored: 0, or -1
    // when the device reports that data of this file could not be stored.
    virtual int startWriteback() { return 0; }
    // Closes the file: 0, or -1 when data written earlier could not be stored.
    virtual int close() = 0;
    // Takes an exclusive lock on the file, whichever name or descriptor another process uses,
    // without waiting; the returned object holds it, also after close(). Null when another
    // holds a lock on it. Where the host has no locks the object holds nothing.
    virtual std::unique_ptr<FileLock> lock();
    virtual FileIdentity identity() { return {}; }
    // The bytes the file takes on its disk (less than its size where it has holes); -1 unknown.
    virtual int64_t bytesOnDisk() { return -1; }
    // Gives a file made by HostFs::createTemp or createReplacement that has no name yet a
    // unique one in the directory of `near`, into *tempPath: 0 or -1. A file with a name keeps
    // it: 0.
    virtual int name(const std::string& near, std::string* tempPath);
    // Gives this very file (not whatever a name leads to by now) one more name: `path` itself
    // while no file has it (0, or 1 when one has), or with `unique`, a unique temporary name in
    // the directory of `path`, into *tempPath (0). -1 on failure.
    virtual int addName(const std::string& path, bool unique, std::string* tempPath);
};

// Only regular files are opened, and never with a wait (a FIFO, a device): anything else is
// refused. A file without its owner's write bit is not opened for writing, even by root.
// One entry of a directory: its name and its file serial number.
struct DirectoryEntry {
    std::string name;
    uint64_t inode = 0;
};

enum class OpenMode {
    read,    // existing file, reading only ("rb")
    update,  // reading and writing, created when missing, contents kept
    write,   // existing file, writing only, contents kept, never created
};

class HostFs {
  public:
    virtual ~HostFs() = default;
    // Null when the file cannot be opened in that mode (a directory is never opened).
    virtual std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) = 0;
    // As open; where it gives no file, *absent tells a name that leads to none from a file that
    // is there and refuses, both from the one look-up that opens it.
    virtual std::unique_ptr<HostFile> openOrAbsent(const std::string& path, OpenMode mode,
                                                   bool* absent);
    // Creates a new, empty file in the directory of `near`, readable and writable like `like`
    // (or private when `like` cannot be examined); null on failure. Where the host offers it
    // the file has no name until HostFile::name gives it one (*tempPath empty), so that nothing
    // of it outlives the process; else *tempPath receives its unique name.
    virtual std::unique_ptr<HostFile> createTemp(const std::string& near, const std::string& like,
                                                 std::string* tempPath) = 0;
    // A new, empty file beside `path` that can take its place without anyone noticing: `path`
    // is a plain file with one name, writable, without extended attributes (access lists,
    // labels), and the new file has its mode, owner and group and room for as many bytes.
    // Null when that cannot be had; named as by createTemp.
    virtual std::unique_ptr<HostFile> createReplacement(const std::string& path,
                                                        std::string* tempPath);
    // Gives the file `path` one more name, a unique one in the directory of `near`: 0 or -1.
    // A file already open is better named through HostFile::addName.
    virtual int linkTemp(const std::string& path, const std::string& near, std::string* tempPath);
    // Atomically replaces `to` by `from`: 0 or -1.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Gives `from` the name `to` only if no file has it: 0, 1 when `to` exists, -1 on another
    // failure. Atomic where the host allows it.
    virtual int renameNoReplace(const std::string& from, const std::string& to);
    // Makes the directory entry of `path` durable (the directory holding it): 0 or -1.
    virtual int syncDirectoryOf(const std::string& path) = 0;
    // Deletes the file: 0 or -1.
    virtual int remove(const std::string& path) = 0;
    // True when both paths exist and name the same file (hard or symbolic links included).
    virtual bool sameFile(const std::string& a, const std::string& b) = 0;
    // True when `path` itself, not a symbolic link, is one of several names of a plain file.
    virtual bool hasOtherNames(const std::string& path);
    // The identity of the file `path` leads to, links followed; all zero when none.
    virtual FileIdentity identityOf(const std::string& path);
    // Deletes the name `path` where it is, itself and not a symbolic link, one of several names
    // of the file `of`, judged on what the name holds as it goes: 1 when deleted, else 0.
    virtual int dropName(const std::string& path, const FileIdentity& of);
    // The entries of the directory that holds `path` (not "." and ".."), into *entries: 0, or
    // -1 when it cannot be read. Names are the host's, to be put after `path`'s directory.
    virtual int listDirectoryOf(const std::string& path, std::vector<DirectoryEntry>* entries);
    // The bytes this user may still write on the file system that holds `path`'s directory;
    // -1 when unknown.
    virtual int64_t freeSpaceOf(const std::string& path);
    // Deletes the temporary names in the directory of `near` that runs no longer alive left
    // behind (a kill gives them no time to): each carries the number of the process that made
    // it, and is taken only when no such process is left and no other holds the file's lock.
    // The count deleted.
    virtual int removeLeftovers(const std::string& near);
};

// The host's file system through the platform's host file layer (the real one unless given).
// Its temporary names are short, so that any name the host accepts for a NoteBook file leaves
// room for them.
std::unique_ptr<HostFs> makePosixFs();
std::unique_ptr<HostFs> makePosixFs(platform::FileSystem& files);

// Deletes every temporary name that makePosixFs's file systems made and have not yet renamed or
// deleted. Safe in a signal handler.
void removeTemporaryNames();

// Whether `name` (a file name without directory) is one of the temporary names of a run, and
// which process made it.
bool isTemporaryName(const std::string& name, long* pid);

// A DOS path as the host spells it: backslashes become slashes.
std::string hostPath(const std::string& path);

}  // namespace pack

// dvpack's only door to the host's files. Paths are host paths in which a DOS backslash counts
// as a separator. Every call reports failure in its result and leaves errno-style detail out:
// dvpack's messages name only the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pack {

// Bytes of a file seen in place, valid while the view lives.
class FileView {
  public:
    virtual ~FileView() = default;
    virtual const uint8_t* data() const = 0;
    virtual std::size_t size() const = 0;  // fewer than asked only at the end of the file
};

// Bytes to be written, one run of a gathered write.
struct ConstBuffer {
    const void* data;
    std::size_t size;
};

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
    // Creates a new, empty file with a unique name in the directory of `near`, readable and
    // writable like `like` (or private when `like` cannot be examined); null on failure.
    // *tempPath receives the new file's path.
    virtual std::unique_ptr<HostFile> createTemp(const std::string& near, const std::string& like,
                                                 std::string* tempPath) = 0;
    // A new, empty file beside `path` that can take its place without anyone noticing: `path`
    // is a plain file with one name, writable, without extended attributes (access lists,
    // labels), and the new file has its mode, owner and group and room for as many bytes.
    // Null when that cannot be had; *tempPath receives the new file's path.
    virtual std::unique_ptr<HostFile> createReplacement(const std::string& path,
                                                        std::string* tempPath);
    // Gives the file `path` one more name, a unique one in the directory of `near`: 0 or -1.
    virtual int linkTemp(const std::string& path, const std::string& near, std::string* tempPath);
    // Atomically replaces `to` by `from`: 0 or -1.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Makes the directory entry of `path` durable (the directory holding it): 0 or -1.
    virtual int syncDirectoryOf(const std::string& path) = 0;
    // Deletes the file: 0 or -1.
    virtual int remove(const std::string& path) = 0;
    // True when both paths exist and name the same file (hard or symbolic links included).
    virtual bool sameFile(const std::string& a, const std::string& b) = 0;
    // True when `path` itself, not a symbolic link, is one of several names of a plain file.
    virtual bool hasOtherNames(const std::string& path);
};

// The host's file system through POSIX calls.
std::unique_ptr<HostFs> makePosixFs();

// A DOS path as the host spells it: backslashes become slashes.
std::string hostPath(const std::string& path);

}  // namespace pack

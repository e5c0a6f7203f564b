// The one door to the host's files, under the DOS services and under dvpack. HostFileSystem is
// the real one; FaultyFileSystem wraps another and injects failures (short reads and writes, a
// full disk, a fixed free-space figure, any call failing, by the call or by the name of the file
// it acts on), so tests reach error paths that a real disk gives rarely; the only such layer, for
// the DOS services and dvpack alike. All results: 0 / value, or -errno.
//
// Names are relative to a directory descriptor (a drive's root, held open): plain names joined by
// '/', never "." or "..", the empty name for the directory itself. A name that meets a symbolic
// link anywhere, or that would resolve outside the directory, fails with -ELOOP, so that a link
// put in the place of a checked name between a lookup and its use leads nowhere: the kernel walks
// the name beneath the descriptor (openat2 with RESOLVE_BENEATH), or, on hosts without openat2,
// the layer walks it one component at a time from held descriptors with O_NOFOLLOW.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct HostStat {
    bool exists = false;
    bool directory = false;
    bool regular = false;  // a regular file (neither this nor a directory: FIFO, device, link)
    bool symlink = false;
    bool writable = false;  // owner write bit: DOS read-only attribute when clear
    uint64_t size = 0;
    // What tells one file from another, and what a file taking its place must copy.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t links = 0;
    uint64_t blocks = 0;    // 512-byte units taken on the disk
    uint64_t modified = 0;  // nanoseconds
    uint32_t mode = 0;      // permission bits (07777)
    uint32_t uid = 0;
    uint32_t gid = 0;
};

// Bytes to be written, one run of a gathered write.
struct ConstBuffer {
    const void* data;
    std::size_t size;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // A directory to hold open as the base of relative names (a drive's root): fd or -errno.
    virtual int openDirectory(const std::string& hostPath) = 0;
    // Opens name below dir. Never blocks on a FIFO or device: the open itself is non-blocking,
    // and O_NONBLOCK is cleared again unless asked for. fd or -errno.
    virtual int openAt(int dir, const std::string& name, int flags, int mode) = 0;
    virtual long read(int fd, void* buffer, size_t count) = 0;
    virtual long write(int fd, const void* buffer, size_t count) = 0;
    virtual int64_t seek(int fd, int64_t offset, int whence) = 0;
    virtual int truncate(int fd, int64_t length) = 0;
    virtual int sync(int fd) = 0;  // data and metadata on the disk (fsync)
    virtual int close(int fd) = 0;
    virtual int statFd(int fd, HostStat* st) = 0;
    // Entry operations act on the last component itself, never on what it links to.
    virtual int unlinkAt(int dir, const std::string& name) = 0;
    // Replaces an existing entry at to (as rename(2)); the caller checks what may be replaced.
    virtual int renameAt(int dir, const std::string& from, const std::string& to) = 0;
    virtual int mkdirAt(int dir, const std::string& name) = 0;
    virtual int statAt(int dir, const std::string& name, HostStat* st) = 0;  // lstat
    virtual int listAt(int dir, const std::string& name, std::vector<std::string>* names) = 0;
    virtual int readLinkAt(int dir, const std::string& name, std::string* target) = 0;
    // Flushes the directory name itself (its entries) to the disk.
    virtual int syncDirectoryAt(int dir, const std::string& name) = 0;
    virtual int freeBytes(int dir, uint64_t* bytes) = 0;
    // Size of the file system holding dir; layers that cannot tell keep the default (-ENOSYS).
    virtual int totalBytes(int dir, uint64_t* bytes);
    // The file open on to takes the permission bits of the file open on from, the owner's write
    // bit kept set (the caller still has to finish the file), and its owner and group where the
    // host permits (else they stay as they are). Default -ENOSYS.
    virtual int copyAccess(int from, int to);
    // Canonical form of a host path (realpath), for mapping drives and the working directory.
    virtual int realPath(const std::string& path, std::string* resolved) = 0;

    // Whole files through descriptors. A name is looked up once, by the call that opens it;
    // every later decision about that file is taken on its descriptor.

    // Opens the single component `leaf` in dir, following a link in its place wherever it leads,
    // as a path given on a command line is followed; non-blocking open, as openAt. fd or -errno.
    virtual int openFollowingAt(int dir, const std::string& leaf, int flags, int mode) = 0;
    // A new file in dir with no name (O_TMPFILE), mode `mode`: fd, or -EOPNOTSUPP (and the like)
    // where the file system cannot.
    virtual int createUnnamedAt(int dir, int mode) = 0;
    // Gives the open file fd the new name `name` in dir: 0, -EEXIST when taken.
    virtual int linkFdAt(int fd, int dir, const std::string& name) = 0;
    // renameat2 between two directories; flags as renameat2 (RENAME_NOREPLACE, RENAME_EXCHANGE).
    virtual int renameBetween(int fromDir, const std::string& from, int toDir,
                              const std::string& to, unsigned flags) = 0;
    // Reads up to count bytes at offset, fewer only at the end of the file: the count or -errno.
    virtual int64_t readAt(int fd, void* buffer, size_t count, int64_t offset) = 0;
    // Writes count bytes at offset: the count, fewer when the disk fills or a write fails after
    // some got there, or -errno when none did.
    virtual int64_t writeAt(int fd, const void* buffer, size_t count, int64_t offset) = 0;
    // As one writeAt of the pieces joined, in as few calls as the host allows.
    virtual int64_t writeGatheredAt(int fd, std::span<const ConstBuffer> pieces,
                                    int64_t offset) = 0;
    // Copies up to count bytes at offset from `in` to `out` at the same offset; holes stay holes
    // (the target is extended over a hole at the end rather than written). The count copied,
    // fewer only at the end of `in`, or -errno.
    virtual int64_t copyRange(int in, int out, int64_t offset, size_t count) = 0;
    // A read-only shared mapping of length bytes at offset (a multiple of the page size).
    // `populate` reads it all in at once. 0 with *at set, or -errno.
    virtual int mapRead(int fd, int64_t offset, size_t length, bool populate, const void** at) = 0;
    virtual void unmap(const void* at, size_t length) = 0;
    // An exclusive lock (flock) on the file or directory open on fd, whatever name or descriptor
    // others use, without waiting: 0, -EWOULDBLOCK when another holds one. It lasts until the
    // open file is closed.
    virtual int lockExclusive(int fd) = 0;
    // A second descriptor of the same open file (sharing its lock): fd or -errno.
    virtual int duplicate(int fd) = 0;
    // Hands written data to the device without waiting (length 0: to the end): 0 or -errno.
    virtual int startWriteback(int fd, int64_t offset, int64_t length) = 0;
    virtual int setMode(int fd, uint32_t mode) = 0;
    virtual int setGroup(int fd, uint32_t gid) = 0;
    // Room on the disk for length bytes without changing the size: 0 or -errno.
    virtual int reserve(int fd, int64_t length) = 0;
    // 1 when the file has extended attributes (access lists, labels), 0 when none, or -errno.
    virtual int hasExtendedAttributes(int fd) = 0;
    // The same file opened anew with flags (checking the permissions again): fd or -errno.
    virtual int reopen(int fd, int flags) = 0;
};

// How the real layer keeps names below their directory.
enum class Beneath {
    KERNEL,  // openat2 with RESOLVE_BENEATH, falling back to WALK where the host lacks it
    WALK,    // component by component with O_NOFOLLOW, as on hosts without openat2 (tests)
};
std::unique_ptr<FileSystem> makeHostFileSystem(Beneath beneath = Beneath::KERNEL);

// One failure that FaultyFileSystem injects: an operation on a name, or on a descriptor that goes
// by the name. A descriptor goes by every name it was opened, created, linked or renamed under
// (and a duplicate by its original's), as the calls spell them, relative to their directories.
struct FileFault {
    enum class Op {
        open,           // opening the name for its data (not O_PATH), or reopening its descriptor
        openForUpdate,  // opening it to read and write (O_RDWR), or reopening it for writing
        create,         // making a new file (createUnnamedAt, O_CREAT | O_EXCL): name NEW_FILE
        link,           // linkFdAt giving a file this name
        rename,         // renameAt or renameBetween onto this name (the target)
        read,           // read, readAt, and the source of copyRange
        write,          // write, writeAt, writeGatheredAt, and the target of copyRange
        map,            // mapRead
        truncate,
        sync,  // sync of a descriptor; a directory's is syncDirectory
        writeback,
        close,       // the descriptor is closed all the same
        attributes,  // hasExtendedAttributes: the file cannot be examined
        // These name a directory by its host path as openDirectory was given it, joined with the
        // call's name where it has one.
        syncDirectory,
        freeSpace,  // freeBytes
    };
    // The name a new file goes by from its creation, before any it is linked or renamed to.
    static constexpr const char* NEW_FILE = "(new file)";

    Op op;
    std::string name;
    // read and write: the bytes that still get through, in all calls on one open file together
    // (a call that would pass them is cut short); then the calls fail. Unset: every call fails.
    std::optional<uint64_t> after = std::nullopt;
    int error = 0;  // -errno; 0: -ENOSPC for a write, -EIO for any other
};

// Forwards to an inner layer; each hook, when set, may replace the result of one call.
class FaultyFileSystem : public FileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
    // Owns its inner layer (so the pair can be handed to a Machine).
    explicit FaultyFileSystem(std::unique_ptr<FileSystem> inner)
        : owned_(std::move(inner)), inner_(*owned_) {}
    // Bytes still allowed to be written in all (then writes fail with -ENOSPC): a full disk.
    std::optional<uint64_t> writeBudget;
    // Free-space figure reported instead of the host's.
    std::optional<uint64_t> freeSpace;
    // Called before each operation with its name ("open", "read", "write", "seek", "truncate",
    // "sync", "close", "rename", "unlink", "mkdir", "link", "copy", "map", "lock", "writeback",
    // "reserve", "chmod", "chown", "access") and the name it acts on, relative to its directory
    // (empty for fd calls; the source for rename); a non-zero return (-errno) fails the call. A
    // failed close still closes the descriptor. Positioned and gathered writes and the target of a
    // copy count as "write" and spend the write budget below.
    std::function<int(const std::string& op, const std::string& path)> failHook;
    // Reads return at most this many bytes per call (short reads).
    std::optional<size_t> readChunk;
    // renameBetween with flags fails with -EINVAL, as on file systems that have none.
    bool withoutRenameFlags = false;
    // Failures by name, each applied where it fits, after failHook. Set before the files they
    // concern are opened. A descriptor with a read fault offers no mapping, so that every byte
    // read is counted.
    std::vector<FileFault> faults;

    int openDirectory(const std::string& hostPath) override;
    int openAt(int dir, const std::string& name, int flags, int mode) override;
    long read(int fd, void* buffer, size_t count) override;
    long write(int fd, const void* buffer, size_t count) override;
    int64_t seek(int fd, int64_t offset, int whence) override;
    int truncate(int fd, int64_t length) override;
    int sync(int fd) override;
    int close(int fd) override;
    int statFd(int fd, HostStat* st) override;
    int unlinkAt(int dir, const std::string& name) override;
    int renameAt(int dir, const std::string& from, const std::string& to) override;
    int mkdirAt(int dir, const std::string& name) override;
    int statAt(int dir, const std::string& name, HostStat* st) override;
    int listAt(int dir, const std::string& name, std::vector<std::string>* names) override;
    int readLinkAt(int dir, const std::string& name, std::string* target) override;
    int syncDirectoryAt(int dir, const std::string& name) override;
    int freeBytes(int dir, uint64_t* bytes) override;
    int totalBytes(int dir, uint64_t* bytes) override;
    int copyAccess(int from, int to) override;
    int realPath(const std::string& path, std::string* resolved) override;
    int openFollowingAt(int dir, const std::string& leaf, int flags, int mode) override;
    int createUnnamedAt(int dir, int mode) override;
    int linkFdAt(int fd, int dir, const std::string& name) override;
    int renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to,
                      unsigned flags) override;
    int64_t readAt(int fd, void* buffer, size_t count, int64_t offset) override;
    int64_t writeAt(int fd, const void* buffer, size_t count, int64_t offset) override;
    int64_t writeGatheredAt(int fd, std::span<const ConstBuffer> pieces, int64_t offset) override;
    int64_t copyRange(int in, int out, int64_t offset, size_t count) override;
    int mapRead(int fd, int64_t offset, size_t length, bool populate, const void** at) override;
    void unmap(const void* at, size_t length) override;
    int lockExclusive(int fd) override;
    int duplicate(int fd) override;
    int startWriteback(int fd, int64_t offset, int64_t length) override;
    int setMode(int fd, uint32_t mode) override;
    int setGroup(int fd, uint32_t gid) override;
    int reserve(int fd, int64_t length) override;
    int hasExtendedAttributes(int fd) override;
    int reopen(int fd, int flags) override;

  private:
    // What the descriptors handed out go by; shared by a descriptor's duplicates.
    struct OpenFile {
        std::vector<std::string> names;
        std::map<std::size_t, uint64_t> passed;  // bytes let through, by index in faults
    };

    // Takes what the write budget allows of count; -ENOSPC when it allows nothing.
    int64_t allowed(size_t count) const;
    void spend(int64_t written);

    // The error of a fault on op for `name` (from a call) or 0.
    int failsName(FileFault::Op op, const std::string& name) const;
    // The error of a fault on op for a name fd goes by, or 0; read and write faults with a
    // budget count as failing only once it is spent.
    int failsFd(int fd, FileFault::Op op) const;
    // What the read or write faults on fd let through of count bytes: count, fewer, or -errno.
    int64_t letThrough(int fd, FileFault::Op op, size_t count) const;
    void passed(int fd, FileFault::Op op, int64_t bytes);
    bool matches(const FileFault& fault, FileFault::Op op, int fd) const;
    // Open files that went by `from` go by `to` too (and the other way round when exchanged).
    void renamed(const std::string& from, const std::string& to, bool exchanged);
    // The error of a fault that an open of `name` with `flags` meets, or 0.
    int failsOpening(const std::string& name, int flags) const;
    // Records a descriptor an open of `name` in `dir` handed out; returns fd.
    int opened(int fd, int dir, const std::string& name, int flags);
    // Records a descriptor handed out under names; returns fd.
    int track(int fd, std::vector<std::string> names);
    std::string directoryName(int dir, const std::string& name) const;

    std::unique_ptr<FileSystem> owned_;
    FileSystem& inner_;
    std::map<int, std::shared_ptr<OpenFile>> open_;
    std::map<int, std::string> directories_;
};

}  // namespace platform

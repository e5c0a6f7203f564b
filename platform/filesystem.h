// The host file layer under the DOS services. HostFileSystem is the real one; FaultyFileSystem
// wraps another and injects failures (short reads and writes, a full disk, a fixed free-space
// figure), so tests reach error paths that a real disk gives rarely. All results: 0 / value, or
// -errno.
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
#include <memory>
#include <optional>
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
    // An exclusive lock (flock) on the file or directory open on fd, taken without waiting: 0, or
    // -EWOULDBLOCK while another open file holds one. It lasts until fd is closed. Layers that
    // cannot lock keep the default (-ENOSYS).
    virtual int tryLock(int fd);
    // The file open on to takes the permission bits of the file open on from, the owner's write
    // bit kept set (the caller still has to finish the file), and its owner and group where the
    // host permits (else they stay as they are). Default -ENOSYS.
    virtual int copyAccess(int from, int to);
    // Canonical form of a host path (realpath), for mapping drives and the working directory.
    virtual int realPath(const std::string& path, std::string* resolved) = 0;
};

// How the real layer keeps names below their directory.
enum class Beneath {
    KERNEL,  // openat2 with RESOLVE_BENEATH, falling back to WALK where the host lacks it
    WALK,    // component by component with O_NOFOLLOW, as on hosts without openat2 (tests)
};
std::unique_ptr<FileSystem> makeHostFileSystem(Beneath beneath = Beneath::KERNEL);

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
    // "sync", "close", "rename", "unlink", "mkdir", "lock", "access") and the name it acts on,
    // relative to its drive's root (empty for fd calls; the source for rename); a non-zero return
    // (-errno) fails the call. A failed close still closes the descriptor.
    std::function<int(const std::string& op, const std::string& path)> failHook;
    // Reads return at most this many bytes per call (short reads).
    std::optional<size_t> readChunk;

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
    int tryLock(int fd) override;
    int copyAccess(int from, int to) override;
    int realPath(const std::string& path, std::string* resolved) override;

  private:
    std::unique_ptr<FileSystem> owned_;
    FileSystem& inner_;
};

}  // namespace platform

// The host file layer under the DOS services. HostFileSystem is the real one; FaultyFileSystem
// wraps another and injects failures (short reads and writes, a full disk, a fixed free-space
// figure), so tests reach error paths that a real disk gives rarely. All results: 0 / value, or
// -errno.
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
    bool symlink = false;
    bool writable = false;  // owner write bit: DOS read-only attribute when clear
    uint64_t size = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual int open(const std::string& path, int flags, int mode) = 0;  // fd or -errno
    virtual long read(int fd, void* buffer, size_t count) = 0;
    virtual long write(int fd, const void* buffer, size_t count) = 0;
    virtual int64_t seek(int fd, int64_t offset, int whence) = 0;
    virtual int truncate(int fd, int64_t length) = 0;
    virtual int close(int fd) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int mkdir(const std::string& path) = 0;
    virtual int stat(const std::string& path, HostStat* st) = 0;  // lstat: links are not followed
    virtual int list(const std::string& directory, std::vector<std::string>* names) = 0;
    virtual int realPath(const std::string& path, std::string* resolved) = 0;
    virtual int freeBytes(const std::string& path, uint64_t* bytes) = 0;
    // Size of the file system holding path; layers that cannot tell keep the default (-ENOSYS).
    virtual int totalBytes(const std::string& path, uint64_t* bytes);
};

std::unique_ptr<FileSystem> makeHostFileSystem();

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
    // "close", "rename", "unlink", "mkdir") and path (empty for fd calls; the source for rename);
    // a non-zero return (-errno) fails the call. A failed close still closes the descriptor.
    std::function<int(const std::string& op, const std::string& path)> failHook;
    // Reads return at most this many bytes per call (short reads).
    std::optional<size_t> readChunk;

    int open(const std::string& path, int flags, int mode) override;
    long read(int fd, void* buffer, size_t count) override;
    long write(int fd, const void* buffer, size_t count) override;
    int64_t seek(int fd, int64_t offset, int whence) override;
    int truncate(int fd, int64_t length) override;
    int close(int fd) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int mkdir(const std::string& path) override;
    int stat(const std::string& path, HostStat* st) override;
    int list(const std::string& directory, std::vector<std::string>* names) override;
    int realPath(const std::string& path, std::string* resolved) override;
    int freeBytes(const std::string& path, uint64_t* bytes) override;
    int totalBytes(const std::string& path, uint64_t* bytes) override;

  private:
    std::unique_ptr<FileSystem> owned_;
    FileSystem& inner_;
};

}  // namespace platform

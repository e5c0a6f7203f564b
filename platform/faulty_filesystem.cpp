#include <cerrno>

#include "platform/filesystem.h"

namespace platform {

namespace {
int hooked(const std::function<int(const std::string&, const std::string&)>& hook, const char* op,
           const std::string& path) {
    return hook ? hook(op, path) : 0;
}
}  // namespace

int FaultyFileSystem::open(const std::string& path, int flags, int mode) {
    if (int fail = hooked(failHook, "open", path)) return fail;
    return inner_.open(path, flags, mode);
}

long FaultyFileSystem::read(int fd, void* buffer, size_t count) {
    if (int fail = hooked(failHook, "read", "")) return fail;
    if (readChunk && count > *readChunk) count = *readChunk;
    return inner_.read(fd, buffer, count);
}

long FaultyFileSystem::write(int fd, const void* buffer, size_t count) {
    if (int fail = hooked(failHook, "write", "")) return fail;
    if (writeBudget) {
        if (*writeBudget == 0 && count > 0) return -ENOSPC;
        if (count > *writeBudget) count = static_cast<size_t>(*writeBudget);
    }
    const long written = inner_.write(fd, buffer, count);
    if (writeBudget && written > 0) *writeBudget -= static_cast<uint64_t>(written);
    return written;
}

int64_t FaultyFileSystem::seek(int fd, int64_t offset, int whence) {
    if (int fail = hooked(failHook, "seek", "")) return fail;
    return inner_.seek(fd, offset, whence);
}

int FaultyFileSystem::truncate(int fd, int64_t length) {
    if (int fail = hooked(failHook, "truncate", "")) return fail;
    return inner_.truncate(fd, length);
}

int FaultyFileSystem::close(int fd) {
    if (int fail = hooked(failHook, "close", "")) {
        inner_.close(fd);  // the descriptor is gone either way, as with close(2)
        return fail;
    }
    return inner_.close(fd);
}

int FaultyFileSystem::unlink(const std::string& path) {
    if (int fail = hooked(failHook, "unlink", path)) return fail;
    return inner_.unlink(path);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    if (int fail = hooked(failHook, "rename", from)) return fail;
    return inner_.rename(from, to);
}

int FaultyFileSystem::mkdir(const std::string& path) {
    if (int fail = hooked(failHook, "mkdir", path)) return fail;
    return inner_.mkdir(path);
}

int FaultyFileSystem::stat(const std::string& path, HostStat* st) { return inner_.stat(path, st); }

int FaultyFileSystem::list(const std::string& directory, std::vector<std::string>* names) {
    return inner_.list(directory, names);
}

int FaultyFileSystem::realPath(const std::string& path, std::string* resolved) {
    return inner_.realPath(path, resolved);
}

int FaultyFileSystem::freeBytes(const std::string& path, uint64_t* bytes) {
    if (freeSpace) {
        *bytes = *freeSpace;
        return 0;
    }
    return inner_.freeBytes(path, bytes);
}

int FaultyFileSystem::totalBytes(const std::string& path, uint64_t* bytes) {
    const int result = inner_.totalBytes(path, bytes);
    // A fixed free figure larger than the disk still needs a disk that holds it.
    if (freeSpace && (result < 0 || *bytes < *freeSpace)) {
        *bytes = *freeSpace;
        return 0;
    }
    return result;
}

}  // namespace platform

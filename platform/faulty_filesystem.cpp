#include <cerrno>

#include "platform/filesystem.h"

namespace platform {

namespace {
int hooked(const std::function<int(const std::string&, const std::string&)>& hook, const char* op,
           const std::string& path) {
    return hook ? hook(op, path) : 0;
}
}  // namespace

int FaultyFileSystem::openDirectory(const std::string& hostPath) {
    return inner_.openDirectory(hostPath);
}

int FaultyFileSystem::openAt(int dir, const std::string& name, int flags, int mode) {
    if (int fail = hooked(failHook, "open", name)) return fail;
    return inner_.openAt(dir, name, flags, mode);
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

int FaultyFileSystem::sync(int fd) {
    if (int fail = hooked(failHook, "sync", "")) return fail;
    return inner_.sync(fd);
}

int FaultyFileSystem::close(int fd) {
    if (int fail = hooked(failHook, "close", "")) {
        inner_.close(fd);  // the descriptor is gone either way, as with close(2)
        return fail;
    }
    return inner_.close(fd);
}

int FaultyFileSystem::statFd(int fd, HostStat* st) { return inner_.statFd(fd, st); }

int FaultyFileSystem::unlinkAt(int dir, const std::string& name) {
    if (int fail = hooked(failHook, "unlink", name)) return fail;
    return inner_.unlinkAt(dir, name);
}

int FaultyFileSystem::renameAt(int dir, const std::string& from, const std::string& to) {
    if (int fail = hooked(failHook, "rename", from)) return fail;
    return inner_.renameAt(dir, from, to);
}

int FaultyFileSystem::mkdirAt(int dir, const std::string& name) {
    if (int fail = hooked(failHook, "mkdir", name)) return fail;
    return inner_.mkdirAt(dir, name);
}

int FaultyFileSystem::statAt(int dir, const std::string& name, HostStat* st) {
    return inner_.statAt(dir, name, st);
}

int FaultyFileSystem::listAt(int dir, const std::string& name, std::vector<std::string>* names) {
    return inner_.listAt(dir, name, names);
}

int FaultyFileSystem::readLinkAt(int dir, const std::string& name, std::string* target) {
    return inner_.readLinkAt(dir, name, target);
}

int FaultyFileSystem::syncDirectoryAt(int dir, const std::string& name) {
    if (int fail = hooked(failHook, "sync", name)) return fail;
    return inner_.syncDirectoryAt(dir, name);
}

int FaultyFileSystem::freeBytes(int dir, uint64_t* bytes) {
    if (freeSpace) {
        *bytes = *freeSpace;
        return 0;
    }
    return inner_.freeBytes(dir, bytes);
}

int FaultyFileSystem::totalBytes(int dir, uint64_t* bytes) {
    const int result = inner_.totalBytes(dir, bytes);
    // A fixed free figure larger than the disk still needs a disk that holds it.
    if (freeSpace && (result < 0 || *bytes < *freeSpace)) {
        *bytes = *freeSpace;
        return 0;
    }
    return result;
}

int FaultyFileSystem::tryLock(int fd) {
    if (int fail = hooked(failHook, "lock", "")) return fail;
    return inner_.tryLock(fd);
}

int FaultyFileSystem::copyAccess(int from, int to) {
    if (int fail = hooked(failHook, "access", "")) return fail;
    return inner_.copyAccess(from, to);
}

int FaultyFileSystem::realPath(const std::string& path, std::string* resolved) {
    return inner_.realPath(path, resolved);
}

}  // namespace platform

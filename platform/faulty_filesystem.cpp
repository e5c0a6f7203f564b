#include <algorithm>
#include <cerrno>
#include <vector>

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

int FaultyFileSystem::copyAccess(int from, int to) {
    if (int fail = hooked(failHook, "access", "")) return fail;
    return inner_.copyAccess(from, to);
}

int FaultyFileSystem::realPath(const std::string& path, std::string* resolved) {
    return inner_.realPath(path, resolved);
}

}  // namespace platform

namespace platform {

int64_t FaultyFileSystem::allowed(size_t count) const {
    if (!writeBudget) return static_cast<int64_t>(count);
    if (*writeBudget == 0 && count > 0) return -ENOSPC;
    return static_cast<int64_t>(std::min<uint64_t>(count, *writeBudget));
}

void FaultyFileSystem::spend(int64_t written) {
    if (writeBudget && written > 0) *writeBudget -= static_cast<uint64_t>(written);
}

int FaultyFileSystem::openFollowingAt(int dir, const std::string& leaf, int flags, int mode) {
    if (int fail = hooked(failHook, "open", leaf)) return fail;
    return inner_.openFollowingAt(dir, leaf, flags, mode);
}

int FaultyFileSystem::createUnnamedAt(int dir, int mode) {
    if (int fail = hooked(failHook, "open", "")) return fail;
    return inner_.createUnnamedAt(dir, mode);
}

int FaultyFileSystem::linkFdAt(int fd, int dir, const std::string& name) {
    if (int fail = hooked(failHook, "link", name)) return fail;
    return inner_.linkFdAt(fd, dir, name);
}

int FaultyFileSystem::renameBetween(int fromDir, const std::string& from, int toDir,
                                    const std::string& to, unsigned flags) {
    if (int fail = hooked(failHook, "rename", from)) return fail;
    return inner_.renameBetween(fromDir, from, toDir, to, flags);
}

int64_t FaultyFileSystem::readAt(int fd, void* buffer, size_t count, int64_t offset) {
    if (int fail = hooked(failHook, "read", "")) return fail;
    return inner_.readAt(fd, buffer, count, offset);
}

int64_t FaultyFileSystem::writeAt(int fd, const void* buffer, size_t count, int64_t offset) {
    if (int fail = hooked(failHook, "write", "")) return fail;
    const int64_t n = allowed(count);
    if (n < 0) return n;
    const int64_t written = inner_.writeAt(fd, buffer, static_cast<size_t>(n), offset);
    spend(written);
    return written;
}

int64_t FaultyFileSystem::writeGatheredAt(int fd, std::span<const ConstBuffer> pieces,
                                          int64_t offset) {
    if (int fail = hooked(failHook, "write", "")) return fail;
    size_t total = 0;
    for (const ConstBuffer& piece : pieces) total += piece.size;
    const int64_t n = allowed(total);
    if (n < 0) return n;
    // The pieces that fit the budget, the last one cut.
    std::vector<ConstBuffer> fitting;
    for (size_t i = 0, left = static_cast<size_t>(n); i < pieces.size() && left > 0; ++i) {
        fitting.push_back({pieces[i].data, std::min(pieces[i].size, left)});
        left -= fitting.back().size;
    }
    const int64_t written = inner_.writeGatheredAt(fd, fitting, offset);
    spend(written);
    return written;
}

int64_t FaultyFileSystem::copyRange(int in, int out, int64_t offset, size_t count) {
    if (int fail = hooked(failHook, "copy", "")) return fail;
    if (int fail = hooked(failHook, "write", "")) return fail;
    const int64_t n = allowed(count);
    if (n < 0) return n;
    const int64_t copied = inner_.copyRange(in, out, offset, static_cast<size_t>(n));
    spend(copied);
    return copied;
}

int FaultyFileSystem::mapRead(int fd, int64_t offset, size_t length, bool populate,
                              const void** at) {
    if (int fail = hooked(failHook, "map", "")) return fail;
    return inner_.mapRead(fd, offset, length, populate, at);
}

void FaultyFileSystem::unmap(const void* at, size_t length) { inner_.unmap(at, length); }

int FaultyFileSystem::lockExclusive(int fd) {
    if (int fail = hooked(failHook, "lock", "")) return fail;
    return inner_.lockExclusive(fd);
}

int FaultyFileSystem::duplicate(int fd) { return inner_.duplicate(fd); }

int FaultyFileSystem::startWriteback(int fd, int64_t offset, int64_t length) {
    if (int fail = hooked(failHook, "writeback", "")) return fail;
    return inner_.startWriteback(fd, offset, length);
}

int FaultyFileSystem::setMode(int fd, uint32_t mode) {
    if (int fail = hooked(failHook, "chmod", "")) return fail;
    return inner_.setMode(fd, mode);
}

int FaultyFileSystem::setGroup(int fd, uint32_t gid) {
    if (int fail = hooked(failHook, "chown", "")) return fail;
    return inner_.setGroup(fd, gid);
}

int FaultyFileSystem::reserve(int fd, int64_t length) {
    if (int fail = hooked(failHook, "reserve", "")) return fail;
    return inner_.reserve(fd, length);
}

int FaultyFileSystem::hasExtendedAttributes(int fd) { return inner_.hasExtendedAttributes(fd); }

int FaultyFileSystem::reopen(int fd, int flags) {
    if (int fail = hooked(failHook, "open", "")) return fail;
    return inner_.reopen(fd, flags);
}

}  // namespace platform

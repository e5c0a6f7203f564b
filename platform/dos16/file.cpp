#include "platform/dos16/file.h"

#include "platform/dos16/int21.h"

namespace dos16 {
namespace {

// DOS moves at most 64 KB less one byte in one call; a segment holds no more anyway.
constexpr std::size_t CHUNK = 0x8000;

}  // namespace

uint16_t File::openWith(uint16_t ax, const char* path) {
    close();
    Registers r;
    r.ax = ax;
    r.dx = near(path);  // CX stays 0: the creates make a plain file, with no attributes
    r = int21(r);
    if (r.carry) return error_ = r.ax;
    handle_ = r.ax;
    return 0;
}

bool File::seek(int64_t offset) {
    if (offset < 0 || offset > INT32_MAX) {
        error_ = SEEK_ERROR;
        return false;
    }
    Registers r;
    r.ax = 0x4200;  // from the start
    r.bx = handle_;
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    r = int21(r);
    if (r.carry) error_ = r.ax;
    return !r.carry;
}

namespace {

// A function on an open handle: AX as given, BX the handle, the rest zero; a failure's code is
// kept in `error`.
Registers onHandle(uint16_t ax, uint16_t handle, uint16_t& error) {
    Registers r;
    r.ax = ax;
    r.bx = handle;
    r = int21(r);
    if (r.carry) error = r.ax;
    return r;
}

// Moves `size` bytes at `at` through the handle with DOS function `function` (read or write), a
// chunk a call, and stops at the first call that moves less than asked. The bytes moved, or -1
// with `error` set.
long long transfer(uint16_t function, uint16_t handle, const char* at, std::size_t size,
                   uint16_t& error) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = size - done < CHUNK ? size - done : CHUNK;
        Registers r;
        r.ax = function;
        r.bx = handle;
        r.cx = static_cast<uint16_t>(n);
        r.dx = near(at + done);
        r = int21(r);
        if (r.carry) {
            error = r.ax;
            return -1;
        }
        done += r.ax;
        if (r.ax < n) break;
    }
    return static_cast<long long>(done);
}

}  // namespace

long long File::readAt(int64_t offset, void* buffer, std::size_t size) {
    if (!seek(offset)) return -1;
    // Fewer bytes than asked: the end of the file.
    return transfer(0x3F00, handle_, static_cast<const char*>(buffer), size, error_);
}

long long File::writeAt(int64_t offset, const void* buffer, std::size_t size) {
    if (!seek(offset)) return -1;
    const long long done =
        transfer(0x4000, handle_, static_cast<const char*>(buffer), size, error_);
    if (done >= 0 && static_cast<std::size_t>(done) < size) error_ = DISK_FULL;
    return done;
}

int File::truncate(int64_t size) {
    if (!seek(size)) return -1;
    // A write of no bytes sets the file's length to the position.
    return onHandle(0x4000, handle_, error_).carry ? -1 : 0;
}

int64_t File::size() {
    const Registers r = onHandle(0x4202, handle_, error_);  // from the end
    if (r.carry) return -1;
    return static_cast<int64_t>((static_cast<uint32_t>(r.dx) << 16) | r.ax);
}

int File::commit() { return onHandle(0x6800, handle_, error_).carry ? -1 : 0; }

uint32_t File::stamp() {
    const Registers r = onHandle(0x5700, handle_, error_);
    if (r.carry) return 0;
    return (static_cast<uint32_t>(r.dx) << 16) | r.cx;
}

uint16_t File::close() {
    if (handle_ == CLOSED) return 0;
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle_;
    handle_ = CLOSED;
    r = int21(r);
    if (r.carry) return error_ = r.ax;
    return 0;
}

bool FileSearch::call(uint16_t ax, const char* pattern) {
    Registers r;
    r.ax = 0x1A00;  // the search's results go to this area
    r.dx = near(area_);
    int21(r);
    r = {};
    r.ax = ax;
    r.cx = 0;  // plain files only
    r.dx = near(pattern);
    return !int21(r).carry;
}

bool FileSearch::first(const char* pattern) { return call(0x4E00, pattern); }

bool FileSearch::next() { return call(0x4F00, nullptr); }

uint16_t removeFile(const char* path) {
    Registers r;
    r.ax = 0x4100;
    r.dx = near(path);
    r = int21(r);
    return r.carry ? r.ax : 0;
}

uint16_t renameFile(const char* from, const char* to) {
    Registers r;
    r.ax = 0x5600;
    r.dx = near(from);
    r.di = near(to);  // ES:DI; ES is the program's segment
    r = int21(r);
    return r.carry ? r.ax : 0;
}

uint16_t fullName(const char* path, char* out) {
    Registers r;
    r.ax = 0x6000;
    r.si = near(path);
    r.di = near(out);  // ES:DI
    r = int21(r);
    return r.carry ? r.ax : 0;
}

int64_t freeSpace(uint8_t drive) {
    Registers r;
    r.ax = 0x3600;
    r.dx = drive;
    r = int21(r);
    if (r.ax == 0xFFFF) return -1;
    // Sectors per cluster, free clusters, bytes per sector.
    return static_cast<int64_t>(r.ax) * r.bx * r.cx;
}

}  // namespace dos16

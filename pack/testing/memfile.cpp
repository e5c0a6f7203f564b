#include "pack/testing/memfile.h"

#include <algorithm>
#include <cstring>

namespace pack {

long long MemFile::readAt(int64_t offset, void* buffer, std::size_t size) {
    if (offset < 0) return -1;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= bytes_->size()) return 0;
    const std::size_t n = std::min(size, bytes_->size() - at);
    std::memcpy(buffer, bytes_->data() + at, n);
    return static_cast<long long>(n);
}

long long MemFile::writeAt(int64_t offset, const void* buffer, std::size_t size) {
    if (offset < 0) return -1;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= capacity_) return size == 0 ? 0 : -1;
    const std::size_t n = std::min(size, capacity_ - at);
    if (bytes_->size() < at + n) bytes_->resize(at + n, 0);
    std::memcpy(bytes_->data() + at, buffer, n);
    return static_cast<long long>(n);
}

int MemFile::truncate(int64_t size) {
    if (size < 0 || static_cast<std::size_t>(size) > capacity_) return -1;
    bytes_->resize(static_cast<std::size_t>(size), 0);
    return 0;
}

}  // namespace pack

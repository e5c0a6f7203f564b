/*
 * Serves file calls from a byte vector shared with whoever passed it in, so writes show up there
 * at once. Views point straight into that vector and hold only until a write or truncate() resizes
 * it.
 */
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
    // With a capacity of 10, writing 8 bytes at 6 stores 4 and returns 4; going on at 10 then
    // fails.
    if (at >= capacity_) return size == 0 ? 0 : -1;
    const std::size_t n = std::min(size, capacity_ - at);
    // A write beyond the current end fills the gap with zeros.
    if (bytes_->size() < at + n) bytes_->resize(at + n, 0);
    std::memcpy(bytes_->data() + at, buffer, n);
    return static_cast<long long>(n);
}

namespace {

class MemView final : public FileView {
  public:
    MemView(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const uint8_t* data() const override { return data_; }
    std::size_t size() const override { return size_; }

  private:
    const uint8_t* data_;
    std::size_t size_;
};

}  // namespace

std::unique_ptr<FileView> MemFile::view(int64_t offset, std::size_t size) {
    if (offset < 0) return nullptr;
    // Clamping makes a view past the end empty rather than null.
    const auto at = std::min(static_cast<std::size_t>(offset), bytes_->size());
    return std::make_unique<MemView>(bytes_->data() + at, std::min(size, bytes_->size() - at));
}

int MemFile::truncate(int64_t size) {
    if (size < 0 || static_cast<std::size_t>(size) > capacity_) return -1;
    bytes_->resize(static_cast<std::size_t>(size), 0);
    return 0;
}

}  // namespace pack

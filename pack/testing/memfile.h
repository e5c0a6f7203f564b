// An in-memory file for tests and the fuzzer, with an optional capacity that behaves like a
// full disk: a write that crosses it stores what fits and reports the short count.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "pack/hostfile.h"

namespace pack {

class MemFile final : public HostFile {
  public:
    explicit MemFile(std::shared_ptr<std::vector<uint8_t>> bytes,
                     std::size_t capacity = std::numeric_limits<std::size_t>::max())
        : bytes_(std::move(bytes)), capacity_(capacity) {}

    long long readAt(int64_t offset, void* buffer, std::size_t size) override;
    long long writeAt(int64_t offset, const void* buffer, std::size_t size) override;
    // Views straight into the bytes, as a mapped file would be.
    std::unique_ptr<FileView> view(int64_t offset, std::size_t size) override;
    int truncate(int64_t size) override;
    int sync() override { return 0; }
    int close() override { return 0; }

  private:
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    std::size_t capacity_;
};

}  // namespace pack

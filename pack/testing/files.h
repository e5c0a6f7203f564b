// Whole host files as bytes, for tests that set up and inspect NoteBooks on disk.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pack {

// The file's bytes; empty when it cannot be opened.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);
// Replaces the file with `bytes`; throws when they cannot all be written.
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace pack

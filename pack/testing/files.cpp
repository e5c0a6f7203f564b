/*
 * Reads or writes a whole file in one go, in binary mode so that no line endings are translated.
 */
#include "pack/testing/files.h"

#include <fstream>
#include <stdexcept>

namespace pack {

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    // Opened at the end, so that tellg() gives the size for the buffer before seekg() goes back to
    // the start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace pack

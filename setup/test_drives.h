// Test support for DVSETUP: host directories that stand for drives, and their files.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace setup::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempTree {
  public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dvsetup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
    }
    ~TempTree() {
        std::error_code ignored;
        // Read-only files and directories must not keep the tree alive.
        for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // A sub-directory, made when missing.
    std::string dir(const std::string& name) const {
        std::filesystem::path path = root_ / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

// Throws when the file cannot be written, so that a test never runs on a setup it did not get.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The file's bytes, or nothing when there is no such file.
inline std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // In one piece, not a character at a time: disk images of many megabytes pass through here.
    std::string bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<size_t>(in.gcount()));
    return bytes;
}

// Clears the owner write bit: the DOS read-only attribute.
inline void makeReadOnly(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
}

// The lines the boot-file steps add for a destination drive, as they stand in the files.
inline std::string deviceLineFor(char drive) {
    return std::string("\r\nDEVICE=") + drive + ":\\DV\\ZUN01.SYS\r\n";
}

inline std::string startLinesFor(char drive) {
    std::string d(1, drive);
    return d + ":\\DV\\DVT /I\r\n" + d + ":\\DV\\DVB /I /F" + d + ":\\DV\\DVTR.DVB\r\n" + d +
           ":\\DV\\DVREC\r\n";
}

// What DOS text mode reads of bytes (up to the first Ctrl-Z, CR dropped) and writes (LF as CR LF).
inline std::string textOf(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == '\x1A') break;
        if (c == '\r') continue;
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

// Drops every drive mapping of the environment, so that only the test's own mappings count.
inline void clearDriveEnvironment() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("ZUN_DRIVE_") + letter;
        ::unsetenv(name.c_str());
    }
    ::unsetenv("ZUN_SPEAKER_LOG");
    ::unsetenv("ZUN_VIDEO_MODE");
}

}  // namespace setup::testing

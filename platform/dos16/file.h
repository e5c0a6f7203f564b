// DOS file services (INT 21h) for the DOS build: handles with 32-bit offsets, DOS error codes as
// DOS gives them. Paths are NUL-terminated DOS paths. Random access (readAt, writeAt, truncate)
// has the shape of the host's files, so that code shared by both builds takes either.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dos16 {

// The DOS error codes that the programs tell apart; DOS has more.
inline constexpr uint16_t FILE_NOT_FOUND = 2;
inline constexpr uint16_t PATH_NOT_FOUND = 3;
inline constexpr uint16_t TOO_MANY_OPEN_FILES = 4;
inline constexpr uint16_t ACCESS_DENIED = 5;
inline constexpr uint16_t INVALID_HANDLE = 6;
inline constexpr uint16_t INVALID_DRIVE = 15;
inline constexpr uint16_t NOT_SAME_DEVICE = 17;
inline constexpr uint16_t WRITE_PROTECTED = 19;
inline constexpr uint16_t SEEK_ERROR = 25;
inline constexpr uint16_t FILE_EXISTS = 80;
// Not DOS's: a write that DOS took only in part, as it does on a full disk.
inline constexpr uint16_t DISK_FULL = 0xFF00;

enum class Access : uint8_t { read = 0, write = 1, update = 2 };

class File {
  public:
    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file. 0, or the DOS error code.
    uint16_t open(const char* path, Access access) {
        return openWith(static_cast<uint16_t>(0x3D00 | static_cast<uint8_t>(access)), path);
    }
    // Creates the file, or truncates an existing one, for reading and writing. 0, or the code.
    uint16_t create(const char* path) { return openWith(0x3C00, path); }
    // Creates a new file of a unique name (function 5Ah) for reading and writing: `path` holds
    // the directory ending in '\' and room for 13 more bytes, where DOS puts the name. 0, or
    // the code.
    uint16_t createTemporary(char* path) { return openWith(0x5A00, path); }
    bool isOpen() const { return handle_ != CLOSED; }

    // The bytes read at `offset` (fewer at the end of the file), or -1 after a DOS error.
    long long readAt(int64_t offset, void* buffer, std::size_t size);
    // The bytes written at `offset` (fewer when the disk is full), or -1 after a DOS error.
    long long writeAt(int64_t offset, const void* buffer, std::size_t size);
    // Cuts or extends the file to `size` bytes. 0, or -1.
    int truncate(int64_t size);
    // The file's length, or -1.
    int64_t size();
    // Has DOS write the file's buffers and directory entry out. 0, or -1.
    int commit();
    // DOS's date (high 16 bits) and time (low 16 bits) of the file's last change.
    uint32_t stamp();
    // Closes the handle, if open. 0, or the DOS error code.
    uint16_t close();
    // The DOS error code of the last call that failed.
    uint16_t error() const { return error_; }

  private:
    static constexpr uint16_t CLOSED = 0xFFFF;
    // Opens or creates through DOS function AX with the path in DX, the handle kept. Out of line,
    // the three above each a call of it: one copy of the body in a program.
    uint16_t openWith(uint16_t ax, const char* path);
    bool seek(int64_t offset);

    uint16_t handle_ = CLOSED;
    uint16_t error_ = 0;
};

// The plain files whose names match a DOS pattern (BOOK.*), in directory order, through DOS's
// find-first and find-next services.
class FileSearch {
  public:
    // Starts the search; false when no file matches.
    bool first(const char* pattern);
    // Moves to the next match; false when there is none.
    bool next();
    // The name of the current match, without its directory.
    const char* name() const { return reinterpret_cast<const char*>(area_ + NAME_AT); }

  private:
    static constexpr std::size_t NAME_AT = 0x1E;
    bool call(uint16_t ax, const char* pattern);
    uint8_t area_[43] = {};  // DOS's disk transfer area for the search
};

// Deletes a file. 0, or the DOS error code.
uint16_t removeFile(const char* path);
// Renames a file within its drive; the new name must be free. 0, or the DOS error code.
uint16_t renameFile(const char* from, const char* to);
// The full name DOS gives the file `path` names, drive and directories resolved, in out[128]:
// two paths name one file when their full names are equal. 0, or the DOS error code.
uint16_t fullName(const char* path, char* out);
// Free bytes on the drive, 1 for A:, 0 for the current drive; -1 for a drive DOS does not know.
int64_t freeSpace(uint8_t drive);

}  // namespace dos16

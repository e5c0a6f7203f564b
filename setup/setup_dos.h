// What the installation sequence and the boot-file steps need of DOS. Each build provides it: the
// host's over platform::Dos and its streams (setup_dos_host.cpp), the DOS build's over INT 21h
// (setup_dos_dos.cpp). Paths are DOS paths; results are 0 or a DOS error code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "setup/text.h"

namespace setup::sdos {

constexpr int OK = 0;
constexpr int FILE_NOT_FOUND = 2;
constexpr int LOCK_VIOLATION = 33;

// A buffered stream over a DOS handle with the C runtime's text mode: reading drops every CR
// and ends at the first Ctrl-Z, writing turns each LF into CR LF.
class Stream {
  public:
    Stream() = default;
    ~Stream();  // closes (the result is lost: call close() to see it)
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // An existing file, "rb", "rt" or "r+b" (read and write: refused for a read-only file).
    // False on failure, *error the DOS code.
    bool open(const char* path, const char* mode, int* error = nullptr);
    // A new file of a unique name in `directory`, open in "wb" or "wt"; *path gets its name.
    bool createTemporary(const char* directory, const char* mode, DosName* path);
    bool isOpen() const { return impl_ != nullptr; }
    // fread / fwrite of bytes: fewer only at the end, on an error or on a full disk.
    std::size_t read(void* buffer, std::size_t size);
    std::size_t write(const void* buffer, std::size_t size);
    int getc();  // -1 at the end or on an error
    bool rewind();
    // Flushes, then has DOS put the file's data and directory entry on the disk: 0, or -1.
    int commit();
    // Flushes and closes: 0, or -1 when some written data never reached the file.
    int close();
    bool error() const;
    // The host's permission bits of model's file, where the build keeps any.
    void copyAccessFrom(const Stream& model);

    struct Impl;

  private:
    Impl* impl_ = nullptr;
};

// Function 60h: the full name of path, links followed where the build has any.
int trueName(const char* path, DosName* name);
int remove(const char* path);
// The file from takes to's place; to need not exist.
int replace(const char* from, const char* to);
// Whether the drive (0 = A) exists; asked without touching its disk.
bool driveMapped(int drive);
// Function 0Eh on the current drive: the number of logical drives.
int logicalDrives();
// Function 0Eh: 0 once the drive is current, else the DOS code.
int selectDrive(int drive);
int currentDrive();
int changeDirectory(const char* path);
int makeDirectory(const char* path);
// An exclusive lock on a directory for the rest of the run, where the build can lock: 0,
// LOCK_VIOLATION while another program holds it, another code where there are no locks.
int lockDirectory(const char* path);
// Free bytes on the current drive; false when DOS cannot tell.
bool freeBytes(uint64_t* bytes);

}  // namespace setup::sdos

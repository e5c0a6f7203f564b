// DOS services (INT 21h) over host directories: drive letters map to directories through
// ZUN_DRIVE_A .. ZUN_DRIVE_Z. Every call returns 0 or a DOS error code (never throws).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileSystem;

enum DosError : int {
    DOS_OK = 0,
    DOS_INVALID_FUNCTION = 1,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_INVALID_DRIVE = 15,
    DOS_CURRENT_DIRECTORY = 16,  // removing the current directory
    DOS_NOT_SAME_DEVICE = 17,
    DOS_WRITE_PROTECTED = 19,  // the disk is write-protected (a diskette image)
    DOS_WRITE_FAULT = 29,
    DOS_READ_FAULT = 30,
    DOS_LOCK_VIOLATION = 33,  // another program holds the lock
    DOS_DISK_FULL = 39,
    DOS_FILE_EXISTS = 80,
};

enum class DosOpen { READ = 0, WRITE = 1, READ_WRITE = 2 };  // INT 21h 3Dh access codes
enum class DosSeek { SET = 0, CURRENT = 1, END = 2 };        // INT 21h 42h origins

struct DosFreeSpace {  // INT 21h 36h
    uint16_t sectorsPerCluster;
    uint16_t availableClusters;
    uint16_t bytesPerSector;
    uint16_t totalClusters;
};

class Dos {
  public:
    explicit Dos(FileSystem& files);
    // Reads ZUN_DRIVE_x from the environment and sets the current drive and directory: the mapped
    // drive holding the host's working directory, in the matching directory. A working directory
    // that no drive holds (or no drive mapped at all) is the current directory of no letter:
    // names without a drive resolve in it, and it stands in as their root; names with a letter go
    // to that letter's drive. The current drive then reads as the first letter from C: that no
    // variable maps, which names no drive itself. Returns one line for each variable naming no
    // directory (its letter stays unmapped).
    std::vector<std::string> configureFromEnvironment();
    // Whether the environment maps any drive (a ZUN_DRIVE_x set and not empty).
    static bool environmentMapsDrive();
    // Maps drive (0 = A) to a host directory (empty: unmap). For tests and the environment reader.
    // When the current drive is unmapped (or there was none), the lowest mapped drive becomes
    // current.
    void mapDrive(int drive, std::string hostDirectory);
    // Makes a mapped drive a write-protected diskette of fixed space (a diskette image): every
    // change on it fails with DOS_WRITE_PROTECTED, and free space reads as given. Mapping the
    // drive again lifts it.
    void protectDrive(int drive, uint64_t freeBytes, uint64_t totalBytes);
    // Makes a mapped drive a disk image: free space reads as given; unless writable, the drive
    // is write-protected as protectDrive makes it; opening one of the unreadable files (names
    // below the drive's directory, '/' between them) to read fails with DOS_READ_FAULT until
    // the program creates, replaces or deletes it. Mapping the drive again lifts it.
    void imageDrive(int drive, uint64_t freeBytes, uint64_t totalBytes, bool writable,
                    const std::vector<std::string>& unreadable);
    bool driveMapped(int drive) const;
    // The letters (bit 0 = A) that the program met unmapped: a name on such a drive, or a
    // driveMapped() that said no.
    uint32_t unmappedDrivesMet() const;

    // Paths: "C:\DV\ZUN01.SYS", "C:NAME" (drive's current directory), "\DV", "DV\..\X"; '/' as
    // well as '\'; names found in any case. A path never leaves its drive's host directory: ".."
    // stops at the root, a link leading outside fails with DOS_ACCESS_DENIED (links inside are
    // followed; delete and rename act on a link itself). Every name is looked up below the
    // drive's directory, held open, and a link put in the place of a checked name before its use
    // fails the call (DOS_ACCESS_DENIED) instead of being followed. Only regular files open: a
    // FIFO or device gives DOS_ACCESS_DENIED, as a device name does, at once. A host entry without
    // its owner write bit is read-only (refused for writing, truncation, delete and rename), and a
    // directory without it refuses new, deleted and renamed entries. At most 15 files are open.
    int create(std::string_view path, int* handle);  // 3Ch: create or truncate, upper-case name
    int open(std::string_view path, DosOpen mode, int* handle);          // 3Dh
    int close(int handle);                                               // 3Eh
    int read(int handle, void* buffer, uint16_t count, uint16_t* done);  // 3Fh
    // 40h; 0 = truncate. A full disk gives a short *done, or DOS_DISK_FULL when nothing fitted.
    int write(int handle, const void* buffer, uint16_t count, uint16_t* done);
    int seek(int handle, int32_t offset, DosSeek origin, uint32_t* position);  // 42h
    int remove(std::string_view path);                                         // 41h
    int rename(std::string_view from, std::string_view to);                    // 56h
    // 5Ah: creates a new file of a unique name in directory, open for reading and writing;
    // *path gets its DOS name (directory, separator, eight hex digits).
    int createTemporary(std::string_view directory, int* handle, std::string* path);
    // 68h: the file's data and its directory entry are on the disk (fsync of both) when it
    // returns 0; DOS_WRITE_FAULT (or disk full) when the host could not store them.
    int commit(int handle);
    // As 56h, but a file from takes the place of an existing file to in one step, so that to
    // holds its whole old or its whole new content at any moment; the directory is committed.
    // Only a writable regular file is replaced (else DOS_ACCESS_DENIED); from must be a file.
    int replace(std::string_view from, std::string_view to);
    // 60h: the full name that path stands for, "X:\DIR\NAME", with every link on the way and at
    // its end followed (they stay inside the drive) and existing parts in their host spelling; a
    // missing last part as given. Errors as for open.
    int trueName(std::string_view path, std::string* name) const;
    // Host extension: an exclusive lock on a directory, held until this Dos ends, so that another
    // process asking for it meanwhile gets DOS_LOCK_VIOLATION. A directory this Dos holds already
    // is DOS_OK; a host that cannot lock gives DOS_INVALID_FUNCTION.
    int lockDirectory(std::string_view path);
    // Host extension: the file on handle to takes the host permission bits of the file on handle
    // from, and its owner and group where the host permits; never the read-only attribute, which
    // belongs to a name. DOS_ACCESS_DENIED when the bits cannot be set.
    int copyAccess(int from, int to);
    int makeDirectory(std::string_view path);    // 39h
    int changeDirectory(std::string_view path);  // 3Bh
    int currentDrive() const;                    // 19h: 0 = A
    // 0Eh: selects drive; *logicalDrives = highest mapped letter + 1. An unmapped drive fails with
    // DOS_INVALID_DRIVE and leaves the current drive as it was.
    int selectDrive(int drive, int* logicalDrives);
    // 36h: drive 0 = default, 1 = A. The product of the three fields is the free space exactly when
    // the 16-bit fields can hold it, else less by under one cluster; at most 65535 x 64 x 512
    // bytes (just under 2 GiB), as DOS reports large disks, so 32-bit products never wrap.
    int freeSpace(int drive, DosFreeSpace* space);
    // Free bytes as the host reports them (not squeezed into 16-bit cluster counts).
    int freeBytes(int drive, uint64_t* bytes);
    // "\DV" style current directory of a drive (0 = current, 1 = A), without the drive; "\" at
    // the root.
    std::string currentDirectory(int drive = 0) const;
    // Closes every handle still open; returns how many were closed.
    int closeAll();
    int openCount() const;
    // Identity of the file open on a handle (0: none). Handle numbers are reused; this is not.
    uint64_t handleId(int handle) const;
    // Expires when this Dos goes, so a stream outliving it does not touch it.
    std::weak_ptr<void> lifetime() const;
    // Host path that a DOS path resolves to (existing components in their host spelling), or an
    // error: DOS_INVALID_DRIVE, DOS_PATH_NOT_FOUND, DOS_ACCESS_DENIED for a link that leaves the
    // drive.
    int resolve(std::string_view path, std::string* hostPath) const;

  private:
    int renameEntry(std::string_view from, std::string_view to, bool replacing);
    struct Impl;
    FileSystem& files_;
    // The implementation keeps its state behind this pointer.
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform

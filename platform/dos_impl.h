// Internal state of the DOS services, shared by the handle services and path resolution.
#pragma once
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/filesystem.h"

namespace platform {

struct DosDrive {
    bool mapped = false;
    std::string root;              // canonical host directory
    std::vector<std::string> cwd;  // current directory, components in their host spelling
};

struct DosHandle {
    int fd = -1;
    DosOpen mode = DosOpen::READ;
    uint64_t id = 0;
};

// A DOS path taken apart: the drive it names and its components, existing ones in host spelling.
struct DosPath {
    int drive = -1;  // -1: the host working directory (no drive mapped)
    std::string root;
    std::vector<std::string> parts;  // the last one as given when it does not exist
    bool exists = false;             // the whole path exists
    HostStat stat;                   // of the whole path, when it exists
    std::string host() const;        // root joined with parts
    std::string parentHost() const;  // the directory holding the last part
};

struct Dos::Impl {
    explicit Impl(FileSystem& fs) : files(fs) {}
    FileSystem& files;
    std::array<DosDrive, 26> drives;
    int current = -1;  // -1: the host's working directory, of no letter
    // While current is -1: the current directory below the host's working directory.
    std::vector<std::string> workingCwd;
    std::map<int, DosHandle> handles;
    uint64_t nextId = 1;
    mutable uint32_t unmappedMet = 0;     // Dos::unmappedDrivesMet
    int addHandle(int fd, DosOpen mode);  // the lowest free handle number
    // No handle left; checked before a host file is opened, so a full table leaves nothing to undo.
    bool tableFull() const;

    // Splits and looks up a DOS path; 0 or DOS_INVALID_DRIVE, DOS_PATH_NOT_FOUND (a directory on
    // the way is missing), DOS_ACCESS_DENIED (a link leads out of the drive's directory).
    int resolve(std::string_view path, DosPath* out) const;
    // The drive a drive-less name refers to, or nullptr with root in *implicitRoot.
    const DosDrive* currentDrive(std::string* implicitRoot) const;
    // Host directory of drive (0 the current one, 1 A:, ...); 0 or DOS_INVALID_DRIVE.
    int driveRoot(int drive, std::string* root) const;
    bool anyMapped() const;
    int lowestMapped() const;
};

// Case-insensitive match of a DOS name against the host's spelling of directory entries.
bool dosNameEquals(std::string_view a, std::string_view b);
// The name a new file or directory gets on the host: upper case, as DOS stores it.
std::string dosNewName(std::string_view name);
// Whether the canonical host path is root itself or lies below it.
bool hostPathWithin(const std::string& root, const std::string& path);
// errno (negative) to the DOS error a program sees for that kind of call.
int dosErrorFromErrno(int negativeErrno, int fallback);

}  // namespace platform

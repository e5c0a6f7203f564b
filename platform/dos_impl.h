// Internal state of the DOS services, shared by the handle services and path resolution.
#pragma once
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/filesystem.h"

namespace platform {

struct DosDrive {
    bool mapped = false;
    std::string root;              // canonical host directory
    int rootFd = -1;               // root held open: every name is looked up below it
    std::vector<std::string> cwd;  // current directory, components in their host spelling
    // A diskette image: nothing on it changes, and its space is the image's, not the host's.
    bool writeProtected = false;
    bool imageSpace = false;  // free space is imageFree, not the host's
    uint64_t imageFree = 0;
    uint64_t imageTotal = 0;
    // Files of an image whose bytes did not come out whole (names as DosPath::name gives them):
    // opening one to read fails until the program replaces it.
    std::set<std::string> unreadable;
};

struct DosHandle {
    int fd = -1;
    DosOpen mode = DosOpen::READ;
    uint64_t id = 0;
    int drive = -1;      // where the file's directory lies (-1: the working directory)
    std::string parent;  // that directory below the root, for committing its entries
};

// A DOS path taken apart: the drive it names and its components, existing ones in host spelling.
struct DosPath {
    int drive = -1;  // -1: the host working directory (no drive mapped)
    std::string root;
    int rootFd = -1;
    // Below the root, links already followed (so none is left on the way); the last one as given
    // when it does not exist.
    std::vector<std::string> parts;
    bool exists = false;             // the whole path exists
    HostStat stat;                   // of the whole path, when it exists
    std::string host() const;        // root joined with parts
    std::string name() const;        // parts joined, relative to rootFd
    std::string parentName() const;  // the directory holding the last part, relative to rootFd
};

struct Dos::Impl {
    explicit Impl(FileSystem& fs) : files(fs) {}
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    FileSystem& files;
    std::array<DosDrive, 26> drives;
    int current = -1;  // -1: the host's working directory, of no letter
    // While current is -1: the current directory below the host's working directory.
    std::vector<std::string> workingCwd;
    mutable int workingFd = -1;  // the working directory, held from its first use
    std::map<int, DosHandle> handles;
    std::map<std::string, int> locks;  // lockDirectory: host directory to the descriptor locked
    uint64_t nextId = 1;
    mutable uint32_t unmappedMet = 0;  // Dos::unmappedDrivesMet
    // The lowest free handle number, for fd opened as the last part of path.
    int addHandle(int fd, DosOpen mode, const DosPath& path);
    bool writeProtected(const DosPath& p) const;
    const DosDrive* imageDrive(int drive) const;  // drive 0 = current, 1 = A; null: no image
    // No handle left; checked before a host file is opened, so a full table leaves nothing to undo.
    bool tableFull() const;

    // Splits and looks up a DOS path; 0 or DOS_INVALID_DRIVE, DOS_PATH_NOT_FOUND (a directory on
    // the way is missing), DOS_ACCESS_DENIED (a link leads out of the drive's directory, or to
    // nothing). Links are followed; a last part that is a link stays the link itself when
    // followLast is false (it must still lead to something inside the drive).
    int resolve(std::string_view path, DosPath* out, bool followLast = true) const;
    // The drive a drive-less name refers to, or nullptr with root in *implicitRoot.
    const DosDrive* currentDrive(std::string* implicitRoot) const;
    // Held root of drive (0 the current one, 1 A:, ...); 0 or DOS_INVALID_DRIVE.
    int driveRoot(int drive, int* rootFd) const;
    // The held root of a handle's drive, or -1 when that drive is no longer mapped.
    int handleRoot(const DosHandle& handle) const;
    int workingRoot() const;
    bool anyMapped() const;
    int lowestMapped() const;
};

// Case-insensitive match of a DOS name against the host's spelling of directory entries.
bool dosNameEquals(std::string_view a, std::string_view b);
// The name a new file or directory gets on the host: upper case, as DOS stores it.
std::string dosNewName(std::string_view name);
// Whether the canonical host path is root itself or lies below it.
bool hostPathWithin(const std::string& root, const std::string& path);
// errno (negative) to the DOS error a program sees for that kind of call. A link met where none
// was (-ELOOP) is access denied, as a link leading out of the drive is.
int dosErrorFromErrno(int negativeErrno, int fallback);

}  // namespace platform

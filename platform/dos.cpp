/*
 * Carries out DOS file calls on host directories that stand for drive letters. A path goes through
 * Impl::resolve into a DosPath (drive, names below the drive's root, what was found there), is
 * checked against DOS rules, and only then reaches the FileSystem, whose negative results become
 * DOS error codes. Open files live in a handle table in the shared Impl, beside the drives, their
 * working directories and the directory locks. A drive must be mapped before image sizes, write
 * protection or unreadable marks can be set on it, because mapping clears them. Without a current
 * drive (current is -1), names resolve in the host's working directory.
 */
#include "platform/dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/disk_image.h"
#include "platform/dos_impl.h"

namespace platform {

namespace {
constexpr int FIRST_HANDLE = 5;  // 0-4: the standard devices
constexpr int MAX_HANDLES = 20;  // the default job file table of a DOS process
constexpr int DRIVES = 26;

// Free space in 16-bit fields: never more than 65535 clusters of at most 64 sectors of 512 bytes
// (just under 2 GiB), as DOS reports large disks, so that callers multiplying the fields in
// 32 bits never wrap.
constexpr uint64_t MAX_REPORTED_BYTES = 0xFFFFull * 64 * 512;

// Trial division up to the square root gathers each divisor with its partner, and the partners are
// appended in reverse so the result ascends: 12 gives 1, 2, 3, then 4, 6, 12. The test on d * d
// keeps the root of a square from appearing twice. Callers break off early and walk backwards, so
// they rely on the order.
std::vector<uint64_t> divisors(uint64_t n) {
    std::vector<uint64_t> small, large;
    for (uint64_t d = 1; d * d <= n; ++d) {
        if (n % d == 0) {
            small.push_back(d);
            if (d * d != n) large.push_back(n / d);
        }
    }
    small.insert(small.end(), large.rbegin(), large.rend());
    return small;
}

// Splits bytes into clusters x sectors per cluster x bytes per sector, exactly when possible
// (preferring 512-byte sectors), else rounding down by less than one cluster.
void squeeze(uint64_t bytes, uint64_t totalBytes, DosFreeSpace* space) {
    // The cap also bounds the work: divisors() then tries at most about 46,000 numbers.
    bytes = std::min(bytes, MAX_REPORTED_BYTES);
    uint64_t sector = 0, perCluster = 0;
    // Zero has no divisors to choose from, and the cluster size divides below, so a full disk gets
    // a fixed, nonzero geometry.
    if (bytes == 0) {
        sector = 512;
        perCluster = 1;
    } else {
        const std::vector<uint64_t> all = divisors(bytes);
        auto tryExact = [&](uint64_t b) {
            if (bytes % b != 0 || b > 0xFFFF) return false;
            const uint64_t rest = bytes / b;
            // Takes the smallest cluster that brings the count into 16 bits. 104857600 bytes are
            // 204800 sectors of 512; 1 and 2 sectors a cluster leave 204800 and 102400 clusters, 4
            // leave 51200, which fits. Any divisor of rest also divides bytes, so going through
            // the divisors of bytes misses none.
            for (uint64_t s : all) {
                if (s > 0xFFFF) break;
                if (rest % s == 0 && rest / s <= 0xFFFF) {
                    sector = b;
                    perCluster = s;
                    return true;
                }
            }
            return false;
        };
        // Sector sizes nearest to the usual 512 bytes first.
        bool exact = tryExact(512);
        // Walks down from the largest divisor below 512: 1000 bytes are no multiple of 512, so
        // they become 2 clusters of one 500-byte sector.
        for (auto it = all.rbegin(); !exact && it != all.rend(); ++it) {
            if (*it < 512) exact = tryExact(*it);
        }
        for (auto it = all.begin(); !exact && it != all.end(); ++it) {
            if (*it > 512) exact = tryExact(*it);
        }
        if (!exact) {
            // One sector a cluster, as large as needed to keep the count in 16 bits.
            perCluster = 1;
            // Division rounded up. 65537 is prime and one too many for 16 bits, so the sector
            // becomes 2 bytes and 32768 clusters report 65536 bytes. At the cap the result is
            // 32768, so the sector size itself still fits its field.
            sector = (bytes + 0xFFFE) / 0xFFFF;
        }
    }
    const uint64_t cluster = sector * perCluster;
    const uint64_t available = bytes / cluster;
    // The total is counted in clusters sized for the free space, so it may have to be cut: 200 MiB
    // in clusters of 2048 bytes would be 102400 and is reported as 65535. Taking the larger of
    // total and available below keeps the free count from exceeding the total.
    uint64_t total = std::min<uint64_t>(totalBytes / cluster, 0xFFFF);
    space->sectorsPerCluster = static_cast<uint16_t>(perCluster);
    space->bytesPerSector = static_cast<uint16_t>(sector);
    space->availableClusters = static_cast<uint16_t>(available);
    space->totalClusters = static_cast<uint16_t>(std::max(total, available));
}

std::string driveVariable(int drive) {
    return std::string("ZUN_DRIVE_") + static_cast<char>('A' + drive);
}

// Creating, removing or renaming an entry changes its directory, so the parent's write permission
// decides. A parent that cannot be examined counts as not writable.
bool dirWritable(FileSystem& files, const DosPath& p) {
    HostStat st;
    return files.statAt(p.rootFd, p.parentName(), &st) == 0 && st.writable;
}

// Opens the last part of p. Only a regular file is a file: a FIFO or device found there (put
// there since p was looked up, too) is refused as a device name is, without waiting for it.
int openFile(FileSystem& files, const DosPath& p, int flags, int* fd) {
    // O_NOCTTY keeps a terminal found under the name from becoming the process's controlling
    // terminal. The type is then checked on the open descriptor, not on the name, so what was
    // checked is what gets used.
    const int opened = files.openAt(p.rootFd, p.name(), flags | O_NOCTTY, 0666);
    if (opened < 0) return dosErrorFromErrno(opened, DOS_ACCESS_DENIED);
    HostStat st;
    if (files.statFd(opened, &st) < 0 || !st.regular) {
        files.close(opened);
        return DOS_ACCESS_DENIED;
    }
    *fd = opened;
    return DOS_OK;
}

// A linear congruential generator whose state lives across calls. Time and process number seed it,
// so that programs started together are likely to begin at different places; the unsigned
// arithmetic wraps on purpose, and the sequence goes through all 32-bit values before one repeats.
uint32_t temporaryNumber() {
    static uint32_t next =
        static_cast<uint32_t>(::time(nullptr)) ^ (static_cast<uint32_t>(::getpid()) << 16);
    next = next * 1103515245u + 12345u;
    return next;
}
}  // namespace

// Leaves room for 15 files, handles 5 to 19. Calls that open something ask this first, so a full
// table is reported before any file is created or emptied.
bool Dos::Impl::tableFull() const {
    return static_cast<int>(handles.size()) >= MAX_HANDLES - FIRST_HANDLE;
}

// Gives out the lowest free number: with 5 and 7 open the next file gets 6. Numbers are therefore
// reused, and nextId tells the uses apart. There is no limit check here; the caller must have
// asked tableFull(). The parent's name is kept for commit(), which has only the handle to go by.
int Dos::Impl::addHandle(int fd, DosOpen mode, const DosPath& path) {
    int h = FIRST_HANDLE;
    while (handles.count(h)) ++h;
    handles[h] = DosHandle{fd, mode, nextId++, path.drive, path.parentName()};
    return h;
}

Dos::Dos(FileSystem& files) : files_(files), impl_(std::make_shared<Impl>(files)) {}

// Maps each drive whose variable is set and not empty, then chooses where the program starts. A
// drive that fails adds one line to the returned list and the others are still mapped.
std::vector<std::string> Dos::configureFromEnvironment() {
    std::vector<std::string> problems;
    for (int d = 0; d < DRIVES; ++d) {
        const char* value = std::getenv(driveVariable(d).c_str());
        if (!value || !*value) continue;
        std::string problem;
        std::optional<DiskImage> image;
        const std::string directory = diskImageDrive(d, value, &problem, &image);
        // Opened only to prove that it is a directory that can be used; mapDrive opens a
        // descriptor of its own to keep.
        const int fd = directory.empty() ? -1 : files_.openDirectory(directory);
        if (fd < 0) {
            problems.push_back("drive " + std::string(1, static_cast<char>('A' + d)) +
                               ": is not mapped: " + driveVariable(d) + " names " + value + ", " +
                               (problem.empty() ? "which is not a directory" : problem));
            continue;
        }
        files_.close(fd);
        mapDrive(d, directory);
        // Must follow mapDrive, which resets these very fields; on a drive not yet mapped the call
        // would do nothing.
        if (image) {
            imageDrive(d, image->freeBytes, image->totalBytes, image->writable, image->unreadable);
        }
    }
    // Start where the host's working directory is, when a drive holds it; else in it all the
    // same, under no letter, so that a name without a drive never lands in another directory.
    impl_->current = -1;
    impl_->workingCwd.clear();
    std::string cwd;
    if (files_.realPath(".", &cwd) < 0) return problems;
    // The first letter whose root holds the working directory wins, even if a later drive has a
    // root lying deeper. Both sides are canonical paths, so a link in either does not spoil the
    // comparison.
    for (int d = 0; d < DRIVES; ++d) {
        DosDrive& drive = impl_->drives[d];
        if (!drive.mapped) continue;
        const std::string& root = drive.root;
        if (!hostPathWithin(root, cwd)) continue;
        drive.cwd.clear();
        // Skips the root and its separator; "/" is its own separator. With root /home/u and
        // directory /home/u/a/b the walk starts at 8 and yields a, then b. If the directory is the
        // root itself, the start lies past the end and the list stays empty.
        size_t at = root == "/" ? 1 : root.size() + 1;
        while (at < cwd.size()) {
            const size_t end = std::min(cwd.find('/', at), cwd.size());
            drive.cwd.push_back(cwd.substr(at, end - at));
            at = end + 1;
        }
        impl_->current = d;
        break;
    }
    return problems;
}

bool Dos::environmentMapsDrive() {
    for (int d = 0; d < DRIVES; ++d) {
        const char* value = std::getenv(driveVariable(d).c_str());
        if (value && *value) return true;
    }
    return false;
}

// Maps a drive, maps it anew, or unmaps it when hostDirectory is empty; a number outside A to Z is
// ignored. The old root descriptor is closed and the working directory returns to the root.
// Protection, image sizes and unreadable marks belonged to the old contents and are dropped.
void Dos::mapDrive(int drive, std::string hostDirectory) {
    if (drive < 0 || drive >= DRIVES) return;
    DosDrive& d = impl_->drives[drive];
    d.cwd.clear();
    if (d.rootFd >= 0) files_.close(d.rootFd);
    if (hostDirectory.empty()) {
        d = DosDrive{};
    } else {
        std::string canonical;
        d.mapped = true;
        d.writeProtected = false;
        d.imageSpace = false;
        d.unreadable.clear();
        // A path that cannot be made canonical is kept as given. The drive counts as mapped even
        // if the open below fails; rootFd then holds the negative result, which freeBytes() turns
        // into an error.
        d.root = files_.realPath(hostDirectory, &canonical) == 0 ? canonical : hostDirectory;
        d.rootFd = files_.openDirectory(d.root);
    }
    // Chooses again only when there was no current drive or it has just been unmapped. The first
    // mapping thus moves the program off the host's working directory, which is why
    // configureFromEnvironment() settles the current drive after all its mappings.
    if (impl_->current < 0 || !impl_->drives[impl_->current].mapped) {
        impl_->current = impl_->lowestMapped();
    }
}

// Has effect only on a mapped drive. From here on free space comes from the given figures and not
// from the host's disk; the total is raised to the free space if it is smaller.
void Dos::protectDrive(int drive, uint64_t freeBytes, uint64_t totalBytes) {
    if (drive < 0 || drive >= DRIVES || !impl_->drives[drive].mapped) return;
    DosDrive& d = impl_->drives[drive];
    d.writeProtected = true;
    d.imageSpace = true;
    d.imageFree = freeBytes;
    d.imageTotal = std::max(totalBytes, freeBytes);
}

void Dos::imageDrive(int drive, uint64_t freeBytes, uint64_t totalBytes, bool writable,
                     const std::vector<std::string>& unreadable) {
    if (drive < 0 || drive >= DRIVES || !impl_->drives[drive].mapped) return;
    protectDrive(drive, freeBytes, totalBytes);
    DosDrive& d = impl_->drives[drive];
    // Set after protectDrive, which has just marked the drive as protected whatever the image
    // allows.
    d.writeProtected = !writable;
    // Lookups compare with DosPath::name(), so the marks must be spelled the same way, relative to
    // the drive's root.
    d.unreadable.insert(unreadable.begin(), unreadable.end());
}

// A path in the host's working directory has drive -1 and is never write-protected.
bool Dos::Impl::writeProtected(const DosPath& p) const {
    return p.drive >= 0 && drives[p.drive].writeProtected;
}

// Uses DOS numbering, 0 for the current drive and 1 for A, unlike the functions that map drives,
// where A is 0. Returns null for an ordinary directory, and for 0 when there is no current drive.
const DosDrive* Dos::Impl::imageDrive(int drive) const {
    const int d = drive == 0 ? current : drive - 1;
    if (d < 0 || d >= DRIVES || !drives[d].imageSpace) return nullptr;
    return &drives[d];
}

// Asking about an unmapped letter also leaves a trace: drive 2 (C) sets bit 2 in the mask that
// unmappedDrivesMet() returns. Numbers out of range leave none.
bool Dos::driveMapped(int drive) const {
    if (drive < 0 || drive >= DRIVES) return false;
    if (!impl_->drives[drive].mapped) impl_->unmappedMet |= 1u << drive;
    return impl_->drives[drive].mapped;
}

uint32_t Dos::unmappedDrivesMet() const { return impl_->unmappedMet; }

// Creates a file or empties an existing one, and opens it for reading and writing. An existing
// file keeps its host spelling, while a new one gets the form dosNewName() makes. All refusals
// come before the open, since O_TRUNC destroys the old contents at once.
int Dos::create(std::string_view path, int* handle) {
    if (impl_->tableFull()) return DOS_TOO_MANY_FILES;
    DosPath p;
    if (int error = impl_->resolve(path, &p)) return error;
    if (p.parts.empty()) return DOS_ACCESS_DENIED;  // the root itself
    if (impl_->writeProtected(p)) return DOS_WRITE_PROTECTED;
    if (p.exists) {
        if (!p.stat.regular || !p.stat.writable) return DOS_ACCESS_DENIED;
    } else {
        if (!dirWritable(files_, p)) return DOS_ACCESS_DENIED;
        p.parts.back() = dosNewName(p.parts.back());
    }
    int fd = -1;
    if (int error = openFile(files_, p, O_RDWR | O_CREAT | O_TRUNC, &fd)) return error;
    // The bytes that could not be read are gone, so the mark goes too; otherwise the new file
    // could not be opened for reading.
    if (p.drive >= 0) impl_->drives[p.drive].unreadable.erase(p.name());
    *handle = impl_->addHandle(fd, DosOpen::READ_WRITE, p);
    return DOS_OK;
}

int Dos::open(std::string_view path, DosOpen mode, int* handle) {
    if (mode != DosOpen::READ && mode != DosOpen::WRITE && mode != DosOpen::READ_WRITE) {
        return DOS_INVALID_FUNCTION;
    }
    if (impl_->tableFull()) return DOS_TOO_MANY_FILES;
    DosPath p;
    if (int error = impl_->resolve(path, &p)) return error;
    if (!p.exists) return DOS_FILE_NOT_FOUND;
    if (!p.stat.regular) return DOS_ACCESS_DENIED;  // a directory, FIFO or device
    // Asked before the file's own permission: on a protected image no file is writable, and the
    // program would otherwise be told access denied, not write protected.
    if (mode != DosOpen::READ && impl_->writeProtected(p)) return DOS_WRITE_PROTECTED;
    if (mode != DosOpen::READ && !p.stat.writable) return DOS_ACCESS_DENIED;
    // Refused at the open, before a program that copies it has emptied its target.
    if (mode != DosOpen::WRITE && p.drive >= 0 &&
        impl_->drives[p.drive].unreadable.count(p.name())) {
        return DOS_READ_FAULT;
    }
    const int flags = mode == DosOpen::READ ? O_RDONLY : mode == DosOpen::WRITE ? O_WRONLY : O_RDWR;
    int fd = -1;
    if (int error = openFile(files_, p, flags, &fd)) return error;
    *handle = impl_->addHandle(fd, mode, p);
    return DOS_OK;
}

int Dos::close(int handle) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return DOS_INVALID_HANDLE;
    // Taken out first, because erasing the entry invalidates the iterator.
    const int fd = it->second.fd;
    impl_->handles.erase(it);
    // The handle is free either way; a failed close may have lost written data.
    const int result = files_.close(fd);
    return result < 0 ? dosErrorFromErrno(result, DOS_WRITE_FAULT) : DOS_OK;
}

int Dos::read(int handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return DOS_INVALID_HANDLE;
    if (it->second.mode == DosOpen::WRITE) return DOS_ACCESS_DENIED;
    // DOS returns less only at the end of the file: gather short host reads.
    uint16_t total = 0;
    // If 512 bytes are wanted and the host delivers 300, the loop asks for the other 212. The end
    // of the file is no error: the call succeeds with *done below count, or 0. The total never
    // passes count, so it stays within 16 bits.
    while (total < count) {
        const long n =
            files_.read(it->second.fd, static_cast<uint8_t*>(buffer) + total, count - total);
        if (n < 0) {
            if (total > 0) break;  // report what arrived; the error shows on the next call
            return dosErrorFromErrno(static_cast<int>(n), DOS_READ_FAULT);
        }
        if (n == 0) break;
        total = static_cast<uint16_t>(total + n);
    }
    *done = total;
    return DOS_OK;
}

int Dos::write(int handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return DOS_INVALID_HANDLE;
    if (it->second.mode == DosOpen::READ) return DOS_ACCESS_DENIED;
    const int fd = it->second.fd;
    // With the position at 400 in a file of 1000 bytes, a write of nothing leaves 400 bytes; with
    // the position at 1500 it leaves 1500. The seek by 0 only asks for the position.
    if (count == 0) {
        // Writing nothing truncates (or extends) the file at the current position.
        const int64_t at = files_.seek(fd, 0, SEEK_CUR);
        if (at < 0) return dosErrorFromErrno(static_cast<int>(at), DOS_WRITE_FAULT);
        const int result = files_.truncate(fd, at);
        return result < 0 ? dosErrorFromErrno(result, DOS_WRITE_FAULT) : DOS_OK;
    }
    uint16_t total = 0;
    while (total < count) {
        const long n = files_.write(fd, static_cast<const uint8_t*>(buffer) + total, count - total);
        if (n <= 0) {
            // A full disk shows as a short count, as DOS reports it; nothing at all is an error.
            if (total > 0) break;
            return n == 0 ? DOS_DISK_FULL : dosErrorFromErrno(static_cast<int>(n), DOS_WRITE_FAULT);
        }
        total = static_cast<uint16_t>(total + n);
    }
    *done = total;
    return DOS_OK;
}

int Dos::seek(int handle, int32_t offset, DosSeek origin, uint32_t* position) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return DOS_INVALID_HANDLE;
    const int whence = origin == DosSeek::SET       ? SEEK_SET
                       : origin == DosSeek::CURRENT ? SEEK_CUR
                       : origin == DosSeek::END     ? SEEK_END
                                                    : -1;
    if (whence < 0) return DOS_INVALID_FUNCTION;
    const int64_t at = files_.seek(it->second.fd, offset, whence);
    if (at < 0) return dosErrorFromErrno(static_cast<int>(at), DOS_INVALID_FUNCTION);
    // DOS positions have 32 bits, so 4294967295 is the last one that can be reported.
    if (at > 0xFFFFFFFFll) return DOS_INVALID_FUNCTION;
    if (position) *position = static_cast<uint32_t>(at);
    return DOS_OK;
}

int Dos::remove(std::string_view path) {
    DosPath p;
    if (int error = impl_->resolve(path, &p, false)) return error;
    if (!p.exists) return DOS_FILE_NOT_FOUND;
    if (p.parts.empty() || p.stat.directory) return DOS_ACCESS_DENIED;
    if (impl_->writeProtected(p)) return DOS_WRITE_PROTECTED;
    // The host would unlink a read-only file as long as its directory is writable; DOS refuses, so
    // the file's own permission is checked as well.
    if (!p.stat.writable || !dirWritable(files_, p)) return DOS_ACCESS_DENIED;
    const int result = files_.unlinkAt(p.rootFd, p.name());
    if (result < 0) return dosErrorFromErrno(result, DOS_ACCESS_DENIED);
    // A later file of the same name must not inherit the mark.
    if (p.drive >= 0) impl_->drives[p.drive].unreadable.erase(p.name());
    return DOS_OK;
}

int Dos::rename(std::string_view from, std::string_view to) { return renameEntry(from, to, false); }

int Dos::replace(std::string_view from, std::string_view to) { return renameEntry(from, to, true); }

// Serves both rename() and replace(). A plain rename refuses an existing target unless it is the
// same entry; a replacement puts one regular file in the place of another and then syncs the
// directories.
int Dos::renameEntry(std::string_view from, std::string_view to, bool replacing) {
    DosPath a, b;
    if (int error = impl_->resolve(from, &a, false)) return error;
    if (int error = impl_->resolve(to, &b, false)) return error;
    if (!a.exists) return DOS_FILE_NOT_FOUND;
    // Two paths without a letter both have drive -1 and count as the same device. Past this check
    // both share one root, so a.rootFd serves both names in the rename.
    if (a.drive != b.drive) return DOS_NOT_SAME_DEVICE;
    if (a.parts.empty() || b.parts.empty()) return DOS_ACCESS_DENIED;
    if (impl_->writeProtected(a)) return DOS_WRITE_PROTECTED;
    if (replacing) {
        // Only a file takes the place of a file, and never of a read-only one.
        if (!a.stat.regular) return DOS_ACCESS_DENIED;
        if (b.exists && (!b.stat.regular || !b.stat.writable)) return DOS_ACCESS_DENIED;
    } else if (b.exists) {
        // Renaming onto itself in another case changes the spelling only.
        if (a.host() != b.host()) return DOS_ACCESS_DENIED;
    }
    if (!a.stat.writable && !a.stat.directory) return DOS_ACCESS_DENIED;
    if (!dirWritable(files_, a) || !dirWritable(files_, b)) return DOS_ACCESS_DENIED;
    // A directory cannot move into itself.
    const std::string source = a.host();
    // A replaced file keeps the spelling it has on the host, so that the rename hits that very
    // entry; any other target name is put into the form for new names.
    if (!b.exists || !replacing) b.parts.back() = dosNewName(b.parts.back());
    const std::string target = b.host();
    // Moving \A to \A\B would put the directory below itself. An unchanged name also lies within
    // itself, so it is let through first.
    if (target != source && hostPathWithin(source, target)) return DOS_ACCESS_DENIED;
    const int result = files_.renameAt(a.rootFd, a.name(), b.name());
    if (result < 0) return dosErrorFromErrno(result, DOS_ACCESS_DENIED);
    if (a.drive >= 0) {
        // The mark goes with the bytes it is about.
        std::set<std::string>& unreadable = impl_->drives[a.drive].unreadable;
        const bool marked = unreadable.erase(a.name()) != 0;
        // The order matters when both names are equal: the mark is taken off, nothing is left to
        // erase, and it is put back. Otherwise this drops the mark of the file that was replaced.
        unreadable.erase(b.name());
        if (marked) unreadable.insert(b.name());
    }
    if (!replacing) return DOS_OK;
    // The new name must survive a power cut as the content under it does.
    if (files_.syncDirectoryAt(b.rootFd, b.parentName()) < 0) return DOS_WRITE_FAULT;
    // The target's directory is synced first, and the source's only if it is another one. An error
    // from either sync comes after the rename, so the file already has its new name.
    if (a.parentName() != b.parentName() && files_.syncDirectoryAt(a.rootFd, a.parentName()) < 0) {
        return DOS_WRITE_FAULT;
    }
    return DOS_OK;
}

int Dos::createTemporary(std::string_view directory, int* handle, std::string* path) {
    if (impl_->tableFull()) return DOS_TOO_MANY_FILES;
    DosPath p;
    if (int error = impl_->resolve(directory, &p)) return error;
    if (!p.exists || !p.stat.directory) return DOS_PATH_NOT_FOUND;
    if (impl_->writeProtected(p)) return DOS_WRITE_PROTECTED;
    if (!p.stat.writable) return DOS_ACCESS_DENIED;
    std::string prefix(directory.substr(0, std::min(directory.find('\0'), directory.size())));
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') {
        prefix += '\\';
    }
    // A placeholder for the file name, filled in by each attempt; from here p names the file and
    // no longer its directory.
    p.parts.emplace_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[9];
        std::snprintf(name, sizeof name, "%08X", temporaryNumber());
        p.parts.back() = name;
        int fd = -1;
        // O_EXCL makes looking and creating one step, so a file that another program creates at
        // the same moment is never opened in its place.
        const int error = openFile(files_, p, O_RDWR | O_CREAT | O_EXCL, &fd);
        // Access denied may mean a taken name or a real refusal. Only if something exists under
        // the name is another tried; else the error goes back at once.
        if (error == DOS_ACCESS_DENIED && files_.statAt(p.rootFd, p.name(), &p.stat) == 0) {
            continue;  // the name is taken: another one
        }
        if (error) return error;
        *handle = impl_->addHandle(fd, DosOpen::READ_WRITE, p);
        *path = prefix + name;
        return DOS_OK;
    }
    return DOS_ACCESS_DENIED;
}

// Syncs the data before the directory that names it. The directory is the one recorded when the
// handle was opened; without a root to find it from, that step is left out.
int Dos::commit(int handle) {
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return DOS_INVALID_HANDLE;
    if (int result = files_.sync(it->second.fd); result < 0) {
        return dosErrorFromErrno(result, DOS_WRITE_FAULT);
    }
    // Its directory entry too: a new file's name must reach the disk with its data.
    const int root = impl_->handleRoot(it->second);
    if (root >= 0) {
        if (int result = files_.syncDirectoryAt(root, it->second.parent); result < 0) {
            return dosErrorFromErrno(result, DOS_WRITE_FAULT);
        }
    }
    return DOS_OK;
}

// Builds the full DOS name, such as C:\DIR\FILE. The root needs its backslash added, giving C:\,
// and a path without a drive has no letter in front: \DIR.
int Dos::trueName(std::string_view path, std::string* name) const {
    DosPath p;
    if (int error = impl_->resolve(path, &p)) return error;
    std::string out = p.drive >= 0 ? std::string(1, static_cast<char>('A' + p.drive)) + ":" : "";
    for (const std::string& part : p.parts) out += "\\" + part;
    *name = p.parts.empty() ? out + "\\" : out;
    return DOS_OK;
}

int Dos::lockDirectory(std::string_view path) {
    DosPath p;
    // Asking for a lock is no use of a drive the program would have to be told is unmapped.
    const uint32_t met = impl_->unmappedMet;
    if (int error = impl_->resolve(path, &p)) {
        impl_->unmappedMet = met;
        return error;
    }
    if (!p.exists || !p.stat.directory) return DOS_PATH_NOT_FOUND;
    // A second descriptor would compete with the lock this program already holds, so a repeated
    // request simply succeeds.
    if (impl_->locks.count(p.host())) return DOS_OK;
    // A descriptor of its own: a lock is a property of one open directory, so the held roots and
    // handles never take it along when they close.
    const int fd = files_.openAt(p.rootFd, p.name(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return dosErrorFromErrno(fd, DOS_ACCESS_DENIED);
    const int result = files_.lockExclusive(fd);
    if (result < 0) {
        files_.close(fd);
        // Keeps a lock held elsewhere apart from a host that cannot lock at all, so that the
        // caller can treat the two differently.
        if (result == -EWOULDBLOCK) return DOS_LOCK_VIOLATION;
        return result == -ENOSYS ? DOS_INVALID_FUNCTION
                                 : dosErrorFromErrno(result, DOS_ACCESS_DENIED);
    }
    // The descriptor stays open because closing it would release the lock.
    impl_->locks[p.host()] = fd;
    return DOS_OK;
}

int Dos::copyAccess(int from, int to) {
    auto source = impl_->handles.find(from);
    auto target = impl_->handles.find(to);
    if (source == impl_->handles.end() || target == impl_->handles.end()) return DOS_INVALID_HANDLE;
    const int result = files_.copyAccess(source->second.fd, target->second.fd);
    return result < 0 ? dosErrorFromErrno(result, DOS_ACCESS_DENIED) : DOS_OK;
}

int Dos::makeDirectory(std::string_view path) {
    DosPath p;
    if (int error = impl_->resolve(path, &p)) return error;
    // An existing entry of any kind is refused, as is the root, which has no last name to create.
    if (p.exists || p.parts.empty()) return DOS_ACCESS_DENIED;
    if (impl_->writeProtected(p)) return DOS_WRITE_PROTECTED;
    if (!dirWritable(files_, p)) return DOS_ACCESS_DENIED;
    p.parts.back() = dosNewName(p.parts.back());
    const int result = files_.mkdirAt(p.rootFd, p.name());
    return result < 0 ? dosErrorFromErrno(result, DOS_ACCESS_DENIED) : DOS_OK;
}

int Dos::changeDirectory(std::string_view path) {
    DosPath p;
    if (int error = impl_->resolve(path, &p)) return error;
    if (!p.exists || !p.stat.directory) return DOS_PATH_NOT_FOUND;
    // The directory changes on the drive the path names; the current drive stays.
    if (p.drive >= 0) {
        impl_->drives[p.drive].cwd = p.parts;
    } else {
        impl_->workingCwd = p.parts;
    }
    return DOS_OK;
}

int Dos::currentDrive() const {
    if (impl_->current >= 0) return impl_->current;
    // The working directory reads as a letter no drive has, so that a program building a name
    // from it reaches no other directory.
    for (int d = 2; d < DRIVES; ++d) {
        if (!impl_->drives[d].mapped) return d;
    }
    return 2;
}

// The count reported is the highest mapped letter plus one, not the number of mapped drives: A and
// C alone give 3. It is filled in even when the selection is refused, so an invalid drive can
// serve to ask for it.
int Dos::selectDrive(int drive, int* logicalDrives) {
    int highest = -1;
    for (int d = 0; d < DRIVES; ++d) {
        if (impl_->drives[d].mapped) highest = d;
    }
    if (logicalDrives) *logicalDrives = highest + 1;
    if (drive < 0 || drive >= DRIVES || !impl_->drives[drive].mapped) return DOS_INVALID_DRIVE;
    impl_->current = drive;
    return DOS_OK;
}

// Numbers drives as DOS does, 0 for the current one and 1 for A. Without a current drive, 0 means
// the host's working directory.
int Dos::Impl::driveRoot(int drive, int* rootFd) const {
    if (drive == 0) {
        if (current >= 0 && drives[current].mapped) {
            *rootFd = drives[current].rootFd;
        } else {
            *rootFd = workingRoot();
        }
        return DOS_OK;
    }
    if (drive < 1 || drive > DRIVES || !drives[drive - 1].mapped) return DOS_INVALID_DRIVE;
    *rootFd = drives[drive - 1].rootFd;
    return DOS_OK;
}

int Dos::freeBytes(int drive, uint64_t* bytes) {
    int root = -1;
    if (int error = impl_->driveRoot(drive, &root)) return error;
    // The unpacked directory lies on a host disk with other space, so an image answers with its
    // volume's own figure.
    if (const DosDrive* image = impl_->imageDrive(drive)) {
        *bytes = image->imageFree;
        return DOS_OK;
    }
    const int result = root < 0 ? root : files_.freeBytes(root, bytes);
    return result < 0 ? dosErrorFromErrno(result, DOS_INVALID_DRIVE) : DOS_OK;
}

int Dos::freeSpace(int drive, DosFreeSpace* space) {
    uint64_t bytes = 0;
    if (int error = freeBytes(drive, &bytes)) return error;
    int root = -1;
    impl_->driveRoot(drive, &root);  // known good: freeBytes found it
    uint64_t total = 0;
    if (const DosDrive* image = impl_->imageDrive(drive)) {
        total = image->imageTotal;
    } else if (files_.totalBytes(root, &total) < 0) {
        // A total that cannot be learned is no failure; the free space stands in for it.
        total = bytes;
    }
    squeeze(bytes, std::max(total, bytes), space);
    return DOS_OK;
}

std::string Dos::currentDirectory(int drive) const {
    const std::vector<std::string>* cwd = nullptr;
    if (drive == 0) {
        cwd = impl_->current >= 0 ? &impl_->drives[impl_->current].cwd : &impl_->workingCwd;
    } else if (drive >= 1 && drive <= DRIVES && impl_->drives[drive - 1].mapped) {
        cwd = &impl_->drives[drive - 1].cwd;
    } else if (impl_->current < 0 && drive == currentDrive() + 1) {
        // Matches the borrowed letter from currentDrive(), which counts from 0 where this argument
        // counts from 1.
        cwd = &impl_->workingCwd;
    }
    std::string out;
    if (cwd) {
        for (const std::string& part : *cwd) out += "\\" + dosNewName(part);
    }
    // The root and an unmapped drive both read as a single backslash; there is no error result to
    // tell them apart.
    return out.empty() ? "\\" : out;
}

int Dos::closeAll() {
    int closed = 0;
    while (!impl_->handles.empty()) {
        // close() removes the table entry even when the host reports an error, so the loop ends.
        // Such errors are dropped here; a caller that must know of lost data has to close its
        // handles singly.
        close(impl_->handles.begin()->first);
        ++closed;
    }
    return closed;
}

int Dos::openCount() const { return static_cast<int>(impl_->handles.size()); }

// Tells whether a handle number still means the same open file after it may have been closed and
// given out again. An unused number yields 0.
uint64_t Dos::handleId(int handle) const {
    auto it = impl_->handles.find(handle);
    return it == impl_->handles.end() ? 0 : it->second.id;
}

// Lets others notice that this state is gone without keeping it alive.
std::weak_ptr<void> Dos::lifetime() const { return impl_; }

// Success does not mean that the file exists: create() relies on the same lookup for names still
// to be made.
int Dos::resolve(std::string_view path, std::string* hostPath) const {
    DosPath p;
    if (int error = impl_->resolve(path, &p)) return error;
    *hostPath = p.host();
    return DOS_OK;
}

}  // namespace platform

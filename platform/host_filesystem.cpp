/*
 * Implements the platform's FileSystem interface with direct Linux calls, handing back results or
 * negative errno values. Most methods that take a directory descriptor and a relative name go
 * through openBeneath, which opens the name without leaving that directory or passing a symbolic
 * link, using openat2 where it works and a component-by-component walk otherwise. Methods that
 * change or inspect an entry first open its parent this way and then act on the last component
 * alone. Descriptors returned to the caller are the caller's to close, while temporary ones are
 * held by Fd. Two atomic flags remember for the object's lifetime that openat2 or copy_file_range
 * was refused, so later calls go straight to the fallback.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"

namespace platform {

// Defaults for file systems that do not override these two; HostFileSystem below overrides both.
int FileSystem::totalBytes(int, uint64_t*) { return -ENOSYS; }
int FileSystem::copyAccess(int, int) { return -ENOSYS; }

namespace {

// A descriptor opened without blocking (so that a FIFO could not hold the open), made to block
// again for its reads and writes; closed, and the error, when that fails.
int blockingAgain(int fd) {
    // Takes over fd: on failure it is closed here and the caller gets only the error. F_GETFL
    // comes first because F_SETFL replaces the whole set of status flags, so O_APPEND, for one,
    // must be carried over.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        // Saved before close, which may overwrite errno.
        const int error = -errno;
        ::close(fd);
        return error;
    }
    return fd;
}

// Plain components only: the DOS layer has taken "." and ".." apart already, and a name that
// still holds them is refused rather than walked.
bool plainName(const std::string& name) {
    // The empty name stands for the directory itself; openBeneath turns it into ".".
    if (name.empty()) return true;
    size_t at = 0;
    // The bound is <= so that a trailing slash is caught: for "a/" the second round starts at 2,
    // equal to the size, finds an empty part and refuses. "a/b" yields "a" and "b", then stops at
    // 4. A leading or doubled slash gives an empty part too, so absolute paths are refused.
    while (at <= name.size()) {
        const size_t end = std::min(name.find('/', at), name.size());
        const std::string_view part(name.data() + at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// "a/b/c" becomes "a/b" and "c"; a bare "c" gets an empty parent, which openBeneath opens as the
// starting directory.
void splitLast(const std::string& name, std::string* parent, std::string* last) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        parent->clear();
        *last = name;
    } else {
        *parent = name.substr(0, slash);
        *last = name.substr(slash + 1);
    }
}

void fill(const struct ::stat& info, HostStat* st) {
    *st = HostStat{};
    st->exists = true;
    st->symlink = S_ISLNK(info.st_mode);
    st->directory = S_ISDIR(info.st_mode);
    st->regular = S_ISREG(info.st_mode);
    // Only the owner's write bit, not whether this process may write.
    st->writable = (info.st_mode & S_IWUSR) != 0;
    st->size = static_cast<uint64_t>(info.st_size);
    st->device = static_cast<uint64_t>(info.st_dev);
    st->inode = static_cast<uint64_t>(info.st_ino);
    st->links = static_cast<uint64_t>(info.st_nlink);
    // Counted in 512-byte units whatever the file system's block size, so a sparse file shows
    // fewer than its size suggests.
    st->blocks = static_cast<uint64_t>(info.st_blocks);
    // Nanoseconds since the epoch in one number: 2 s and 5 ns give 2000000005.
    st->modified = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                   static_cast<uint64_t>(info.st_mtim.tv_nsec);
    // Drops the file type and keeps permissions with the set-id and sticky bits: 0100644 becomes
    // 0644.
    st->mode = static_cast<uint32_t>(info.st_mode & 07777);
    st->uid = static_cast<uint32_t>(info.st_uid);
    st->gid = static_cast<uint32_t>(info.st_gid);
}

// Opening or linking this path reaches the open file itself, even if its name has since changed or
// gone.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Closes a descriptor when it goes out of scope.
struct Fd {
    // May also hold a negative errno from a failed open; callers test it and return it as it is,
    // and the destructor leaves it alone.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, perhaps after it had been given to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The real host: thin POSIX calls, errors as -errno, EINTR retried.
class HostFileSystem : public FileSystem {
  public:
    // Beneath::KERNEL tries openat2 first; other values use walk() from the start.
    explicit HostFileSystem(Beneath beneath) : kernel_(beneath == Beneath::KERNEL) {}

    int openDirectory(const std::string& hostPath) override {
        int fd;
        // O_PATH gives a descriptor that serves as a starting point for the *At methods but cannot
        // be read or listed; listAt and syncDirectoryAt therefore open "." anew. Links in hostPath
        // are followed here.
        do fd = ::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
    }
    int openAt(int dir, const std::string& name, int flags, int mode) override {
        // A descriptor that only names the file (O_PATH) opens nothing that could block.
        const int fd = openBeneath(dir, name, flags | (flags & O_PATH ? 0 : O_NONBLOCK), mode);
        // O_NONBLOCK stays set if the caller asked for it; otherwise it was only for the open and
        // is removed.
        if (fd < 0 || (flags & (O_NONBLOCK | O_PATH))) return fd;
        return blockingAgain(fd);
    }
    long read(int fd, void* buffer, size_t count) override {
        ssize_t n;
        do n = ::read(fd, buffer, count);
        while (n < 0 && errno == EINTR);
        // May be fewer bytes than asked, and 0 at the end of the file; readAt is the one that
        // loops until the count is met.
        return n < 0 ? -errno : static_cast<long>(n);
    }
    long write(int fd, const void* buffer, size_t count) override {
        ssize_t n;
        do n = ::write(fd, buffer, count);
        while (n < 0 && errno == EINTR);
        return n < 0 ? -errno : static_cast<long>(n);
    }
    int64_t seek(int fd, int64_t offset, int whence) override {
        const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
        return at < 0 ? -errno : static_cast<int64_t>(at);
    }
    int truncate(int fd, int64_t length) override {
        return ::ftruncate(fd, static_cast<off_t>(length)) < 0 ? -errno : 0;
    }
    int sync(int fd) override { return ::fsync(fd) < 0 ? -errno : 0; }
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one just opened by another thread.
    int close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
    int statFd(int fd, HostStat* st) override {
        struct ::stat info {};
        if (::fstat(fd, &info) < 0) return -errno;
        fill(info, st);
        return 0;
    }
    int unlinkAt(int dir, const std::string& name) override {
        std::string last;
        Fd parent(openParent(dir, name, &last));
        if (parent.fd < 0) return parent.fd;
        // Flag 0 removes files and links but not directories. A link is removed itself, not its
        // target.
        return ::unlinkat(parent.fd, last.c_str(), 0) < 0 ? -errno : 0;
    }
    int renameAt(int dir, const std::string& from, const std::string& to) override {
        std::string fromLast, toLast;
        Fd fromParent(openParent(dir, from, &fromLast));
        if (fromParent.fd < 0) return fromParent.fd;
        Fd toParent(openParent(dir, to, &toLast));
        if (toParent.fd < 0) return toParent.fd;
        // An existing file at the new name is replaced in one step; renameBetween takes flags for
        // other behaviour.
        return ::renameat(fromParent.fd, fromLast.c_str(), toParent.fd, toLast.c_str()) < 0 ? -errno
                                                                                            : 0;
    }
    int mkdirAt(int dir, const std::string& name) override {
        std::string last;
        Fd parent(openParent(dir, name, &last));
        if (parent.fd < 0) return parent.fd;
        return ::mkdirat(parent.fd, last.c_str(), 0777) < 0 ? -errno : 0;
    }
    int statAt(int dir, const std::string& name, HostStat* st) override {
        *st = HostStat{};
        struct ::stat info {};
        // The directory itself has to be asked through its descriptor, since openParent refuses an
        // empty name.
        if (name.empty()) {
            if (::fstat(dir, &info) < 0) return -errno;
        } else {
            std::string last;
            Fd parent(openParent(dir, name, &last));
            if (parent.fd < 0) return parent.fd;
            // A link as last component is described as a link instead of being followed, so
            // HostStat::symlink can be true.
            if (::fstatat(parent.fd, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) < 0) return -errno;
        }
        fill(info, st);
        return 0;
    }
    int listAt(int dir, const std::string& name, std::vector<std::string>* names) override {
        names->clear();
        // Needs a readable descriptor, as reading entries does not work on an O_PATH one.
        const int fd = openBeneath(dir, name, O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return fd;
        DIR* listing = ::fdopendir(fd);
        // On success the stream owns fd and closedir closes it, so only the failure path closes it
        // directly.
        if (!listing) {
            const int error = -errno;
            ::close(fd);
            return error;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..") names->push_back(entryName);
        }
        ::closedir(listing);
        return 0;
    }
    int readLinkAt(int dir, const std::string& name, std::string* target) override {
        std::string last;
        Fd parent(openParent(dir, name, &last));
        if (parent.fd < 0) return parent.fd;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlinkat(parent.fd, last.c_str(), buffer, sizeof buffer);
        if (n < 0) return -errno;
        // readlinkat cuts off silently, so a completely filled buffer may be a truncated target
        // and is refused. It also writes no terminating zero, hence the explicit length below.
        if (static_cast<size_t>(n) >= sizeof buffer) return -ENAMETOOLONG;
        target->assign(buffer, static_cast<size_t>(n));
        return 0;
    }
    int syncDirectoryAt(int dir, const std::string& name) override {
        // fsync fails on an O_PATH descriptor, so the directory is opened for reading. Syncing it
        // makes created, renamed or removed entries durable, which syncing the file alone does not
        // promise.
        Fd fd(openBeneath(dir, name, O_RDONLY | O_DIRECTORY, 0));
        if (fd.fd < 0) return fd.fd;
        return ::fsync(fd.fd) < 0 ? -errno : 0;
    }
    int freeBytes(int dir, uint64_t* bytes) override {
        struct ::statvfs info {};
        // The result uses f_bavail, the blocks open to unprivileged users, which can be less than
        // all free blocks; counts are in units of f_frsize, not f_bsize.
        if (::fstatvfs(dir, &info) < 0) return -errno;
        *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
        return 0;
    }
    int totalBytes(int dir, uint64_t* bytes) override {
        struct ::statvfs info {};
        if (::fstatvfs(dir, &info) < 0) return -errno;
        *bytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
        return 0;
    }
    int copyAccess(int from, int to) override {
        struct ::stat info {};
        if (::fstat(from, &info) < 0) return -errno;
        // Owner and group first: a change of owner may clear set-id bits that the mode restores.
        if (::fchown(to, info.st_uid, info.st_gid) < 0 &&
            ::fchown(to, static_cast<uid_t>(-1), info.st_gid) < 0) {
            // Not permitted here: the new file stays the caller's.
        }
        // Owner write is added so that the copy can be opened for writing later: a source of 0444
        // gives 0644.
        return ::fchmod(to, (info.st_mode & 07777) | S_IWUSR) < 0 ? -errno : 0;
    }
    int realPath(const std::string& path, std::string* resolved) override {
        // realpath with a caller's buffer requires at least PATH_MAX bytes.
        char buffer[PATH_MAX];
        if (!::realpath(path.c_str(), buffer)) return -errno;
        *resolved = buffer;
        return 0;
    }

    int openFollowingAt(int dir, const std::string& leaf, int flags, int mode) override {
        // One component only: a link at the leaf is followed here, and the directories before it
        // must already have been resolved into dir.
        if (leaf.empty() || leaf.find('/') != std::string::npos) return -EINVAL;
        // A descriptor that only names the file (O_PATH) opens nothing that could block.
        const int wait = flags & O_PATH ? 0 : O_NONBLOCK;
        int fd;
        do fd = ::openat(dir, leaf.c_str(), flags | wait | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return -errno;
        // When wait is 0 no O_NONBLOCK was added, so there is nothing to undo.
        if ((flags & O_NONBLOCK) || !wait) return fd;
        return blockingAgain(fd);
    }
    int createUnnamedAt(int dir, int mode) override {
        int fd;
        // The file has no name and vanishes on the last close unless linkFdAt gives it one. O_EXCL
        // is left out because it would forbid that link.
        do fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
    }
    int linkFdAt(int fd, int dir, const std::string& name) override {
        // Through /proc the link needs no privilege beyond the directory's; the descriptor alone
        // (AT_EMPTY_PATH) needs CAP_DAC_READ_SEARCH. Either way the file linked is the one
        // open, never whatever a name leads to now.
        if (::linkat(AT_FDCWD, procPath(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        // These errors concern the target directory, file or disk, and the second way would meet
        // them again. Others, such as /proc not being mounted, are worth the attempt below.
        if (errno == EEXIST || errno == ENOSPC || errno == EDQUOT || errno == EMLINK ||
            errno == EROFS)
            return -errno;
        return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : -errno;
    }
    int renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to,
                      unsigned flags) override {
        // Plain renameat works on file systems that reject renameat2 flags, so the newer call is
        // used only when a flag such as RENAME_NOREPLACE needs it.
        if (flags == 0)
            return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : -errno;
        return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags) == 0 ? 0 : -errno;
    }
    int64_t readAt(int fd, void* buffer, size_t count, int64_t offset) override {
        auto* p = static_cast<char*>(buffer);
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd, p + done, count - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -errno;
            // End of file: a count below the one asked for means there was no more, never an
            // interrupted read. An error, by contrast, discards the bytes already read. The
            // descriptor's own position does not move.
            if (n == 0) break;
            done += n;
        }
        return static_cast<int64_t>(done);
    }
    int64_t writeAt(int fd, const void* buffer, size_t count, int64_t offset) override {
        const auto* p = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(fd, p + done, count - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            // Progress wins over the error: after a partial write the count is returned, and the
            // cause shows up when the caller tries the rest. A write of 0 bytes with nothing done
            // is reported as a full disk, which also keeps the loop from spinning.
            if (n <= 0) return done > 0 ? static_cast<int64_t>(done) : n < 0 ? -errno : -ENOSPC;
            done += n;
        }
        return static_cast<int64_t>(done);
    }
    // One call for many pieces: the kernel copies them straight from where they lie.
    int64_t writeGatheredAt(int fd, std::span<const ConstBuffer> pieces, int64_t offset) override {
        std::array<iovec, IOV_BATCH> vec;
        int64_t done = 0;
        size_t next = 0;     // the first piece not yet handed over
        size_t skipped = 0;  // bytes of it already written
        int error = 0;
        while (next < pieces.size()) {
            size_t count = 0;
            // Builds the next batch of at most IOV_BATCH entries; only the first can be partly
            // written, so only it is shortened by skipped.
            for (size_t i = next; i < pieces.size() && count < vec.size(); ++i) {
                const size_t skip = i == next ? skipped : 0;
                vec[count++] = {const_cast<char*>(static_cast<const char*>(pieces[i].data)) + skip,
                                pieces[i].size - skip};
            }
            const ssize_t n = ::pwritev(fd, vec.data(), static_cast<int>(count), offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? -errno : 0;
                break;
            }
            done += n;
            // Moves past the pieces written.
            auto left = static_cast<size_t>(n);
            // With pieces of 4, 6 and 5 bytes and 7 written, piece 0 is passed, 3 bytes are left
            // and skipped becomes 3; the next call starts 3 bytes into piece 1. Because of >=, an
            // empty piece is passed as well with left at 0, so trailing ones cannot cause another
            // call.
            while (next < pieces.size() && left >= pieces[next].size - skipped) {
                left -= pieces[next].size - skipped;
                skipped = 0;
                ++next;
            }
            skipped += left;
        }
        size_t total = 0;
        for (const ConstBuffer& piece : pieces) total += piece.size;
        // As in writeAt, a partial count hides the error. The comparison with total lets a list of
        // nothing but empty pieces return 0 instead of -ENOSPC.
        if (done == static_cast<int64_t>(total) || done > 0) return done;
        return error < 0 ? error : -ENOSPC;
    }
    int64_t copyRange(int in, int out, int64_t offset, size_t count) override {
        struct ::stat info {};
        if (::fstat(in, &info) < 0) return -errno;
        // Clamped to the source's size: for a 10000-byte file, offset 8192 and count 4096 end at
        // 10000, and the full result is 1808.
        const int64_t end = std::min<int64_t>(info.st_size, offset + static_cast<int64_t>(count));
        if (offset >= end) return 0;
        // Only the data is copied: SEEK_DATA and SEEK_HOLE find it, so a hole costs no disk in
        // the copy (copy_file_range alone writes holes out as zeros on most file systems).
        for (int64_t at = offset; at < end;) {
            // Example with 12288 bytes and a hole from 4096 to 8192: the first round copies 0 to
            // 4096, the second finds data at 8192 and copies to 12288. The result is 12288
            // although 8192 bytes were moved. These seeks move the position of in.
            off_t data = ::lseek(in, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO) data = end;  // a hole up to the end of the file
            if (data < 0) {
                // A file system without hole lookup: all of it counts as data.
                if (errno != EINVAL && errno != EOPNOTSUPP) return -errno;
                data = at;
            }
            if (data >= end) break;
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            // No hole lookup: the run is taken to last until the end of the range.
            if (hole < 0) hole = end;
            const int64_t stop = std::min<int64_t>(hole, end);
            const int64_t copied = copyData(in, out, data, stop - data);
            if (copied < 0) return copied;
            at = data + copied;
            if (copied < stop - data) return at > offset ? at - offset : -EIO;
        }
        // A hole at the end of the range still counts: the target reaches over it.
        struct ::stat target {};
        if (::fstat(out, &target) < 0) return -errno;
        // Only grows the target; one that is already longer keeps its size.
        if (target.st_size < end && ::ftruncate(out, end) < 0) return -errno;
        return end - offset;
    }
    int mapRead(int fd, int64_t offset, size_t length, bool populate, const void** at) override {
        // offset must be a multiple of the page size, and a length of 0 fails with EINVAL. The
        // mapping outlives the closing of fd and is released with unmap using the same length.
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd,
                         offset);
        if (p == MAP_FAILED) return -errno;
        *at = p;
        return 0;
    }
    void unmap(const void* at, size_t length) override {
        // munmap rejects a length of 0, so an empty range is let through without a call.
        if (length > 0) ::munmap(const_cast<void*>(at), length);
    }
    int lockExclusive(int fd) override {
        int rc;
        // Does not wait: a lock held elsewhere gives -EWOULDBLOCK at once. The lock belongs to the
        // open file description, so a descriptor from duplicate() shares it and one from reopen()
        // does not.
        do rc = ::flock(fd, LOCK_EX | LOCK_NB);
        while (rc < 0 && errno == EINTR);
        return rc < 0 ? -errno : 0;
    }
    int duplicate(int fd) override {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        return copy < 0 ? -errno : copy;
    }
    int startWriteback(int fd, int64_t offset, int64_t length) override {
        // Only starts writing dirty pages out, without waiting and without metadata; durability
        // still needs sync(). A length of 0 means up to the end of the file.
        return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) < 0 ? -errno : 0;
    }
    int setMode(int fd, uint32_t mode) override { return ::fchmod(fd, mode) < 0 ? -errno : 0; }
    int setGroup(int fd, uint32_t gid) override {
        return ::fchown(fd, static_cast<uid_t>(-1), gid) < 0 ? -errno : 0;
    }
    int reserve(int fd, int64_t length) override {
        // KEEP_SIZE sets disk blocks aside while the visible size stays as it was.
        return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) < 0 ? -errno : 0;
    }
    int hasExtendedAttributes(int fd) override {
        const ssize_t n = ::flistxattr(fd, nullptr, 0);
        // Size 0 asks only for the length of the name list. A file system without such attributes
        // counts as having none.
        if (n < 0) return errno == ENOTSUP ? 0 : -errno;
        return n > 0 ? 1 : 0;
    }
    int reopen(int fd, int flags) override {
        int copy;
        // Makes a new open file description with its own position and access mode, which
        // duplicate() cannot, and can turn an O_PATH descriptor into a readable one. O_NONBLOCK
        // stays set on the result.
        do copy = ::open(procPath(fd).c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        while (copy < 0 && errno == EINTR);
        return copy < 0 ? -errno : copy;
    }

  private:
    static constexpr size_t IOV_BATCH = 1024;  // the least IOV_MAX of the hosts we run on

    // Copies one run of data: by the kernel where the pair allows it, else through memory.
    // The count copied (fewer when the target takes no more) or -errno.
    int64_t copyData(int in, int out, int64_t offset, int64_t count) {
        int64_t done = 0;
        while (done < count && kernelCopy_) {
            // Explicit offsets leave both file positions alone and put the data at the same place
            // in the target as in the source.
            loff_t from = offset + done, to = from;
            const ssize_t n = ::copy_file_range(in, &from, out, &to, count - done, 0);
            if (n < 0 && errno == EINTR) continue;
            // Only a refusal of the very first call counts as "not supported". The flag is shared
            // by the whole object, so one such pair sends later copies through memory too.
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy_ = false;  // this host cannot; copy through memory from now on
                break;
            }
            if (n < 0) return done > 0 ? done : -errno;
            if (n == 0) return done;  // the source shrank meanwhile
            done += n;
        }
        std::vector<char> buffer;
        // Carries on from done, so it does nothing after a complete kernel copy. Pieces are at
        // most 1 MiB: 2.5 MiB takes rounds of 1, 1 and 0.5 MiB.
        while (done < count) {
            const size_t piece = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 20));
            buffer.resize(piece);
            const int64_t n = readAt(in, buffer.data(), piece, offset + done);
            if (n < 0) return done > 0 ? done : n;
            if (n == 0) return done;
            const int64_t w = writeAt(out, buffer.data(), static_cast<size_t>(n), offset + done);
            if (w < 0) return done > 0 ? done : w;
            done += w;
            // A short write means the target takes no more; copyRange sees the lower count and
            // stops.
            if (w < n) return done;
        }
        return done;
    }

    std::atomic<bool> kernelCopy_{true};

    // Set while openat2 is known to work; the first ENOSYS turns it off for good.
    std::atomic<bool> kernel_;

    // The directory holding name's last component, opened beneath dir.
    int openParent(int dir, const std::string& name, std::string* last) {
        // On success the returned descriptor is the caller's to close, and last is a single
        // component with no slash.
        if (name.empty()) return -EINVAL;  // the directory itself has no entry below dir
        std::string parent;
        splitLast(name, &parent, last);
        return openBeneath(dir, parent, O_PATH | O_DIRECTORY, 0);
    }

    int openBeneath(int dir, const std::string& name, int flags, int mode) {
        if (!plainName(name)) return -EINVAL;
        if (kernel_) {
            struct open_how how {};
            how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
            // openat2 rejects a mode without a creating flag, where openat would ignore it.
            how.mode = (flags & O_CREAT) ? static_cast<uint64_t>(mode) : 0;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            const char* path = name.empty() ? "." : name.c_str();
            long fd;
            do fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
            while (fd < 0 && (errno == EINTR || errno == EAGAIN));
            if (fd >= 0) return static_cast<int>(fd);
            // EXDEV here means the path would have left dir; it is reported as -ELOOP, the same
            // error a forbidden link gives.
            if (errno != ENOSYS) return errno == EXDEV ? -ELOOP : -errno;
            kernel_ = false;
        }
        return walk(dir, name, flags, mode);
    }

    // One component at a time, each opened from the descriptor of the one before without
    // following a link: a link anywhere fails the walk.
    static int walk(int dir, const std::string& name, int flags, int mode) {
        int at = dir;
        size_t start = 0;
        for (;;) {
            const size_t slash = name.find('/', start);
            const bool last = slash == std::string::npos;
            const std::string part =
                name.empty() ? "." : name.substr(start, last ? std::string::npos : slash - start);
            // Directories on the way are opened only as stepping stones; the caller's flags,
            // O_CREAT among them, apply to the last component alone.
            const int partFlags = last ? flags : O_PATH | O_DIRECTORY;
            int fd;
            do fd = ::openat(at, part.c_str(), partFlags | O_NOFOLLOW | O_CLOEXEC, mode);
            while (fd < 0 && errno == EINTR);
            // Taken before fstatat and close below can change errno.
            int error = fd < 0 ? -errno : 0;
            if (error == -ENOTDIR) {
                // O_DIRECTORY meets a link as "not a directory": say what it is.
                struct ::stat info {};
                if (::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(info.st_mode)) {
                    error = -ELOOP;
                }
            }
            // Closes the previous step but never dir, which is the caller's. For "a/b/c" the
            // descriptors of "a" and "a/b" are closed here, and only that of "c" is returned.
            if (at != dir) ::close(at);
            if (error < 0 || last) return error < 0 ? error : fd;
            at = fd;
            start = slash + 1;
        }
    }
};

}  // namespace

// The caller owns the result; the probing of openat2 happens at the first open, not here.
std::unique_ptr<FileSystem> makeHostFileSystem(Beneath beneath) {
    return std::make_unique<HostFileSystem>(beneath);
}

}  // namespace platform

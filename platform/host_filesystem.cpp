#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/filesystem.h"

namespace platform {

int FileSystem::totalBytes(int, uint64_t*) { return -ENOSYS; }
int FileSystem::tryLock(int) { return -ENOSYS; }
int FileSystem::copyAccess(int, int) { return -ENOSYS; }

namespace {

// Plain components only: the DOS layer has taken "." and ".." apart already, and a name that
// still holds them is refused rather than walked.
bool plainName(const std::string& name) {
    if (name.empty()) return true;
    size_t at = 0;
    while (at <= name.size()) {
        const size_t end = std::min(name.find('/', at), name.size());
        const std::string_view part(name.data() + at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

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
    st->writable = (info.st_mode & S_IWUSR) != 0;
    st->size = static_cast<uint64_t>(info.st_size);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The real host: thin POSIX calls, errors as -errno, EINTR retried.
class HostFileSystem : public FileSystem {
  public:
    explicit HostFileSystem(Beneath beneath) : kernel_(beneath == Beneath::KERNEL) {}

    int openDirectory(const std::string& hostPath) override {
        int fd;
        do fd = ::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
    }
    int openAt(int dir, const std::string& name, int flags, int mode) override {
        const int fd = openBeneath(dir, name, flags | O_NONBLOCK, mode);
        if (fd < 0 || (flags & O_NONBLOCK)) return fd;
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
            const int error = -errno;
            ::close(fd);
            return error;
        }
        return fd;
    }
    long read(int fd, void* buffer, size_t count) override {
        ssize_t n;
        do n = ::read(fd, buffer, count);
        while (n < 0 && errno == EINTR);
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
        return ::unlinkat(parent.fd, last.c_str(), 0) < 0 ? -errno : 0;
    }
    int renameAt(int dir, const std::string& from, const std::string& to) override {
        std::string fromLast, toLast;
        Fd fromParent(openParent(dir, from, &fromLast));
        if (fromParent.fd < 0) return fromParent.fd;
        Fd toParent(openParent(dir, to, &toLast));
        if (toParent.fd < 0) return toParent.fd;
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
        if (name.empty()) {
            if (::fstat(dir, &info) < 0) return -errno;
        } else {
            std::string last;
            Fd parent(openParent(dir, name, &last));
            if (parent.fd < 0) return parent.fd;
            if (::fstatat(parent.fd, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) < 0) return -errno;
        }
        fill(info, st);
        return 0;
    }
    int listAt(int dir, const std::string& name, std::vector<std::string>* names) override {
        names->clear();
        const int fd = openBeneath(dir, name, O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return fd;
        DIR* listing = ::fdopendir(fd);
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
        if (static_cast<size_t>(n) >= sizeof buffer) return -ENAMETOOLONG;
        target->assign(buffer, static_cast<size_t>(n));
        return 0;
    }
    int syncDirectoryAt(int dir, const std::string& name) override {
        Fd fd(openBeneath(dir, name, O_RDONLY | O_DIRECTORY, 0));
        if (fd.fd < 0) return fd.fd;
        return ::fsync(fd.fd) < 0 ? -errno : 0;
    }
    int freeBytes(int dir, uint64_t* bytes) override {
        struct ::statvfs info {};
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
    int tryLock(int fd) override {
        int result;
        do result = ::flock(fd, LOCK_EX | LOCK_NB);
        while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : 0;
    }
    int copyAccess(int from, int to) override {
        struct ::stat info {};
        if (::fstat(from, &info) < 0) return -errno;
        // Owner and group first: a change of owner may clear set-id bits that the mode restores.
        if (::fchown(to, info.st_uid, info.st_gid) < 0 &&
            ::fchown(to, static_cast<uid_t>(-1), info.st_gid) < 0) {
            // Not permitted here: the new file stays the caller's.
        }
        return ::fchmod(to, (info.st_mode & 07777) | S_IWUSR) < 0 ? -errno : 0;
    }
    int realPath(const std::string& path, std::string* resolved) override {
        char buffer[PATH_MAX];
        if (!::realpath(path.c_str(), buffer)) return -errno;
        *resolved = buffer;
        return 0;
    }

  private:
    // Set while openat2 is known to work; the first ENOSYS turns it off for good.
    std::atomic<bool> kernel_;

    // The directory holding name's last component, opened beneath dir.
    int openParent(int dir, const std::string& name, std::string* last) {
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
            how.mode = (flags & O_CREAT) ? static_cast<uint64_t>(mode) : 0;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            const char* path = name.empty() ? "." : name.c_str();
            long fd;
            do fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
            while (fd < 0 && (errno == EINTR || errno == EAGAIN));
            if (fd >= 0) return static_cast<int>(fd);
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
            const int partFlags = last ? flags : O_PATH | O_DIRECTORY;
            int fd;
            do fd = ::openat(at, part.c_str(), partFlags | O_NOFOLLOW | O_CLOEXEC, mode);
            while (fd < 0 && errno == EINTR);
            int error = fd < 0 ? -errno : 0;
            if (error == -ENOTDIR) {
                // O_DIRECTORY meets a link as "not a directory": say what it is.
                struct ::stat info {};
                if (::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(info.st_mode)) {
                    error = -ELOOP;
                }
            }
            if (at != dir) ::close(at);
            if (error < 0 || last) return error < 0 ? error : fd;
            at = fd;
            start = slash + 1;
        }
    }
};

}  // namespace

std::unique_ptr<FileSystem> makeHostFileSystem(Beneath beneath) {
    return std::make_unique<HostFileSystem>(beneath);
}

}  // namespace platform

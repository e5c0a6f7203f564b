#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/filesystem.h"

namespace platform {

int FileSystem::totalBytes(const std::string&, uint64_t*) { return -ENOSYS; }

namespace {

// The real host: thin POSIX calls, errors as -errno, EINTR retried.
class HostFileSystem : public FileSystem {
  public:
    int open(const std::string& path, int flags, int mode) override {
        int fd;
        do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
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
    int close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
    int unlink(const std::string& path) override { return ::unlink(path.c_str()) < 0 ? -errno : 0; }
    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) < 0 ? -errno : 0;
    }
    int mkdir(const std::string& path) override {
        return ::mkdir(path.c_str(), 0777) < 0 ? -errno : 0;
    }
    int stat(const std::string& path, HostStat* st) override {
        struct ::stat info {};
        *st = HostStat{};
        if (::lstat(path.c_str(), &info) < 0) return -errno;
        st->exists = true;
        st->symlink = S_ISLNK(info.st_mode);
        if (st->symlink) {
            // What the link leads to decides directory and write bit; a dangling link is neither.
            struct ::stat target {};
            if (::stat(path.c_str(), &target) == 0) info = target;
        }
        st->directory = S_ISDIR(info.st_mode);
        st->writable = (info.st_mode & S_IWUSR) != 0;
        st->size = static_cast<uint64_t>(info.st_size);
        return 0;
    }
    int list(const std::string& directory, std::vector<std::string>* names) override {
        names->clear();
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) return -errno;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names->push_back(name);
        }
        ::closedir(dir);
        return 0;
    }
    int realPath(const std::string& path, std::string* resolved) override {
        char buffer[PATH_MAX];
        if (!::realpath(path.c_str(), buffer)) return -errno;
        *resolved = buffer;
        return 0;
    }
    int freeBytes(const std::string& path, uint64_t* bytes) override {
        struct ::statvfs info {};
        if (::statvfs(path.c_str(), &info) < 0) return -errno;
        *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
        return 0;
    }
    int totalBytes(const std::string& path, uint64_t* bytes) override {
        struct ::statvfs info {};
        if (::statvfs(path.c_str(), &info) < 0) return -errno;
        *bytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
        return 0;
    }
};

}  // namespace

std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<HostFileSystem>(); }

}  // namespace platform

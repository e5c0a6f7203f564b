#include "pack/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace pack {

std::string hostPath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::unique_ptr<FileView> HostFile::view(int64_t, std::size_t) { return nullptr; }

std::unique_ptr<HostFile> HostFs::createReplacement(const std::string&, std::string*) {
    return nullptr;
}

int HostFs::linkTemp(const std::string&, const std::string&, std::string*) { return -1; }

int HostFs::renameNoReplace(const std::string& from, const std::string& to) {
    return sameFile(to, to) ? 1 : rename(from, to);
}

namespace {

class NoLock final : public FileLock {};

}  // namespace

std::unique_ptr<FileLock> HostFile::lock() { return std::make_unique<NoLock>(); }

int HostFile::name(const std::string&, std::string*) { return 0; }

bool HostFs::hasOtherNames(const std::string&) { return false; }

int HostFs::listDirectoryOf(const std::string&, std::vector<DirectoryEntry>*) { return -1; }

int64_t HostFs::freeSpaceOf(const std::string&) { return -1; }

long long HostFile::writeGathered(int64_t offset, std::span<const ConstBuffer> pieces) {
    long long done = 0;
    for (const ConstBuffer& piece : pieces) {
        const long long n = writeAt(offset + done, piece.data, piece.size);
        if (n > 0) done += n;
        if (n != static_cast<long long>(piece.size)) return done > 0 ? done : -1;
    }
    return done;
}

long long HostFile::copyTo(HostFile& target, int64_t offset, std::size_t size) {
    std::vector<uint8_t> buffer(size);
    const long long n = readAt(offset, buffer.data(), size);
    if (n <= 0) return n;
    return target.writeAt(offset, buffer.data(), static_cast<std::size_t>(n)) == n ? n : -1;
}

namespace {

// The temporary names that exist at the moment, for a signal handler to delete: plain memory
// that it can read at any moment, a slot's path written before the slot is marked used. The
// only state of the file layer kept outside its objects, since a handler can reach no other.
struct TempName {
    volatile std::sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
};
std::array<TempName, 8> tempNames;

void rememberTempName(const std::string& path) {
    for (TempName& slot : tempNames) {
        if (slot.used || path.size() >= sizeof slot.path) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return;
    }
}

void forgetTempName(const std::string& path) {
    for (TempName& slot : tempNames)
        if (slot.used && path == slot.path) slot.used = 0;
}

// Tries `make` on short random names in `directory` until one is free: 0 with *made set, or
// -1. `make` returns 0, or -1 with errno set; EEXIST tries another name.
int makeUniqueName(const std::string& directory, std::string* made,
                   const std::function<int(const std::string&)>& make) {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<unsigned char, 6> random;
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
            return -1;
        std::string name = directory + "/DVPACK.";
        for (const unsigned char r : random) name += LETTERS[r % (sizeof LETTERS - 1)];
        // Remembered before it exists, so that no moment finds it made and unknown.
        rememberTempName(name);
        if (make(name) == 0) {
            *made = name;
            return 0;
        }
        const int error = errno;
        forgetTempName(name);
        if (error != EEXIST) return -1;
    }
    return -1;
}

std::string directoryOf(const std::string& hostName) {
    const auto slash = hostName.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return hostName.substr(0, slash);
}

// Holds a second descriptor of the locked file, so that the lock outlives closing the first.
class DescriptorLock final : public FileLock {
  public:
    explicit DescriptorLock(int fd) : fd_(fd) {}
    ~DescriptorLock() override {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_;
};

class MappedView final : public FileView {
  public:
    MappedView(void* at, std::size_t size) : at_(at), size_(size) {}
    ~MappedView() override {
        if (size_ > 0) ::munmap(at_, size_);
    }
    const uint8_t* data() const override { return static_cast<const uint8_t*>(at_); }
    std::size_t size() const override { return size_; }

  private:
    void* at_;
    std::size_t size_;
};

class PosixFile final : public HostFile {
  public:
    explicit PosixFile(int fd, bool unnamed = false) : fd_(fd), unnamed_(unnamed) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    long long readAt(int64_t offset, void* buffer, std::size_t size) override {
        auto* p = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, p + done, size - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += n;
        }
        return static_cast<long long>(done);
    }

    long long writeAt(int64_t offset, const void* buffer, std::size_t size) override {
        const auto* p = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, p + done, size - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return done > 0 ? static_cast<long long>(done) : -1;
            done += n;
        }
        return static_cast<long long>(done);
    }

    // One call for many pieces: the kernel copies them straight from where they lie.
    long long writeGathered(int64_t offset, std::span<const ConstBuffer> pieces) override {
        std::array<iovec, IOV_BATCH> vec;
        long long done = 0;
        std::size_t next = 0;     // the first piece not yet handed over
        std::size_t skipped = 0;  // bytes of it already written
        while (next < pieces.size()) {
            std::size_t count = 0;
            for (std::size_t i = next; i < pieces.size() && count < vec.size(); ++i) {
                const std::size_t skip = i == next ? skipped : 0;
                vec[count++] = {const_cast<char*>(static_cast<const char*>(pieces[i].data)) + skip,
                                pieces[i].size - skip};
            }
            const ssize_t n = ::pwritev(fd_, vec.data(), static_cast<int>(count), offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
            // Moves past the pieces written.
            auto left = static_cast<std::size_t>(n);
            while (next < pieces.size() && left >= pieces[next].size - skipped) {
                left -= pieces[next].size - skipped;
                skipped = 0;
                ++next;
            }
            skipped += left;
        }
        long long total = 0;
        for (const ConstBuffer& piece : pieces) total += static_cast<long long>(piece.size);
        return done == total || done > 0 ? done : -1;
    }

    // Mapped, which spares copying every byte into this process.
    std::unique_ptr<FileView> view(int64_t offset, std::size_t size) override {
        if (offset < 0) return nullptr;
        if (viewedSize_ < 0) {  // the file does not shrink while viewed
            struct stat st;
            if (::fstat(fd_, &st) != 0) return nullptr;
            viewedSize_ = st.st_size;
        }
        if (offset >= viewedSize_) return std::make_unique<MappedView>(nullptr, 0);
        const auto length = static_cast<std::size_t>(std::min<int64_t>(size, viewedSize_ - offset));
        // All of it will be read, in whatever order: mapped in at once, the file is read from
        // the disk in its own order and in large pieces, rather than page by page as the
        // rebuild touches it.
        void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, offset);
        if (at == MAP_FAILED) return nullptr;
        return std::make_unique<MappedView>(at, length);
    }

    long long copyTo(HostFile& target, int64_t offset, std::size_t size) override {
        auto* posix = dynamic_cast<PosixFile*>(&target);
        if (!posix) return HostFile::copyTo(target, offset, size);
        const long long n = kernelCopy_ ? kernelCopyTo(*posix, offset, size)
                                        : HostFile::copyTo(target, offset, size);
        // Start writing the copy out now, so that the device works while the next part is
        // copied and the sync that follows finds little left to wait for.
        if (n > 0) ::sync_file_range(posix->fd_, offset, n, SYNC_FILE_RANGE_WRITE);
        return n;
    }

    int truncate(int64_t size) override { return ::ftruncate(fd_, size) == 0 ? 0 : -1; }

    int sync() override { return ::fsync(fd_) == 0 ? 0 : -1; }

    int startWriteback() override {
        if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return 0;
        // Only a device that failed to store data counts; a file that cannot be written back
        // this way (a pipe, a device) has nothing to hand over.
        return errno == EIO || errno == ENOSPC ? -1 : 0;
    }

    int close() override {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) == 0 ? 0 : -1;
    }

    std::unique_ptr<FileLock> lock() override {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? nullptr : std::make_unique<DescriptorLock>(-1);
        return std::make_unique<DescriptorLock>(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    }

    FileIdentity identity() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return {};
        return {static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_ino),
                static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                    static_cast<uint64_t>(st.st_mtim.tv_nsec)};
    }

    int name(const std::string& near, std::string* tempPath) override {
        if (!unnamed_) return 0;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        const int rc = makeUniqueName(directoryOf(hostPath(near)), tempPath, [&](auto& name) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return 0;
            if (errno == EEXIST) return -1;
            // Without /proc: the same by the descriptor, which needs more privilege.
            return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        });
        if (rc == 0) unnamed_ = false;
        return rc;
    }

  private:
    static constexpr std::size_t IOV_BATCH = 1024;  // the least IOV_MAX of the hosts we run on

    // copy_file_range: no copy through this process. Falls back to copying through memory for a
    // pair of files that the kernel cannot copy between.
    long long kernelCopyTo(PosixFile& target, int64_t offset, std::size_t size) {
        // A whole-file copy gets its room in one allocation rather than block by block as the
        // writes arrive. Only a hint: where it fails, the copy itself finds out.
        if (offset == 0) {
            struct stat st;
            if (::fstat(fd_, &st) == 0 && st.st_size > 0)
                ::fallocate(target.fd_, FALLOC_FL_KEEP_SIZE, 0, st.st_size);
        }
        std::size_t done = 0;
        while (done < size) {
            loff_t in = offset + done, out = in;
            const ssize_t n = ::copy_file_range(fd_, &in, target.fd_, &out, size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy_ = false;  // this pair of files cannot; copy through memory
                return HostFile::copyTo(target, offset, size);
            }
            if (n < 0) return -1;
            if (n == 0) {
                // The end of this file, or a target that takes no more: tell them apart.
                struct stat st;
                if (::fstat(fd_, &st) != 0 || offset + static_cast<int64_t>(done) < st.st_size)
                    return -1;
                break;
            }
            done += n;
        }
        return static_cast<long long>(done);
    }

    int fd_;
    bool unnamed_;
    bool kernelCopy_ = true;
    int64_t viewedSize_ = -1;
};

// A new file in `directory`, private to its owner: without a name where the file system offers
// that, else under a unique one in *name. -1 on failure.
int createNew(const std::string& directory, std::string* name) {
    name->clear();
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int made = -1;
    makeUniqueName(directory, name, [&](const std::string& candidate) {
        made = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return made >= 0 ? 0 : -1;
    });
    return made;
}

class PosixFs final : public HostFs {
  public:
    std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) override {
        const int flags = mode == OpenMode::read    ? O_RDONLY
                          : mode == OpenMode::write ? O_WRONLY
                                                    : O_RDWR | O_CREAT;
        // Without waiting: a FIFO would block until someone opens its other end.
        const int fd = ::open(hostPath(path).c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) return nullptr;
        struct stat st;
        // Root may write anything, but a file its owner made read-only is kept so here too.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            (mode != OpenMode::read && (st.st_mode & S_IWUSR) == 0)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd);
    }

    std::unique_ptr<HostFile> createTemp(const std::string& near, const std::string& like,
                                         std::string* tempPath) override {
        const int fd = createNew(directoryOf(hostPath(near)), tempPath);
        if (fd < 0) return nullptr;
        struct stat st;
        if (::stat(hostPath(like).c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
        return std::make_unique<PosixFile>(fd, tempPath->empty());
    }

    std::unique_ptr<HostFile> createReplacement(const std::string& path,
                                                std::string* tempPath) override {
        const std::string host = hostPath(path);
        struct stat st;
        if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            st.st_uid != ::geteuid())
            return nullptr;
        // Writable as it stands: a new file is no way around one that refuses writing.
        const int probe = ::open(host.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return nullptr;
        ::close(probe);
        const ssize_t attributes = ::llistxattr(host.c_str(), nullptr, 0);
        if (attributes > 0 || (attributes < 0 && errno != ENOTSUP)) return nullptr;
        std::string name;
        const int fd = createNew(directoryOf(host), &name);
        if (fd < 0) return nullptr;
        struct stat made;
        // The group first: changing it can clear the mode's set-id bits. Then room for as much
        // as the file it replaces, taken at once: on a disk without it, copying the file would
        // fail before anything changed, where filling a new one would fail half way. What the
        // new contents leave unused goes when the file is cut to their length.
        const bool alike =
            ::fstat(fd, &made) == 0 &&
            (made.st_gid == st.st_gid || ::fchown(fd, -1, st.st_gid) == 0) &&
            ::fchmod(fd, st.st_mode & 07777) == 0 &&
            (st.st_size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, st.st_size) == 0);
        if (!alike) {
            ::close(fd);
            if (!name.empty()) remove(name);
            return nullptr;
        }
        *tempPath = name;
        return std::make_unique<PosixFile>(fd, name.empty());
    }

    int linkTemp(const std::string& path, const std::string& near, std::string* tempPath) override {
        const std::string from = hostPath(path);
        return makeUniqueName(directoryOf(hostPath(near)), tempPath,
                              [&](auto& name) { return ::link(from.c_str(), name.c_str()); });
    }

    int rename(const std::string& from, const std::string& to) override {
        if (::rename(hostPath(from).c_str(), hostPath(to).c_str()) != 0) return -1;
        forgetTempName(hostPath(from));
        return 0;
    }

    int renameNoReplace(const std::string& from, const std::string& to) override {
        const std::string f = hostPath(from), t = hostPath(to);
        if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) {
            forgetTempName(f);
            return 0;
        }
        if (errno == EEXIST) return 1;
        if (errno != EINVAL && errno != ENOSYS) return -1;
        // A file system that cannot: the same, with a moment in between.
        struct stat st;
        if (::lstat(t.c_str(), &st) == 0) return 1;
        return rename(from, to);
    }

    int syncDirectoryOf(const std::string& path) override {
        const int fd =
            ::open(directoryOf(hostPath(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        const int rc = ::fsync(fd);
        ::close(fd);
        return rc == 0 ? 0 : -1;
    }

    int remove(const std::string& path) override {
        const int rc = ::unlink(hostPath(path).c_str()) == 0 ? 0 : -1;
        forgetTempName(hostPath(path));
        return rc;
    }

    bool hasOtherNames(const std::string& path) override {
        struct stat st;
        return ::lstat(hostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
    }

    int listDirectoryOf(const std::string& path, std::vector<DirectoryEntry>* entries) override {
        entries->clear();
        DIR* dir = ::opendir(directoryOf(hostPath(path)).c_str());
        if (!dir) return -1;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") entries->push_back({name, e->d_ino});
        }
        ::closedir(dir);
        return 0;
    }

    int64_t freeSpaceOf(const std::string& path) override {
        struct statvfs st;
        if (::statvfs(directoryOf(hostPath(path)).c_str(), &st) != 0) return -1;
        return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    }

    bool sameFile(const std::string& a, const std::string& b) override {
        struct stat sa, sb;
        return ::stat(hostPath(a).c_str(), &sa) == 0 && ::stat(hostPath(b).c_str(), &sb) == 0 &&
               sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
};

}  // namespace

std::unique_ptr<HostFs> makePosixFs() { return std::make_unique<PosixFs>(); }

void removeTemporaryNames() {
    for (TempName& slot : tempNames)
        if (slot.used) ::unlink(slot.path);
}

}  // namespace pack

#include "pack/hostfile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <set>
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

int HostFs::removeLeftovers(const std::string&) { return 0; }

namespace {

class NoLock final : public FileLock {};

}  // namespace

std::unique_ptr<FileLock> HostFile::lock() { return std::make_unique<NoLock>(); }

int HostFile::name(const std::string&, std::string*) { return 0; }

int HostFile::addName(const std::string&, bool, std::string*) { return -1; }

FileIdentity HostFs::identityOf(const std::string& path) {
    const auto file = open(path, OpenMode::read);
    return file ? file->identity() : FileIdentity{};
}

int HostFs::dropName(const std::string& path, const FileIdentity& of) {
    return isSameFile(identityOf(path), of) && hasOtherNames(path) && remove(path) == 0 ? 1 : 0;
}

bool HostFs::hasOtherNames(const std::string&) { return false; }

std::unique_ptr<HostFile> HostFs::openOrAbsent(const std::string& path, OpenMode mode,
                                               bool* absent) {
    auto file = open(path, mode);
    *absent = !file && !sameFile(path, path);
    return file;
}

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

// "DVPACK.", the number of the process in five base-36 digits, three random letters: 15
// characters, whatever the NoteBook file is called.
constexpr char TEMP_PREFIX[] = "DVPACK.";
constexpr std::size_t TEMP_PREFIX_SIZE = sizeof TEMP_PREFIX - 1;
constexpr std::size_t PID_DIGITS = 5;  // 36^5 is more than any process number the host gives
constexpr std::size_t RANDOM_LETTERS = 3;
constexpr char DIGITS36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

bool isTemporaryName(const std::string& name, long* pid) {
    if (name.size() != TEMP_PREFIX_SIZE + PID_DIGITS + RANDOM_LETTERS ||
        name.compare(0, TEMP_PREFIX_SIZE, TEMP_PREFIX) != 0)
        return false;
    long value = 0;
    for (std::size_t i = TEMP_PREFIX_SIZE; i < TEMP_PREFIX_SIZE + PID_DIGITS; ++i) {
        const char* digit = std::strchr(DIGITS36, name[i]);
        if (name[i] == 0 || !digit) return false;
        value = value * 36 + (digit - DIGITS36);
    }
    for (std::size_t i = TEMP_PREFIX_SIZE + PID_DIGITS; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    *pid = value;
    return true;
}

namespace {

// The temporary names that exist at the moment, for a signal handler to delete: plain memory
// that it can read at any moment, a slot's name written before the slot is marked used. The
// only state of the file layer kept outside its objects, since a handler can reach no other.
struct TempName {
    volatile std::sig_atomic_t used = 0;
    int dir = -1;
    char leaf[NAME_MAX + 1] = {};
};
std::array<TempName, 8> tempNames;

void rememberTempName(int dir, const std::string& leaf) {
    for (TempName& slot : tempNames) {
        if (slot.used || leaf.size() >= sizeof slot.leaf) continue;
        slot.dir = dir;
        std::memcpy(slot.leaf, leaf.c_str(), leaf.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return;
    }
}

void forgetTempName(int dir, const std::string& leaf) {
    for (TempName& slot : tempNames)
        if (slot.used && slot.dir == dir && leaf == slot.leaf) slot.used = 0;
}

// Tries `make` on temporary names in `dir` until one is free: 0 with *made set, or -1. `make`
// returns 0 or -errno; -EEXIST tries another name.
int makeUniqueName(int dir, std::string* made, const std::function<int(const std::string&)>& make) {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string pid(PID_DIGITS, '0');
    for (long p = ::getpid(), i = PID_DIGITS; i-- > 0 && p > 0; p /= 36) pid[i] = DIGITS36[p % 36];
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::array<unsigned char, RANDOM_LETTERS> random;
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
            return -1;
        std::string name = TEMP_PREFIX + pid;
        for (const unsigned char r : random) name += LETTERS[r % (sizeof LETTERS - 1)];
        // Remembered before it exists, so that no moment finds it made and unknown.
        rememberTempName(dir, name);
        const int rc = make(name);
        if (rc == 0) {
            *made = name;
            return 0;
        }
        forgetTempName(dir, name);
        if (rc != -EEXIST) return -1;
    }
    return -1;
}

// A host path split into its directory (as spelt) and its last component.
struct Split {
    std::string directory;
    std::string leaf;
};

Split split(const std::string& hostName) {
    const auto slash = hostName.rfind('/');
    if (slash == std::string::npos) return {".", hostName};
    return {slash == 0 ? "/" : hostName.substr(0, slash), hostName.substr(slash + 1)};
}

std::string join(const std::string& directory, const std::string& leaf) {
    if (directory == ".") return leaf;
    return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// A host path's directory, held, and its last component.
struct Place {
    int dir = -1;  // negative: the directory could not be opened
    std::string directory;
    std::string leaf;
};

// What a file system object and the files, locks and views it made share, and keep alive as
// long as any of them lives.
struct Shared {
    explicit Shared(std::unique_ptr<platform::FileSystem> owned)
        : owned_(std::move(owned)), files(*owned_) {}
    explicit Shared(platform::FileSystem& f) : files(f) {}
    ~Shared() {
        for (TempName& slot : tempNames)
            for (const auto& [name, fd] : directories)
                if (slot.used && slot.dir == fd) slot.used = 0;
        for (const auto& [name, fd] : directories)
            if (fd >= 0) files.close(fd);
    }

    // The directory of `path` held from its first use, so that later calls on names in it find
    // the same directory, whatever happens to its path meanwhile.
    Place place(const std::string& path) {
        const Split s = split(hostPath(path));
        auto it = directories.find(s.directory);
        if (it == directories.end() || it->second < 0) {
            const int fd = files.openDirectory(s.directory);
            it = directories.insert_or_assign(s.directory, fd).first;
        }
        return {it->second, s.directory, s.leaf};
    }

    std::unique_ptr<platform::FileSystem> owned_;
    platform::FileSystem& files;
    std::map<std::string, int> directories;
    // Files whose lock this run holds: their identities (device, inode).
    std::multiset<std::pair<uint64_t, uint64_t>> held;
};

// Holds a second descriptor of the locked file, so that the lock outlives closing the first.
class DescriptorLock final : public FileLock {
  public:
    DescriptorLock(std::shared_ptr<Shared> shared, int fd, std::pair<uint64_t, uint64_t> id)
        : shared_(std::move(shared)), fd_(fd), id_(id) {}
    ~DescriptorLock() override {
        if (fd_ >= 0) shared_->files.close(fd_);
        const auto it = shared_->held.find(id_);
        if (it != shared_->held.end()) shared_->held.erase(it);
    }

  private:
    std::shared_ptr<Shared> shared_;
    int fd_;
    std::pair<uint64_t, uint64_t> id_;
};

class MappedView final : public FileView {
  public:
    MappedView(std::shared_ptr<Shared> shared, const void* at, std::size_t size)
        : shared_(std::move(shared)), at_(at), size_(size) {}
    ~MappedView() override {
        if (shared_ && size_ > 0) shared_->files.unmap(at_, size_);
    }
    const uint8_t* data() const override { return static_cast<const uint8_t*>(at_); }
    std::size_t size() const override { return size_; }

  private:
    std::shared_ptr<Shared> shared_;
    const void* at_;
    std::size_t size_;
};

bool isSparse(const platform::HostStat& st) { return st.blocks * 512 < st.size; }

class PosixFile final : public HostFile {
  public:
    PosixFile(std::shared_ptr<Shared> shared, int fd, bool unnamed = false)
        : shared_(std::move(shared)), files_(shared_->files), fd_(fd), unnamed_(unnamed) {}
    ~PosixFile() override {
        if (fd_ >= 0) files_.close(fd_);
    }

    long long readAt(int64_t offset, void* buffer, std::size_t size) override {
        const int64_t n = files_.readAt(fd_, buffer, size, offset);
        return n < 0 ? -1 : n;
    }

    long long writeAt(int64_t offset, const void* buffer, std::size_t size) override {
        const int64_t n = files_.writeAt(fd_, buffer, size, offset);
        return n < 0 ? -1 : n;
    }

    long long writeGathered(int64_t offset, std::span<const ConstBuffer> pieces) override {
        const int64_t n = files_.writeGatheredAt(fd_, pieces, offset);
        return n < 0 ? -1 : n;
    }

    // Mapped, which spares copying every byte into this process.
    std::unique_ptr<FileView> view(int64_t offset, std::size_t size) override {
        if (offset < 0) return nullptr;
        if (viewedSize_ < 0) {  // the file does not shrink while viewed
            platform::HostStat st;
            if (files_.statFd(fd_, &st) != 0) return nullptr;
            viewedSize_ = static_cast<int64_t>(st.size);
            sparse_ = isSparse(st);
        }
        if (offset >= viewedSize_) return std::make_unique<MappedView>(nullptr, nullptr, 0);
        const auto length = static_cast<std::size_t>(std::min<int64_t>(size, viewedSize_ - offset));
        // All of it will be read, in whatever order: mapped in at once, the file is read from
        // the disk in its own order and in large pieces, rather than page by page as the
        // rebuild touches it. Not a sparse one: its holes would fill memory with zeros that
        // the rebuild never reads.
        const void* at = nullptr;
        if (files_.mapRead(fd_, offset, length, !sparse_, &at) != 0) return nullptr;
        return std::make_unique<MappedView>(shared_, at, length);
    }

    long long copyTo(HostFile& target, int64_t offset, std::size_t size) override;

    int truncate(int64_t size) override { return files_.truncate(fd_, size) == 0 ? 0 : -1; }

    int sync() override { return files_.sync(fd_) == 0 ? 0 : -1; }

    int startWriteback() override {
        const int rc = files_.startWriteback(fd_, 0, 0);
        // Only a device that failed to store data counts; a file that cannot be written back
        // this way (a pipe, a device) has nothing to hand over.
        return rc == -EIO || rc == -ENOSPC ? -1 : 0;
    }

    int close() override {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && files_.close(fd) == 0 ? 0 : -1;
    }

    std::unique_ptr<FileLock> lock() override;

    FileIdentity identity() override {
        platform::HostStat st;
        if (files_.statFd(fd_, &st) != 0) return {};
        return {st.size, st.inode, st.modified, st.device};
    }
    int64_t bytesOnDisk() override {
        platform::HostStat st;
        if (files_.statFd(fd_, &st) != 0) return -1;
        return static_cast<int64_t>(st.blocks) * 512;
    }

    int name(const std::string& near, std::string* tempPath) override;
    int addName(const std::string& path, bool unique, std::string* tempPath) override;

  private:
    std::shared_ptr<Shared> shared_;
    platform::FileSystem& files_;
    int fd_;
    bool unnamed_;
    bool sparse_ = false;
    int64_t viewedSize_ = -1;
};

class PosixFs final : public HostFs {
  public:
    explicit PosixFs(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), files_(shared_->files) {}

    Place place(const std::string& path) { return shared_->place(path); }

    std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) override {
        bool absent = false;
        return openOrAbsent(path, mode, &absent);
    }

    std::unique_ptr<HostFile> openOrAbsent(const std::string& path, OpenMode mode,
                                           bool* absent) override {
        const Place p = place(path);
        *absent = true;
        if (p.dir < 0 || p.leaf.empty()) return nullptr;
        const int flags = mode == OpenMode::read    ? O_RDONLY
                          : mode == OpenMode::write ? O_WRONLY
                                                    : O_RDWR | O_CREAT;
        // Without waiting: a FIFO would block until someone opens its other end.
        const int fd = files_.openFollowingAt(p.dir, p.leaf, flags | O_NONBLOCK, 0666);
        // What no examining look-up could find either: nothing there, or no way to it.
        *absent = fd == -ENOENT || fd == -ENOTDIR || fd == -ELOOP || fd == -ENAMETOOLONG;
        if (fd < 0) return nullptr;
        platform::HostStat st;
        // Root may write anything, but a file its owner made read-only is kept so here too.
        if (files_.statFd(fd, &st) != 0 || !st.regular ||
            (mode != OpenMode::read && !st.writable)) {
            files_.close(fd);
            return nullptr;
        }
        return std::make_unique<PosixFile>(shared_, fd);
    }

    std::unique_ptr<HostFile> createTemp(const std::string& near, const std::string& like,
                                         std::string* tempPath) override {
        const Place p = place(near);
        if (p.dir < 0) return nullptr;
        const int fd = createNew(p, tempPath);
        if (fd < 0) return nullptr;
        const Place l = place(like);
        const int source = l.dir < 0 ? -1 : files_.openFollowingAt(l.dir, l.leaf, O_PATH, 0);
        platform::HostStat st;
        if (source >= 0 && files_.statFd(source, &st) == 0) files_.setMode(fd, st.mode);
        if (source >= 0) files_.close(source);
        return std::make_unique<PosixFile>(shared_, fd, tempPath->empty());
    }

    std::unique_ptr<HostFile> createReplacement(const std::string& path,
                                                std::string* tempPath) override {
        const Place p = place(path);
        if (p.dir < 0 || p.leaf.empty()) return nullptr;
        // The file itself, never through a link; every check below is made on this descriptor.
        const int fd = files_.openAt(p.dir, p.leaf, O_RDONLY, 0);
        if (fd < 0) return nullptr;
        platform::HostStat st;
        // Writable as it stands: a new file is no way around one that refuses writing.
        const int writable = files_.statFd(fd, &st) == 0 && st.regular && st.links == 1 &&
                                     st.uid == static_cast<uint32_t>(::geteuid())
                                 ? files_.reopen(fd, O_WRONLY)
                                 : -1;
        const bool plain = writable >= 0 && files_.hasExtendedAttributes(fd) == 0;
        if (writable >= 0) files_.close(writable);
        files_.close(fd);
        if (!plain) return nullptr;
        std::string name;
        const int made = createNew(p, &name);
        if (made < 0) return nullptr;
        platform::HostStat mine;
        // The group first: changing it can clear the mode's set-id bits. Then room for as much
        // as the file it replaces takes on the disk, taken at once: on a disk without it,
        // copying the file would fail before anything changed, where filling a new one would
        // fail half way. What the new contents leave unused goes when the file is cut to their
        // length. A sparse file's holes need no room.
        const int64_t room = static_cast<int64_t>(std::min(st.size, st.blocks * 512));
        const bool alike = files_.statFd(made, &mine) == 0 &&
                           (mine.gid == st.gid || files_.setGroup(made, st.gid) == 0) &&
                           files_.setMode(made, st.mode) == 0 &&
                           (room == 0 || files_.reserve(made, room) == 0);
        if (!alike) {
            files_.close(made);
            if (!name.empty()) remove(join(p.directory, name));
            return nullptr;
        }
        *tempPath = name.empty() ? "" : join(p.directory, name);
        return std::make_unique<PosixFile>(shared_, made, name.empty());
    }

    int linkTemp(const std::string& path, const std::string& near, std::string* tempPath) override {
        auto file = openPath(path);
        return file ? file->addName(near, true, tempPath) : -1;
    }

    // What a rename replaces was judged by this run, through a descriptor, and locked: the old
    // backup, the NoteBook file. So the names are exchanged first, and the file that comes out
    // is checked to be one whose lock this run holds; anything else (a FIFO or another file
    // put there meanwhile) gets its name back and the rename fails.
    int rename(const std::string& from, const std::string& to) override {
        const Place f = place(from), t = place(to);
        if (f.dir < 0 || t.dir < 0 || f.leaf.empty() || t.leaf.empty()) return -1;
        for (int attempt = 0; attempt < 2; ++attempt) {
            int rc = files_.renameBetween(f.dir, f.leaf, t.dir, t.leaf, RENAME_EXCHANGE);
            if (rc == -EINVAL || rc == -ENOSYS) return renameFlags(from, to, 0);  // cannot
            if (rc == -ENOENT) {
                // Nothing to replace: the name is taken only while no file has it.
                rc = files_.renameBetween(f.dir, f.leaf, t.dir, t.leaf, RENAME_NOREPLACE);
                if (rc == -EEXIST) continue;
                if (rc == -EINVAL || rc == -ENOSYS) return renameFlags(from, to, 0);
                if (rc == 0) forgetTempName(f.dir, f.leaf);
                return rc == 0 ? 0 : -1;
            }
            if (rc != 0) return -1;
            if (isHeld(f.dir, f.leaf)) {
                files_.unlinkAt(f.dir, f.leaf);
                forgetTempName(f.dir, f.leaf);
                return 0;
            }
            files_.renameBetween(f.dir, f.leaf, t.dir, t.leaf, RENAME_EXCHANGE);
            return -1;
        }
        return -1;
    }

    int renameNoReplace(const std::string& from, const std::string& to) override {
        const int rc = renameFlags(from, to, RENAME_NOREPLACE);
        if (rc == -EEXIST) return 1;
        if (rc != -EINVAL && rc != -ENOSYS) return rc == 0 ? 0 : -1;
        // A file system that cannot: the same, with a moment in between.
        const Place t = place(to);
        platform::HostStat st;
        if (t.dir >= 0 && files_.statAt(t.dir, t.leaf, &st) == 0) return 1;
        return rename(from, to);
    }

    int syncDirectoryOf(const std::string& path) override {
        const Place p = place(path);
        return p.dir >= 0 && files_.syncDirectoryAt(p.dir, "") == 0 ? 0 : -1;
    }

    int remove(const std::string& path) override {
        const Place p = place(path);
        if (p.dir < 0 || p.leaf.empty()) return -1;
        const int rc = files_.unlinkAt(p.dir, p.leaf) == 0 ? 0 : -1;
        forgetTempName(p.dir, p.leaf);
        return rc;
    }

    bool hasOtherNames(const std::string& path) override {
        const Place p = place(path);
        platform::HostStat st;
        return p.dir >= 0 && !p.leaf.empty() && files_.statAt(p.dir, p.leaf, &st) == 0 &&
               st.regular && st.links > 1;
    }

    FileIdentity identityOf(const std::string& path) override {
        platform::HostStat st;
        if (!statFollowing(path, &st)) return {};
        return {st.size, st.inode, st.modified, st.device};
    }

    int dropName(const std::string& path, const FileIdentity& of) override {
        const Place p = place(path);
        if (p.dir < 0 || p.leaf.empty()) return 0;
        const auto drops = [&](const std::string& leaf) {
            platform::HostStat st;
            return files_.statAt(p.dir, leaf, &st) == 0 && st.regular && st.links > 1 &&
                   isSameFile({st.size, st.inode, st.modified, st.device}, of);
        };
        // Only a name that looks like one is touched; then it is moved aside, so that the file
        // judged is the one whose name goes, and what took its place meanwhile keeps it. The name
        // aside is soon gone either way: it is not left for a signal handler to delete.
        if (!drops(p.leaf)) return 0;
        std::string aside;
        int moved = 0;
        bool flags = true;
        makeUniqueName(p.dir, &aside, [&](const std::string& candidate) {
            moved = files_.renameBetween(p.dir, p.leaf, p.dir, candidate, RENAME_NOREPLACE);
            if (moved == -EINVAL || moved == -ENOSYS) {
                // A file system without the flag: a plain rename, onto a fresh name that no one
                // else knows yet. Deleting the name in place would delete what took it meanwhile.
                flags = false;
                platform::HostStat st;
                const int there = files_.statAt(p.dir, candidate, &st);
                moved = there == 0         ? -EEXIST
                        : there == -ENOENT ? files_.renameAt(p.dir, p.leaf, candidate)
                                           : there;
            }
            return moved;
        });
        if (moved != 0) return 0;
        forgetTempName(p.dir, aside);
        if (drops(aside) && files_.unlinkAt(p.dir, aside) == 0) return 1;
        putBack(p.dir, aside, p.leaf, flags);
        return 0;
    }

    int listDirectoryOf(const std::string& path, std::vector<DirectoryEntry>* entries) override {
        entries->clear();
        const Place p = place(path);
        std::vector<std::string> names;
        if (p.dir < 0 || files_.listAt(p.dir, "", &names) != 0) return -1;
        for (const std::string& name : names) {
            // The entry itself, as the directory holds it: a link is not followed.
            platform::HostStat st;
            if (files_.statAt(p.dir, name, &st) == 0) entries->push_back({name, st.inode});
        }
        return 0;
    }

    int64_t freeSpaceOf(const std::string& path) override {
        const Place p = place(path);
        uint64_t bytes = 0;
        if (p.dir < 0 || files_.freeBytes(p.dir, &bytes) != 0) return -1;
        return static_cast<int64_t>(bytes);
    }

    bool sameFile(const std::string& a, const std::string& b) override {
        platform::HostStat sa, sb;
        if (!statFollowing(a, &sa)) return false;
        if (a == b) return true;  // one look-up answers whether it exists
        return statFollowing(b, &sb) && sa.device == sb.device && sa.inode == sb.inode;
    }

    int removeLeftovers(const std::string& near) override {
        const Place p = place(near);
        std::vector<std::string> names;
        if (p.dir < 0 || files_.listAt(p.dir, "", &names) != 0) return 0;
        int removed = 0;
        for (const std::string& name : names) {
            long pid = 0;
            if (!isTemporaryName(name, &pid) || pid == ::getpid()) continue;
            // A run still alive keeps its names; a process number taken again by another
            // program only keeps the left-over until that one ends.
            if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
            const int fd = files_.openAt(p.dir, name, O_RDONLY, 0);
            if (fd < 0) continue;
            platform::HostStat st;
            bool stale = files_.statFd(fd, &st) == 0 && st.regular;
            if (stale) {
                // The lock of whoever still uses the file: none, or this run's own (a left-over
                // that is a second name of the NoteBook file this run holds).
                const int locked = files_.lockExclusive(fd);
                stale = locked == 0 ||
                        (locked == -EWOULDBLOCK && shared_->held.count({st.device, st.inode}) > 0);
            }
            files_.close(fd);
            if (stale && files_.unlinkAt(p.dir, name) == 0) ++removed;
        }
        return removed;
    }

    // A new file in p's directory, private to its owner: without a name where the file system
    // offers that, else under a unique one in *name (the leaf). -1 on failure.
    int createNew(const Place& p, std::string* name) {
        name->clear();
        const int fd = files_.createUnnamedAt(p.dir, 0600);
        if (fd >= 0) return fd;
        int made = -1;
        makeUniqueName(p.dir, name, [&](const std::string& candidate) {
            made = files_.openAt(p.dir, candidate, O_RDWR | O_CREAT | O_EXCL, 0600);
            return made >= 0 ? 0 : made;
        });
        return made;
    }

  private:
    // Gives what was moved to `aside` its name `leaf` again, only while nothing else has taken
    // it. Without the rename flag: a link of the very file moved aside, then the aside name goes;
    // what cannot be linked (a directory, a symbolic link) is renamed while the name is free.
    void putBack(int dir, const std::string& aside, const std::string& leaf, bool flags) {
        if (flags) {
            files_.renameBetween(dir, aside, dir, leaf, RENAME_NOREPLACE);
            return;
        }
        const int fd = files_.openAt(dir, aside, O_PATH, 0);
        const int linked = fd < 0 ? fd : files_.linkFdAt(fd, dir, leaf);
        if (fd >= 0) files_.close(fd);
        if (linked == 0) {
            files_.unlinkAt(dir, aside);
            return;
        }
        platform::HostStat st;
        if (linked != -EEXIST && files_.statAt(dir, leaf, &st) == -ENOENT)
            files_.renameAt(dir, aside, leaf);
    }

    // The file `path` leads to, links followed, opened without reading rights.
    std::unique_ptr<PosixFile> openPath(const std::string& path) {
        const Place p = place(path);
        if (p.dir < 0 || p.leaf.empty()) return nullptr;
        const int fd = files_.openFollowingAt(p.dir, p.leaf, O_PATH, 0);
        return fd < 0 ? nullptr : std::make_unique<PosixFile>(shared_, fd);
    }

    // Whether leaf is a file whose lock this run holds (or a link to one: the run judged the
    // file it leads to, and replacing the link leaves that file as it is).
    bool isHeld(int dir, const std::string& leaf) {
        const int fd = files_.openFollowingAt(dir, leaf, O_PATH, 0);
        if (fd < 0) return false;
        platform::HostStat st;
        const bool held = files_.statFd(fd, &st) == 0 && st.regular &&
                          shared_->held.count({st.device, st.inode}) > 0;
        files_.close(fd);
        return held;
    }

    bool statFollowing(const std::string& path, platform::HostStat* st) {
        const Place p = place(path);
        if (p.dir < 0 || p.leaf.empty()) return false;
        const int fd = files_.openFollowingAt(p.dir, p.leaf, O_PATH, 0);
        if (fd < 0) return false;
        const bool ok = files_.statFd(fd, st) == 0;
        files_.close(fd);
        return ok;
    }

    int renameFlags(const std::string& from, const std::string& to, unsigned flags) {
        const Place f = place(from), t = place(to);
        if (f.dir < 0 || t.dir < 0 || f.leaf.empty() || t.leaf.empty()) return -1;
        const int rc = files_.renameBetween(f.dir, f.leaf, t.dir, t.leaf, flags);
        if (rc == 0) forgetTempName(f.dir, f.leaf);
        return rc;
    }

    std::shared_ptr<Shared> shared_;
    platform::FileSystem& files_;
};

long long PosixFile::copyTo(HostFile& target, int64_t offset, std::size_t size) {
    auto* posix = dynamic_cast<PosixFile*>(&target);
    if (!posix || &posix->files_ != &files_) return HostFile::copyTo(target, offset, size);
    if (offset == 0) {
        // A whole-file copy gets its room in one allocation rather than block by block as the
        // writes arrive; a sparse one only takes room for its data. Only a hint: where it
        // fails, the copy itself finds out.
        platform::HostStat st;
        if (files_.statFd(fd_, &st) == 0 && st.size > 0 && !isSparse(st))
            files_.reserve(posix->fd_, static_cast<int64_t>(st.size));
    }
    const int64_t n = files_.copyRange(fd_, posix->fd_, offset, size);
    // Start writing the copy out now, so that the device works while the next part is copied
    // and the sync that follows finds little left to wait for.
    if (n > 0) files_.startWriteback(posix->fd_, offset, n);
    return n < 0 ? -1 : n;
}

std::unique_ptr<FileLock> PosixFile::lock() {
    const int rc = files_.lockExclusive(fd_);
    if (rc == -EWOULDBLOCK) return nullptr;
    // Where the host has no locks, the file still counts as this run's own.
    platform::HostStat st;
    std::pair<uint64_t, uint64_t> id{};
    if (files_.statFd(fd_, &st) == 0) id = {st.device, st.inode};
    shared_->held.insert(id);
    return std::make_unique<DescriptorLock>(shared_, rc == 0 ? files_.duplicate(fd_) : -1, id);
}

int PosixFile::name(const std::string& near, std::string* tempPath) {
    if (!unnamed_) return 0;
    const Place p = shared_->place(near);
    std::string leaf;
    if (p.dir < 0 || makeUniqueName(p.dir, &leaf, [&](const std::string& candidate) {
                         return files_.linkFdAt(fd_, p.dir, candidate);
                     }) != 0)
        return -1;
    *tempPath = join(p.directory, leaf);
    unnamed_ = false;
    return 0;
}

int PosixFile::addName(const std::string& path, bool unique, std::string* tempPath) {
    const Place p = shared_->place(path);
    if (p.dir < 0 || p.leaf.empty()) return -1;
    if (!unique) {
        const int rc = files_.linkFdAt(fd_, p.dir, p.leaf);
        return rc == 0 ? 0 : rc == -EEXIST ? 1 : -1;
    }
    std::string leaf;
    if (makeUniqueName(p.dir, &leaf, [&](const std::string& candidate) {
            return files_.linkFdAt(fd_, p.dir, candidate);
        }) != 0)
        return -1;
    *tempPath = join(p.directory, leaf);
    return 0;
}

}  // namespace

std::unique_ptr<HostFs> makePosixFs() {
    return std::make_unique<PosixFs>(std::make_shared<Shared>(platform::makeHostFileSystem()));
}

std::unique_ptr<HostFs> makePosixFs(platform::FileSystem& files) {
    return std::make_unique<PosixFs>(std::make_shared<Shared>(files));
}

void removeTemporaryNames() {
    for (TempName& slot : tempNames)
        if (slot.used) ::unlinkat(slot.dir, slot.leaf, 0);
}

}  // namespace pack

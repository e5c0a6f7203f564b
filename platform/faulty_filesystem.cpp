/*
 * Passes file calls on to another file system, inner_, and makes chosen ones fail or move fewer
 * bytes than asked. A typical call asks failHook, then the faults list, then any byte limit, and
 * only then reaches inner_, so an injected failure leaves the real files untouched; close is the
 * exception. Faults name files while many calls carry only a descriptor, so open_ maps each
 * descriptor to a shared record of the file's names and the bytes counted per fault, and
 * directories_ maps it to a path. Opens, links, renames and transfers update those records after
 * they succeed, and later fault checks depend on that.
 */
#include <fcntl.h>
#include <stdio.h>  // RENAME_EXCHANGE

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/filesystem.h"

namespace platform {

namespace {
// 0 means go on, also when no hook is set; the callers return any other answer as their own
// result.
int hooked(const std::function<int(const std::string&, const std::string&)>& hook, const char* op,
           const std::string& path) {
    return hook ? hook(op, path) : 0;
}

// An explicit error is returned unchanged and must be negative, because callers of letThrough tell
// an error from a byte count by its sign alone.
int errorOf(const FileFault& fault) {
    if (fault.error != 0) return fault.error;
    return fault.op == FileFault::Op::write ? -ENOSPC : -EIO;
}

// The access mode is a field and not a set of bits, so it is masked and compared; this holds for
// O_WRONLY and O_RDWR.
bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }
}  // namespace

// The first match in list order wins. A byte budget is not looked at here, so a fault found by
// name fails the call each time.
int FaultyFileSystem::failsName(FileFault::Op op, const std::string& name) const {
    for (const FileFault& fault : faults)
        if (fault.op == op && fault.name == name) return errorOf(fault);
    return 0;
}

// A descriptor that is not tracked matches no fault. A file is compared under each name it has
// gathered, and names are not removed after a rename, so a fault on the old name still applies.
bool FaultyFileSystem::matches(const FileFault& fault, FileFault::Op op, int fd) const {
    if (fault.op != op) return false;
    const auto it = open_.find(fd);
    if (it == open_.end()) return false;
    const std::vector<std::string>& names = it->second->names;
    return std::find(names.begin(), names.end(), fault.name) != names.end();
}

int FaultyFileSystem::failsFd(int fd, FileFault::Op op) const {
    // A budget fails a call once it is spent: when not one more byte would get through.
    const int64_t n = letThrough(fd, op, 1);
    return n < 0 ? static_cast<int>(n) : 0;
}

// Returns how many of count bytes may pass, or a negative error. Each matching fault caps the
// result and the smallest remainder wins: with after 10 and 6 bytes already counted, a request for
// 8 gets 4, and a second fault with 3 left would make it 3.
int64_t FaultyFileSystem::letThrough(int fd, FileFault::Op op, size_t count) const {
    auto left = static_cast<uint64_t>(count);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (!matches(faults[i], op, fd)) continue;
        // Without a budget the fault strikes at once, even for a request of 0 bytes.
        if (!faults[i].after) return errorOf(faults[i]);
        // Counts are keyed by the fault's index in the list, so reordering or removing faults
        // while files are open would charge the wrong one. at() finds its entry because matches
        // has just seen fd in open_.
        const auto& passed = open_.at(fd)->passed;
        const auto spent = passed.find(i);
        // The inner min keeps the unsigned subtraction from wrapping when more has been counted
        // than the budget now allows.
        const uint64_t budget =
            *faults[i].after -
            std::min(*faults[i].after, spent == passed.end() ? 0 : spent->second);
        if (budget == 0 && count > 0) return errorOf(faults[i]);
        left = std::min(left, budget);
    }
    return static_cast<int64_t>(left);
}

// Takes the number of bytes inner_ really moved, not the number asked for; errors and zero leave
// the counts alone.
void FaultyFileSystem::passed(int fd, FileFault::Op op, int64_t bytes) {
    if (bytes <= 0) return;
    for (std::size_t i = 0; i < faults.size(); ++i)
        if (faults[i].after && matches(faults[i], op, fd))
            open_.at(fd)->passed[i] += static_cast<uint64_t>(bytes);
}

// A failed open passes straight through, so callers can wrap the open itself. A new record
// replaces any old one under the same number, and each tracked open starts with its counts at
// zero.
int FaultyFileSystem::track(int fd, std::vector<std::string> names) {
    if (fd < 0) return fd;
    auto file = std::make_shared<OpenFile>();
    file->names = std::move(names);
    open_[fd] = std::move(file);
    return fd;
}

// An unknown directory gives the bare name and an empty name gives the directory itself. Otherwise
// one slash joins them: /a and b make /a/b, / and b make /b.
std::string FaultyFileSystem::directoryName(int dir, const std::string& name) const {
    const auto it = directories_.find(dir);
    const std::string base = it == directories_.end() ? "" : it->second;
    if (name.empty()) return base;
    if (base.empty()) return name;
    return base.back() == '/' ? base + name : base + "/" + name;
}

int FaultyFileSystem::openDirectory(const std::string& hostPath) {
    const int fd = inner_.openDirectory(hostPath);
    // Kept so that names opened relative to this descriptor can be turned back into full paths.
    if (fd >= 0) directories_[fd] = hostPath;
    return track(fd, {hostPath});
}

namespace {
// The faults an open of a name with these flags meets, in the order they are looked for.
std::vector<FileFault::Op> openFaults(int flags) {
    std::vector<FileFault::Op> ops;
    // O_CREAT alone may open a file that exists, so only together with O_EXCL does the open count
    // as creating one.
    if ((flags & O_CREAT) && (flags & O_EXCL)) ops.push_back(FileFault::Op::create);
    // An O_PATH descriptor cannot read or write contents, so the open faults do not apply to it.
    if (flags & O_PATH) return ops;
    ops.push_back(FileFault::Op::open);
    if ((flags & O_ACCMODE) == O_RDWR) ops.push_back(FileFault::Op::openForUpdate);
    return ops;
}
}  // namespace

int FaultyFileSystem::failsOpening(const std::string& name, int flags) const {
    // Create faults are looked up under NEW_FILE instead of the name, so one fault catches an
    // exclusive creation whatever the file is called.
    for (const FileFault::Op op : openFaults(flags))
        if (int fail = failsName(op, op == FileFault::Op::create ? FileFault::NEW_FILE : name))
            return fail;
    return 0;
}

int FaultyFileSystem::opened(int fd, int dir, const std::string& name, int flags) {
    // Recorded for plain files too, as the descriptor may turn out to be a directory that later
    // calls use as their base.
    if (fd >= 0) directories_[fd] = directoryName(dir, name);
    const bool creates = (flags & O_CREAT) && (flags & O_EXCL);
    // A newly created file answers to both NEW_FILE and its own name, so faults under either one
    // match it.
    return creates ? track(fd, {FileFault::NEW_FILE, name}) : track(fd, {name});
}

int FaultyFileSystem::openAt(int dir, const std::string& name, int flags, int mode) {
    if (int fail = hooked(failHook, "open", name)) return fail;
    if (int fail = failsOpening(name, flags)) return fail;
    return opened(inner_.openAt(dir, name, flags, mode), dir, name, flags);
}

long FaultyFileSystem::read(int fd, void* buffer, size_t count) {
    if (int fail = hooked(failHook, "read", "")) return fail;
    // The chunk limit cuts the request before the fault budgets see it, so only bytes really asked
    // of inner_ are counted.
    if (readChunk && count > *readChunk) count = *readChunk;
    const int64_t n = letThrough(fd, FileFault::Op::read, count);
    if (n < 0) return static_cast<long>(n);
    const long got = inner_.read(fd, buffer, static_cast<size_t>(n));
    passed(fd, FileFault::Op::read, got);
    return got;
}

long FaultyFileSystem::write(int fd, const void* buffer, size_t count) {
    if (int fail = hooked(failHook, "write", "")) return fail;
    // One budget shared by all files, as on a filling disk. With 3 bytes left, a write of 10 is
    // cut to 3, and the next one gets -ENOSPC.
    if (writeBudget) {
        if (*writeBudget == 0 && count > 0) return -ENOSPC;
        if (count > *writeBudget) count = static_cast<size_t>(*writeBudget);
    }
    const int64_t n = letThrough(fd, FileFault::Op::write, count);
    if (n < 0) return static_cast<long>(n);
    const long written = inner_.write(fd, buffer, static_cast<size_t>(n));
    if (writeBudget && written > 0) *writeBudget -= static_cast<uint64_t>(written);
    passed(fd, FileFault::Op::write, written);
    return written;
}

int64_t FaultyFileSystem::seek(int fd, int64_t offset, int whence) {
    if (int fail = hooked(failHook, "seek", "")) return fail;
    return inner_.seek(fd, offset, whence);
}

int FaultyFileSystem::truncate(int fd, int64_t length) {
    if (int fail = hooked(failHook, "truncate", "")) return fail;
    if (int fail = failsFd(fd, FileFault::Op::truncate)) return fail;
    return inner_.truncate(fd, length);
}

int FaultyFileSystem::sync(int fd) {
    if (int fail = hooked(failHook, "sync", "")) return fail;
    if (int fail = failsFd(fd, FileFault::Op::sync)) return fail;
    return inner_.sync(fd);
}

int FaultyFileSystem::close(int fd) {
    int fail = hooked(failHook, "close", "");
    // Must come before the erase below, because failsFd finds the file's names through open_.
    if (!fail) fail = failsFd(fd, FileFault::Op::close);
    // Dropped even when the close fails: the system reuses descriptor numbers, and a stale entry
    // would lend its names to another file. Duplicates keep the shared record alive.
    open_.erase(fd);
    directories_.erase(fd);
    if (fail) {
        inner_.close(fd);  // the descriptor is gone either way, as with close(2)
        return fail;
    }
    return inner_.close(fd);
}

int FaultyFileSystem::statFd(int fd, HostStat* st) { return inner_.statFd(fd, st); }

int FaultyFileSystem::unlinkAt(int dir, const std::string& name) {
    if (int fail = hooked(failHook, "unlink", name)) return fail;
    return inner_.unlinkAt(dir, name);
}

int FaultyFileSystem::renameAt(int dir, const std::string& from, const std::string& to) {
    if (int fail = hooked(failHook, "rename", from)) return fail;
    // The fault is matched against the new name, while the hook above is given the old one.
    if (int fail = failsName(FileFault::Op::rename, to)) return fail;
    const int rc = inner_.renameAt(dir, from, to);
    if (rc == 0) renamed(from, to, false);
    return rc;
}

int FaultyFileSystem::mkdirAt(int dir, const std::string& name) {
    if (int fail = hooked(failHook, "mkdir", name)) return fail;
    return inner_.mkdirAt(dir, name);
}

int FaultyFileSystem::statAt(int dir, const std::string& name, HostStat* st) {
    return inner_.statAt(dir, name, st);
}

int FaultyFileSystem::listAt(int dir, const std::string& name, std::vector<std::string>* names) {
    return inner_.listAt(dir, name, names);
}

int FaultyFileSystem::readLinkAt(int dir, const std::string& name, std::string* target) {
    return inner_.readLinkAt(dir, name, target);
}

int FaultyFileSystem::syncDirectoryAt(int dir, const std::string& name) {
    if (int fail = hooked(failHook, "sync", name)) return fail;
    // Matched by the joined path, so the fault has to name the directory as its base was opened
    // plus the leaf, not the leaf alone.
    if (int fail = failsName(FileFault::Op::syncDirectory, directoryName(dir, name))) return fail;
    return inner_.syncDirectoryAt(dir, name);
}

int FaultyFileSystem::freeBytes(int dir, uint64_t* bytes) {
    // A fault takes precedence over the fixed figure below.
    if (int fail = failsName(FileFault::Op::freeSpace, directoryName(dir, ""))) return fail;
    if (freeSpace) {
        *bytes = *freeSpace;
        return 0;
    }
    return inner_.freeBytes(dir, bytes);
}

int FaultyFileSystem::totalBytes(int dir, uint64_t* bytes) {
    // Asked first, since the answer is replaced only if it fails or is too small: a disk of 100
    // bytes with freeSpace at 500 is reported as 500.
    const int result = inner_.totalBytes(dir, bytes);
    // A fixed free figure larger than the disk still needs a disk that holds it.
    if (freeSpace && (result < 0 || *bytes < *freeSpace)) {
        *bytes = *freeSpace;
        return 0;
    }
    return result;
}

int FaultyFileSystem::copyAccess(int from, int to) {
    if (int fail = hooked(failHook, "access", "")) return fail;
    return inner_.copyAccess(from, to);
}

int FaultyFileSystem::realPath(const std::string& path, std::string* resolved) {
    return inner_.realPath(path, resolved);
}

}  // namespace platform

namespace platform {

// The shared budget's answer in the same form as letThrough, a count or a negative error, so that
// callers can combine the two with min.
int64_t FaultyFileSystem::allowed(size_t count) const {
    if (!writeBudget) return static_cast<int64_t>(count);
    if (*writeBudget == 0 && count > 0) return -ENOSPC;
    return static_cast<int64_t>(std::min<uint64_t>(count, *writeBudget));
}

void FaultyFileSystem::spend(int64_t written) {
    // The test for a positive count matters: a negative error cast to unsigned would ruin the
    // budget.
    if (writeBudget && written > 0) *writeBudget -= static_cast<uint64_t>(written);
}

int FaultyFileSystem::openFollowingAt(int dir, const std::string& leaf, int flags, int mode) {
    if (int fail = hooked(failHook, "open", leaf)) return fail;
    if (int fail = failsOpening(leaf, flags)) return fail;
    return opened(inner_.openFollowingAt(dir, leaf, flags, mode), dir, leaf, flags);
}

int FaultyFileSystem::createUnnamedAt(int dir, int mode) {
    if (int fail = hooked(failHook, "open", "")) return fail;
    if (int fail = failsName(FileFault::Op::create, FileFault::NEW_FILE)) return fail;
    // The file has no name yet, so only faults on NEW_FILE reach it until linkFdAt adds one.
    return track(inner_.createUnnamedAt(dir, mode), {FileFault::NEW_FILE});
}

int FaultyFileSystem::linkFdAt(int fd, int dir, const std::string& name) {
    if (int fail = hooked(failHook, "link", name)) return fail;
    if (int fail = failsName(FileFault::Op::link, name)) return fail;
    const int rc = inner_.linkFdAt(fd, dir, name);
    // The name is added beside NEW_FILE and not in its place, and only once the link exists.
    if (const auto it = open_.find(fd); rc == 0 && it != open_.end())
        it->second->names.push_back(name);
    return rc;
}

// Open descriptors follow their file through a rename, so a file opened as tmp and renamed to save
// answers to both names. In an exchange the files known by the target name gain the source name as
// well.
void FaultyFileSystem::renamed(const std::string& from, const std::string& to, bool exchanged) {
    std::vector<std::shared_ptr<OpenFile>> wereFrom, wereTo;
    for (const auto& entry : open_) {
        const std::shared_ptr<OpenFile>& file = entry.second;
        const auto has = [&](const std::string& name) {
            return std::find(file->names.begin(), file->names.end(), name) != file->names.end();
        };
        if (has(from)) wereFrom.push_back(file);
        if (exchanged && has(to)) wereTo.push_back(file);
    }
    // Duplicates share their file: each gains a name once.
    const auto add = [](std::vector<std::shared_ptr<OpenFile>>& files, const std::string& name) {
        // unique drops only neighbours, so equal pointers are first sorted next to each other.
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (const auto& file : files)
            if (std::find(file->names.begin(), file->names.end(), name) == file->names.end())
                file->names.push_back(name);
    };
    add(wereFrom, to);
    add(wereTo, from);
}

int FaultyFileSystem::renameBetween(int fromDir, const std::string& from, int toDir,
                                    const std::string& to, unsigned flags) {
    if (int fail = hooked(failHook, "rename", from)) return fail;
    if (int fail = failsName(FileFault::Op::rename, to)) return fail;
    // Acts like a file system without support for rename flags: a plain rename still works, and
    // any flag gives -EINVAL.
    if (withoutRenameFlags && flags != 0) return -EINVAL;
    const int rc = inner_.renameBetween(fromDir, from, toDir, to, flags);
    if (rc == 0) renamed(from, to, (flags & RENAME_EXCHANGE) != 0);
    return rc;
}

// Counts against the same read budgets as read, but readChunk does not shorten it.
int64_t FaultyFileSystem::readAt(int fd, void* buffer, size_t count, int64_t offset) {
    if (int fail = hooked(failHook, "read", "")) return fail;
    const int64_t n = letThrough(fd, FileFault::Op::read, count);
    if (n < 0) return n;
    const int64_t got = inner_.readAt(fd, buffer, static_cast<size_t>(n), offset);
    passed(fd, FileFault::Op::read, got);
    return got;
}

int64_t FaultyFileSystem::writeAt(int fd, const void* buffer, size_t count, int64_t offset) {
    if (int fail = hooked(failHook, "write", "")) return fail;
    int64_t n = allowed(count);
    // An error from letThrough is negative, so min picks it over any count and the single test
    // below catches both sources.
    if (n >= 0) n = std::min(n, letThrough(fd, FileFault::Op::write, count));
    if (n < 0) return n;
    const int64_t written = inner_.writeAt(fd, buffer, static_cast<size_t>(n), offset);
    spend(written);
    passed(fd, FileFault::Op::write, written);
    return written;
}

int64_t FaultyFileSystem::writeGatheredAt(int fd, std::span<const ConstBuffer> pieces,
                                          int64_t offset) {
    if (int fail = hooked(failHook, "write", "")) return fail;
    size_t total = 0;
    // The limits apply to the sum, as if the pieces were one write. With pieces of 4 and 6 bytes
    // and 7 let through, the list becomes 4 and 3.
    for (const ConstBuffer& piece : pieces) total += piece.size;
    int64_t n = allowed(total);
    if (n >= 0) n = std::min(n, letThrough(fd, FileFault::Op::write, total));
    if (n < 0) return n;
    // The pieces that fit the budget, the last one cut.
    std::vector<ConstBuffer> fitting;
    for (size_t i = 0, left = static_cast<size_t>(n); i < pieces.size() && left > 0; ++i) {
        // Only the pointer and a length are taken over; the bytes themselves are not copied.
        fitting.push_back({pieces[i].data, std::min(pieces[i].size, left)});
        left -= fitting.back().size;
    }
    const int64_t written = inner_.writeGatheredAt(fd, fitting, offset);
    spend(written);
    passed(fd, FileFault::Op::write, written);
    return written;
}

int64_t FaultyFileSystem::copyRange(int in, int out, int64_t offset, size_t count) {
    // A copy answers to two hook names, so a hook that fails writes also stops copies.
    if (int fail = hooked(failHook, "copy", "")) return fail;
    if (int fail = hooked(failHook, "write", "")) return fail;
    // What the source lets be read, then what the target lets be written of that.
    int64_t n = letThrough(in, FileFault::Op::read, count);
    // Each step gets the count already cut by the one before. For 100 bytes with 80 readable, 50
    // left in the shared budget and 60 allowed by the target, 50 are copied.
    if (n >= 0) n = std::min(n, allowed(static_cast<size_t>(n)));
    if (n >= 0) n = std::min(n, letThrough(out, FileFault::Op::write, static_cast<size_t>(n)));
    if (n < 0) return n;
    const int64_t copied = inner_.copyRange(in, out, offset, static_cast<size_t>(n));
    spend(copied);
    // The same bytes count as read from one file and as written to the other.
    passed(in, FileFault::Op::read, copied);
    passed(out, FileFault::Op::write, copied);
    return copied;
}

int FaultyFileSystem::mapRead(int fd, int64_t offset, size_t length, bool populate,
                              const void** at) {
    // Any read fault on the file refuses the mapping, even one with budget left. -ENODEV is what
    // mmap reports for a file that cannot be mapped; a map fault is checked first, so its own
    // error wins.
    if (int fail = hooked(failHook, "map", "")) return fail;
    if (int fail = failsFd(fd, FileFault::Op::map)) return fail;
    // Bytes seen through a mapping could not be counted against a read fault.
    for (const FileFault& fault : faults)
        if (matches(fault, FileFault::Op::read, fd)) return -ENODEV;
    return inner_.mapRead(fd, offset, length, populate, at);
}

void FaultyFileSystem::unmap(const void* at, size_t length) { inner_.unmap(at, length); }

int FaultyFileSystem::lockExclusive(int fd) {
    if (int fail = hooked(failHook, "lock", "")) return fail;
    return inner_.lockExclusive(fd);
}

int FaultyFileSystem::duplicate(int fd) {
    const int copy = inner_.duplicate(fd);
    // Both descriptors share one record, so they spend the same budgets, and a name gained through
    // one is known to the other.
    if (const auto it = open_.find(fd); copy >= 0 && it != open_.end()) open_[copy] = it->second;
    return copy;
}

int FaultyFileSystem::startWriteback(int fd, int64_t offset, int64_t length) {
    if (int fail = hooked(failHook, "writeback", "")) return fail;
    if (int fail = failsFd(fd, FileFault::Op::writeback)) return fail;
    return inner_.startWriteback(fd, offset, length);
}

int FaultyFileSystem::setMode(int fd, uint32_t mode) {
    if (int fail = hooked(failHook, "chmod", "")) return fail;
    return inner_.setMode(fd, mode);
}

int FaultyFileSystem::setGroup(int fd, uint32_t gid) {
    if (int fail = hooked(failHook, "chown", "")) return fail;
    return inner_.setGroup(fd, gid);
}

int FaultyFileSystem::reserve(int fd, int64_t length) {
    if (int fail = hooked(failHook, "reserve", "")) return fail;
    // Space reserved here is not charged to writeBudget; only bytes written or copied are.
    return inner_.reserve(fd, length);
}

int FaultyFileSystem::hasExtendedAttributes(int fd) {
    if (int fail = failsFd(fd, FileFault::Op::attributes)) return fail;
    return inner_.hasExtendedAttributes(fd);
}

int FaultyFileSystem::reopen(int fd, int flags) {
    if (int fail = hooked(failHook, "open", "")) return fail;
    // The call carries no name, so the faults are matched through the names recorded for fd.
    if (int fail = failsFd(fd, FileFault::Op::open)) return fail;
    if (writes(flags))
        if (int fail = failsFd(fd, FileFault::Op::openForUpdate)) return fail;
    const int copy = inner_.reopen(fd, flags);
    const auto it = open_.find(fd);
    // Unlike duplicate, this copies the names into a new record, so the byte counts begin again at
    // zero. A failed reopen comes back unchanged and is not tracked.
    return it == open_.end() ? copy : track(copy, it->second->names);
}

}  // namespace platform

// Path resolution: a DOS name to a host path inside the drive's directory, found
// case-insensitively.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

#include "platform/dos_impl.h"

namespace platform {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Characters DOS never accepts in a name (wildcards, redirections, control codes).
bool validName(std::string_view name) {
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"' ||
            c == ':') {
            return false;
        }
    }
    return !name.empty();
}

std::string join(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::string out = root == "/" ? std::string() : root;
    for (size_t i = 0; i < count; ++i) {
        out += '/';
        out += parts[i];
    }
    return out.empty() ? "/" : out;
}

std::string relative(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

// A lookup that failed on the way: a link that was not there when the path was taken apart (the
// host layer refuses to follow it) is access denied, anything else a missing directory.
int wayError(int hostError) { return hostError == -ELOOP ? DOS_ACCESS_DENIED : DOS_PATH_NOT_FOUND; }

// At most this many links in one path, as the host allows.
constexpr int MAX_LINKS = 40;

}  // namespace

bool hostPathWithin(const std::string& root, const std::string& path) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

bool dosNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

std::string dosNewName(std::string_view name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

int dosErrorFromErrno(int negativeErrno, int fallback) {
    switch (-negativeErrno) {
        case ENOENT:
            return DOS_FILE_NOT_FOUND;
        case ENOTDIR:
            return DOS_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
            return DOS_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return DOS_TOO_MANY_FILES;
        case ELOOP:
        case ENXIO:  // a device without its driver, a FIFO nobody reads
            return DOS_ACCESS_DENIED;
        case EBADF:
            return DOS_INVALID_HANDLE;
        case ENOSPC:
        case EDQUOT:
            return DOS_DISK_FULL;
        case EXDEV:
            return DOS_NOT_SAME_DEVICE;
        default:
            return fallback;
    }
}

std::string DosPath::host() const { return join(root, parts, parts.size()); }

std::string DosPath::name() const { return relative(parts, parts.size()); }

std::string DosPath::parentName() const {
    return relative(parts, parts.empty() ? 0 : parts.size() - 1);
}

Dos::Impl::~Impl() {
    for (const auto& [number, handle] : handles) files.close(handle.fd);
    for (const auto& [directory, fd] : locks) files.close(fd);
    for (const DosDrive& drive : drives) {
        if (drive.rootFd >= 0) files.close(drive.rootFd);
    }
    if (workingFd >= 0) files.close(workingFd);
}

int Dos::Impl::workingRoot() const {
    if (workingFd < 0) workingFd = files.openDirectory(".");
    return workingFd;
}

int Dos::Impl::handleRoot(const DosHandle& handle) const {
    if (handle.drive < 0) return workingFd;
    return drives[handle.drive].mapped ? drives[handle.drive].rootFd : -1;
}

bool Dos::Impl::anyMapped() const {
    return std::any_of(drives.begin(), drives.end(), [](const DosDrive& d) { return d.mapped; });
}

int Dos::Impl::lowestMapped() const {
    for (int d = 0; d < 26; ++d) {
        if (drives[d].mapped) return d;
    }
    return -1;
}

const DosDrive* Dos::Impl::currentDrive(std::string* implicitRoot) const {
    if (current >= 0 && drives[current].mapped) return &drives[current];
    // No drive mapped: drive-less names live in the host's working directory.
    if (files.realPath(".", implicitRoot) < 0) implicitRoot->assign(1, '.');
    return nullptr;
}

int Dos::Impl::resolve(std::string_view path, DosPath* out, bool followLast) const {
    *out = DosPath{};
    // DOS names end at the first NUL, as the ASCIIZ strings they are.
    path = path.substr(0, std::min(path.find('\0'), path.size()));
    std::vector<std::string> parts;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = upper(path[0]);
        if (letter < 'A' || letter > 'Z') return DOS_INVALID_DRIVE;
        const int drive = letter - 'A';
        if (!drives[drive].mapped) {
            unmappedMet |= 1u << drive;
            return DOS_INVALID_DRIVE;
        }
        out->drive = drive;
        out->root = drives[drive].root;
        out->rootFd = drives[drive].rootFd;
        parts = drives[drive].cwd;
        path.remove_prefix(2);
    } else {
        std::string implicitRoot;
        if (const DosDrive* drive = currentDrive(&implicitRoot)) {
            out->drive = current;
            out->root = drive->root;
            out->rootFd = drive->rootFd;
            parts = drive->cwd;
        } else {
            out->root = implicitRoot;
            out->rootFd = workingRoot();
            parts = workingCwd;
        }
    }
    if (out->rootFd < 0) return DOS_PATH_NOT_FOUND;  // the drive's directory is not there
    if (!path.empty() && isSeparator(path.front())) parts.clear();

    // Names still to walk; those read from a link are host names, matched exactly, and must
    // exist.
    std::deque<std::pair<std::string, bool>> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::string_view name = path.substr(start, end - start);
        if (!name.empty()) names.emplace_back(std::string(name), false);
        start = end + 1;
    }

    // The inherited current directory exists (or did): walk only the new names. "." stays, ".."
    // goes up but never above the drive's root, as on DOS; a link is read and its target walked
    // in its place, so no link is left in parts.
    out->parts = parts;
    out->exists = true;
    int links = 0;
    std::vector<std::string> linkItself;  // the last part as a link, when it is not followed
    while (!names.empty()) {
        const std::string name = names.front().first;
        const bool fromLink = names.front().second;
        names.pop_front();
        const bool last = names.empty();
        if (!out->exists) return DOS_PATH_NOT_FOUND;  // a missing directory on the way
        if (name == ".") continue;
        if (name == "..") {
            if (!out->parts.empty()) {
                out->parts.pop_back();
            } else if (fromLink) {
                return DOS_ACCESS_DENIED;  // the link climbs out of the drive
            }
            continue;
        }
        if (!fromLink && !validName(name)) return last ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
        std::vector<std::string> entries;
        if (int error = files.listAt(out->rootFd, out->name(), &entries)) return wayError(error);
        std::sort(entries.begin(), entries.end());
        auto found = std::find(entries.begin(), entries.end(), name);
        if (found == entries.end() && !fromLink) {
            found = std::find_if(entries.begin(), entries.end(),
                                 [&](const std::string& e) { return dosNameEquals(e, name); });
        }
        if (found == entries.end()) {
            if (fromLink) return DOS_ACCESS_DENIED;  // a link to nothing
            out->parts.push_back(name);
            out->exists = false;
            continue;
        }
        out->parts.push_back(*found);
        HostStat st;
        if (int error = files.statAt(out->rootFd, out->name(), &st)) return wayError(error);
        if (st.symlink) {
            std::string target;
            if (++links > MAX_LINKS || files.readLinkAt(out->rootFd, out->name(), &target) < 0 ||
                target.empty()) {
                return DOS_ACCESS_DENIED;
            }
            if (last && !fromLink && !followLast) linkItself = out->parts;
            out->parts.pop_back();
            if (target.front() == '/') {
                // Absolute: only a target inside the drive's directory, walked from its root.
                if (!hostPathWithin(out->root, target)) return DOS_ACCESS_DENIED;
                out->parts.clear();
                target.erase(0, out->root == "/" ? 0 : out->root.size());
            }
            std::vector<std::pair<std::string, bool>> read;
            for (size_t at = 0; at <= target.size();) {
                const size_t end = std::min(target.find('/', at), target.size());
                if (end > at) read.emplace_back(target.substr(at, end - at), true);
                at = end + 1;
            }
            names.insert(names.begin(), read.begin(), read.end());
            continue;
        }
        if (!last && !st.directory) return DOS_PATH_NOT_FOUND;
    }
    if (!linkItself.empty()) {
        // What the link leads to is inside; the caller acts on the link.
        out->parts = linkItself;
        out->exists = true;
    }
    // Re-read what the whole path is now (the inherited directory may have been removed since).
    HostStat st;
    if (out->exists) {
        if (files.statAt(out->rootFd, out->name(), &st) < 0) {
            out->exists = false;
        } else {
            out->stat = st;
        }
    }
    return DOS_OK;
}

}  // namespace platform

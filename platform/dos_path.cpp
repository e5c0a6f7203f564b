// Path resolution: a DOS name to a host path inside the drive's directory, found
// case-insensitively.
#include <algorithm>
#include <cerrno>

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

std::string DosPath::parentHost() const {
    return join(root, parts, parts.empty() ? 0 : parts.size() - 1);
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

int Dos::Impl::resolve(std::string_view path, DosPath* out) const {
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
        parts = drives[drive].cwd;
        path.remove_prefix(2);
    } else {
        std::string implicitRoot;
        if (const DosDrive* drive = currentDrive(&implicitRoot)) {
            out->drive = current;
            out->root = drive->root;
            parts = drive->cwd;
        } else {
            out->root = implicitRoot;
            parts = workingCwd;
        }
    }
    if (!path.empty() && isSeparator(path.front())) parts.clear();

    // Split into names; "." stays, ".." goes up but never above the drive's root, as on DOS.
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::string_view name = path.substr(start, end - start);
        if (!name.empty()) names.emplace_back(name);
        start = end + 1;
    }

    // The inherited current directory exists (or did): walk only the new names.
    out->parts = parts;
    out->exists = true;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const bool last = i + 1 == names.size();
        if (!out->exists) return DOS_PATH_NOT_FOUND;  // a missing directory on the way
        if (name == ".") continue;
        if (name == "..") {
            if (!out->parts.empty()) out->parts.pop_back();
            continue;
        }
        if (!validName(name)) return last ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
        const std::string dir = out->host();
        std::vector<std::string> entries;
        if (files.list(dir, &entries) < 0) return DOS_PATH_NOT_FOUND;
        std::sort(entries.begin(), entries.end());
        auto found = std::find(entries.begin(), entries.end(), name);
        if (found == entries.end()) {
            found = std::find_if(entries.begin(), entries.end(),
                                 [&](const std::string& e) { return dosNameEquals(e, name); });
        }
        if (found == entries.end()) {
            out->parts.push_back(name);
            out->exists = false;
            continue;
        }
        out->parts.push_back(*found);
        HostStat st;
        if (files.stat(out->host(), &st) < 0) return DOS_PATH_NOT_FOUND;
        if (st.symlink) {
            std::string target;
            if (files.realPath(out->host(), &target) < 0 || !hostPathWithin(out->root, target)) {
                return DOS_ACCESS_DENIED;
            }
        }
        if (!last && !st.directory) return DOS_PATH_NOT_FOUND;
    }
    // Re-read what the whole path is now (the inherited directory may have been removed since).
    HostStat st;
    if (out->exists) {
        if (files.stat(out->host(), &st) < 0) {
            out->exists = false;
        } else {
            out->stat = st;
        }
    }
    return DOS_OK;
}

}  // namespace platform

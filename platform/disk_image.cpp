#include "platform/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;

// Where the tools find the image and their configuration in their own descriptor table.
constexpr int TOOL_IMAGE_FD = 3;
constexpr int TOOL_CONFIG_FD = 4;

// One entry of a volume's listing, by its path below the root ('/' between names).
struct Listed {
    bool directory = false;
    uint64_t size = 0;
    bool operator==(const Listed&) const = default;
};
using Listing = std::map<std::string, Listed>;

// One entry of the unpacked directory as it was left after unpacking, to tell what changed.
struct Seen {
    bool directory = false;
    uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
};
using Snapshot = std::map<std::string, Seen>;

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Above the numbers the tools are handed their descriptors at, so that no dup2 lands on itself.
Descriptor lifted(int fd) {
    if (fd < 0) return Descriptor{};
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return Descriptor{high};
}

std::string errorText(int error) { return std::strerror(error); }

// Write bits back first, so that a user other than root may delete the tree.
void removeTree(const std::string& directory) {
    std::error_code ignored;
    ::chmod(directory.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(directory, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    fs::remove_all(directory, ignored);
}

// No owner write bit anywhere: the DOS layer takes the tree as a write-protected diskette.
void writeProtect(const std::string& directory) {
    std::error_code ignored;
    std::vector<fs::path> directories = {directory};
    for (auto it = fs::recursive_directory_iterator(directory, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_symlink(ignored)) continue;
        if (it->is_directory(ignored)) {
            directories.push_back(it->path());
        } else {
            ::chmod(it->path().c_str(), 0444);
        }
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        ::chmod(it->c_str(), 0555);
    }
}

struct ToolRun {
    bool started = false;  // false: the program is not installed (or could not be run)
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// What a tool runs against: the image (or its copy), the configuration, the unpacked directory.
struct ToolPlace {
    int image = -1;
    int config = -1;
    int directory = -1;  // the tool's working directory: host names are relative to it
};

std::string readAll(int fd) {
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

// The environment of a tool: the user's, without anything that steers mtools.
std::vector<std::string> toolEnvironment() {
    std::vector<std::string> environment = {
        "MTOOLSRC=/proc/self/fd/" + std::to_string(TOOL_CONFIG_FD),
        // ~/.mtoolsrc is then /dev/null/.mtoolsrc, which no one can create.
        "HOME=/dev/null",
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("MTOOLS") || text.starts_with("HOME=")) continue;
        environment.emplace_back(text);
    }
    return environment;
}

// Runs an mtools program with arguments, as given (no shell), in place.directory.
ToolRun runTool(const std::vector<std::string>& args, const ToolPlace& place) {
    ToolRun run;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    Descriptor errors{::memfd_create("zun-tool-errors", MFD_CLOEXEC)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (errors) posix_spawn_file_actions_adddup2(&actions, errors.get(), STDERR_FILENO);
    // Into the directory first: its descriptor may be one of the numbers dup2 fills.
    if (place.directory >= 0) posix_spawn_file_actions_addfchdir_np(&actions, place.directory);
    if (place.image >= 0) posix_spawn_file_actions_adddup2(&actions, place.image, TOOL_IMAGE_FD);
    if (place.config >= 0) {
        posix_spawn_file_actions_adddup2(&actions, place.config, TOOL_CONFIG_FD);
    }
    std::vector<std::string> environment = toolEnvironment();
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) run.output = readAll(pipeEnds[0]);
    ::close(pipeEnds[0]);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (errors && ::lseek(errors.get(), 0, SEEK_SET) == 0) run.errors = readAll(errors.get());
    // The shell's code for a program it could not find: the spawn itself may not see it.
    run.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The first line a tool printed, as the cause in a message.
std::string firstLine(const ToolRun& run) {
    const std::string& text =
        run.errors.find_first_not_of(" \r\n") != std::string::npos ? run.errors : run.output;
    const size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) return "no reason given";
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// The configuration every tool reads: drive Z: is the image behind descriptor 3, and each global
// setting that changes names, listings or checks is fixed, so that /etc/mtools.conf (read
// first, overridden here) changes nothing.
// A partition is given by its byte offset, from the table's LBA fields: mtools' own partition
// lookup goes by the CHS fields, which large disks leave at their maximum.
Descriptor makeConfig(uint64_t offset) {
    std::string text = "drive z: file=\"/proc/self/fd/" + std::to_string(TOOL_IMAGE_FD) +
                       "\" nolock" + (offset > 0 ? " offset=" + std::to_string(offset) : "") + "\n";
    // Images whose geometry fields disagree with their size are read all the same.
    text +=
        "mtools_skip_check=1\n"
        "mtools_fat_compatibility=1\n"
        "mtools_lower_case=0\n"
        "mtools_no_vfat=0\n"
        "mtools_dotted_dir=0\n"
        "mtools_name_numeric_tail=1\n"
        "mtools_twenty_four_hour_clock=1\n"
        "mtools_date_string=\"yyyy-mm-dd\"\n"
        "mtools_lock_timeout=0\n"
        "default_codepage=437\n";
    Descriptor config = lifted(::memfd_create("zun-mtools-config", MFD_CLOEXEC));
    if (!config) return config;
    if (::write(config.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return Descriptor{};
    }
    return config;
}

// "N bytes free", digits grouped by blanks, at the end of a listing; false when there is none.
bool freeFigure(const std::string& output, uint64_t* bytes) {
    const size_t at = output.rfind(" bytes free");
    if (at == std::string::npos) return false;
    size_t start = output.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::string digits;
    for (size_t i = start; i < at; ++i) {
        if (output[i] >= '0' && output[i] <= '9') digits += output[i];
    }
    if (digits.empty()) return false;
    *bytes = std::strtoull(digits.c_str(), nullptr, 10);
    return true;
}

// The entries of a recursive `mdir -a -s z:` listing. Each directory starts with "Directory for
// Z:/PATH"; an entry line is the short name (8 + 3, in the case mtools shows), the size or
// <DIR>, the date and time as the configuration fixes them, then the long name, if any.
Listing parseListing(const std::string& output) {
    static const std::regex heading(R"(^Directory for Z:/(.*)$)");
    static const std::regex entry(
        R"(^(.{8}) (.{3}) +(<DIR>|[0-9]+) +[0-9]{4}-[0-9]{2}-[0-9]{2} +[0-9]+:[0-9]{2} ?(?: (.+))?$)");
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    Listing listing;
    std::string directory;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch match;
        if (std::regex_match(line, match, heading)) {
            directory = match[1].str();
            if (!directory.empty() && directory.back() != '/') directory += '/';
            continue;
        }
        if (!std::regex_match(line, match, entry)) continue;
        std::string name;
        if (match[4].matched) {
            name = match[4].str();
        } else {
            name = trim(match[1].str());
            const std::string extension = trim(match[2].str());
            if (!extension.empty()) name += "." + extension;
        }
        if (name == "." || name == "..") continue;
        Listed listed;
        listed.directory = match[3].str() == "<DIR>";
        if (!listed.directory) listed.size = std::strtoull(match[3].str().c_str(), nullptr, 10);
        listing[directory + name] = listed;
    }
    return listing;
}

// The whole volume: its entries and free space; false with *why when it cannot be listed.
bool listVolume(const ToolPlace& place, Listing* listing, uint64_t* freeBytes, ToolRun* failed) {
    // The root alone first: a recursive listing of an empty volume is an error.
    const ToolRun root = runTool({"mdir", "-a", "z:"}, place);
    if (!root.started || root.status != 0 || !freeFigure(root.output, freeBytes)) {
        *failed = root;
        return false;
    }
    listing->clear();
    if (root.output.find("\nNo files") != std::string::npos) return true;
    const ToolRun all = runTool({"mdir", "-a", "-s", "z:"}, place);
    if (!all.started || all.status != 0) {
        *failed = all;
        return false;
    }
    *listing = parseListing(all.output);
    return true;
}

// The volume's size: sector size times sector count (small or big), as minfo gives them.
uint64_t volumeSize(const ToolPlace& place) {
    const ToolRun info = runTool({"minfo", "z:"}, place);
    if (info.status != 0) return 0;
    auto number = [&](const std::string& label) -> uint64_t {
        const size_t at = info.output.find("\n" + label);
        if (at == std::string::npos) return 0;
        return std::strtoull(info.output.c_str() + at + 1 + label.size(), nullptr, 10);
    };
    return number("sector size: ") * std::max(number("small size: "), number("big size: "));
}

// The unpacked directory as it stands, below dir.
Snapshot snapshotOf(const std::string& dir) {
    Snapshot snapshot;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
        Seen seen;
        seen.directory = S_ISDIR(info.st_mode);
        seen.size = seen.directory ? 0 : static_cast<uint64_t>(info.st_size);
        seen.device = info.st_dev;
        seen.inode = info.st_ino;
        seen.modified = info.st_mtim;
        seen.changed = info.st_ctim;
        snapshot[fs::relative(it->path(), dir, ignored).generic_string()] = seen;
    }
    return snapshot;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The partition table of a hard-disk image, as far as choosing the drive needs it.
constexpr size_t SECTOR = 512;
bool isFatType(uint8_t type) {
    switch (type) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x0B:
        case 0x0C:
        case 0x0E:  // FAT12/16/32
        case 0x11:
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x1E:  // the same, hidden
            return true;
        default:
            return false;
    }
}

// A FAT boot sector at the start: a volume without a partition table.
bool looksLikeBootSector(const uint8_t* sector) {
    const unsigned bytesPerSector = sector[11] | (sector[12] << 8);
    const unsigned perCluster = sector[13];
    return (sector[0] == 0xEB || sector[0] == 0xE9) &&
           (bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 ||
            bytesPerSector == 4096) &&
           perCluster != 0 && (perCluster & (perCluster - 1)) == 0 &&
           (sector[16] == 1 || sector[16] == 2);
}

// 0 for a volume without a partition table (or anything else: mtools then says what it is), the
// partition number of a hard-disk image, its byte offset in *offset; -1 with *problem when the
// wanted one is not there.
int choosePartition(int fd, int wanted, uint64_t* offset, std::string* problem) {
    *offset = 0;
    uint8_t sector[SECTOR] = {};
    if (::pread(fd, sector, SECTOR, 0) != static_cast<ssize_t>(SECTOR)) {
        if (wanted == 0) return 0;
        *problem = "which has no partition table";
        return -1;
    }
    const bool bootSector = looksLikeBootSector(sector);
    // A table: the signature, every boot flag 0 or 80h, and at least one partition.
    bool table = sector[510] == 0x55 && sector[511] == 0xAA;
    bool anyPartition = false;
    for (int n = 0; n < 4; ++n) {
        const uint8_t flag = sector[446 + 16 * n];
        table &= flag == 0x00 || flag == 0x80;
        anyPartition |= sector[446 + 16 * n + 4] != 0;
    }
    table &= anyPartition;
    if (bootSector || !table) {
        if (wanted == 0) return 0;
        *problem = "which has no partition table";
        return -1;
    }
    for (int n = 1; n <= 4; ++n) {
        const uint8_t* entry = sector + 446 + 16 * (n - 1);
        if (wanted != 0 && n != wanted) continue;
        const uint32_t start = entry[8] | (entry[9] << 8) | (entry[10] << 16) |
                               (static_cast<uint32_t>(entry[11]) << 24);
        if (isFatType(entry[4]) && start != 0) {
            *offset = uint64_t{start} * SECTOR;
            return n;
        }
        if (wanted != 0) {
            *problem = "whose partition " + std::to_string(n) + " is no FAT partition";
            return -1;
        }
    }
    *problem = "a hard-disk image without a FAT partition";
    return -1;
}

// The image as the variable names it: a file, or "FILE#N" for partition N of a hard-disk image.
bool imageName(const std::string& value, std::string* path, int* partition) {
    struct stat info {};
    if (::stat(value.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        *path = value;
        *partition = 0;
        return true;
    }
    static const std::regex suffix(R"(^(.+)#([1-4])$)");
    std::smatch match;
    if (!std::regex_match(value, match, suffix)) return false;
    if (::stat(match[1].str().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *path = match[1].str();
    *partition = std::stoi(match[2].str());
    return true;
}

// Opens the image and locks it: shared to read, exclusive to change. The lock is on the open
// file description, and a writer replaces the file by renaming: the lock counts only once the
// name still leads to the file locked.
Descriptor openLocked(const std::string& path, bool* writable, std::string* problem) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0) {
            *problem = "which cannot be opened: " + errorText(errno);
            return {};
        }
        // Like a host file without its owner write bit, such an image is write-protected,
        // even for root; so is one whose folder takes no new names.
        *writable = (named.st_mode & S_IWUSR) != 0 &&
                    ::access(fs::path(path).parent_path().c_str(), W_OK) == 0;
        Descriptor fd;
        if (*writable) {
            fd = lifted(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
            if (!fd && (errno == EACCES || errno == EROFS || errno == EPERM)) *writable = false;
        }
        if (!*writable) fd = lifted(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd) {
            *problem = "which cannot be opened: " + errorText(errno);
            return {};
        }
        struct flock lock {};
        lock.l_type = *writable ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
            *problem = "which another program is using now";
            return {};
        }
        struct stat held {
        }, now{};
        if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
            held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
            return fd;
        }
    }
    *problem = "which keeps being replaced";
    return {};
}

// Copies the image into a new file beside it, by a reflink where the file system offers one,
// else extent by extent, holes kept. 0 or errno.
int copyImage(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0) return 0;
    struct stat info {};
    if (::fstat(from, &info) != 0) return errno;
    const off_t size = info.st_size;
    if (::ftruncate(to, size) != 0) return errno;
    off_t data = 0;
    while (data < size) {
        data = ::lseek(from, data, SEEK_DATA);
        if (data < 0) return errno == ENXIO ? 0 : errno;
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        off_t in = data, out = data;
        while (in < hole) {
            const ssize_t copied =
                ::copy_file_range(from, &in, to, &out, static_cast<size_t>(hole - in), 0);
            if (copied < 0 && errno == EINTR) continue;
            if (copied < 0) return errno;
            if (copied == 0) return EIO;
        }
        data = hole;
    }
    return 0;
}

struct Unpacked {
    int drive = 0;
    std::string image;      // absolute path of the image file
    int partition = 0;      // 0: no partition table
    Descriptor imageFd;     // held, locked, for the whole run
    Descriptor config;      // the tools' configuration for this image
    std::string directory;  // the unpacked tree
    bool writable = false;
    Listing listing;    // the image's own listing at unpacking
    Snapshot snapshot;  // the tree right after unpacking (writable images)
};

// The name of the copy that becomes the image; one per image, so a copy a killed run left is
// found and replaced by the next one (the lock is held meanwhile).
std::string copyName(const std::string& image) {
    const fs::path path(image);
    return (path.parent_path() / ("." + path.filename().string() + ".zun-new")).string();
}

const char* letterName(int drive) {
    static const char* names[26] = {
        "A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:",
        "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:", "Z:"};
    return names[drive];
}

// A DOS-side path of the copy: "z:/" and the names below the root.
std::string onImage(const std::string& relative) { return "z:/" + relative; }

// Writes what changed in the tree into a copy of the image, checks it and renames it over the
// image. An empty line when nothing changed.
DiskImageCommit commit(Unpacked& u) {
    const Snapshot now = snapshotOf(u.directory);
    std::vector<std::string> removedFiles, removedDirectories, newDirectories, written;
    Listing expected = u.listing;
    for (const auto& [path, before] : u.snapshot) {
        auto it = now.find(path);
        if (it != now.end() && it->second.directory == before.directory) continue;
        // A directory removed with everything in it is removed once, by its top.
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            auto parent = now.find(path.substr(0, slash));
            if (parent == now.end() || !parent->second.directory) continue;
        }
        (before.directory ? removedDirectories : removedFiles).push_back(path);
    }
    for (auto it = expected.begin(); it != expected.end();) {
        auto seen = now.find(it->first);
        const bool gone = seen == now.end() || seen->second.directory != it->second.directory;
        it = gone ? expected.erase(it) : std::next(it);
    }
    for (const auto& [path, seen] : now) {
        auto before = u.snapshot.find(path);
        const bool same =
            before != u.snapshot.end() && before->second.directory == seen.directory &&
            before->second.size == seen.size && before->second.device == seen.device &&
            before->second.inode == seen.inode &&
            sameTime(before->second.modified, seen.modified) &&
            sameTime(before->second.changed, seen.changed);
        if (same) continue;
        if (seen.directory) {
            if (before == u.snapshot.end() || !before->second.directory) {
                newDirectories.push_back(path);
            }
        } else {
            written.push_back(path);
        }
        expected[path] = Listed{seen.directory, seen.size};
    }
    if (removedFiles.empty() && removedDirectories.empty() && newDirectories.empty() &&
        written.empty()) {
        return {};
    }

    const std::string where = std::string(letterName(u.drive)) + " " + u.image;
    const std::string copy = copyName(u.image);
    auto fail = [&](const std::string& why) {
        ::unlink(copy.c_str());
        return DiskImageCommit{false, where + " was left as it was: " + why};
    };
    struct stat info {};
    if (::fstat(u.imageFd.get(), &info) != 0) return fail(errorText(errno));
    ::unlink(copy.c_str());
    Descriptor copyFd =
        lifted(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!copyFd) return fail(copy + ": " + errorText(errno));
    if (int error = copyImage(u.imageFd.get(), copyFd.get())) {
        return fail(copy + ": " + errorText(error));
    }
    Descriptor tree = lifted(::open(u.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const ToolPlace place{copyFd.get(), u.config.get(), tree.get()};
    auto run = [&](std::vector<std::string> args) -> std::string {
        const ToolRun result = runTool(args, place);
        if (!result.started) return "mtools is missing";
        if (result.status != 0) return args[0] + ": " + firstLine(result);
        return "";
    };
    // Deletions first, so that the space they free is there for what is written.
    for (const std::string& path : removedFiles) {
        if (std::string why = run({"mdel", onImage(path)}); !why.empty()) return fail(why);
    }
    for (const std::string& path : removedDirectories) {
        if (std::string why = run({"mdeltree", onImage(path)}); !why.empty()) return fail(why);
    }
    for (const std::string& path : newDirectories) {  // parents sort before their children
        if (std::string why = run({"mmd", onImage(path)}); !why.empty()) return fail(why);
    }
    // One mcopy per directory written into.
    std::map<std::string, std::vector<std::string>> byDirectory;
    for (const std::string& path : written) {
        const size_t slash = path.rfind('/');
        byDirectory[slash == std::string::npos ? "" : path.substr(0, slash + 1)].push_back(path);
    }
    for (const auto& [directory, files] : byDirectory) {
        std::vector<std::string> args = {"mcopy", "-o", "-m"};
        // "./" keeps a host name that begins with '-' from being an option.
        for (const std::string& file : files) args.push_back("./" + file);
        args.push_back(onImage(directory));
        if (std::string why = run(args); !why.empty()) return fail(why);
    }
    // The copy must list exactly what the tree holds now: mcopy reports a full volume, but not
    // every short write.
    Listing listed;
    uint64_t freeBytes = 0;
    ToolRun failed;
    if (!listVolume(place, &listed, &freeBytes, &failed)) {
        return fail("the written copy cannot be listed: " + firstLine(failed));
    }
    for (const auto& [path, entry] : expected) {
        auto it = listed.find(path);
        if (it == listed.end()) return fail(path + " did not arrive on the image");
        if (!(it->second == entry)) return fail(path + " did not arrive whole on the image");
    }
    if (listed.size() != expected.size()) return fail("the image lists more than was written");

    ::fchmod(copyFd.get(), info.st_mode & 07777);
    if (::fchown(copyFd.get(), info.st_uid, info.st_gid) != 0) {
        // Another user's image keeps its owner only where we may give it; root may.
    }
    if (::fsync(copyFd.get()) != 0) return fail(copy + ": " + errorText(errno));
    if (::rename(copy.c_str(), u.image.c_str()) != 0) return fail(errorText(errno));
    Descriptor folder{
        ::open(fs::path(u.image).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder) ::fsync(folder.get());
    return DiskImageCommit{true, where + " was written"};
}

// The unpacked images, by drive; given up when the process ends normally (a killed run leaves
// its directory in the temporary folder, and its image as it was).
class Registry {
  public:
    ~Registry() { removeAll(); }
    void replace(std::unique_ptr<Unpacked> image) {
        remove(image->drive);
        const int drive = image->drive;
        images_[drive] = std::move(image);
    }
    void remove(int drive) {
        auto it = images_.find(drive);
        if (it == images_.end()) return;
        removeTree(it->second->directory);
        images_.erase(it);
    }
    void removeAll() {
        for (auto& [drive, image] : images_) removeTree(image->directory);
        images_.clear();
    }
    std::vector<DiskImageCommit> commitAll() {
        std::vector<DiskImageCommit> lines;
        for (auto& [drive, image] : images_) {
            if (!image->writable) continue;
            DiskImageCommit done = commit(*image);
            if (!done.line.empty()) lines.push_back(std::move(done));
        }
        removeAll();
        return lines;
    }
    const Unpacked* holding(const std::string& hostPath) const {
        for (const auto& [drive, image] : images_) {
            const std::string& d = image->directory;
            if (hostPath == d || (hostPath.starts_with(d) && hostPath[d.size()] == '/')) {
                return image.get();
            }
        }
        return nullptr;
    }

  private:
    std::map<int, std::unique_ptr<Unpacked>> images_;
};

Registry& registry() {
    static Registry images;
    return images;
}

constexpr const char* NEEDS_MTOOLS =
    "a disk image, and reading one needs mdir and mcopy (Debian package mtools)";
const std::string NO_IMAGE = "which is neither a directory nor a FAT disk image: ";

}  // namespace

std::string diskImageDrive(int drive, const std::string& value, std::string* problem,
                           std::optional<DiskImage>* image) {
    std::string named;
    int wanted = 0;
    if (!imageName(value, &named, &wanted)) return value;
    registry().remove(drive);

    auto u = std::make_unique<Unpacked>();
    u->drive = drive;
    u->image = fs::absolute(named).lexically_normal().string();
    u->imageFd = openLocked(u->image, &u->writable, problem);
    if (!u->imageFd) return {};
    uint64_t offset = 0;
    u->partition = choosePartition(u->imageFd.get(), wanted, &offset, problem);
    if (u->partition < 0) return {};
    u->config = makeConfig(offset);
    if (!u->config) {
        *problem = "a disk image that cannot be unpacked: " + errorText(errno);
        return {};
    }

    // The volume must open and list before anything is unpacked.
    ToolPlace place{u->imageFd.get(), u->config.get(), -1};
    uint64_t freeBytes = 0;
    ToolRun failed;
    if (!listVolume(place, &u->listing, &freeBytes, &failed)) {
        *problem = failed.started ? NO_IMAGE + firstLine(failed) : NEEDS_MTOOLS;
        return {};
    }
    const uint64_t totalBytes = volumeSize(place);
    if (totalBytes == 0) {
        *problem = NO_IMAGE + std::string("mtools gives no size for it");
        return {};
    }

    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = temporary && *temporary ? temporary : "/tmp";
    std::string pattern = folder + "/zun-drive-" + static_cast<char>('A' + drive) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        *problem = "a disk image that cannot be unpacked: " + folder + ": " + std::strerror(errno);
        return {};
    }
    u->directory = pattern;
    Descriptor tree = lifted(::open(u->directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    place.directory = tree.get();

    DiskImage result;
    if (!u->listing.empty()) {
        // mcopy may end with 0 after a short write (a truncated image, a full $TMPDIR): what
        // counts is what arrived, checked below against the image's listing.
        const ToolRun copy = runTool({"mcopy", "-s", "-n", "-m", "z:*", "."}, place);
        if (!copy.started) {
            removeTree(u->directory);
            *problem = NEEDS_MTOOLS;
            return {};
        }
    }
    for (const auto& [path, listed] : u->listing) {
        struct stat info {};
        const std::string host = u->directory + "/" + path;
        const bool whole =
            ::lstat(host.c_str(), &info) == 0 &&
            (listed.directory
                 ? S_ISDIR(info.st_mode)
                 : S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == listed.size);
        if (whole || listed.directory) continue;
        result.unreadable.push_back(path);
        // Something in its place, so that the name is there to fail on reading; its bytes are
        // never written back unless the program replaces the file.
        if (::lstat(host.c_str(), &info) != 0) {
            Descriptor placeholder{
                ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644)};
        }
    }
    if (u->writable) {
        u->snapshot = snapshotOf(u->directory);
    } else {
        writeProtect(u->directory);
    }
    result.freeBytes = freeBytes;
    result.totalBytes = totalBytes;
    result.writable = u->writable;
    *image = result;
    const std::string directory = u->directory;
    registry().replace(std::move(u));
    return directory;
}

std::vector<DiskImageCommit> commitDiskImageDrives() { return registry().commitAll(); }

void removeDiskImageDrives() { registry().removeAll(); }

std::string diskImagePlace(const std::string& hostPath) {
    const Unpacked* image = registry().holding(hostPath);
    if (image == nullptr) return "";
    std::string inside = hostPath.substr(image->directory.size());
    std::replace(inside.begin(), inside.end(), '/', '\\');
    return (inside.empty() ? "\\" : inside) + " in " + image->image;
}

std::string hostPlace(const std::string& hostPath) {
    const std::string place = diskImagePlace(hostPath);
    return place.empty() ? hostPath : place;
}

}  // namespace platform

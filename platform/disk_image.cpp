#include "platform/disk_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;

// The unpacked images, by drive; removed when the process ends normally (a killed run leaves
// its directory in the temporary folder).
class Unpacked {
  public:
    ~Unpacked() { removeAll(); }
    void replace(int drive, const std::string& directory) {
        remove(drive);
        directories_[drive] = directory;
    }
    void remove(int drive) {
        auto it = directories_.find(drive);
        if (it == directories_.end()) return;
        removeTree(it->second);
        directories_.erase(it);
    }
    void removeAll() {
        for (auto& [drive, directory] : directories_) removeTree(directory);
        directories_.clear();
    }
    // Write bits back first, so that a user other than root may delete the tree.
    static void removeTree(const std::string& directory) {
        std::error_code ignored;
        ::chmod(directory.c_str(), 0700);
        for (auto it = fs::recursive_directory_iterator(directory, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored)) ::chmod(it->path().c_str(), 0700);
        }
        fs::remove_all(directory, ignored);
    }

  private:
    std::map<int, std::string> directories_;
};

Unpacked& unpacked() {
    static Unpacked registry;
    return registry;
}

struct ToolRun {
    bool started = false;  // false: the program is not installed (or could not be run)
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs an mtools program with arguments, as given (no shell), and collects what it printed.
ToolRun runTool(const std::vector<std::string>& args) {
    ToolRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    // Images whose geometry fields disagree with their size are read all the same.
    std::vector<std::string> environment = {"MTOOLS_SKIP_CHECK=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "MTOOLS_SKIP_CHECK=", 18) != 0) environment.push_back(*entry);
    }
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) break;
            run.output.append(buffer, static_cast<size_t>(count));
        }
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The shell's code for a program it could not find: the spawn itself may not see it.
    run.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The first line mtools printed, as the cause in the start-up message.
std::string firstLine(const std::string& output) {
    const size_t start = output.find_first_not_of("\r\n");
    if (start == std::string::npos) return "no reason given";
    return output.substr(start, output.find_first_of("\r\n", start) - start);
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
    // Innermost first, though chmod needs no write permission on the parent.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        ::chmod(it->c_str(), 0555);
    }
}

constexpr const char* NEEDS_MTOOLS =
    "a diskette image, and reading one needs mdir and mcopy (Debian package mtools)";
const std::string NO_IMAGE = "which is neither a directory nor a FAT diskette image: ";

// The figures mtools gives for the volume: "N bytes free" ends mdir's listing (digits grouped by
// blanks); minfo names the sector size and the sector count (small or big).
bool readSpace(const std::string& image, DiskImageSpace* space) {
    const ToolRun listing = runTool({"mdir", "-a", "-i", image, "::"});
    const ToolRun info = runTool({"minfo", "-i", image, "::"});
    if (listing.status != 0 || info.status != 0) return false;
    const size_t freeAt = listing.output.rfind(" bytes free");
    if (freeAt == std::string::npos) return false;
    size_t start = listing.output.rfind('\n', freeAt);
    start = start == std::string::npos ? 0 : start + 1;
    std::string digits;
    for (size_t i = start; i < freeAt; ++i) {
        if (std::isdigit(static_cast<unsigned char>(listing.output[i])))
            digits += listing.output[i];
    }
    auto number = [&](const std::string& label) -> uint64_t {
        const size_t at = info.output.find("\n" + label);
        if (at == std::string::npos) return 0;
        return std::strtoull(info.output.c_str() + at + 1 + label.size(), nullptr, 10);
    };
    const uint64_t sectorSize = number("sector size: ");
    const uint64_t sectors = std::max(number("small size: "), number("big size: "));
    if (digits.empty() || sectorSize == 0 || sectors == 0) return false;
    space->freeBytes = std::strtoull(digits.c_str(), nullptr, 10);
    space->totalBytes = sectorSize * sectors;
    return true;
}

}  // namespace

std::string diskImageDrive(int drive, const std::string& value, std::string* problem,
                           std::optional<DiskImageSpace>* space) {
    struct stat info {};
    if (::stat(value.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return value;
    unpacked().remove(drive);

    const std::string image = fs::absolute(value).string();
    // The volume must open and its root list before anything is unpacked.
    const ToolRun listing = runTool({"mdir", "-a", "-b", "-i", image, "::"});
    if (!listing.started) {
        *problem = NEEDS_MTOOLS;
        return {};
    }
    if (listing.status != 0) {
        *problem = NO_IMAGE + firstLine(listing.output);
        return {};
    }

    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = temporary && *temporary ? temporary : "/tmp";
    std::string pattern = folder + "/zun-drive-" + static_cast<char>('A' + drive) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        *problem =
            "a diskette image that cannot be unpacked: " + folder + ": " + std::strerror(errno);
        return {};
    }
    const std::string directory = pattern;
    unpacked().replace(drive, directory);

    // An empty diskette lists nothing, and mcopy would find no "::*" to copy.
    if (listing.output.find_first_not_of(" \r\n") != std::string::npos) {
        const ToolRun copy =
            runTool({"mcopy", "-s", "-n", "-m", "-Q", "-i", image, "::*", directory + "/"});
        if (!copy.started) {
            unpacked().remove(drive);
            *problem = NEEDS_MTOOLS;
            return {};
        }
        if (copy.status != 0) {
            unpacked().remove(drive);
            *problem = NO_IMAGE + firstLine(copy.output);
            return {};
        }
    }
    DiskImageSpace figures;
    if (!readSpace(image, &figures)) {
        unpacked().remove(drive);
        *problem = NO_IMAGE + std::string("mtools gives no free space for it");
        return {};
    }
    writeProtect(directory);
    *space = figures;
    return directory;
}

void removeDiskImageDrives() { unpacked().removeAll(); }

}  // namespace platform

/*
 * Finds the drives file, parses it into a name-to-value map and fills gaps in the process
 * environment from it. applyDrivesFile runs the whole chain: drivesFilePath gives the place,
 * readDrivesFile splits the text into lines and hands what follows '=' to parseValue, and the
 * DOSBox configuration comes last. Precedence rests on that order, because a variable is set just
 * when getenv finds none. Problems travel back as text, and a non-empty problem goes with an empty
 * value map.
 */
#include "platform/drives_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/dosbox_config.h"

namespace platform {

namespace {

// '\r' counts as a blank because lines are cut at '\n' alone, so a file with CRLF line ends parses
// like any other.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The prefix has ten characters, so a size of 11 leaves one letter at index 10; ZUN_DRIVE_c and
// ZUN_DRIVE_AB are both refused.
bool knownName(const std::string& name) {
    if (name == "dosbox") return true;
    return name.size() == 11 && name.starts_with("ZUN_DRIVE_") && name[10] >= 'A' &&
           name[10] <= 'Z';
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

// One value as the line gives it, from `at`; false with *why for a malformed one.
bool parseValue(std::string_view line, size_t at, std::string* value, std::string* why) {
    value->clear();
    bool expand = true;
    if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
        const char quote = line[at++];
        // Single quotes alone switch off the home expansion below.
        expand = quote == '"';
        bool closed = false;
        while (at < line.size()) {
            const char c = line[at++];
            if (c == quote) {
                closed = true;
                break;
            }
            // A backslash escapes only a double quote or another backslash; before any other
            // character it stays in the value.
            if (quote == '"' && c == '\\' && at < line.size() &&
                (line[at] == '"' || line[at] == '\\')) {
                *value += line[at++];
                continue;
            }
            *value += c;
        }
        if (!closed) {
            *why = std::string("the value's ") + quote + " is not closed";
            return false;
        }
    } else {
        // The scan stops at blanks and not at '#', so hd.img#2 is kept whole.
        while (at < line.size() && !isBlank(line[at])) {
            if (line[at] == '"' || line[at] == '\'') {
                *why = "a quote inside a value (quote the whole value)";
                return false;
            }
            *value += line[at++];
        }
    }
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at < line.size() && line[at] != '#') {
        *why = "more than one value (quote a value that holds blanks)";
        return false;
    }
    if (expand) {
        const std::string home = homeDirectory();
        // A prefix counts only as the whole value or before a '/', so ~bob/x and $HOMEDIR stay as
        // written. With HOME=/home/u, ~/d becomes /home/u/d.
        for (std::string_view prefix : {"~", "$HOME", "${HOME}"}) {
            if (*value == prefix || value->starts_with(std::string(prefix) + "/")) {
                if (home.empty()) {
                    *why = std::string(prefix) + " with HOME unset";
                    return false;
                }
                *value = home + value->substr(prefix.size());
                // One expansion is enough: the result is not tested against the remaining
                // prefixes.
                break;
            }
        }
    }
    return true;
}

}  // namespace

std::string drivesFilePath() {
    // Only an absolute XDG_CONFIG_HOME counts, as the base directory convention has it.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/zun14/drives";
    const std::string home = homeDirectory();
    if (home.empty()) return "";
    return home + "/.config/zun14/drives";
}

DrivesFile readDrivesFile(const std::string& path) {
    DrivesFile file;
    if (path.empty()) return file;
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling one; the type check below then turns
    // both away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) file.problem = path + ": " + std::strerror(errno);
        return file;
    }
    struct stat info {};
    std::string text;
    // The open descriptor is tested, not the path, so the file checked is the file read. A
    // directory opens read-only without error and is caught here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.problem = path + ": not a regular file";
        ::close(fd);
        return file;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            file.problem = path + ": " + std::strerror(errno);
            ::close(fd);
            return file;
        }
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    file.path = path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);

    std::map<std::string, int> lineOf;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then lands past the end and stops the
        // loop.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        ++number;
        // Clears what earlier good lines stored, so a caller cannot apply half a file.
        auto bad = [&](const std::string& why) {
            file.problem = path + ", line " + std::to_string(number) + ": " + why;
            file.values.clear();
        };
        size_t at = 0;
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at == line.size() || line[at] == '#') continue;
        const size_t equals = line.find('=', at);
        if (equals == std::string_view::npos) {
            bad("not NAME=VALUE");
            return file;
        }
        std::string name(line.substr(at, equals - at));
        while (!name.empty() && isBlank(name.back())) name.pop_back();
        if (!knownName(name)) {
            bad("unknown name \"" + name + "\" (ZUN_DRIVE_A ... ZUN_DRIVE_Z and dosbox are known)");
            return file;
        }
        if (lineOf.count(name)) {
            bad(name + " is set already on line " + std::to_string(lineOf[name]));
            return file;
        }
        lineOf[name] = number;
        at = equals + 1;
        while (at < line.size() && isBlank(line[at])) ++at;
        std::string value, why;
        if (!parseValue(line, at, &value, &why)) {
            bad(why);
            return file;
        }
        // An empty value stays empty and does not turn into the folder. From /cfg/zun14/drives,
        // ../images/hd becomes /cfg/images/hd.
        if (!value.empty() && value[0] != '/') {
            value = std::filesystem::path(folder + value).lexically_normal().string();
        }
        file.values[name] = value;
    }
    return file;
}

std::string applyDrivesFile(std::vector<std::string>* notes) {
    const DrivesFile file = readDrivesFile(drivesFilePath());
    if (!file.problem.empty()) return "drives file " + file.problem;
    for (const auto& [name, value] : file.values) {
        if (name == "dosbox") continue;
        if (std::getenv(name.c_str()) == nullptr) ::setenv(name.c_str(), value.c_str(), 0);
    }
    std::string conf;
    // A variable that is set but empty wins as well: conf is then "" and no DOSBox configuration
    // is read, even if the file names one.
    if (const char* named = std::getenv("ZUN_DOSBOX_CONF")) {
        conf = named;
    } else if (auto it = file.values.find("dosbox"); it != file.values.end()) {
        conf = it->second;
    }
    if (conf.empty()) return "";
    const DosboxDrives dosbox = readDosboxDrives(conf);
    // The variables from the drives file are already set at this point and stay set when the
    // configuration has a problem.
    if (!dosbox.problem.empty()) return "DOSBox configuration " + dosbox.problem;
    if (notes) *notes = dosbox.ignored;
    // The drives file's letters are in the environment by now, so this fills only the letters that
    // neither source has set.
    for (const auto& [letter, path] : dosbox.drives) {
        const std::string name = std::string("ZUN_DRIVE_") + letter;
        if (std::getenv(name.c_str()) == nullptr) ::setenv(name.c_str(), path.c_str(), 0);
    }
    return "";
}

}  // namespace platform

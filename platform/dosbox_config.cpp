/*
 * Turns the mount lines of an emulator configuration into a map from drive letter to host path.
 * readDosboxDrives walks the file once and passes over lines outside [autoexec]; words splits a
 * line, notUnderstood judges it, and hostPath resolves the path of one that passes. A line that
 * fails becomes a note and reading goes on, so it costs no other drive. Whether a mounted path
 * exists is not checked.
 */
#include "platform/dosbox_config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

// The cast keeps bytes above 127 non-negative, as std::tolower requires.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Carriage returns go too: the file is read in binary, so a CRLF line would otherwise end in one
// and hide the closing bracket of a section.
std::string trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Words split at blanks, a word in double quotes kept whole, as DOSBox's shell splits them.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at == line.size()) break;
        std::string word;
        if (line[at] == '"') {
            // A quote left open takes the rest of the line.
            const size_t end = line.find('"', at + 1);
            word = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') word += line[at++];
        }
        out.push_back(word);
    }
    return out;
}

// Why a mount or imgmount line is not one of the understood forms; "" when it is.
std::string notUnderstood(const std::vector<std::string>& w, bool image) {
    // The checks below index w[1], and the caller w[2], so the count comes first.
    if (w.size() < 3) return "no drive and path";
    const std::string letter = lower(w[1]);
    if (!(letter.size() == 1 || (letter.size() == 2 && letter[1] == ':')) || letter[0] < 'a' ||
        letter[0] > 'z') {
        return "not a drive letter";
    }
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string option = lower(w[i]);
        if (option.empty() || option[0] != '-') return "more than one path";
        if (i + 1 >= w.size()) return "option " + w[i] + " without its value";
        // Steps i onto the value, so below this w[i] is the value and w[i - 1] the option, both as
        // spelled in the file.
        const std::string value = lower(w[++i]);
        if (option == "-t") {
            const std::set<std::string> kinds = image ? std::set<std::string>{"floppy", "hdd"}
                                                      : std::set<std::string>{"dir", "floppy"};
            if (!kinds.count(value)) return "type " + w[i] + " is not a disk";
        } else if (image && option == "-fs") {
            if (value != "fat") return "file system " + w[i] + " is not FAT";
        } else if (!(image && option == "-size") && !(!image && option == "-label") &&
                   !(!image && option == "-freesize")) {
            return "option " + w[i - 1] + " is not understood";
        }
    }
    return "";
}

std::string hostPath(const std::string& path, const std::string& folder) {
    std::string p = path;
    // "~name" is not expanded and goes on as a relative path, as does "~/" when HOME is unset or
    // empty.
    if (p == "~" || p.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home && *home) p = home + p.substr(1);
    }
    // The folder is empty or ends in a slash, so plain joining works: "/cfg/" and "../c" give
    // "/c", by text alone without asking the disk.
    if (!p.empty() && p[0] != '/')
        p = std::filesystem::path(folder + p).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

DosboxDrives readDosboxDrives(const std::string& path) {
    DosboxDrives result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A failed open need not set errno, hence the fallback.
        result.problem = path + ": " + std::strerror(errno ? errno : ENOENT);
        return result;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string line;
    bool inAutoexec = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = trimmed(line);
        if (text.starts_with("[") && text.ends_with("]")) {
            inAutoexec = lower(text) == "[autoexec]";
            continue;
        }
        if (!inAutoexec) continue;
        std::vector<std::string> w = words(text.starts_with("@") ? text.substr(1) : text);
        if (w.empty()) continue;
        const std::string command = lower(w[0]);
        if (command != "mount" && command != "imgmount") continue;
        std::string why = notUnderstood(w, command == "imgmount");
        // '?' is used only when the drive word is missing; why is already set then, so it never
        // becomes a key.
        const char letter = w.size() > 1 ? static_cast<char>(std::toupper(w[1][0])) : '?';
        // The first mount of a letter wins; "c" and "C:" both count as 'C'.
        if (why.empty() && result.drives.count(letter)) why = "drive mounted already";
        if (!why.empty()) {
            result.ignored.push_back(path + ", line " + std::to_string(number) + ": " + text +
                                     ": " + why + ", ignored");
            continue;
        }
        result.drives[letter] = hostPath(w[2], folder);
    }
    return result;
}

}  // namespace platform

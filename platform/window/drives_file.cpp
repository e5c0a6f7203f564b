/*
 * Turns the text of a drives file into name and value pairs plus messages for the lines it
 * refuses, without running a shell. Each line that is not blank or a comment passes a name check,
 * a value check and, for directory variables, a whole-path check. A refused line adds one problem
 * and parsing goes on, so a single pass reports them all. The functions work only on the strings
 * they are given and open no file.
 */
#include "platform/window/drives_file.h"

#include <cctype>

namespace platform::window {

namespace {

// Needs at least one character after the prefix, so a bare "ZUN_" fails. A blank before the equals
// sign ends up in the name and fails here too.
bool isName(const std::string& name) {
    if (name.size() <= 4 || name.compare(0, 4, "ZUN_") != 0) return false;
    for (char c : name) {
        // The casts matter: the cctype functions are undefined for negative values, which a plain
        // char can hold for bytes above 7Fh.
        if (!(std::isupper(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

// Variables that name host directories: the program resolves them from wherever the desktop
// started it, so only a whole path means one place.
bool namesDirectory(const std::string& name) {
    // Eleven characters are the ten of the prefix and one more for the drive; a longer name with
    // this prefix is not held to a whole path.
    return (name.size() == 11 && name.compare(0, 10, "ZUN_DRIVE_") == 0) ||
           name == "ZUN_DVCONF_DIR";
}

// The value as the shell gives it, or false when the shell would do more with it than assign
// (expand, split, run, redirect).
bool shellValue(const std::string& raw, const std::string& home, std::string* value) {
    std::string text = raw;
    // The size test keeps a lone quote from serving as its own closing one; it falls through to
    // the unquoted check, which refuses it.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
        // text has lost its quotes by now, so raw tells which kind they were. Double quotes still
        // let the shell act on $, backquote and backslash; in single quotes only another single
        // quote matters, so '/d$x' is taken as it stands.
        if (text.find_first_of(raw.front() == '"' ? "\"$`\\" : "'") != std::string::npos) {
            return false;
        }
        *value = text;
        return true;
    }
    if (text.find_first_of(" \t\"'$`\\;&|<>(){}*?[]#") != std::string::npos) return false;
    // Only an unquoted tilde gets here, as in the shell. substr(1) keeps the slash: "~/dos/c" with
    // home "/home/me" becomes "/home/me/dos/c". With an empty home the tilde stays.
    if (text.rfind("~/", 0) == 0 && !home.empty()) text = home + text.substr(1);
    *value = text;
    return true;
}

}  // namespace

DrivesFile parseDrivesFile(const std::string& path, const std::string& text,
                           const std::string& home) {
    DrivesFile file;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // After a last line without a newline this lands past the end of the text, which ends the
        // loop.
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the one an editor shows.
        ++number;
        // Has to come before the trimming below, which strips only blanks and tabs and would stop
        // at a carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        const size_t last = line.find_last_not_of(" \t");
        line.erase(last + 1);
        // The search from index 7 allows several spaces after export. It finds something because
        // the line was trimmed and so cannot end in a space.
        if (line.rfind("export ", 0) == 0) line = line.substr(line.find_first_not_of(' ', 7));
        const std::string where = path + ", line " + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        std::string value;
        if (equals == std::string::npos || !isName(name) ||
            !shellValue(line.substr(equals + 1), home, &value)) {
            file.problems.push_back(where + "\"" + line +
                                    "\" is not of the form ZUN_DRIVE_C=/home/you/dos/c");
            continue;
        }
        // An empty value passes: it is a valid assignment and is handed on as empty.
        if (namesDirectory(name) && !value.empty() && value.front() != '/') {
            file.problems.push_back(where + name + "=" + value +
                                    " is a relative path: give the whole path, from /");
            continue;
        }
        // A repeated name is kept twice, in the file's order.
        file.variables.emplace_back(name, value);
    }
    return file;
}

std::string noDrivesFileMessage(const std::string& path, const std::string& why) {
    return "no drives file " + path + " (" + why +
           ")\nIt maps each DOS drive to a host directory, one line a drive, for example:\n"
           "ZUN_DRIVE_A=/home/you/dos/floppy\nZUN_DRIVE_C=/home/you/dos/c";
}

}  // namespace platform::window

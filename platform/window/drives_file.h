// The drives file of the desktop menu entries (~/.config/zun14/drives): one NAME=VALUE line for
// each ZUN_ variable, as a shell reads it (the entries source it), with blank lines and # comments.
// A desktop start has no terminal to say what is wrong with it, so the file is checked before the
// program starts and every fault is a refusal the window can show.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace platform::window {

struct DrivesFile {
    std::vector<std::pair<std::string, std::string>> variables;  // in the file's order
    std::vector<std::string> problems;                           // one line each
};

// Reads the file's text. home expands a leading "~/" as the shell does in an assignment.
DrivesFile parseDrivesFile(const std::string& path, const std::string& text,
                           const std::string& home);

// What a missing or unreadable file gets: where it belongs and a line to start it with.
std::string noDrivesFileMessage(const std::string& path, const std::string& why);

}  // namespace platform::window

/*
 * Builds tmux command lines, runs them through the shell, and reads back what they print. Each
 * TmuxSession owns a private directory whose socket path goes into every command, so start() must
 * succeed before keys can be sent or the screen captured. Nothing is pushed to the test: the wait
 * functions capture the pane or read the status file again and again through waitUntil.
 * styledLines then turns a styled capture into cells that can be compared.
 */
#include "tests/support/tmux_session.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zun::tmux {

namespace {

// The one session every server holds.
const char* const TARGET = " -t zun";

}  // namespace

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string runShell(const std::string& command, int* status) {
    std::string output;
    // Set first, so that a failed popen and an end by a signal both leave -1.
    if (status != nullptr) *status = -1;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    // The output has been read to its end by now, so the command is not cut off while writing.
    // pclose then waits for the shell and yields its status.
    const int result = ::pclose(pipe);
    if (status != nullptr && result != -1 && WIFEXITED(result)) *status = WEXITSTATUS(result);
    return output;
}

bool onPath(const std::string& tool) {
    int status = -1;
    runShell("command -v " + shellQuoted(tool) + " >/dev/null 2>&1", &status);
    return status == 0;
}

bool haveTmux() { return onPath("tmux"); }

std::string lineOf(const std::string& screen, int row) {
    std::istringstream lines(screen);
    std::string text;
    for (int i = 0; i <= row; ++i) {
        // Each pass reads one line, row + 1 in all; a screen with fewer lines ends the loop early
        // with an empty result.
        if (!std::getline(lines, text)) return {};
    }
    return text;
}

bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, so that a condition met during the final sleep, or during a slow done(),
    // still counts.
    return done();
}

TmuxSession::TmuxSession() {
    // Under tmux's own TMUX_TMPDIR or /tmp rather than $TMPDIR: a socket path must stay short.
    const char* base = std::getenv("TMUX_TMPDIR");
    std::string directoryHeld =
        (std::filesystem::path(base && *base ? base : "/tmp") / "zun-tmux-XXXXXX").string();
    char* directory = directoryHeld.data();
    // mkdtemp makes a directory only this user can enter. If it fails, directory_ stays empty,
    // which start() and the destructor take as the sign that there is nothing to use or remove.
    if (::mkdtemp(directory) != nullptr) {
        directory_ = directory;
        socket_ = directory_ + "/socket";
        exitFile_ = directory_ + "/exit-status";
    } else {
        error_ = "no private directory for the tmux socket";
    }
}

TmuxSession::~TmuxSession() {
    if (directory_.empty()) return;
    // The server is reached through the socket, so it must be ended before the directory holding
    // the socket is deleted.
    runShell(tmux("kill-server") + " >/dev/null 2>&1");
    runShell("rm -rf " + shellQuoted(directory_));
}

std::string TmuxSession::tmux(const std::string& arguments) const {
    // The prefix shared by all calls: no configuration file, and this session's socket in place of
    // the user's default server. Callers add the target and any redirection after it.
    return "tmux -f /dev/null -S " + shellQuoted(socket_) + " " + arguments;
}

bool TmuxSession::start(const std::string& command, int columns, int rows) {
    if (directory_.empty()) return false;
    // A test run from inside tmux would otherwise talk to that server's client.
    ::unsetenv("TMUX");
    int status = -1;
    // Standard error joins the output here, so error_ receives tmux's own message when it refuses.
    error_ = runShell(tmux("new-session -d -s zun -x " + std::to_string(columns) + " -y " +
                           std::to_string(rows) + " " + shellQuoted(command)) +
                          " 2>&1",
                      &status);
    return status == 0;
}

std::string TmuxSession::screen() const {
    return runShell(tmux("capture-pane -p") + TARGET + " 2>/dev/null");
}

std::string TmuxSession::styledScreen() const {
    return runShell(tmux("capture-pane -p -e") + TARGET + " 2>/dev/null");
}

std::string TmuxSession::format(const std::string& pattern) const {
    std::string out =
        runShell(tmux("display-message -p") + TARGET + " " + shellQuoted(pattern) + " 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void TmuxSession::keys(const std::string& names) const {
    // The names are not quoted, so the shell splits them: "M-x Enter" sends two keys. Text with
    // characters special to the shell must come already quoted.
    runShell(tmux("send-keys") + TARGET + " " + names + " 2>/dev/null");
}

void TmuxSession::bytes(const std::string& raw) const {
    std::string hex;
    char digits[4];
    // The unsigned type matters: a negative char would print as ffffffc3 instead of c3. ESC [
    // becomes " 1b 5b", and four chars hold the space, two digits and the terminator.
    for (unsigned char c : raw) {
        std::snprintf(digits, sizeof digits, " %02x", c);
        hex += digits;
    }
    runShell(tmux("send-keys") + TARGET + " -H" + hex + " 2>/dev/null");
}

void TmuxSession::resize(int columns, int rows) const {
    runShell(tmux("resize-window") + TARGET + " -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " 2>/dev/null");
}

bool TmuxSession::waitFor(const std::string& text) const {
    // Each poll takes a fresh capture, so text that shows only briefly between two polls can be
    // missed.
    return waitUntil([&] { return screen().find(text) != std::string::npos; });
}

bool TmuxSession::waitForGone(const std::string& text) const {
    return waitUntil([&] { return screen().find(text) == std::string::npos; });
}

std::string TmuxSession::recordExitStatus() const {
    // Written aside and renamed, so that a reader never sees half a file.
    const std::string file = shellQuoted(exitFile_);
    // $? is the status of the command run just before, so this must follow that command directly,
    // with nothing in between.
    return "echo $? > " + file + ".new && mv " + file + ".new " + file;
}

std::optional<int> TmuxSession::waitForExitStatus() const {
    std::optional<int> status;
    waitUntil([&] {
        std::ifstream in(exitFile_);
        int value = 0;
        // A file that does not exist yet fails to parse, and the polling goes on.
        if (in >> value) status = value;
        return status.has_value();
    });
    return status;
}

std::vector<StyledLine> styledLines(const std::string& screen) {
    // Starts with one row, and each line end opens another: "a\n" gives two rows, the second
    // empty.
    std::vector<StyledLine> lines(1);
    CellStyle style;
    for (size_t i = 0; i < screen.size();) {
        if (screen[i] == '\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            // Searching for the next 'm' relies on the capture holding no escape sequences but SGR
            // ones. An unfinished sequence ends the parse with the cells read so far.
            const size_t end = screen.find('m', i);
            if (end == std::string::npos) break;
            std::vector<int> params;
            // Skips ESC and '[' and splits the rest at semicolons: "1;31" gives 1 and 31. An empty
            // item counts as 0, and so does an empty list, as in ESC[m, which resets the style.
            std::stringstream list(screen.substr(i + 2, end - i - 2));
            for (std::string item; std::getline(list, item, ';');)
                params.push_back(item.empty() ? 0 : std::stoi(item));
            if (params.empty()) params.push_back(0);
            for (size_t k = 0; k < params.size(); ++k) {
                // Parameters apply in order, so "0;1;31" resets, then sets bold and colour 1.
                // Bright colours follow the first eight: 91 becomes 9.
                const int p = params[k];
                if (p == 0)
                    style = CellStyle{};
                else if (p == 1)
                    style.bold = true;
                else if (p == 4)
                    style.underline = true;
                else if (p == 7)
                    style.reverse = true;
                else if (p == 22)
                    style.bold = false;
                else if (p == 24)
                    style.underline = false;
                else if (p == 27)
                    style.reverse = false;
                else if (p >= 30 && p <= 37)
                    style.foreground = p - 30;
                else if (p == 39)
                    style.foreground = -1;
                else if (p >= 40 && p <= 47)
                    style.background = p - 40;
                else if (p == 49)
                    style.background = -1;
                else if (p >= 90 && p <= 97)
                    style.foreground = p - 90 + 8;
                else if (p >= 100 && p <= 107)
                    style.background = p - 100 + 8;
                else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                    (p == 38 ? style.foreground : style.background) = params[k + 2];
                    // Steps over the 5 and the colour index; otherwise the 1 in "38;5;1" would be
                    // read again as bold.
                    k += 2;
                }
            }
            i = end + 1;
            continue;
        }
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the two bytes of "é" make one
        // cell. A double-width character also makes one cell, so an index in the row is not always
        // a screen column.
        size_t length = 1;
        while (i + length < screen.size() &&
               (static_cast<unsigned char>(screen[i + length]) & 0xC0) == 0x80) {
            ++length;
        }
        lines.back().push_back({screen.substr(i, length), style});
        i += length;
    }
    return lines;
}

}  // namespace zun::tmux

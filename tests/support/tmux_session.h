// Driving a program on a real terminal: a detached tmux session on a server of its own, fed keys
// and raw terminal bytes, its pane read back as text (or with its styles) between polls.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zun::tmux {

// Text quoted for a POSIX shell, any quote in it included.
std::string shellQuoted(const std::string& text);

// Runs a shell command and returns its standard output; *status gets its exit status, or -1
// when it did not exit normally or could not be started.
std::string runShell(const std::string& command, int* status = nullptr);

// True when a program of that name is on the PATH.
bool onPath(const std::string& tool);
// True when a tmux program is on the PATH.
bool haveTmux();

// Line `row` (from 0) of a captured screen, empty past its end.
std::string lineOf(const std::string& screen, int row);

// Polls until done() holds or a deadline generous enough for a slow machine has passed; the
// result is done()'s last answer. The deadline only keeps a broken run from hanging.
bool waitUntil(const std::function<bool()>& done);

// One session on a tmux server of its own, whose socket lies in a private directory, so that
// nothing else the user runs is touched. The destructor ends the server and removes the
// directory, which also holds the exit-status file.
class TmuxSession {
  public:
    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts `command` (through sh) in a detached window of the given size, without reading any
    // tmux configuration. False when tmux refused; error() then says why.
    bool start(const std::string& command, int columns = 80, int rows = 25);
    const std::string& error() const { return error_; }

    // The pane's text, one line per row.
    std::string screen() const;
    // The same with the SGR sequences that set each cell's style.
    std::string styledScreen() const;
    std::string line(int row) const { return lineOf(screen(), row); }
    // A tmux format such as "#{alternate_on}" expanded for the pane, without its line end.
    std::string format(const std::string& pattern) const;

    // send-keys arguments: key names such as "Enter" or "M-x", or literal words.
    void keys(const std::string& names) const;
    // Raw bytes, as a terminal would send them (SGR mouse reports, for one).
    void bytes(const std::string& raw) const;
    void resize(int columns, int rows) const;

    // Polls until the pane shows text / no longer shows it (see waitUntil).
    bool waitFor(const std::string& text) const;
    bool waitForGone(const std::string& text) const;

    // A shell command for the pane that records the exit status of the command before it.
    std::string recordExitStatus() const;
    // Waits for the status recordExitStatus() writes; nothing if it never came.
    std::optional<int> waitForExitStatus() const;

  private:
    std::string tmux(const std::string& arguments) const;
    std::string directory_;
    std::string socket_;
    std::string exitFile_;
    std::string error_;
};

// Cell styles read from capture-pane -e output.
struct CellStyle {
    int foreground = -1, background = -1;  // -1: the terminal's default colour
    bool bold = false, underline = false, reverse = false;
    bool operator==(const CellStyle&) const = default;
};

struct StyledCell {
    std::string glyph;  // one UTF-8 character
    CellStyle style;
};

using StyledLine = std::vector<StyledCell>;

// The cells of a styled capture, row by row. capture-pane -e sends a style only where it
// changes, so a style carries over to later cells and lines.
std::vector<StyledLine> styledLines(const std::string& screen);

}  // namespace zun::tmux

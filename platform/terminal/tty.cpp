#include "platform/terminal/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Present only in sanitizer builds: their reports end the process without exit handlers.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace platform::terminal::tty {

namespace {

constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char MOUSE_ON[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
// Mouse off first: a report arriving after the shell is back would land on its command line. The
// blank screen matters on terminals without an alternate screen (the Linux console).
constexpr char LEAVE_SCREEN[] =
    "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr char LINUX_BELL_RESET[] = "\x1b[10]\x1b[11]";

constexpr int HELD_CAPACITY = 64 * 1024;
constexpr int TERMINATING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CRASHING[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything the signal handlers touch, hence plain data at namespace scope.
struct State {
    volatile sig_atomic_t active = 0;  // between enter() and leave()
    volatile sig_atomic_t shown = 0;   // the terminal is in screen mode right now
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t resumed = 0;
    int inFd = -1;
    int outFd = -1;
    Options options;
    termios saved{};
    termios raw{};
    bool handlersInstalled = false;
    bool atexitRegistered = false;
    struct sigaction previous[NSIG] {};
    char held[HELD_CAPACITY]{};
    volatile sig_atomic_t heldLength = 0;
    int stderrSaved = -1;  // the terminal's standard error while it goes to stderrCapture
    int stderrCapture = -1;
    int wakeup[2] = {-1, -1};  // self-pipe: read end, write end (both non-blocking)
};
State state;

// Async-signal-safe write of a whole buffer.
void writeRaw(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t done = ::write(fd, data, length);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += done;
        length -= static_cast<size_t>(done);
    }
}

void showScreen() {
    ::tcsetattr(state.inFd, TCSANOW, &state.raw);
    writeRaw(state.outFd, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    if (state.options.mouse) writeRaw(state.outFd, MOUSE_ON, sizeof MOUSE_ON - 1);
    state.shown = 1;
}

// Async-signal-safe: back to the terminal's own mode, as enter() found it.
void hideScreen() {
    if (!state.shown) return;
    state.shown = 0;
    writeRaw(state.outFd, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    if (state.options.linuxConsole) {
        writeRaw(state.outFd, LINUX_BELL_RESET, sizeof LINUX_BELL_RESET - 1);
    }
    ::tcsetattr(state.inFd, TCSANOW, &state.saved);
}

// Messages on standard error (a failed assertion, a sanitizer's report) would be drawn over the
// screen and vanish with it: while the screen is up they go to a memory file, shown afterwards.
void captureStderr() {
    if (!::isatty(STDERR_FILENO)) return;
    int capture = ::memfd_create("stderr", MFD_CLOEXEC);
    if (capture < 0) return;
    int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(capture, STDERR_FILENO) < 0) {
        ::close(capture);
        if (saved >= 0) ::close(saved);
        return;
    }
    state.stderrSaved = saved;
    state.stderrCapture = capture;
}

// Async-signal-safe.
void releaseStderr() {
    if (state.stderrSaved < 0) return;
    ::dup2(state.stderrSaved, STDERR_FILENO);
    ::close(state.stderrSaved);
    state.stderrSaved = -1;
    char buffer[4096];
    ::lseek(state.stderrCapture, 0, SEEK_SET);
    for (ssize_t count; (count = ::read(state.stderrCapture, buffer, sizeof buffer)) > 0;) {
        writeRaw(STDERR_FILENO, buffer, static_cast<size_t>(count));
    }
    ::close(state.stderrCapture);
    state.stderrCapture = -1;
}

// Async-signal-safe: the screen goes, what was said meanwhile follows.
void restore() {
    if (!state.active) return;
    state.active = 0;
    hideScreen();
    releaseStderr();
    int length = state.heldLength;
    state.heldLength = 0;
    writeRaw(state.outFd, state.held, static_cast<size_t>(length));
}

void onTerminate(int sig) {
    restore();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered when the handler returns: the process ends as the signal says
}

// Async-signal-safe: the parent of pid, from /proc; 0 when it cannot tell.
pid_t parentOf(pid_t pid) {
    char path[32] = "/proc/";
    char digits[12];
    int count = 0;
    for (pid_t rest = pid; rest > 0 && count < 11; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    size_t at = std::strlen(path);
    while (count > 0) path[at++] = digits[--count];
    std::memcpy(path + at, "/stat", 6);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so look after its last ')'.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || std::strlen(close) < 5) return 0;
    const char* field = close + 4;  // past ") S "
    pid_t parent = 0;
    for (; *field >= '0' && *field <= '9'; ++field) parent = parent * 10 + (*field - '0');
    return parent;
}

// Async-signal-safe: whether a stopped process can be brought back. A job-control shell puts each
// job in a process group of its own below it; where no member's parent is in another group of the
// same session (the group is orphaned: tmux new, xterm -e, ssh -t), nothing would ever send the
// SIGCONT, and the kernel itself refuses to stop such a group on SIGTSTP. The members that matter
// are the process and the ancestors sharing its group (a wrapper script).
bool resumable() {
    const pid_t group = ::getpgrp();
    const pid_t session = ::getsid(0);
    pid_t parent = ::getppid();
    for (int depth = 0; depth < 64 && parent > 1; ++depth) {
        if (::getsid(parent) != session) return false;
        if (::getpgid(parent) != group) return true;
        parent = parentOf(parent);
    }
    return false;
}

void onSuspend(int) {
    int savedErrno = errno;
    if (!resumable()) {
        errno = savedErrno;
        return;  // the key is ignored: the screen stays and the program goes on
    }
    hideScreen();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
    struct sigaction again {};
    again.sa_handler = onSuspend;
    sigemptyset(&again.sa_mask);
    ::sigaction(SIGTSTP, &again, nullptr);
    errno = savedErrno;
}

// Async-signal-safe: wakes a wait on the terminal. A full pipe already wakes it.
void wake() {
    if (state.wakeup[1] < 0) return;
    const char byte = 0;
    [[maybe_unused]] ssize_t done = ::write(state.wakeup[1], &byte, 1);
}

void onContinue(int) {
    int savedErrno = errno;
    // Also after SIGSTOP: the shell may have set its own modes meanwhile. Continued in the
    // background (bg), the screen waits for the fg that brings the next SIGCONT.
    if (state.active && ::tcgetpgrp(state.inFd) == ::getpgrp()) {
        showScreen();
        state.resumed = 1;
        state.resized = 1;
        wake();
    }
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    state.resized = 1;
    wake();
    errno = savedErrno;
}

void install(int sig, void (*handler)(int), bool keepIgnored) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, nullptr, &state.previous[sig]);
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (keepIgnored && state.previous[sig].sa_handler == SIG_IGN) return;
    ::sigaction(sig, &action, nullptr);
}

void installHandlers() {
    for (int sig : TERMINATING) install(sig, onTerminate, true);
    for (int sig : CRASHING) install(sig, onTerminate, false);
    install(SIGTSTP, onSuspend, true);
    install(SIGCONT, onContinue, false);
    install(SIGWINCH, onResize, false);
    state.handlersInstalled = true;
}

void removeHandlers() {
    if (!state.handlersInstalled) return;
    for (int sig : TERMINATING) ::sigaction(sig, &state.previous[sig], nullptr);
    for (int sig : CRASHING) ::sigaction(sig, &state.previous[sig], nullptr);
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) ::sigaction(sig, &state.previous[sig], nullptr);
    state.handlersInstalled = false;
}

void atExit() { leave(); }

}  // namespace

bool enter(int inFd, int outFd, const Options& options) {
    if (state.active || !::isatty(inFd)) return false;
    termios saved{};
    if (::tcgetattr(inFd, &saved) != 0) return false;
    state.inFd = inFd;
    state.outFd = outFd;
    state.options = options;
    state.saved = saved;
    termios raw = saved;
    // Keys one by one, no echo. Ctrl+C is a key that each program gives its own meaning; Ctrl+Z
    // (suspend) and Ctrl+\ (quit) keep their signals. Output processing stays as it was: the
    // screen is drawn with cursor addressing only.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    state.raw = raw;
    // Kept for the life of the process: a handler may still run after leave().
    if (state.wakeup[0] < 0 && ::pipe2(state.wakeup, O_NONBLOCK | O_CLOEXEC) != 0) {
        state.wakeup[0] = state.wakeup[1] = -1;
    }
    state.heldLength = 0;
    state.resized = 0;
    state.resumed = 0;
    if (!state.atexitRegistered) {
        std::atexit(atExit);
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(atExit);
        state.atexitRegistered = true;
    }
    installHandlers();
    captureStderr();
    state.active = 1;
    showScreen();
    return true;
}

void leave() {
    restore();
    removeHandlers();
}

bool active() { return state.active != 0; }

bool size(int* columns, int* rows) {
    winsize ws{};
    int fd = state.outFd >= 0 ? state.outFd : STDOUT_FILENO;
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

bool takeResized() {
    if (!state.resized) return false;
    state.resized = 0;
    return true;
}

bool takeResumed() {
    if (!state.resumed) return false;
    state.resumed = 0;
    return true;
}

int wakeupFd() { return state.wakeup[0]; }

void drainWakeups() {
    if (state.wakeup[0] < 0) return;
    char buffer[64];
    while (::read(state.wakeup[0], buffer, sizeof buffer) > 0) {
    }
}

void holdOutput(std::string_view text) {
    int length = state.heldLength;
    size_t room = static_cast<size_t>(HELD_CAPACITY - length);
    size_t count = text.size() < room ? text.size() : room;
    std::memcpy(state.held + length, text.data(), count);
    // The length grows only after the bytes are in place, so a signal never writes stale bytes.
    state.heldLength = length + static_cast<int>(count);
}

void writeAll(int fd, std::string_view text) { writeRaw(fd, text.data(), text.size()); }

}  // namespace platform::terminal::tty

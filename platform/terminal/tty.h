// The controlling terminal as a screen: raw input (Ctrl+C arrives as a key), the alternate
// screen, no line wrap, mouse tracking; and the way back, taken on every way out of the process
// (normal end, exit(), SIGINT, SIGTERM, SIGHUP, SIGQUIT, crash signals, which are raised again
// once the terminal is restored) and around a suspension (Ctrl+Z, then fg). Ctrl+Z suspends only
// where a job-control shell can resume the process; elsewhere it is ignored. One terminal per
// process: the signal handlers need it.
#pragma once
#include <string_view>

namespace platform::terminal::tty {

struct Options {
    bool mouse = true;          // SGR mouse reports, with motion whether or not a button is held
    bool linuxConsole = false;  // the leave sequence also resets the bell pitch set for tones
};

// Puts the terminal on inFd / outFd into screen mode; false (nothing changed) when inFd is no
// terminal or screen mode is already on.
bool enter(int inFd, int outFd, const Options& options);
// Restores the terminal as enter() found it, then writes what went to standard error meanwhile
// (when that is the terminal too) and the held output; safe to call again.
void leave();
// Between enter() and leave().
bool active();
// Size of the terminal in cells; false when it cannot tell.
bool size(int* columns, int* rows);
// True once after a SIGWINCH (or a resume, when the size may have changed too).
bool takeResized();
// True once after the process came back from a suspension: the screen must be redrawn.
bool takeResumed();
// Readable once a resize or a resume is to be taken (a self-pipe the signal handlers write to),
// so that a wait on the terminal wakes for them too; -1 before enter(). drainWakeups() empties it.
int wakeupFd();
void drainWakeups();
// Text for standard output while the screen is up, written after leave(), even on a signal. Holds
// 64 KiB; what does not fit is dropped.
void holdOutput(std::string_view text);
// Writes all of text to fd, retrying short and interrupted writes.
void writeAll(int fd, std::string_view text);

}  // namespace platform::terminal::tty

// What a child process is doing, as /proc shows it: whether it sits in a wait that only input
// (or a signal) can end. The end-to-end suites use it to tell "waiting for a key" from "busy".
#pragma once
#include <sys/types.h>

#include <optional>

namespace zun::proc {

// The system call a process is blocked in: its number and first three arguments.
struct BlockedCall {
    long number = -1;
    unsigned long long args[3] = {};
};

// Nothing while the process runs, or where /proc cannot tell.
std::optional<BlockedCall> blockedCall(pid_t pid);

// True when the process is blocked in poll(2) or ppoll(2) with no timeout: an idle program
// waiting for input. Empty where this host's system call numbers are not known (not x86-64).
std::optional<bool> waitsWithoutATimer(pid_t pid);

}  // namespace zun::proc

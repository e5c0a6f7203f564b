/*
 * Reads a process's entry in /proc to learn which system call it is blocked in, then judges by
 * that call's timeout argument whether the wait has a time limit.
 */
#include "tests/support/process_wait.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace zun::proc {

std::optional<BlockedCall> blockedCall(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    if (!(in >> number) || number == "running") return std::nullopt;
    BlockedCall call;
    try {
        call.number = std::stol(number);
        for (unsigned long long& arg : call.args) {
            std::string hex;
            // A process blocked outside a system call shows -1 and just two more words, so the
            // third read fails here and nothing is returned.
            if (!(in >> hex)) return std::nullopt;
            arg = std::stoull(hex, nullptr, 16);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return call;
}

std::optional<bool> waitsWithoutATimer(pid_t pid) {
#if defined(__x86_64__)
    constexpr long POLL = 7, PPOLL = 271;
    const std::optional<BlockedCall> call = blockedCall(pid);
    if (!call) return false;
    // poll's timeout is an int (-1: none); ppoll's a pointer (null: none).
    return (call->number == POLL && static_cast<uint32_t>(call->args[2]) == 0xFFFFFFFFu) ||
           (call->number == PPOLL && call->args[2] == 0);
#else
    (void)pid;
    return std::nullopt;
#endif
}

}  // namespace zun::proc

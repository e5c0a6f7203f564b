// The host's monotonic clock in milliseconds, for the host frontends: the clock that poll's
// timeouts run on, so that a wait until a moment never ends before it.
#pragma once
#include <time.h>

#include <cstdint>

namespace platform {

inline uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace platform

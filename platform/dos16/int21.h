// The one way the DOS build calls DOS and the BIOS: a software interrupt with the registers it
// reads and sets. Pointers
// passed in DX, SI or DI are offsets in the program's one segment (DS = ES = CS = SS).
#pragma once
#include <cstdint>

namespace dos16 {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;  // DOS's failure mark; AX then holds the error code
};

// Calls software interrupt N with `r` and returns the registers as its handler leaves them;
// *zero, when given, receives the zero flag (INT 16h tells a waiting key by it).
template <uint8_t N>
inline Registers interrupt(Registers r, bool* zero = nullptr) {
    // The flags through memory: the six registers are all taken. A pop into memory addressed by
    // the stack pointer uses it as it is after the pop.
    uint32_t flags;
    asm volatile(
        "int %[n]\n\t"
        "pushfl\n\t"
        "popl %[flags]"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
          "+D"(r.di), [flags] "=m"(flags)
        : [n] "i"(N)
        : "memory", "cc");
    r.carry = (flags & 0x01) != 0;
    if (zero) *zero = (flags & 0x40) != 0;
    return r;
}

// Calls INT 21h with `r` and returns the registers as DOS leaves them.
inline Registers int21(Registers r) { return interrupt<0x21>(r); }

// The 16-bit offset of an object in the program's segment.
inline uint16_t near(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace dos16

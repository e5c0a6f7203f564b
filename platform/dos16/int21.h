// The one way the DOS build calls DOS: INT 21h with the registers it reads and sets. Pointers
// passed in DX, SI or DI are offsets in the program's one segment (DS = ES = CS = SS).
#pragma once
#include <cstdint>

namespace dos16 {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;  // DOS's failure mark; AX then holds the error code
};

// Calls INT 21h with `r` and returns the registers as DOS leaves them.
inline Registers int21(Registers r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                   "=@ccc"(carry)
                 :
                 : "memory");
    r.carry = carry;
    return r;
}

// The 16-bit offset of an object in the program's segment.
inline uint16_t near(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace dos16

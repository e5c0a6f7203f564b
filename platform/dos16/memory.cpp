// Memory from the program's own segment: the bytes between the stack and the segment's end
// (see com.ld), handed out first fit and given back on delete, with neighbours joined.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dos16/runtime.h"

extern "C" char __heap_start[];
extern "C" char __heap_end[];

namespace {

// Each piece starts with its size, the header included, and whether it is free.
struct Piece {
    uint16_t size;
    uint16_t free;
};
constexpr std::size_t ALIGN = 4;

Piece* firstPiece() { return reinterpret_cast<Piece*>(__heap_start); }
Piece* nextPiece(Piece* p) {
    return reinterpret_cast<Piece*>(reinterpret_cast<char*>(p) + p->size);
}
bool isEnd(Piece* p) { return reinterpret_cast<char*>(p) >= __heap_end; }

}  // namespace

namespace dos16 {

void initHeap() {
    Piece* p = firstPiece();
    p->size = static_cast<uint16_t>(__heap_end - __heap_start);
    p->free = 1;
}

void* allocate(std::size_t size) {
    const std::size_t need = (size + sizeof(Piece) + ALIGN - 1) / ALIGN * ALIGN;
    for (Piece* p = firstPiece(); !isEnd(p); p = nextPiece(p)) {
        if (!p->free) continue;
        // Joins the free pieces that follow, given back since.
        while (!isEnd(nextPiece(p)) && nextPiece(p)->free)
            p->size = static_cast<uint16_t>(p->size + nextPiece(p)->size);
        if (p->size < need) continue;
        if (p->size - need >= sizeof(Piece) + ALIGN) {
            Piece* rest = reinterpret_cast<Piece*>(reinterpret_cast<char*>(p) + need);
            rest->size = static_cast<uint16_t>(p->size - need);
            rest->free = 1;
            p->size = static_cast<uint16_t>(need);
        }
        p->free = 0;
        return p + 1;
    }
    return nullptr;
}

void release(void* p) {
    if (p) (static_cast<Piece*>(p) - 1)->free = 1;
}

std::size_t heapSize() { return static_cast<std::size_t>(__heap_end - __heap_start); }

}  // namespace dos16

// No exceptions: a failed allocation ends the program with its message.
void* operator new(std::size_t size) {
    void* p = dos16::allocate(size);
    if (!p) dos16::fatal("Not enough memory");
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { dos16::release(p); }
void operator delete[](void* p) noexcept { dos16::release(p); }
void operator delete(void* p, std::size_t) noexcept { dos16::release(p); }
void operator delete[](void* p, std::size_t) noexcept { dos16::release(p); }

extern "C" {

void* memcpy(void* to, const void* from, size_t size) {
    auto* d = static_cast<char*>(to);
    const auto* s = static_cast<const char*>(from);
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(size) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t size) {
    auto* d = static_cast<char*>(to);
    const auto* s = static_cast<const char*>(from);
    if (d <= s || d >= s + size) return memcpy(to, from, size);
    while (size-- > 0) d[size] = s[size];
    return to;
}

void* memset(void* to, int value, size_t size) {
    auto* d = static_cast<char*>(to);
    asm volatile("rep stosb" : "+D"(d), "+c"(size) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t size) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

}  // extern "C"

// Start-up of a .COM program: DOS enters at 100h with CS = DS = ES = SS = the program segment
// prefix. The code moves the stack to the one that com.ld reserves, clears the uninitialised
// data, checks that the whole segment is the program's, gives the memory beyond it back to DOS,
// runs the static constructors, splits the command tail into words and calls dosMain.
#include <cstddef>
#include <cstdint>

#include "platform/dos16/int21.h"
#include "platform/dos16/runtime.h"

extern "C" char __bss_start[];
extern "C" char __bss_end[];
extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

extern "C" [[noreturn]] void startProgram();

asm(".section .startup,\"ax\",@progbits\n"
    ".globl _start\n"
    "_start:\n"
    "  cli\n"
    "  movl $__stack_top, %esp\n"
    "  sti\n"
    "  cld\n"
    "  calll startProgram\n"
    ".text\n");

namespace {

constexpr std::size_t MAX_WORDS = 16;
// The command tail: its length at 80h of the program segment prefix, its text from 81h.
constexpr uintptr_t TAIL_LENGTH = 0x80;
constexpr uintptr_t TAIL_TEXT = 0x81;
// The first segment beyond the memory DOS gave the program, at 2 in the prefix.
constexpr uintptr_t MEMORY_TOP = 0x02;
constexpr uint16_t SEGMENT_PARAGRAPHS = 0x1000;

char tail[128];
char programName[] = "DVPACK";
char* words[MAX_WORDS + 1];

uint16_t programSegment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// The words of the command tail, separated by blanks, as DOS passes them: unquoted.
int splitTail() {
    const auto length = static_cast<std::size_t>(*reinterpret_cast<volatile uint8_t*>(TAIL_LENGTH));
    const auto* text = reinterpret_cast<const volatile char*>(TAIL_TEXT);
    std::size_t n = 0;
    for (; n < length && n < sizeof tail - 1 && text[n] != '\r'; ++n) tail[n] = text[n];
    tail[n] = '\0';
    int count = 0;
    words[count++] = programName;
    for (std::size_t i = 0; i < n;) {
        while (i < n && (tail[i] == ' ' || tail[i] == '\t')) tail[i++] = '\0';
        if (i == n) break;
        if (count == MAX_WORDS) break;
        words[count++] = &tail[i];
        while (i < n && tail[i] != ' ' && tail[i] != '\t') ++i;
    }
    words[count] = nullptr;
    return count;
}

}  // namespace

extern "C" void startProgram() {
    for (char* p = __bss_start; p < __bss_end; ++p) *p = 0;
    const uint16_t top = *reinterpret_cast<volatile uint16_t*>(MEMORY_TOP);
    if (static_cast<uint32_t>(top) < static_cast<uint32_t>(programSegment()) + SEGMENT_PARAGRAPHS)
        dos16::fatal("Not enough memory");
    // The program keeps its one segment; DOS gets the rest back.
    dos16::Registers r;
    r.ax = 0x4A00;
    r.bx = SEGMENT_PARAGRAPHS;
    dos16::int21(r);
    dos16::initHeap();
    for (auto* f = __init_array_start; f != __init_array_end; ++f) (*f)();
    const int argc = splitTail();
    dos16::exit(dosMain(argc, words));
}

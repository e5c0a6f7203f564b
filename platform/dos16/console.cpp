/*
 * Prints text and numbers to DOS standard output and ends the program. Output passes through
 * print, which turns each line feed into CR LF. Nothing here allocates, so operator new can call
 * fatal when the heap is exhausted.
 */
#include "platform/dos16/int21.h"
#include "platform/dos16/runtime.h"

namespace dos16 {
namespace {

constexpr uint16_t STANDARD_OUTPUT = 1;

void writeOut(const char* data, std::size_t size) {
    // A DOS write of no bytes would cut a redirected output file at its position; "\n\n" yields
    // such empty pieces.
    if (size == 0) return;
    Registers r;
    r.ax = 0x4000;  // write to a handle
    r.bx = STANDARD_OUTPUT;
    r.cx = static_cast<uint16_t>(size);
    r.dx = near(data);
    int21(r);
}

}  // namespace

void print(std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        writeOut(text.data() + from, i - from);
        writeOut("\r\n", 2);
        from = i + 1;
    }
    writeOut(text.data() + from, text.size() - from);
}

void printNumber(int64_t value) {
    char digits[21];
    std::size_t at = sizeof digits;
    const bool negative = value < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Runs at least once, so 0 prints as "0".
    do {
        digits[--at] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) digits[--at] = '-';
    print(std::string_view(digits + at, sizeof digits - at));
}

void exit(int status) {
    Registers r;
    // AL takes the low byte only: -1 ends as 255.
    r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
    int21(r);
    for (;;) {
    }
}

void fatal(std::string_view message) {
    print(message);
    print("\n");
    exit(255);
}

}  // namespace dos16

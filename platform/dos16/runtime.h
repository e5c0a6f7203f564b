// The DOS build's runtime: start-up, console output, memory and the end of the program. A
// program provides dosMain; the start-up code has run the static constructors by then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The program: the words of the command tail as argv[1..], the program's name as argv[0].
// Returns the exit status.
int dosMain(int argc, char** argv);

namespace dos16 {

// Writes `text` to standard output in text mode: each "\n" leaves as CR LF. Redirection of the
// output (PROG > FILE) is DOS's.
void print(std::string_view text);
// The decimal digits of `value`.
void printNumber(int64_t value);

// Ends the program with `status`; files still open are closed by DOS.
[[noreturn]] void exit(int status);
// Prints `message` and a line end, and ends the program with status 255.
[[noreturn]] void fatal(std::string_view message);

// Memory from the program's segment: null when no piece of `size` bytes is free.
void* allocate(std::size_t size);
void release(void* p);
std::size_t heapSize();
void initHeap();

}  // namespace dos16

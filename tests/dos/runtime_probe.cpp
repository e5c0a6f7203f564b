// A DOS program that puts the DOS runtime through its services and prints what it found, one
// fact a line, for tests/dos/dos_runtime_test.cpp to check in DOSBox.
#include <cstdint>
#include <string_view>

#include "platform/dos16/file.h"
#include "platform/dos16/runtime.h"

namespace {

using dos16::print;
using dos16::printNumber;

// Set by a static constructor: the start-up code runs them before dosMain.
struct Constructed {
    Constructed() : value(1234) {}
    int value;
};
Constructed constructed;

void fact(std::string_view name, int64_t value) {
    print(name);
    print(" ");
    printNumber(value);
    print("\n");
}

void files() {
    dos16::File f;
    fact("create", f.create("BIG.DAT"));
    // Beyond 16 bits of offset, and beyond 24.
    fact("write-far", f.writeAt(3000000, "END", 3));
    fact("size", f.size());
    char back[4] = {};
    fact("read-far", f.readAt(3000000, back, 3));
    fact("read-far-matches", std::string_view(back, 3) == "END");
    fact("read-at-end", f.readAt(3000003, back, 3));
    fact("truncate", f.truncate(70000));
    fact("size-after-truncate", f.size());
    fact("close", f.close());
    fact("open-missing", f.open("NONE.DAT", dos16::Access::read));
    fact("open-missing-directory", f.open("NODIR\\X.DAT", dos16::Access::read));
    fact("rename", dos16::renameFile("BIG.DAT", "MOVED.DAT"));
    fact("open-old-name", f.open("BIG.DAT", dos16::Access::read));
    fact("remove", dos16::removeFile("MOVED.DAT"));
    fact("remove-again", dos16::removeFile("MOVED.DAT"));
    dos16::FileSearch search;
    int64_t found = 0;
    for (bool more = search.first("FIND*.*"); more; more = search.next()) ++found;
    fact("found", found);
}

void memory() {
    // Every piece of 1 KB the heap holds, given back, and then one piece as large as all of them.
    void* pieces[64];
    int64_t n = 0;
    while (n < 64 && (pieces[n] = dos16::allocate(1024)) != nullptr) ++n;
    fact("pieces-before-full", n > 8 && n < 64);
    for (int64_t i = 0; i < n; ++i) dos16::release(pieces[i]);
    void* whole = dos16::allocate(static_cast<std::size_t>(n) * 1024);
    fact("joined-again", whole != nullptr);
    dos16::release(whole);
}

// Kept out of the compiler's sight, so that the divisions happen at run time.
volatile int64_t big = 1000000000000000007LL;
volatile int64_t seven = 7;

void arithmetic() {
    fact("quotient", big / seven);
    fact("remainder", big % seven);
    fact("negative-quotient", -big / seven);
    fact("negative-remainder", -big % seven);
    fact("unsigned-quotient", static_cast<int64_t>(static_cast<uint64_t>(-big) / 10u >> 1));
}

}  // namespace

int dosMain(int argc, char** argv) {
    fact("argc", argc);
    for (int i = 1; i < argc; ++i) {
        print("arg ");
        print(argv[i]);
        print("\n");
    }
    fact("constructed", constructed.value);
    files();
    memory();
    arithmetic();
    return 42;
}

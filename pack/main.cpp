#include "pack/dvpack.h"

int main(int argc, char** argv) {
    pack::StdOutput out;
    const auto fs = pack::makePosixFs();
    return pack::runDvpack(argc, argv, out, *fs);
}

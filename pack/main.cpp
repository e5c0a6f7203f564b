#include "pack/dvpack.h"

int main(int argc, char** argv) {
    pack::StdOutput out;
    const auto fs = pack::makePosixFs();
    const pack::SignalsEndTheRun signals(argc == 2 ? argv[1] : "");
    return pack::runDvpack(argc, argv, out, *fs);
}

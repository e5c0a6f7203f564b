#include "pack/dvpack.h"

int main(int argc, char** argv) {
    pack::StdOutput out;
    const auto fs = pack::makePosixFs();
    const pack::Arguments args = pack::parseArguments(argc, argv);
    const pack::SignalsEndTheRun signals(args.files.size() == 1 ? args.files.front() : "",
                                         args.check);
    return pack::runDvpack(argc, argv, out, *fs);
}

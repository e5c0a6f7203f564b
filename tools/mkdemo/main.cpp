// mkdemo DIRECTORY: writes the fifteen demo distribution files into DIRECTORY (made if missing).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mkdemo/distribution.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo DIRECTORY\n");
        return 2;
    }
    std::string directory = argv[1];
    // An existing name is accepted, so the tool can be run again on the same directory. Only the
    // last path component is made: a missing parent ends here with status 1, before any demo file
    // is written.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "mkdemo: %s: %s\n", directory.c_str(), std::strerror(errno));
        return 1;
    }
    std::string failure = mkdemo::writeDistribution(directory);
    if (!failure.empty()) {
        std::fprintf(stderr, "mkdemo: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}

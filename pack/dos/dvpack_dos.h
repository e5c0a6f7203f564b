// DVPACK on DOS: the host program's course (pack/dvpack.cpp) over DOS's file services, with the
// shared header check, folder copy and rewrite mark (pack/rebuild_core.h). What DOS lacks, it
// leaves out: no locks, no second names, no options; doc/dvpack.1 tells which is which.
#pragma once

namespace pack {

// The whole program over the words of the command tail. Returns the exit status: 0 after a
// complete rebuild, 1 after the usage line, 255 after a failure.
int runDvpackDos(int argc, char** argv);

}  // namespace pack

// DVPACK: saves a backup of one NoteBook file beside it, then rebuilds the file from the backup,
// in place or into a new file that takes its name (see pack/backup.h and pack/rebuild.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pack/hostfile.h"
#include "pack/rebuild.h"

namespace pack {

// Standard output, flushed after every message.
class StdOutput final : public Output {
  public:
    void print(std::string_view text) override;
};

// The command line: GNU long options, file names, and -- before names that begin with -.
struct Arguments {
    std::vector<std::string> files;
    bool check = false, verbose = false, help = false, version = false;
    std::string unknown;  // the first option that is none of these
};
Arguments parseArguments(int argc, char** argv);

// The whole program: the NoteBook file to rebuild, or --check FILE, --verbose FILE, --help or
// --version. Returns the exit status: 0 after a complete rebuild, the help or the version; 1
// after the usage line for anything but one file, or for an unknown short option; 2 for an
// unknown long option or --check or --verbose without one file; --check's own (see
// pack/check.h); 255 after a failure. The output ends with a line end.
int runDvpack(int argc, char** argv, Output& out, HostFs& fs, const PackLimits& limits = {});

// For the process that runs dvpack on the host, while it lives: SIGINT, SIGTERM and SIGHUP end
// the process with "**Error** Interrupted", and SIGBUS (a backup that shrinks while it is
// read) with the "is destroyed" message for `noteBookPath` (with "shrank while it was read"
// where the run only reads, as --check does), each with status 255 and every
// temporary name deleted first; the NoteBook file and the backup are then as after any
// failure. A write past the file-size limit fails as a write instead of ending the process.
// Once it goes, the run is over and the three interrupts wait, unheard, for the exit.
class SignalsEndTheRun {
  public:
    explicit SignalsEndTheRun(const std::string& noteBookPath, bool readOnly = false);
    ~SignalsEndTheRun();
    SignalsEndTheRun(const SignalsEndTheRun&) = delete;
    SignalsEndTheRun& operator=(const SignalsEndTheRun&) = delete;
};

}  // namespace pack

// DVPACK: saves a backup of one NoteBook file beside it, then rebuilds the file from the backup,
// in place or into a new file that takes its name (see pack/backup.h and pack/rebuild.h).
#pragma once
#include <string>
#include <string_view>

#include "pack/hostfile.h"
#include "pack/rebuild.h"

namespace pack {

// Standard output, flushed after every message.
class StdOutput final : public Output {
  public:
    void print(std::string_view text) override;
};

// The whole program: argv[1] is the NoteBook file, or --help or --version. Returns the exit
// status: 0 after a complete rebuild, the help or the version, 1 after the usage line (also
// for an unknown option), 255 after a failure. The output ends with a line end.
int runDvpack(int argc, char** argv, Output& out, HostFs& fs, const PackLimits& limits = {});

// For the process that runs dvpack on the host, while it lives: SIGINT, SIGTERM and SIGHUP end
// the process with "**Error** Interrupted", and SIGBUS (a backup that shrinks while it is
// read) with the "is destroyed" message for `noteBookPath`, each with status 255 and every
// temporary name deleted first; the NoteBook file and the backup are then as after any
// failure. A write past the file-size limit fails as a write instead of ending the process.
// Once it goes, the run is over and the three interrupts wait, unheard, for the exit.
class SignalsEndTheRun {
  public:
    explicit SignalsEndTheRun(const std::string& noteBookPath);
    ~SignalsEndTheRun();
    SignalsEndTheRun(const SignalsEndTheRun&) = delete;
    SignalsEndTheRun& operator=(const SignalsEndTheRun&) = delete;
};

}  // namespace pack

// DVPACK: saves a backup of one NoteBook file beside it, then rebuilds the file from the backup,
// in place or into a new file that takes its name (see pack/backup.h and pack/rebuild.h).
#pragma once
#include <string_view>

#include "pack/hostfile.h"
#include "pack/rebuild.h"

namespace pack {

// Standard output, flushed after every message.
class StdOutput final : public Output {
  public:
    void print(std::string_view text) override;
};

// The whole program: argv[1] is the NoteBook file. Returns the exit status: 0 after a
// complete rebuild, 1 after the usage line, 255 after a failure.
int runDvpack(int argc, char** argv, Output& out, HostFs& fs, const PackLimits& limits = {});

}  // namespace pack

// The backup that dvpack saves before it rewrites a NoteBook file.
#pragma once
#include <cstdint>
#include <string>

#include "pack/hostfile.h"
#include "pack/rebuild.h"

namespace pack {

// The argument's drive, directory and base name with the extension ".BAK", split by the DOS
// path rules (either separator). Long host names are kept whole, so that two notebooks never
// share a backup; a leading full stop (a hidden host file) starts the base name, not an
// extension.
std::string backupPathFor(const std::string& noteBookPath);

// True when the argument's own extension is ".BAK" in any case.
bool hasBackupExtension(const std::string& noteBookPath);

// Copies the NoteBook file into a new file beside the backup, makes it durable and only then
// puts it in place of the backup, so that an old backup is replaced by a complete one or not
// at all; an old backup that could not be opened for writing is not replaced. 0, or -1 after
// printing one message; the NoteBook file is never written.
int16_t makeBackup(HostFs& fs, const std::string& backupPath, const std::string& noteBookPath,
                   Output& out);

}  // namespace pack

// The backup that dvpack saves before it rewrites a NoteBook file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A partly rebuilt NoteBook file whose only copy the backup is: one beside it that shares its
// name, with a mark that names the backup as it is now, or a mark cut short that names none.
// Empty when there is none, or no backup.
std::string partlyRebuiltRelyingOn(HostFs& fs, const std::string& backupPath,
                                   const std::string& noteBookPath);

// The file beside `noteBookPath` in the state that `mark` names: the backup holding the copy of
// a partly rebuilt NoteBook file, whichever of its names the rewrite went by. Empty when none
// is left there.
std::string fileNamedByMark(HostFs& fs, const std::string& noteBookPath, const MarkId& mark);

// The one line printed when another run holds `path`.
std::string inUseMessage(const std::string& path);

// Locks held to the end of a run.
using HeldLocks = std::vector<std::unique_ptr<FileLock>>;

// Saves the contents of the NoteBook file, open as `noteBook`, under the backup's name,
// durably, and only then puts them in place of an old backup, so that it is replaced by a
// complete one or not at all; an old backup that could not be opened for writing is not
// replaced. The backup's name is taken only by a run that holds the lock of the file it leads
// to (the old backup, then the new one, kept in *locks), or only while no file has it: a
// second run meanwhile stops with inUseMessage. 0, or -1 after printing one message; the
// NoteBook file is never written.
//
// Where a new file can take the NoteBook file's place unnoticed (HostFs::createReplacement),
// the NoteBook file itself becomes the backup, under a second name, and *replacement receives
// the new file that the rebuild is to fill: no byte is copied. Otherwise the contents are
// copied into a new file that becomes the backup, *replacement is left empty, and the NoteBook
// file is rebuilt in place.
int16_t makeBackup(HostFs& fs, const std::string& backupPath, const std::string& noteBookPath,
                   HostFile& noteBook, Output& out, Replacement* replacement, HeldLocks* locks);

}  // namespace pack

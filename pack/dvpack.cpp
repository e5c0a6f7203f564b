#include "pack/dvpack.h"

#include <cstdio>
#include <string>
#include <utility>

#include "pack/backup.h"

#ifndef DVPACK_VERSION
#define DVPACK_VERSION "unknown"
#endif

namespace pack {

void StdOutput::print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

namespace {

constexpr int STATUS_USAGE = 1;
constexpr int STATUS_FAILED = 255;  // the failure value -1 as an exit code keeps

int exitStatus(int16_t status) { return status == 0 ? 0 : STATUS_FAILED; }

}  // namespace

int runDvpack(int argc, char** argv, Output& out, HostFs& fs, const PackLimits& limits) {
    out.print("DVPACK " DVPACK_VERSION ", the NoteBook rebuild utility of the ZUN-14 package\n");
    if (argc != 2) {
        out.print("Usage: DVPACK.EXE <NoteBook-file>\n");
        return STATUS_USAGE;
    }
    const std::string noteBookPath = argv[1];
    const std::string backupPath = backupPathFor(noteBookPath);
    // A run stopped between its last two steps leaves the backup's name as a second name of the
    // NoteBook file: it holds nothing of its own, and dropping it loses nothing.
    if (!hasBackupExtension(noteBookPath) && fs.sameFile(noteBookPath, backupPath) &&
        fs.hasOtherNames(backupPath))
        fs.remove(backupPath);
    // The backup would overwrite the very file it is to save.
    if (hasBackupExtension(noteBookPath) || fs.sameFile(noteBookPath, backupPath)) {
        out.print("\n**Error** " + noteBookPath + " can't be its own backup " + backupPath);
        return STATUS_FAILED;
    }
    Replacement replacement;
    const int16_t backedUp = makeBackup(fs, backupPath, noteBookPath, out, &replacement);
    if (backedUp != 0) return exitStatus(backedUp);
    return exitStatus(
        rebuildNoteBook(fs, noteBookPath, backupPath, out, std::move(replacement), limits));
}

}  // namespace pack

// The rebuild: copies the part of a NoteBook that the root folder reaches from a source file
// into an empty target, depth first, with every offset renumbered.
//
//   1. Read and check the header, write it at 0 with the mark of a rewrite under way (see
//      pack/notebook.h) in place of its signature.
//   2. Copy the root folder at the end of the target: reserve its zeroed block, then take its
//      entries in slot order up to the first free slot; a record is appended when its entry is
//      reached, a sub-folder is copied the same way before the next entry, a parent link takes
//      the new offset of the enclosing folder's parent.
//   3. Cut the file to its new length, rewrite the header with the root's new offset and put
//      the signature back, last: only a complete rewrite passes the header check.
//
// The output is the one of a straightforward seek-and-write implementation, byte for byte,
// also after a failure, but the source is seen whole in one mapped view (through a few large
// windows where the host offers none), so that where the records lie costs nothing; records go
// to the target by large gathered writes straight from the view (only folder blocks are held
// in memory), and the nesting is kept on an explicit stack, so memory of its own grows with
// nesting depth only: the view's pages are the page cache's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pack/hostfile.h"
#include "pack/notebook.h"
#include "pack/rebuild_core.h"

namespace pack {

// Where messages go: standard output in the program, a string in tests.
class Output {
  public:
    virtual ~Output() = default;
    virtual void print(std::string_view text) = 0;
};

// Reads the header at the start of `file` into *header and checks its signature and version,
// printing the failure ("Can't read a header from file", "Specifyed file isn't Dorvane
// NoteBook file", "Incorrected version of Dorvane NoteBook file"). With `acceptMark`, a
// rewrite's mark, whole or in part, is `rewriting`, without a message; else it fails as what
// it is not.
HeaderCheck checkHeader(HostFile& file, Output& out, std::array<uint8_t, HEADER_SIZE>* header,
                        bool acceptMark);

// The bytes by which the mark of a rewrite names the backup it reads, and back.
MarkId markIdOf(const FileIdentity& backup);
FileIdentity identityOfMark(const MarkId& mark);

// The length the target of a rebuild of `source` has when the rebuild ends, complete or not,
// found from the tree without writing anything (for a source that passes the header check).
// A folder reached several times is copied each time, so a small file can lead to far more
// than its offsets can address: the result saturates rather than wraps. Each folder's subtree
// is examined once, however often it is reached.
int64_t rebuiltLength(HostFile& source, const PackLimits& limits = {});
// The same with the folder blocks and records written until then, each copy counted.
struct RebuildCount {
    int64_t length = 0;
    int64_t folders = 0;
    int64_t records = 0;
};
RebuildCount countRebuild(HostFile& source, const PackLimits& limits = {});

// `file`, keeping the first view taken of it while it lives and serving later views that lie
// within that one from it: a file read twice over, its rebuilt length found and then rebuilt
// from, is mapped once. Meant for a file that is only read meanwhile: a view lent from the kept
// one ends where the file ended when that was taken.
std::unique_ptr<HostFile> keepingItsView(std::unique_ptr<HostFile> file);

// Rebuilds `source` into `target`, overwriting the target from its start and cutting it to the
// rebuilt length. After a header check failure the target is untouched; after any later
// failure it holds what was written up to it, under the mark of a rewrite under way (named by
// the source's identity), and never passes the header check. Overwriting in place rather than
// emptying the file first spares the host from freeing and allocating every block again; the
// backup holds the former contents meanwhile. Prints at most one message; the name in "is
// destroyed" is `noteBookPath`. Returns 0, or -1 after a failure; *written, when given, tells
// whether the target was written at all. The target is neither synced nor closed.
int16_t rebuildStreams(HostFile& source, HostFile& target, const std::string& noteBookPath,
                       Output& out, const PackLimits& limits = {}, bool* written = nullptr);

// A new file that is to take the NoteBook file's name once it is filled; none (null) when the
// NoteBook file is rewritten in place.
struct Replacement {
    std::unique_ptr<HostFile> file;
    std::string path;                // empty while the file has no name
    std::unique_ptr<FileLock> lock;  // held from its making to the end of the run

    // Closes and deletes the new file, if any: nothing is to take the NoteBook file's place.
    void discard(HostFs& fs);
};

// Opens the backup as the source (or reads `source`, the file the backup's name leads to, open
// already) and the NoteBook file as the target (or fills `replacement` and renames it over the
// NoteBook file at the end, also after a failure that wrote it, so that both ways leave the same
// bytes), rebuilds, starts writing the target out to the device and closes both. 0, or -1 after
// printing the failure.
int16_t rebuildNoteBook(HostFs& fs, const std::string& noteBookPath, const std::string& backupPath,
                        Output& out, Replacement replacement, const PackLimits& limits = {},
                        std::unique_ptr<HostFile> source = {});

}  // namespace pack

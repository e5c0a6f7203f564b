// dvpack --check: what a rebuild of a NoteBook file would keep, drop and break on, found by
// reading the file only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/hostfile.h"
#include "pack/rebuild.h"

namespace pack {

// A place where the tree breaks the format so that a rebuild fails.
struct TreeBreak {
    std::string path;  // the entries' names from the root ("/" the root folder, "header")
    int64_t at = 0;    // the offset of the entry in the file (82: the header's root offset)
    std::string what;
};

struct Survey {
    int64_t fileSize = 0;
    RebuildCount rebuilt;           // what a rebuild writes (up to its failure, if it fails)
    int64_t deadBytes = 0;          // bytes that nothing the root reaches lies in
    int64_t droppedEntries = 0;     // slots in use behind a free one, in the folders reached
    std::vector<TreeBreak> breaks;  // every one; none exactly when a rebuild completes
};

// Surveys a source that passes the header check, each folder examined once however often it
// is reached.
Survey surveyNoteBook(HostFile& source, const PackLimits& limits = {});

// The whole of `dvpack --check FILE`: reads the file and nothing else, holding its lock only
// while it reads, and prints the report. Returns 0 when it is a compact and sound NoteBook, 1
// when a rebuild would make it smaller, 255 when it is no NoteBook or a rebuild would fail.
int checkNoteBook(HostFs& fs, const std::string& path, Output& out, const PackLimits& limits = {});

}  // namespace pack

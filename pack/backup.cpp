#include "pack/backup.h"

#include <algorithm>
#include <array>

#include "pack/backup_name.h"

namespace pack {
namespace {

struct DosPath {
    std::string drive;
    std::string directory;  // with its trailing separator, if any
    std::string base;
    std::string extension;  // with its dot
};

DosPath splitDosPath(const std::string& path) {
    const DosPathParts parts = splitDosPathParts(path);
    return {path.substr(0, parts.driveEnd),
            path.substr(parts.driveEnd, parts.directoryEnd - parts.driveEnd),
            path.substr(parts.directoryEnd, parts.baseEnd - parts.directoryEnd),
            path.substr(parts.baseEnd)};
}

// How a way of making the backup ended. Whatever it was, an old backup is still in place unless
// it is `made`.
enum class Backup {
    made,
    notBegun,    // nothing has changed: try the other way
    cantCreate,  // no new file beside the backup
    inUse,       // another run made a backup of that name meanwhile
    failed,
};

// Puts the complete new backup `from` under the backup's name: over the old backup, whose lock
// this run holds, or where none was, only while there still is none.
Backup putInPlace(HostFs& fs, const std::string& from, const std::string& backupPath,
                  bool oldBackup) {
    const int rc = oldBackup ? fs.rename(from, backupPath) : fs.renameNoReplace(from, backupPath);
    if (rc == 0) return Backup::made;
    fs.remove(from);
    return rc > 0 ? Backup::inUse : Backup::failed;
}

// The NoteBook file's data stored and a second name for it in place of the backup; the
// NoteBook file's lock is the backup's too. The name goes to the file this run holds, never to
// whatever the NoteBook file's name leads to by now. Where no backup was, the backup's name is
// given at once, so that nothing else ever is a second name of the NoteBook file; over an old
// backup a temporary name comes first.
Backup linkBackup(HostFs& fs, HostFile& noteBook, const std::string& backupPath, bool oldBackup) {
    if (noteBook.sync() != 0) return Backup::notBegun;
    std::string linkPath;
    if (!oldBackup) {
        const int rc = noteBook.addName(backupPath, false, &linkPath);
        return rc == 0 ? Backup::made : rc > 0 ? Backup::inUse : Backup::notBegun;
    }
    if (noteBook.addName(backupPath, true, &linkPath) != 0) return Backup::notBegun;
    return putInPlace(fs, linkPath, backupPath, oldBackup);
}

// The NoteBook file's contents in a new, durable file in place of the backup.
Backup copyBackup(HostFs& fs, HostFile& noteBook, const std::string& backupPath,
                  const std::string& noteBookPath, bool oldBackup, HeldLocks* locks) {
    std::string tempPath;
    auto temp = fs.createTemp(backupPath, noteBookPath, &tempPath);
    if (!temp) return Backup::cantCreate;
    // Locked before anyone can see it under the backup's name.
    locks->push_back(temp->lock());
    bool complete = true;
    constexpr std::size_t CHUNK = 4 * 1024 * 1024;
    for (int64_t offset = 0;;) {
        const long long n = noteBook.copyTo(*temp, offset, CHUNK);
        if (n < 0) {
            complete = false;
            break;
        }
        if (n == 0) break;
        offset += n;
    }
    complete = complete && temp->sync() == 0;
    // A file without a name gets one now that it is complete; closing would drop it.
    complete = complete && temp->name(backupPath, &tempPath) == 0;
    complete = temp->close() == 0 && complete;
    if (!complete) {
        if (!tempPath.empty()) fs.remove(tempPath);
        return Backup::failed;
    }
    return putInPlace(fs, tempPath, backupPath, oldBackup);
}

}  // namespace

std::string backupPathFor(const std::string& noteBookPath) {
    const DosPath p = splitDosPath(noteBookPath);
    return p.drive + p.directory + p.base + std::string(BACKUP_EXTENSION);
}

bool hasBackupExtension(const std::string& noteBookPath) {
    return endsInBackupExtension(noteBookPath);
}

namespace {

// The mark in the header of `path`, whole or in part: true with *mark set (zeros for a mark cut
// short).
bool readMark(HostFile& file, MarkId* mark) {
    std::array<uint8_t, HEADER_SIZE> header{};
    return file.readAt(0, header.data(), HEADER_SIZE) > 0 && hasRewriteMark(header, mark);
}

std::string directoryPart(const std::string& path) {
    const DosPath p = splitDosPath(path);
    return p.drive + p.directory;
}

}  // namespace

std::string partlyRebuiltRelyingOn(HostFs& fs, const std::string& backupPath,
                                   const std::string& noteBookPath) {
    const auto backup = fs.open(backupPath, OpenMode::read);
    if (!backup) return {};
    const MarkId now = markIdOf(backup->identity());
    const MarkId none{};
    std::vector<DirectoryEntry> entries;
    if (fs.listDirectoryOf(backupPath, &entries) != 0) return {};
    // Sorted, so that of several the same one is named every time.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    const std::string directory = directoryPart(backupPath);
    for (const DirectoryEntry& e : entries) {
        const std::string path = directory + e.name;
        // Only a name whose backup this is could have been rebuilt from it.
        if (path == noteBookPath || hasBackupExtension(path) || backupPathFor(path) != backupPath)
            continue;
        // The file read is the file judged: not the backup itself under another name.
        const auto file = fs.open(path, OpenMode::read);
        MarkId mark;
        if (file && readMark(*file, &mark) && (mark == now || mark == none) &&
            !isSameFile(file->identity(), backup->identity()))
            return path;
    }
    return {};
}

std::string fileNamedByMark(HostFs& fs, const std::string& noteBookPath, const MarkId& mark) {
    const FileIdentity named = identityOfMark(mark);
    if (named.inode == 0) return {};
    std::vector<DirectoryEntry> entries;
    if (fs.listDirectoryOf(noteBookPath, &entries) != 0) return {};
    const std::string directory = directoryPart(noteBookPath);
    for (const DirectoryEntry& e : entries) {
        if (e.inode != named.inode) continue;
        const std::string path = directory + e.name;
        const auto file = fs.open(path, OpenMode::read);
        if (file && markIdOf(file->identity()) == mark) return path;
    }
    return {};
}

std::string inUseMessage(const std::string& path) { return "\n**Error** " + path + " is in use"; }

int16_t makeBackup(HostFs& fs, const std::string& backupPath, const std::string& noteBookPath,
                   HostFile& noteBook, Output& out, Replacement* replacement, HeldLocks* locks) {
    *replacement = {};
    // An existing backup is replaced only where it could be written over: a read-only file,
    // a directory or anything else that is not a plain file stays as it is.
    // Opened once, which tells too whether there is one: what is locked is what was judged.
    bool absent = false;
    if (const auto old = fs.openOrAbsent(backupPath, OpenMode::write, &absent); !absent) {
        if (!old) {
            out.print("\n**Error** Can't open " + backupPath);
            return -1;
        }
        auto lock = old->lock();
        if (!lock) {
            out.print(inUseMessage(backupPath));
            return -1;
        }
        locks->push_back(std::move(lock));
    }
    const bool backupExists = !absent;
    Replacement fresh;
    fresh.file = fs.createReplacement(noteBookPath, &fresh.path);
    Backup made = Backup::notBegun;
    if (fresh.file) {
        // Locked before it takes the NoteBook file's name.
        fresh.lock = fresh.file->lock();
        made = linkBackup(fs, noteBook, backupPath, backupExists);
        if (made == Backup::made)
            *replacement = std::move(fresh);
        else
            fresh.discard(fs);
    }
    if (made == Backup::notBegun)
        made = copyBackup(fs, noteBook, backupPath, noteBookPath, backupExists, locks);
    if (made == Backup::cantCreate) {
        out.print("\n**Error** Can't open " + backupPath);
        return -1;
    }
    if (made == Backup::inUse) {
        out.print(inUseMessage(backupPath));
        return -1;
    }
    if (made != Backup::made) {
        out.print("\n**Error** Can't make the backup " + backupPath);
        return -1;
    }
    // After the rename the new backup is complete; this makes its name survive a crash too.
    if (fs.syncDirectoryOf(backupPath) != 0) {
        replacement->discard(fs);
        out.print("\n**Error** Can't make the backup " + backupPath);
        return -1;
    }
    return 0;
}

}  // namespace pack

#include "pack/backup.h"

#include <cctype>

namespace pack {
namespace {

struct DosPath {
    std::string drive;
    std::string directory;  // with its trailing separator, if any
    std::string base;
    std::string extension;  // with its dot
};

DosPath splitDosPath(const std::string& path) {
    DosPath p;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        p.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const auto separator = rest.find_last_of("\\/");
    if (separator != std::string::npos) {
        p.directory = rest.substr(0, separator + 1);
        rest.erase(0, separator + 1);
    }
    const auto dot = rest.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        p.extension = rest.substr(dot);
        rest.erase(dot);
    }
    p.base = rest;
    return p;
}

// How a way of making the backup ended. Whatever it was, an old backup is still in place unless
// it is `made`.
enum class Backup {
    made,
    notBegun,    // nothing has changed: try the other way
    cantCreate,  // no new file beside the backup
    failed,
};

// The NoteBook file's data stored and a second name for it in place of the backup.
Backup linkBackup(HostFs& fs, HostFile& noteBook, const std::string& backupPath,
                  const std::string& noteBookPath) {
    std::string linkPath;
    if (noteBook.sync() != 0 || fs.linkTemp(noteBookPath, backupPath, &linkPath) != 0)
        return Backup::notBegun;
    if (fs.rename(linkPath, backupPath) != 0) {
        fs.remove(linkPath);
        return Backup::failed;
    }
    return Backup::made;
}

// The NoteBook file's contents in a new, durable file in place of the backup.
Backup copyBackup(HostFs& fs, HostFile& noteBook, const std::string& backupPath,
                  const std::string& noteBookPath) {
    std::string tempPath;
    auto temp = fs.createTemp(backupPath, noteBookPath, &tempPath);
    if (!temp) return Backup::cantCreate;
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
    complete = temp->close() == 0 && complete;
    complete = complete && fs.rename(tempPath, backupPath) == 0;
    if (!complete) {
        fs.remove(tempPath);
        return Backup::failed;
    }
    return Backup::made;
}

}  // namespace

std::string backupPathFor(const std::string& noteBookPath) {
    const DosPath p = splitDosPath(noteBookPath);
    return p.drive + p.directory + p.base + ".BAK";
}

bool hasBackupExtension(const std::string& noteBookPath) {
    std::string ext = splitDosPath(noteBookPath).extension;
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".BAK";
}

int16_t makeBackup(HostFs& fs, const std::string& backupPath, const std::string& noteBookPath,
                   Output& out, Replacement* replacement) {
    *replacement = {};
    auto noteBook = fs.open(noteBookPath, OpenMode::read);
    if (!noteBook) {
        out.print("\n**Error** Can't open " + noteBookPath);
        return -1;
    }
    // An existing backup is replaced only where it could be written over: a read-only file or
    // a directory of that name stays as it is.
    const bool backupExists = fs.sameFile(backupPath, backupPath);
    if (backupExists && !fs.open(backupPath, OpenMode::write)) {
        out.print("\n**Error** Can't open " + backupPath);
        return -1;
    }
    Replacement fresh;
    fresh.file = fs.createReplacement(noteBookPath, &fresh.path);
    Backup made = Backup::notBegun;
    if (fresh.file) {
        made = linkBackup(fs, *noteBook, backupPath, noteBookPath);
        if (made == Backup::made)
            *replacement = std::move(fresh);
        else
            fresh.discard(fs);
    }
    if (made == Backup::notBegun) made = copyBackup(fs, *noteBook, backupPath, noteBookPath);
    if (made == Backup::cantCreate) {
        out.print("\n**Error** Can't open " + backupPath);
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
    noteBook->close();
    return 0;
}

}  // namespace pack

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

// The NoteBook file's data stored and a second name for it in place of the backup: 0; 1 when
// this could not begin (copy instead: nothing has changed); -1 once the old backup may be gone.
int linkBackup(HostFs& fs, HostFile& noteBook, const std::string& backupPath,
               const std::string& noteBookPath) {
    std::string linkPath;
    if (noteBook.sync() != 0 || fs.linkTemp(noteBookPath, backupPath, &linkPath) != 0) return 1;
    if (fs.rename(linkPath, backupPath) != 0) {
        fs.remove(linkPath);
        return -1;
    }
    return 0;
}

// The NoteBook file's contents in a new, durable file in place of the backup: 0 or -1.
int copyBackup(HostFs& fs, HostFile& noteBook, const std::string& backupPath,
               const std::string& noteBookPath) {
    std::string tempPath;
    auto temp = fs.createTemp(backupPath, noteBookPath, &tempPath);
    if (!temp) return -2;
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
        return -1;
    }
    return 0;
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
    int made = 1;
    if (fresh.file) {
        made = linkBackup(fs, *noteBook, backupPath, noteBookPath);
        if (made == 0) {
            *replacement = std::move(fresh);
        } else {
            fresh.file.reset();
            fs.remove(fresh.path);
        }
    }
    if (made == 1) made = copyBackup(fs, *noteBook, backupPath, noteBookPath);
    if (made == -2) {
        out.print("\n**Error** Can't open " + backupPath);
        return -1;
    }
    if (made != 0) {
        out.print("\n**Error** Can't make the backup " + backupPath);
        return -1;
    }
    // After the rename the new backup is complete; this makes its name survive a crash too.
    if (fs.syncDirectoryOf(backupPath) != 0) {
        if (replacement->file) {
            replacement->file.reset();
            fs.remove(replacement->path);
            *replacement = {};
        }
        out.print("\n**Error** Can't make the backup " + backupPath);
        return -1;
    }
    noteBook->close();
    return 0;
}

}  // namespace pack

// The backup's name for a NoteBook path, by the DOS path rules (either separator), for both
// builds. Long host names are kept whole, so that two notebooks never share a backup; a leading
// full stop (a hidden host file) starts the base name, not an extension.
#pragma once
#include <cstddef>
#include <string_view>

namespace pack {

// Where the parts of a path end: the drive with its colon, the directory with its trailing
// separator, the base name; the extension, with its dot, is the rest.
struct DosPathParts {
    std::size_t driveEnd = 0;
    std::size_t directoryEnd = 0;
    std::size_t baseEnd = 0;
};

constexpr DosPathParts splitDosPathParts(std::string_view path) {
    DosPathParts p;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 2 && path[1] == ':' && letter(path[0])) p.driveEnd = 2;
    p.directoryEnd = p.driveEnd;
    for (std::size_t i = p.driveEnd; i < path.size(); ++i)
        if (path[i] == '\\' || path[i] == '/') p.directoryEnd = i + 1;
    p.baseEnd = path.size();
    for (std::size_t i = path.size(); i > p.directoryEnd + 1; --i) {
        if (path[i - 1] == '.') {
            p.baseEnd = i - 1;
            break;
        }
    }
    return p;
}

inline constexpr std::string_view BACKUP_EXTENSION = ".BAK";

// True when the path's own extension is ".BAK" in any case.
constexpr bool endsInBackupExtension(std::string_view path) {
    const DosPathParts p = splitDosPathParts(path);
    if (path.size() - p.baseEnd != BACKUP_EXTENSION.size()) return false;
    for (std::size_t i = 0; i < BACKUP_EXTENSION.size(); ++i) {
        char c = path[p.baseEnd + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != BACKUP_EXTENSION[i]) return false;
    }
    return true;
}

}  // namespace pack

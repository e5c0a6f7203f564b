// The boot-file steps. Both files are handled in DOS text mode, so CR LF survives a copy, a lone LF
// becomes CR LF, a lone CR is dropped and nothing from the first Ctrl-Z on is carried over.
#include "setup/bootfiles.h"

#include <cstring>
#include <memory>

#include "platform/dos_file.h"
#include "platform/machine.h"

namespace setup {

char copyBuffer[COPY_BUFFER_SIZE];

namespace {

// The drive-letter places: after "DEVICE=", the first character of each start line and the
// notebook's drive after "/F".
constexpr size_t DEVICE_LETTER = 8;
constexpr size_t NOTEBOOK_LETTER = 15;

platform::Dos& dos() { return platform::machine().dos(); }

std::unique_ptr<platform::DosFile> openText(const char* path, const char* mode, int* error) {
    return platform::DosFile::open(dos(), path, mode, error);
}

// Whether a file is there. Anything but a plain "not found" counts as there, so that a file which
// merely cannot be opened just now is never treated as missing and overwritten.
bool mayExist(const char* path) {
    int handle = -1;
    int error = dos().open(path, platform::DosOpen::READ, &handle);
    if (error == platform::DOS_OK) {
        dos().close(handle);
        return true;
    }
    return error != platform::DOS_FILE_NOT_FOUND;
}

bool writeText(platform::DosFile& file, const char* text) {
    size_t length = std::strlen(text);
    return file.write(text, 1, length) == length;
}

}  // namespace

char deviceLine[] = "\nDEVICE=C:\\DV\\ZUN01.SYS\n";
char startLines[3][32] = {
    "C:\\DV\\DVT /I\n",
    "C:\\DV\\DVB /I /FC:\\DV\\DVTR.DVB\n",
    "C:\\DV\\DVREC\n",
};

// The letter places are the only bytes that ever change.
void resetBootFilesForTests() { setTemplateDrive('C'); }

void setTemplateDrive(char letter) {
    deviceLine[DEVICE_LETTER] = letter;
    startLines[0][0] = letter;
    startLines[1][0] = letter;
    startLines[1][NOTEBOOK_LETTER] = letter;
    startLines[2][0] = letter;
}

bool copyThroughBuffer(platform::DosFile& from, platform::DosFile& to) {
    for (;;) {
        size_t got = from.read(copyBuffer, 1, COPY_BUFFER_SIZE);
        if (from.error()) return false;
        if (got == 0) return true;
        if (to.write(copyBuffer, 1, got) != got) return false;
        if (got < COPY_BUFFER_SIZE) return true;
    }
}

int wireConfigSys() {
    // Make room for the rename; on a first run there is nothing to delete.
    dos().remove(CONFIG_BACKUP);

    std::unique_ptr<platform::DosFile> config;
    if (mayExist(CONFIG_BACKUP)) {
        // An old backup that cannot be deleted (read-only) blocks the rename. An existing
        // CONFIG.SYS is then left as it is rather than lose its content or the old backup.
        if (mayExist(CONFIG_SYS)) return RESULT_CANT_MODIFY_FILE;
        config = openText(CONFIG_SYS, "wt", nullptr);
        if (!config) return RESULT_CANT_MODIFY_FILE;
    } else if (dos().rename(CONFIG_SYS, CONFIG_BACKUP) == platform::DOS_OK) {
        auto backup = openText(CONFIG_BACKUP, "rt", nullptr);
        if (!backup) return RESULT_CANT_MODIFY_FILE;
        config = openText(CONFIG_SYS, "wt", nullptr);
        if (!config) return RESULT_CANT_MODIFY_FILE;
        if (!copyThroughBuffer(*backup, *config)) return RESULT_CANT_MODIFY_FILE;
        backup->close();
    } else {
        // Only a missing file may be created afresh.
        if (mayExist(CONFIG_SYS)) return RESULT_CANT_MODIFY_FILE;
        config = openText(CONFIG_SYS, "wt", nullptr);
        if (!config) return RESULT_CANT_MODIFY_FILE;
    }

    // The leading LF ends an unfinished last line; after a complete one it leaves an empty line.
    bool written = writeText(*config, deviceLine);
    if (config->close() != 0 || !written) return RESULT_CANT_MODIFY_FILE;
    return RESULT_OK;
}

int wireAutoexecBat() {
    int error = platform::DOS_OK;
    bool backupMade = false;
    if (auto batch = openText(AUTOEXEC_BAT, "rt", &error)) {
        auto backup = openText(AUTOEXEC_BACKUP, "wt", nullptr);
        if (!backup) return RESULT_CANT_MODIFY_FILE;
        if (!copyThroughBuffer(*batch, *backup)) return RESULT_CANT_MODIFY_FILE;
        batch->close();  // only read: its close has nothing to lose
        // AUTOEXEC.BAT is emptied below only once a complete backup exists.
        if (backup->close() != 0) return RESULT_CANT_MODIFY_FILE;
        backupMade = true;
    } else if (error != platform::DOS_FILE_NOT_FOUND) {
        // There but unreadable (no handle left, sharing conflict): it must not be emptied.
        return RESULT_CANT_MODIFY_FILE;
    }

    auto batch = openText(AUTOEXEC_BAT, "wt", nullptr);
    if (!batch) return RESULT_CANT_MODIFY_FILE;
    bool written = true;
    for (const char* line : startLines) written = writeText(*batch, line) && written;

    // Without a fresh backup, a backup left from an earlier run follows the lines.
    if (auto backup = openText(AUTOEXEC_BACKUP, "rt", &error)) {
        if (!copyThroughBuffer(*backup, *batch)) return RESULT_CANT_MODIFY_FILE;
        backup->close();
    } else if (backupMade || error != platform::DOS_FILE_NOT_FOUND) {
        // The old content is in the backup but could not be put back: not a success.
        return RESULT_CANT_MODIFY_FILE;
    }

    if (batch->close() != 0 || !written) return RESULT_CANT_MODIFY_FILE;
    return RESULT_OK;
}

}  // namespace setup

// The boot-file steps. The new files take the old content in DOS text mode, so CR LF survives, a
// lone LF becomes CR LF, a lone CR is dropped and nothing from the first Ctrl-Z on is carried
// over; the backups are byte-for-byte copies.
#include "setup/bootfiles.h"

#include <cstring>
#include <string_view>

#include "setup/replacement.h"
#include "setup/setup_dos.h"
#include "setup/text.h"

namespace setup {

char copyBuffer[COPY_BUFFER_SIZE];

namespace {

// The drive-letter places: after "DEVICE=", the first character of each start line and the
// notebook's drive after "/F".
constexpr size_t DEVICE_LETTER = 8;
constexpr size_t NOTEBOOK_LETTER = 15;

// Longer lines than this are no boot-file command DOS would take.
constexpr size_t MAX_LINE = 1024;
using Line = Text<MAX_LINE>;

bool writeText(sdos::Stream& file, const char* text) {
    size_t length = std::strlen(text);
    return file.write(text, length) == length;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A line as DOS compares it: case ignored, no blanks at either end or around '=', and a run of
// blanks counting as one. Never longer than the line.
void dosLineKey(std::string_view line, Line* key) {
    key->clear();
    bool blank = false;
    for (char c : line.substr(0, MAX_LINE)) {
        if (isBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !key->empty() && c != '=' && key->back() != '=') key->push(' ');
        blank = false;
        key->push(asciiUpper(c));
    }
}

bool sameKey(std::string_view a, std::string_view b) {
    static Line keyA, keyB;
    dosLineKey(a, &keyA);
    dosLineKey(b, &keyB);
    return keyA.view() == keyB.view();
}

// The next line of a text stream, without its LF, in *line; false at the end. A line longer than
// MAX_LINE comes back cut short. A read error sets *failed.
bool nextLine(sdos::Stream& text, Line* line, bool* failed) {
    line->clear();
    for (;;) {
        int c = text.getc();
        if (c < 0) {
            if (text.error()) *failed = true;
            return !*failed && !line->empty();
        }
        if (c == '\n') return true;
        line->push(static_cast<char>(c));
    }
}

// Whether a CONFIG.SYS line loads the driver the device line names: DEVICE= or DEVICEHIGH= with
// that path, maybe followed by parameters.
bool loadsDriver(std::string_view line, std::string_view device) {
    static Line key, path;
    dosLineKey(line, &key);
    size_t equals = 0;
    while (equals < device.size() && device[equals] != '=') ++equals;
    dosLineKey(equals < device.size() ? device.substr(equals + 1) : device, &path);
    constexpr std::string_view COMMANDS[] = {"DEVICE=", "DEVICEHIGH="};
    for (std::string_view command : COMMANDS) {
        if (!startsWith(key.view(), command)) continue;
        const std::string_view rest = key.view().substr(command.size());
        if (startsWith(rest, path.view()) && (rest.size() == path.size || rest[path.size] == ' ')) {
            return true;
        }
    }
    return false;
}

// Whether some line of a text stream loads the driver. A read error is no answer: *failed.
bool loadsDriverAlready(sdos::Stream& text, std::string_view device, bool* failed) {
    static Line line;
    while (nextLine(text, &line, failed)) {
        if (loadsDriver(line.view(), device)) return true;
    }
    return false;
}

// Whether a text stream begins with the three start lines, as DOS reads commands.
bool startsWithStartLines(sdos::Stream& text, bool* failed) {
    static Line line;
    for (const char* start : startLines) {
        const std::string_view wanted(start, std::strlen(start) - 1);  // without its LF
        if (!nextLine(text, &line, failed) || !sameKey(line.view(), wanted)) return false;
    }
    return true;
}

// The full names of a boot file and its backup, through links that stay inside the drive: the
// file a link leads to is the one replaced, and the link stays. A file that is its own backup
// (one name a link to the other) cannot be backed up.
bool bootNames(const char* file, const char* backup, DosName* fileName, DosName* backupName) {
    if (sdos::trueName(file, fileName) != sdos::OK ||
        sdos::trueName(backup, backupName) != sdos::OK) {
        return false;
    }
    return !sameKey(fileName->view(), backupName->view());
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

bool copyThroughBuffer(sdos::Stream& from, sdos::Stream& to) {
    for (;;) {
        size_t got = from.read(copyBuffer, COPY_BUFFER_SIZE);
        if (from.error()) return false;
        if (got == 0) return true;
        if (to.write(copyBuffer, got) != got) return false;
        if (got < COPY_BUFFER_SIZE) return true;
    }
}

int wireConfigSys(BootFileChange* change) {
    BootFileChange ignored;
    if (!change) change = &ignored;
    static DosName config, backupName;
    if (!bootNames(CONFIG_SYS, CONFIG_BACKUP, &config, &backupName)) return RESULT_CANT_MODIFY_FILE;
    // Opened for writing too: a file that may not be changed (read-only) is left as it is before
    // anything is made. Anything but a plain "not found" is an existing file that must be kept.
    int error = sdos::OK;
    sdos::Stream old;
    if (!old.open(config.c_str(), "r+b", &error) && error != sdos::FILE_NOT_FOUND) {
        return RESULT_CANT_MODIFY_FILE;
    }
    sdos::Stream text;
    if (old.isOpen()) {
        if (!text.open(config.c_str(), "rt")) return RESULT_CANT_MODIFY_FILE;
        // Wired by an earlier run: a second line would load the driver twice, and a new backup
        // would replace the user's original with the changed file.
        bool failed = false;
        const std::string_view device(deviceLine + 1, std::strlen(deviceLine) - 2);  // no LFs
        if (loadsDriverAlready(text, device, &failed)) {
            *change = BootFileChange::WIRED_ALREADY;
            return RESULT_OK;
        }
        if (failed || !text.rewind()) return RESULT_CANT_MODIFY_FILE;
        Replacement backup;
        if (!backup.begin(backupName.c_str(), "wb", &old) ||
            !copyThroughBuffer(old, backup.file()) || !backup.install()) {
            return RESULT_CANT_MODIFY_FILE;
        }
    }

    Replacement wired;
    if (!wired.begin(config.c_str(), "wt", old.isOpen() ? &old : nullptr)) {
        return RESULT_CANT_MODIFY_FILE;
    }
    if (text.isOpen() && !copyThroughBuffer(text, wired.file())) return RESULT_CANT_MODIFY_FILE;
    // The leading LF ends an unfinished last line; after a complete one it leaves an empty line.
    if (!writeText(wired.file(), deviceLine) || !wired.install()) return RESULT_CANT_MODIFY_FILE;
    *change = old.isOpen() ? BootFileChange::BACKED_UP : BootFileChange::MADE;
    return RESULT_OK;
}

int wireAutoexecBat(BootFileChange* change) {
    BootFileChange ignored;
    if (!change) change = &ignored;
    static DosName batchName, backupName;
    if (!bootNames(AUTOEXEC_BAT, AUTOEXEC_BACKUP, &batchName, &backupName)) {
        return RESULT_CANT_MODIFY_FILE;
    }
    int error = sdos::OK;
    sdos::Stream old;
    if (old.open(batchName.c_str(), "rb", &error)) {
        sdos::Stream text;
        if (!text.open(batchName.c_str(), "rt")) return RESULT_CANT_MODIFY_FILE;
        bool failed = false;
        if (startsWithStartLines(text, &failed)) {  // wired by an earlier run
            *change = BootFileChange::WIRED_ALREADY;
            return RESULT_OK;
        }
        if (failed) return RESULT_CANT_MODIFY_FILE;
        // Byte for byte: what text mode drops (a lone CR, all from a Ctrl-Z on) stays here.
        Replacement backup;
        if (!backup.begin(backupName.c_str(), "wb", &old) ||
            !copyThroughBuffer(old, backup.file()) || !backup.install()) {
            return RESULT_CANT_MODIFY_FILE;
        }
    } else if (error != sdos::FILE_NOT_FOUND) {
        // There but unreadable (no handle left, sharing conflict, a device): it must be kept.
        return RESULT_CANT_MODIFY_FILE;
    }

    Replacement batch;
    if (!batch.begin(batchName.c_str(), "wt", old.isOpen() ? &old : nullptr)) {
        return RESULT_CANT_MODIFY_FILE;
    }
    bool written = true;
    for (const char* line : startLines) written = writeText(batch.file(), line) && written;

    // The old content, in text mode; without a fresh backup, a backup left from an earlier run.
    bool fromBackup = false;
    if (sdos::Stream backup; backup.open(backupName.c_str(), "rt", &error)) {
        if (!copyThroughBuffer(backup, batch.file())) return RESULT_CANT_MODIFY_FILE;
        fromBackup = true;
    } else if (old.isOpen() || error != sdos::FILE_NOT_FOUND) {
        // The old content is in the backup but could not be put back: not a success.
        return RESULT_CANT_MODIFY_FILE;
    }

    if (!written || !batch.install()) return RESULT_CANT_MODIFY_FILE;
    *change = old.isOpen() ? BootFileChange::BACKED_UP
              : fromBackup ? BootFileChange::MADE_FROM_BACKUP
                           : BootFileChange::MADE;
    return RESULT_OK;
}

}  // namespace setup

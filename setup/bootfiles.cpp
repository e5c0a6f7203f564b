// The boot-file steps. The new files take the old content in DOS text mode, so CR LF survives, a
// lone LF becomes CR LF, a lone CR is dropped and nothing from the first Ctrl-Z on is carried
// over; the backups are byte-for-byte copies.
#include "setup/bootfiles.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/machine.h"
#include "setup/replacement.h"

namespace setup {

char copyBuffer[COPY_BUFFER_SIZE];

namespace {

// The drive-letter places: after "DEVICE=", the first character of each start line and the
// notebook's drive after "/F".
constexpr size_t DEVICE_LETTER = 8;
constexpr size_t NOTEBOOK_LETTER = 15;

platform::Dos& dos() { return platform::machine().dos(); }

std::unique_ptr<platform::DosFile> openFile(const char* path, const char* mode, int* error) {
    return platform::DosFile::open(dos(), path, mode, error);
}

bool writeText(platform::DosFile& file, const char* text) {
    size_t length = std::strlen(text);
    return file.write(text, 1, length) == length;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A line as DOS compares it: case ignored, no blanks at either end or around '=', and a run of
// blanks counting as one.
std::string dosLineKey(std::string_view line) {
    std::string key;
    bool blank = false;
    for (char c : line) {
        if (isBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !key.empty() && c != '=' && key.back() != '=') key += ' ';
        blank = false;
        key += upper(c);
    }
    return key;
}

// Longer lines than this are no boot-file command DOS would take.
constexpr size_t MAX_LINE = 1024;

// The next line of a text stream, without its LF, in *line; false at the end. A line longer than
// MAX_LINE comes back cut short. A read error sets *failed.
bool nextLine(platform::DosFile& text, std::string* line, bool* failed) {
    line->clear();
    for (;;) {
        int c = text.getc();
        if (c < 0) {
            if (text.error()) *failed = true;
            return !*failed && !line->empty();
        }
        if (c == '\n') return true;
        if (line->size() < MAX_LINE) *line += static_cast<char>(c);
    }
}

// Whether a CONFIG.SYS line loads the driver the device line names: DEVICE= or DEVICEHIGH= with
// that path, maybe followed by parameters.
bool loadsDriver(std::string_view line, std::string_view device) {
    const std::string key = dosLineKey(line);
    const std::string path = dosLineKey(device.substr(device.find('=') + 1));
    for (std::string_view command : {"DEVICE=", "DEVICEHIGH="}) {
        if (key.compare(0, command.size(), command) != 0) continue;
        const std::string_view rest = std::string_view(key).substr(command.size());
        if (rest.compare(0, path.size(), path) == 0 &&
            (rest.size() == path.size() || rest[path.size()] == ' ')) {
            return true;
        }
    }
    return false;
}

// Whether some line of a text stream loads the driver. A read error is no answer: *failed.
bool loadsDriverAlready(platform::DosFile& text, std::string_view device, bool* failed) {
    std::string line;
    while (nextLine(text, &line, failed)) {
        if (loadsDriver(line, device)) return true;
    }
    return false;
}

// Whether a text stream begins with the three start lines, as DOS reads commands.
bool startsWithStartLines(platform::DosFile& text, bool* failed) {
    std::string line;
    for (const char* start : startLines) {
        const std::string_view wanted(start, std::strlen(start) - 1);  // without its LF
        if (!nextLine(text, &line, failed) || dosLineKey(line) != dosLineKey(wanted)) return false;
    }
    return true;
}

// The full names of a boot file and its backup, through links that stay inside the drive: the
// file a link leads to is the one replaced, and the link stays. A file that is its own backup
// (one name a link to the other) cannot be backed up.
bool bootNames(const char* file, const char* backup, std::string* fileName,
               std::string* backupName) {
    if (dos().trueName(file, fileName) != platform::DOS_OK ||
        dos().trueName(backup, backupName) != platform::DOS_OK) {
        return false;
    }
    return dosLineKey(*fileName) != dosLineKey(*backupName);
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

int wireConfigSys(BootFileChange* change) {
    BootFileChange ignored;
    if (!change) change = &ignored;
    std::string config, backupName;
    if (!bootNames(CONFIG_SYS, CONFIG_BACKUP, &config, &backupName)) return RESULT_CANT_MODIFY_FILE;
    // Opened for writing too: a file that may not be changed (read-only) is left as it is before
    // anything is made. Anything but a plain "not found" is an existing file that must be kept.
    int error = platform::DOS_OK;
    auto old = openFile(config.c_str(), "r+b", &error);
    if (!old && error != platform::DOS_FILE_NOT_FOUND) return RESULT_CANT_MODIFY_FILE;
    std::unique_ptr<platform::DosFile> text;
    if (old) {
        text = openFile(config.c_str(), "rt", nullptr);
        if (!text) return RESULT_CANT_MODIFY_FILE;
        // Wired by an earlier run: a second line would load the driver twice, and a new backup
        // would replace the user's original with the changed file.
        bool failed = false;
        const std::string_view device(deviceLine + 1, std::strlen(deviceLine) - 2);  // no LFs
        if (loadsDriverAlready(*text, device, &failed)) {
            *change = BootFileChange::WIRED_ALREADY;
            return RESULT_OK;
        }
        if (failed || text->seek(0, platform::DosSeek::SET) != 0) return RESULT_CANT_MODIFY_FILE;
        Replacement backup;
        if (!backup.begin(backupName, "wb", old.get()) || !copyThroughBuffer(*old, backup.file()) ||
            !backup.install()) {
            return RESULT_CANT_MODIFY_FILE;
        }
    }

    Replacement wired;
    if (!wired.begin(config, "wt", old.get())) return RESULT_CANT_MODIFY_FILE;
    if (text && !copyThroughBuffer(*text, wired.file())) return RESULT_CANT_MODIFY_FILE;
    // The leading LF ends an unfinished last line; after a complete one it leaves an empty line.
    if (!writeText(wired.file(), deviceLine) || !wired.install()) return RESULT_CANT_MODIFY_FILE;
    *change = old ? BootFileChange::BACKED_UP : BootFileChange::MADE;
    return RESULT_OK;
}

int wireAutoexecBat(BootFileChange* change) {
    BootFileChange ignored;
    if (!change) change = &ignored;
    std::string batchName, backupName;
    if (!bootNames(AUTOEXEC_BAT, AUTOEXEC_BACKUP, &batchName, &backupName)) {
        return RESULT_CANT_MODIFY_FILE;
    }
    int error = platform::DOS_OK;
    auto old = openFile(batchName.c_str(), "rb", &error);
    if (old) {
        auto text = openFile(batchName.c_str(), "rt", nullptr);
        if (!text) return RESULT_CANT_MODIFY_FILE;
        bool failed = false;
        if (startsWithStartLines(*text, &failed)) {  // wired by an earlier run
            *change = BootFileChange::WIRED_ALREADY;
            return RESULT_OK;
        }
        if (failed) return RESULT_CANT_MODIFY_FILE;
        // Byte for byte: what text mode drops (a lone CR, all from a Ctrl-Z on) stays here.
        Replacement backup;
        if (!backup.begin(backupName, "wb", old.get()) || !copyThroughBuffer(*old, backup.file()) ||
            !backup.install()) {
            return RESULT_CANT_MODIFY_FILE;
        }
    } else if (error != platform::DOS_FILE_NOT_FOUND) {
        // There but unreadable (no handle left, sharing conflict, a device): it must be kept.
        return RESULT_CANT_MODIFY_FILE;
    }

    Replacement batch;
    if (!batch.begin(batchName, "wt", old.get())) return RESULT_CANT_MODIFY_FILE;
    bool written = true;
    for (const char* line : startLines) written = writeText(batch.file(), line) && written;

    // The old content, in text mode; without a fresh backup, a backup left from an earlier run.
    bool fromBackup = false;
    if (auto backup = openFile(backupName.c_str(), "rt", &error)) {
        if (!copyThroughBuffer(*backup, batch.file())) return RESULT_CANT_MODIFY_FILE;
        fromBackup = true;
    } else if (old || error != platform::DOS_FILE_NOT_FOUND) {
        // The old content is in the backup but could not be put back: not a success.
        return RESULT_CANT_MODIFY_FILE;
    }

    if (!written || !batch.install()) return RESULT_CANT_MODIFY_FILE;
    *change = old          ? BootFileChange::BACKED_UP
              : fromBackup ? BootFileChange::MADE_FROM_BACKUP
                           : BootFileChange::MADE;
    return RESULT_OK;
}

}  // namespace setup

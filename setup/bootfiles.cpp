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

// A file's new content, written under a temporary name in C:\ and committed before it takes the
// file's name in one step: the name holds its whole old or its whole new content at any moment.
// The temporary file is deleted again unless it was installed.
class Replacement {
  public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        if (file_) file_->close();
        if (!temp_.empty()) dos().remove(temp_);
    }
    // The temporary file as a stream ("wb" or "wt"); false when it cannot be made.
    bool begin(const char* mode) {
        int handle = -1;
        if (dos().createTemporary("C:\\", &handle, &temp_) != platform::DOS_OK) {
            temp_.clear();
            return false;
        }
        file_ = platform::DosFile::adopt(dos(), handle, mode);
        if (!file_) dos().close(handle);
        return file_ != nullptr;
    }
    platform::DosFile& file() { return *file_; }
    // Commits the content and gives it target's name; false if any of it failed.
    bool install(const char* target) {
        bool stored = file_->commit() == 0;
        stored = file_->close() == 0 && stored;
        file_.reset();
        if (!stored || dos().replace(temp_, target) != platform::DOS_OK) return false;
        temp_.clear();
        return true;
    }

  private:
    std::string temp_;
    std::unique_ptr<platform::DosFile> file_;
};

// Whether some line of a text stream is exactly line. A read error is no answer: *failed.
bool containsLine(platform::DosFile& text, std::string_view line, bool* failed) {
    size_t at = 0;
    bool same = true;
    for (;;) {
        int c = text.getc();
        if (c < 0 && text.error()) {
            *failed = true;
            return false;
        }
        if (c < 0 || c == '\n') {
            if (same && at == line.size()) return true;
            if (c < 0) return false;
            at = 0;
            same = true;
        } else if (same && at < line.size() && c == static_cast<unsigned char>(line[at])) {
            ++at;
        } else {
            same = false;
        }
    }
}

// Whether a text stream begins with the three start lines (the last one's LF may be the end).
bool startsWithStartLines(platform::DosFile& text, bool* failed) {
    for (size_t i = 0; i < std::size(startLines); ++i) {
        for (const char* p = startLines[i]; *p; ++p) {
            int c = text.getc();
            if (c < 0 && text.error()) {
                *failed = true;
                return false;
            }
            if (c < 0 && i + 1 == std::size(startLines) && p[1] == '\0') return true;
            if (c != static_cast<unsigned char>(*p)) return false;
        }
    }
    return true;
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
    // Opened for writing too: a file that may not be changed (read-only) is left as it is before
    // anything is made. Anything but a plain "not found" is an existing file that must be kept.
    int error = platform::DOS_OK;
    auto old = openFile(CONFIG_SYS, "r+b", &error);
    if (!old && error != platform::DOS_FILE_NOT_FOUND) return RESULT_CANT_MODIFY_FILE;
    std::unique_ptr<platform::DosFile> text;
    if (old) {
        text = openFile(CONFIG_SYS, "rt", nullptr);
        if (!text) return RESULT_CANT_MODIFY_FILE;
        // Wired by an earlier run: a second line would load the driver twice, and a new backup
        // would replace the user's original with the changed file.
        std::string_view line(deviceLine + 1, std::strlen(deviceLine) - 2);
        bool failed = false;
        if (containsLine(*text, line, &failed)) return RESULT_OK;
        if (failed || text->seek(0, platform::DosSeek::SET) != 0) return RESULT_CANT_MODIFY_FILE;
        Replacement backup;
        if (!backup.begin("wb") || !copyThroughBuffer(*old, backup.file()) ||
            !backup.install(CONFIG_BACKUP)) {
            return RESULT_CANT_MODIFY_FILE;
        }
    }

    Replacement config;
    if (!config.begin("wt")) return RESULT_CANT_MODIFY_FILE;
    if (text && !copyThroughBuffer(*text, config.file())) return RESULT_CANT_MODIFY_FILE;
    // The leading LF ends an unfinished last line; after a complete one it leaves an empty line.
    if (!writeText(config.file(), deviceLine) || !config.install(CONFIG_SYS)) {
        return RESULT_CANT_MODIFY_FILE;
    }
    return RESULT_OK;
}

int wireAutoexecBat() {
    int error = platform::DOS_OK;
    bool backupMade = false;
    if (auto batch = openFile(AUTOEXEC_BAT, "rb", &error)) {
        auto text = openFile(AUTOEXEC_BAT, "rt", nullptr);
        if (!text) return RESULT_CANT_MODIFY_FILE;
        bool failed = false;
        if (startsWithStartLines(*text, &failed)) return RESULT_OK;  // wired by an earlier run
        if (failed) return RESULT_CANT_MODIFY_FILE;
        // Byte for byte: what text mode drops (a lone CR, all from a Ctrl-Z on) stays here.
        Replacement backup;
        if (!backup.begin("wb") || !copyThroughBuffer(*batch, backup.file()) ||
            !backup.install(AUTOEXEC_BACKUP)) {
            return RESULT_CANT_MODIFY_FILE;
        }
        backupMade = true;
    } else if (error != platform::DOS_FILE_NOT_FOUND) {
        // There but unreadable (no handle left, sharing conflict, a device): it must be kept.
        return RESULT_CANT_MODIFY_FILE;
    }

    Replacement batch;
    if (!batch.begin("wt")) return RESULT_CANT_MODIFY_FILE;
    bool written = true;
    for (const char* line : startLines) written = writeText(batch.file(), line) && written;

    // The old content, in text mode; without a fresh backup, a backup left from an earlier run.
    if (auto backup = openFile(AUTOEXEC_BACKUP, "rt", &error)) {
        if (!copyThroughBuffer(*backup, batch.file())) return RESULT_CANT_MODIFY_FILE;
    } else if (backupMade || error != platform::DOS_FILE_NOT_FOUND) {
        // The old content is in the backup but could not be put back: not a success.
        return RESULT_CANT_MODIFY_FILE;
    }

    if (!written || !batch.install(AUTOEXEC_BAT)) return RESULT_CANT_MODIFY_FILE;
    return RESULT_OK;
}

}  // namespace setup

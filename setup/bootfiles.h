// DVSETUP's boot-file steps: a DEVICE= line for the driver at the end of C:\CONFIG.SYS and three
// start-up commands in front of the old content of C:\AUTOEXEC.BAT, each file backed up first
// byte for byte (C:\CONFIG.ZUN, C:\AUTOEXEC.ZUN). The boot files are always those of drive C:; the
// lines name the destination drive chosen by checkDestination. Every new file and backup replaces
// the old one whole (see Replacement) with the old one's permission bits, so a step cut short at
// any point (killed, full disk) leaves each name with its whole old or its whole new content, and
// a second name of an old file keeps that file. A name that is a link inside the drive is followed:
// the file it leads to is replaced and the link stays.
#pragma once
#include <cstddef>

namespace setup {

namespace sdos {
class Stream;
}

// Step results shown by the installation sequence; 0 is success.
enum ResultCode : int {
    RESULT_OK = 0,
    RESULT_INVALID_DRIVE = 1,
    RESULT_CANT_CREATE_DIRECTORY = 2,
    RESULT_NOT_ENOUGH_SPACE = 3,
    RESULT_CANT_FIND_FILE = 4,
    RESULT_CANT_COPY_FILE = 5,
    RESULT_CANT_MODIFY_FILE = 6,
};

constexpr const char* CONFIG_SYS = "C:\\CONFIG.SYS";
constexpr const char* CONFIG_BACKUP = "C:\\CONFIG.ZUN";
constexpr const char* AUTOEXEC_BAT = "C:\\AUTOEXEC.BAT";
constexpr const char* AUTOEXEC_BACKUP = "C:\\AUTOEXEC.ZUN";

// The one copy buffer of the program, used by copyFile and both boot-file steps, one copy at a
// time.
constexpr size_t COPY_BUFFER_SIZE = 1024;
extern char copyBuffer[COPY_BUFFER_SIZE];

// Block copy through copyBuffer: reads up to 1024 bytes at a time until a read comes back short.
// False on a short write or a read error (an error never passes for the end of the file).
bool copyThroughBuffer(sdos::Stream& from, sdos::Stream& to);

// Line templates, writable: they name drive C: until setTemplateDrive writes the destination letter
// into their five drive-letter places. LF ends each line (text mode writes CR LF).
extern char deviceLine[];       // LF "DEVICE=C:\DV\ZUN01.SYS" LF
extern char startLines[3][32];  // "C:\DV\DVT /I", "C:\DV\DVB /I /FC:\DV\DVTR.DVB", "C:\DV\DVREC"

// Writes letter into the five drive-letter places of the templates.
void setTemplateDrive(char letter);

// What a boot-file step that succeeded did.
enum class BootFileChange {
    BACKED_UP,         // the file backed up, then replaced
    MADE,              // there was no file: a new one, no backup made
    MADE_FROM_BACKUP,  // no C:\AUTOEXEC.BAT: the lines and the content of an older backup
    WIRED_ALREADY,     // left as it was
};

// Appends deviceLine to C:\CONFIG.SYS after copying the old file to C:\CONFIG.ZUN. 0, or
// RESULT_CANT_MODIFY_FILE on any failure. A file with a line that loads the driver already, as DOS
// reads it (DEVICE= or DEVICEHIGH=, any case, blanks around '='), is left alone with its backup
// (0); a read-only one is not touched (6); with no C:\CONFIG.SYS an older C:\CONFIG.ZUN stays.
int wireConfigSys(BootFileChange* change = nullptr);
// Backs C:\AUTOEXEC.BAT up into C:\AUTOEXEC.ZUN, then replaces it by the three startLines followed
// by the backup's content in text mode. 0, or RESULT_CANT_MODIFY_FILE on any failure. A file that
// already begins with the three lines (any case and blanks) is left alone with its backup (0).
int wireAutoexecBat(BootFileChange* change = nullptr);

// Puts the templates back to drive C:, as at program start.
void resetBootFilesForTests();

}  // namespace setup

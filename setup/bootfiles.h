// DVSETUP's boot-file steps: a DEVICE= line for the driver at the end of C:\CONFIG.SYS and three
// start-up commands in front of the old content of C:\AUTOEXEC.BAT, each file backed up first
// (C:\CONFIG.ZUN by a rename, C:\AUTOEXEC.ZUN by a text-mode copy). The boot files are always those
// of drive C:; the lines name the destination drive chosen by checkDestination.
#pragma once
#include <cstddef>

namespace platform {
class DosFile;
}

namespace setup {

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
bool copyThroughBuffer(platform::DosFile& from, platform::DosFile& to);

// Line templates, writable: they name drive C: until setTemplateDrive writes the destination letter
// into their five drive-letter places. LF ends each line (text mode writes CR LF).
extern char deviceLine[];       // LF "DEVICE=C:\DV\ZUN01.SYS" LF
extern char startLines[3][32];  // "C:\DV\DVT /I", "C:\DV\DVB /I /FC:\DV\DVTR.DVB", "C:\DV\DVREC"

// Writes letter into the five drive-letter places of the templates.
void setTemplateDrive(char letter);

// Appends deviceLine to C:\CONFIG.SYS after moving the old file to C:\CONFIG.ZUN byte for byte.
// 0, or RESULT_CANT_MODIFY_FILE on any failure. An existing C:\CONFIG.SYS whose backup cannot be
// made is left exactly as it was.
int wireConfigSys();
// Backs C:\AUTOEXEC.BAT up into C:\AUTOEXEC.ZUN (text mode), then rewrites it as the three
// startLines followed by the backup's content. 0, or RESULT_CANT_MODIFY_FILE on any failure; the
// file is emptied only after a complete backup exists (or when there is none to make).
int wireAutoexecBat();

// Puts the templates back to drive C:, as at program start.
void resetBootFilesForTests();

}  // namespace setup

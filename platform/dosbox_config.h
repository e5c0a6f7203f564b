// Drives from a DOSBox configuration: the `mount` and `imgmount` lines of its [autoexec]
// section, so that the programs see the drives the emulator sees. Understood forms (letter A-Z,
// with or without its colon; a path in double quotes may hold blanks):
//   mount X DIR [-t dir|floppy] [-label NAME] [-freesize N]
//   imgmount X IMAGE [-t floppy|hdd] [-fs fat] [-size S,H,C,N]
// A leading "~" of a path is $HOME; a relative path is taken from the configuration's folder.
// Other mount and imgmount lines (CD-ROMs, ISO images, several images, drive numbers, -u) are
// each named in one note and ignored; every other line of the section is the emulator's alone.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace platform {

struct DosboxDrives {
    std::map<char, std::string> drives;  // by letter ('A' ... 'Z'): host directory or image
    std::vector<std::string> ignored;    // "FILE, line N: LINE: WHY", one for each line ignored
    std::string problem;                 // the file cannot be read; "" when it could
};

DosboxDrives readDosboxDrives(const std::string& path);

}  // namespace platform

// The drives file: ~/.config/zun14/drives ($XDG_CONFIG_HOME/zun14/drives when that is set),
// which maps drive letters for every frontend, so that nobody exports variables before each run.
//
// One NAME=VALUE a line, NAME one of ZUN_DRIVE_A ... ZUN_DRIVE_Z, or `dosbox`, naming a DOSBox
// configuration whose mount lines map the letters no ZUN_DRIVE_x line maps (dosbox_config.h;
// ZUN_DOSBOX_CONF in the environment overrides the line); blank lines and lines
// starting with '#' are comments, and so is the rest of a line after a blank and '#'. A value is
// a bare word, or quoted whole in '...' (taken as it is) or "..." (where \" and \\ stand for "
// and \). Nothing in the file is run or expanded, except a leading "~" or "$HOME" of a value
// that is not in single quotes. A relative path is taken from the file's own folder. A variable
// set in the environment, even empty, overrides the file's line.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace platform {

// What the drives file holds, or why it cannot be used.
struct DrivesFile {
    std::string path;                           // the file read ("" when there is none)
    std::map<std::string, std::string> values;  // by name, paths made absolute
    std::string problem;                        // "FILE, line N: WHY"; "" when the file is good
};

// Where the drives file is, for this environment.
std::string drivesFilePath();

// Reads the drives file at path; a missing file holds nothing and is no problem.
DrivesFile readDrivesFile(const std::string& path);

// Sets each variable of the drives file that the environment does not set, then those of the
// DOSBox configuration. Returns the problem line (see DrivesFile; also a configuration that
// cannot be read), "" when there is none; *notes gets one line for each mount line ignored.
std::string applyDrivesFile(std::vector<std::string>* notes = nullptr);

}  // namespace platform

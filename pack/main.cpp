#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "pack/dvpack.h"
#include "platform/disk_image.h"
#include "platform/drives_file.h"

namespace {

// A NoteBook named by a DOS path on a mapped drive ("C:\DV\BOOK.DVB"): the drive's variable (or
// the drives file) says where that drive is, and a disk image is unpacked for the run. The
// argument stays as given, so that every message and the backup's name read as before: it is
// found through a link named after the drive ("C:") in a private folder the run works in.
// Returns the folder to remove at the end, "" when the argument names no mapped drive; exits on
// a drive that cannot serve.
std::string driveFolder(const std::string& argument) {
    if (argument.size() < 3 || argument[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(argument[0])) ||
        (argument[2] != '\\' && argument[2] != '/')) {
        return "";
    }
    std::vector<std::string> notes;
    if (const std::string problem = platform::applyDrivesFile(&notes); !problem.empty()) {
        std::fprintf(stderr, "dvpack: %s\n", problem.c_str());
        std::exit(2);
    }
    const int drive = std::toupper(static_cast<unsigned char>(argument[0])) - 'A';
    const std::string variable = std::string("ZUN_DRIVE_") + static_cast<char>('A' + drive);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') return "";
    std::string problem;
    std::optional<platform::DiskImage> image;
    const std::string directory = platform::diskImageDrive(drive, value, &problem, &image);
    if (directory.empty()) {
        std::fprintf(stderr, "dvpack: drive %c: is not mapped: %s names %s, %s\n", 'A' + drive,
                     variable.c_str(), value, problem.c_str());
        std::exit(2);
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/zun-dvpack-XXXXXX";
    const std::string link = std::string(1, static_cast<char>('A' + drive)) + ":";
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0 ||
        ::symlink(directory.c_str(), link.c_str()) != 0) {
        std::perror("dvpack: cannot reach the drive");
        std::exit(2);
    }
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    const pack::Arguments args = pack::parseArguments(argc, argv);
    const std::string file = args.files.size() == 1 ? args.files.front() : "";
    const std::string folder = file.empty() ? "" : driveFolder(file);
    pack::StdOutput out;
    const auto fs = pack::makePosixFs();
    int status = 0;
    {
        const pack::SignalsEndTheRun signals(file, args.check);
        status = pack::runDvpack(argc, argv, out, *fs);
    }
    if (folder.empty()) return status;
    // A rebuild that could not reach its disk image is no success.
    for (const platform::DiskImageCommit& done : platform::commitDiskImageDrives()) {
        std::fprintf(stderr, "dvpack: %s\n", done.line.c_str());
        if (!done.written && status == 0) status = 255;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(file[0])));
    ::unlink((folder + "/" + letter + ":").c_str());
    ::rmdir(folder.c_str());
    return status;
}

// Diskette images as drives. ZUN_DRIVE_A ... ZUN_DRIVE_Z may name an image file instead of a
// directory: a FAT12 or FAT16 volume, as a diskette of 160 KB to 2.88 MB holds it or larger
// without a partition table. Its files are unpacked with mtools (mdir, mcopy) into a private
// temporary directory, which then serves the drive as a write-protected diskette: every file and
// directory there lacks its owner write bit, which the DOS layer honours even for root. The
// directory goes at the program's end.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What a diskette image holds beside its files: the space its file system reports.
struct DiskImageSpace {
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

// The host directory that serves drive `drive` (0 = A) as the environment names it: `value`
// itself unless that is a regular file (or a link to one); for an image, the directory its files
// were unpacked into, afresh at each call (the drive's earlier one is removed), and *image set to
// its space. When mtools is missing or cannot read the image, returns "" and says why in
// *problem, as the end of "ZUN_DRIVE_A names IMAGE, ...".
std::string diskImageDrive(int drive, const std::string& value, std::string* problem,
                           std::optional<DiskImageSpace>* image);

// Removes every unpacked image now; also done at exit.
void removeDiskImageDrives();

}  // namespace platform

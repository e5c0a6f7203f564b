// Disk images as drives. ZUN_DRIVE_A ... ZUN_DRIVE_Z may name an image file instead of a
// directory: a FAT12, FAT16 or FAT32 volume without a partition table (a diskette or a
// "superfloppy"), or a hard-disk image with an MBR partition table, whose first FAT partition is
// the drive unless the name ends in "#N" (N 1-4: primary partition N). All FAT work is mtools'.
//
// At start the volume's files are unpacked into a private directory under $TMPDIR (else /tmp),
// which serves the drive. An image without its owner write bit is a write-protected diskette:
// nothing in that directory has a write bit, which the DOS layer honours even for root. Any
// other image is writable, and is held under a lock for the whole run (an open file description
// lock on the image, so that two of our programs never change one image at once); at the end
// each change made in the directory is written into a copy of the image beside it, the copy's
// listing is checked against the directory, and the copy is renamed over the image: a run
// killed at any moment leaves the image as it was before or as it is after.
//
// mtools never sees the user's names or settings: the image is handed over as a descriptor
// (/proc/self/fd/3), the configuration as another (MTOOLSRC), HOME points nowhere, MTOOLS_*
// variables are dropped, and the tools run in the unpacked directory with relative names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the program learns of an unpacked image.
struct DiskImage {
    uint64_t freeBytes = 0;  // the volume's own free space and size, as mtools reports them
    uint64_t totalBytes = 0;
    bool writable = false;  // false: a write-protected diskette
    // Files (relative to the directory, '/' between names) whose bytes did not come out whole:
    // short, missing or unreadable against the image's own listing. Opening one to read is a
    // read error; the image keeps them as they are unless the program replaces them.
    std::vector<std::string> unreadable;
};

// The host directory that serves drive `drive` (0 = A) as the environment names it: `value`
// itself unless that is a regular file (or a link to one), possibly with a "#N" suffix; for an
// image, the directory its files were unpacked into, afresh at each call (the drive's earlier
// one is given up unwritten), and *image set. When mtools is missing, the image is locked by
// another run or cannot be read, returns "" and says why in *problem, as the end of
// "ZUN_DRIVE_A names IMAGE, ...".
std::string diskImageDrive(int drive, const std::string& value, std::string* problem,
                           std::optional<DiskImage>* image);

// What writing an image back came to: a line for the closing lines.
struct DiskImageCommit {
    bool written = false;  // false: the image was left as it was
    std::string line;      // "C: IMAGE was written" or "C: IMAGE was left as it was: WHY"
};

// Writes the changes of every writable image back (see above), then gives up every unpacked
// image. One entry for each image changed or that could not be; none for an image without
// changes. Only when called: a program that ends otherwise changes no image.
std::vector<DiskImageCommit> commitDiskImageDrives();

// Gives up every unpacked image now without writing anything back; also done at exit.
void removeDiskImageDrives();

// The host place of a path inside an unpacked image ("\\DV in IMAGE"), or "" when hostPath
// lies in no unpacked image.
std::string diskImagePlace(const std::string& hostPath);

// What closing lines name for a host path: its place in a disk image, else the path itself
// (never a private directory that is gone once the program ends).
std::string hostPlace(const std::string& hostPath);

}  // namespace platform

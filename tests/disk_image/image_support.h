// Images for the disk-image tests, made with the tools a user has: mkfs.fat (dosfstools) for the
// volumes, an MBR written here for hard disks, mtools to put files in and take them out, and
// fsck.fat to judge what a run left.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zun::images {

// Runs a shell command; false (and the output in *output) when it fails.
bool run(const std::string& command, std::string* output = nullptr);

// A volume without a partition table: mkfs.fat -C of `kilobytes`, fat "12", "16", "32" or ""
// (mkfs.fat's choice), holding the files of `content` (subdirectories too) when given.
void makeVolume(const std::filesystem::path& image, int kilobytes, const std::string& fat,
                const std::filesystem::path& content = {});

// One primary partition of a hard-disk image.
struct Partition {
    uint8_t type = 0x0C;  // 0x01 FAT12, 0x06 FAT16, 0x0C FAT32 (LBA), 0x83 Linux, ...
    uint32_t startSector = 2048;
    uint32_t sectors = 0;
    std::string fat;  // "" leaves it unformatted
};

// A hard-disk image of `megabytes` (sparse) with an MBR of these partitions, each FAT one made
// with mkfs.fat --offset.
void makeHardDisk(const std::filesystem::path& image, int megabytes,
                  const std::vector<Partition>& partitions);

// An image name as mtools takes it on a command line of the test's own making: the volume
// at byte offset `offset` of the image.
std::string mtoolsName(const std::filesystem::path& image, uint64_t offset = 0);

// The bytes of a file inside the volume at offset of image (DOS path with '/'), nothing when
// mtools cannot give it.
std::optional<std::string> fileOnImage(const std::filesystem::path& image, const std::string& path,
                                       uint64_t offset = 0);

// Copies a file into the volume (DOS path with '/').
void putOnImage(const std::filesystem::path& image, const std::string& bytes,
                const std::string& path, uint64_t offset = 0);

// Makes a directory in the volume (DOS path with '/').
void makeDirectoryOnImage(const std::filesystem::path& image, const std::string& path,
                          uint64_t offset = 0);

// fsck.fat -n on the volume at offset (copied out first when not at 0): "" when clean, else
// its report.
std::string fsckProblems(const std::filesystem::path& image, uint64_t offset = 0,
                         uint64_t bytes = 0);

}  // namespace zun::images

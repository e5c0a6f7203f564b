/*
 * Builds FAT disk images for the tests and inspects them by composing shell commands for
 * dosfstools and mtools. Commands go through run, which reports failure to its caller, or through
 * mustRun, which throws with the command and its output. A test first makes a volume or a
 * partitioned disk, then addresses it by image path and byte offset. No state is kept between
 * calls, so the offset must match the partition's start sector times 512.
 */
#include "tests/disk_image/image_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "setup/test_drives.h"
#include "tests/support/tmux_session.h"

namespace zun::images {

namespace fs = std::filesystem;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

namespace {
// The test's own mtools calls ignore whatever a test sets up to mislead the programs.
const std::string MTOOLS =
    "env -u MTOOLSRC -u MTOOLS_LOWER_CASE -u MTOOLS_NO_VFAT HOME=/dev/null "
    "MTOOLS_SKIP_CHECK=1 ";

void mustRun(const std::string& command) {
    std::string output;
    if (!run(command, &output)) throw std::runtime_error(command + "\n" + output);
}
}  // namespace

bool run(const std::string& command, std::string* output) {
    int status = -1;
    const std::string text = runShell(command + " 2>&1", &status);
    if (output) *output = text;
    return status == 0;
}

void makeVolume(const fs::path& image, int kilobytes, const std::string& fat,
                const fs::path& content) {
    // With -C mkfs.fat creates the file itself and refuses one that exists already.
    mustRun("mkfs.fat -C " + (fat.empty() ? "" : "-F " + fat + " ") + shellQuoted(image.string()) +
            " " + std::to_string(kilobytes) + " >/dev/null");
    if (!content.empty() && !fs::is_empty(content)) {
        // The unquoted * is expanded inside content, hence the cd, so a relative image path would
        // be looked up there too.
        mustRun("cd " + shellQuoted(content.string()) + " && " + MTOOLS + "mcopy -s -i " +
                shellQuoted(image.string()) + " * ::");
    }
}

void makeHardDisk(const fs::path& image, int megabytes, const std::vector<Partition>& partitions) {
    { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
    fs::resize_file(image, uint64_t(megabytes) << 20);
    std::string mbr(512, '\0');
    for (size_t i = 0; i < partitions.size(); ++i) {
        const Partition& p = partitions[i];
        // Entries of 16 bytes start at 446, so the second is at 462. At most four fit before the
        // signature at 510.
        const size_t at = 446 + 16 * i;
        // CHS fields as large disks give them: all ones, the LBA fields count.
        mbr[at + 1] = mbr[at + 2] = mbr[at + 3] = '\xFE';
        mbr[at + 4] = static_cast<char>(p.type);
        mbr[at + 5] = mbr[at + 6] = mbr[at + 7] = '\xFF';
        // Little-endian: start sector 2048 (0x800) is stored as 00 08 00 00.
        for (int b = 0; b < 4; ++b) {
            mbr[at + 8 + b] = static_cast<char>(p.startSector >> (8 * b));
            mbr[at + 12 + b] = static_cast<char>(p.sectors >> (8 * b));
        }
    }
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    {
        // Opening with in as well as out keeps the file's length; out alone would truncate it.
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        out.write(mbr.data(), 512);
        if (!out) throw std::runtime_error("cannot write the MBR of " + image.string());
    }
    for (const Partition& p : partitions) {
        if (p.fat.empty()) continue;
        // The offset counts sectors but the size counts 1 KiB blocks: 40960 sectors become 20480.
        mustRun("mkfs.fat -F " + p.fat + " --offset " + std::to_string(p.startSector) + " " +
                shellQuoted(image.string()) + " " + std::to_string(p.sectors / 2) + " >/dev/null");
    }
}

std::string mtoolsName(const fs::path& image, uint64_t offset) {
    // Sector 2048 is byte 1048576, giving "HD.IMG@@1048576".
    return image.string() + (offset ? "@@" + std::to_string(offset) : "");
}

std::optional<std::string> fileOnImage(const fs::path& image, const std::string& path,
                                       uint64_t offset) {
    setup::testing::TempTree out;
    const fs::path target = out.root() / "file";
    if (!run(MTOOLS + "mcopy -n -i " + shellQuoted(mtoolsName(image, offset)) + " " +
             shellQuoted("::" + path) + " " + shellQuoted(target.string()))) {
        return std::nullopt;
    }
    return setup::testing::readFile(target);
}

void putOnImage(const fs::path& image, const std::string& bytes, const std::string& path,
                uint64_t offset) {
    setup::testing::TempTree in;
    const fs::path source = in.root() / "file";
    setup::testing::writeFile(source, bytes);
    // With -o an existing file is overwritten without a prompt.
    mustRun(MTOOLS + "mcopy -o -i " + shellQuoted(mtoolsName(image, offset)) + " " +
            shellQuoted(source.string()) + " " + shellQuoted("::" + path));
}

void makeDirectoryOnImage(const fs::path& image, const std::string& path, uint64_t offset) {
    mustRun(MTOOLS + "mmd -i " + shellQuoted(mtoolsName(image, offset)) + " " +
            shellQuoted("::" + path));
}

std::string fsckProblems(const fs::path& image, uint64_t offset, uint64_t bytes) {
    setup::testing::TempTree part;
    fs::path volume = image;
    // fsck.fat is given a whole file, so a partition is cut out first. A nonzero offset therefore
    // needs bytes too, as zero would copy nothing.
    if (offset != 0) {
        volume = part.root() / "volume";
        mustRun("dd status=none bs=512 if=" + shellQuoted(image.string()) +
                " of=" + shellQuoted(volume.string()) + " skip=" + std::to_string(offset / 512) +
                " count=" + std::to_string(bytes / 512));
    }
    std::string output;
    if (run("fsck.fat -n " + shellQuoted(volume.string()), &output)) return "";
    // A failure without output still yields text, since "" means success.
    return output.empty() ? "fsck.fat failed" : output;
}

}  // namespace zun::images

/*
 * Builds the demo files in memory and decodes their bytes again, so the generators are held to
 * offsets and values written out here and not to their own constants. The little-endian readers
 * serve the driver block, the notebooks and the program headers alike. Walk follows a notebook's
 * folder tree by recursion and leaves its counts for the test to compare. Only the last test
 * touches the disk, writing the whole set to a temporary directory and reading it back.
 */
#include "tools/mkdemo/distribution.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace mkdemo {
namespace {

// Low byte first, so F8 03 gives 0x3F8; at() throws on a file that is too short instead of reading
// past its end.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16);
}

TEST(DemoDriver, ParameterBlockHoldsTheDocumentedDefaults) {
    std::vector<uint8_t> driver = driverFile();
    // The highest offset in the table is 663, so 664 bytes keep the unchecked driver[] reads in
    // range.
    ASSERT_GE(driver.size(), 664u);
    struct Field {
        size_t offset;
        int width;
        unsigned value;
    };
    const Field fields[] = {
        {646, 1, 4}, {647, 1, 3},    {648, 2, 0x3F8}, {654, 1, 10}, {656, 1, 7},
        {657, 1, 7}, {658, 2, 1091}, {662, 1, 1},     {663, 1, 1},
    };
    for (const Field& f : fields) {
        unsigned got = f.width == 1 ? driver[f.offset] : get16(driver, f.offset);
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
    // Little-endian as the editor reads it: F8 03 and 43 04.
    EXPECT_EQ(driver[648], 0xF8);
    EXPECT_EQ(driver[649], 0x03);
    EXPECT_EQ(driver[658], 0x43);
    EXPECT_EQ(driver[659], 0x04);
}

// Walks a notebook the way a rebuild does and checks every invariant of a valid file.
struct Walk {
    const std::vector<uint8_t>& book;
    int records = 0;
    int folders = 0;
    // Holds the folders from the root down to the current one, not every folder seen, so it
    // catches a folder that contains itself.
    std::set<uint32_t> path;

    void folder(uint32_t at, uint32_t parent) {
        ASSERT_LE(at + 888u, book.size());
        ASSERT_TRUE(path.insert(at).second) << "folder at " << at << " reaches itself";
        ++folders;
        for (size_t i = 0; i < 37; ++i) {
            size_t slot = at + i * 24;
            uint8_t flags = book[slot];
            // Used slots come first: a clear bit 0 ends the folder, and later slots are not looked
            // at.
            if ((flags & 1) == 0) break;
            uint32_t offset = get32(book, slot + 20);
            bool isFolder = (flags & 2) != 0;
            // A folder slot whose name starts with two dots links back to the parent. Following it
            // would loop, so only its offset is compared.
            if (isFolder && book[slot + 1] == '.' && book[slot + 2] == '.') {
                EXPECT_NE(parent, 0u) << "the root holds a parent link";
                EXPECT_EQ(offset, parent);
            } else if (isFolder) {
                folder(offset, at);
            } else {
                ASSERT_LE(offset + 242u, book.size());
                // The root offset fills bytes 82-85, so a record starting before 86 would overlap
                // the header.
                ASSERT_GE(offset, 86u);
                ++records;
            }
        }
        path.erase(at);
    }
};

TEST(DemoNotebooks, AreValidWithFoldersAndRecords) {
    struct Case {
        bool phoneBook;
        int folders;
        int records;
    };
    // folder() counts the root as well: 3 folders are the root and two below it.
    for (Case c : {Case{true, 3, 5}, Case{false, 2, 3}}) {
        SCOPED_TRACE(c.phoneBook ? "dvtr.dvb" : "dvte.dvb");
        std::vector<uint8_t> book = notebookFile(c.phoneBook);
        ASSERT_GE(book.size(), 86u);
        for (int i = 0; i < 49; ++i) ASSERT_EQ(book[i], ' ') << i;
        EXPECT_EQ(book[49], 0);
        EXPECT_EQ(get16(book, 80), 110);
        Walk walk{book, 0, 0, {}};
        walk.folder(get32(book, 82), 0);
        EXPECT_EQ(walk.folders, c.folders);
        EXPECT_EQ(walk.records, c.records);
    }
}

TEST(DemoPrograms, ComAndExeStandInsPointAtTheirMessage) {
    std::vector<uint8_t> com = comProgram("demo");
    ASSERT_EQ(com.at(2), 0xBA);
    size_t message = get16(com, 3) - 0x100;  // a .COM image loads at 100h
    EXPECT_EQ(std::string(com.begin() + static_cast<long>(message), com.end()), "demo\r\n$");

    std::vector<uint8_t> exe = exeProgram("demo");
    ASSERT_EQ(exe.at(0), 'M');
    ASSERT_EQ(exe.at(1), 'Z');
    size_t header = get16(exe, 8) * 16u;
    size_t pages = get16(exe, 4), last = get16(exe, 2);
    // The last page counts only its used bytes, and 0 means a full one: 3 pages with 100 in the
    // last make 2 * 512 + 100 = 1124.
    EXPECT_EQ((pages - 1) * 512 + (last == 0 ? 512 : last), exe.size());
    size_t exeMessage = header + get16(exe, header + 3);  // mov dx,msg after push cs / pop ds
    EXPECT_EQ(std::string(exe.begin() + static_cast<long>(exeMessage), exe.end()), "demo\r\n$");
}

TEST(DemoDistribution, WritesFifteenDistinctFilesByteForByte) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mkdemo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(writeDistribution(dir.string()), "");
    std::vector<DemoFile> files = distribution();
    ASSERT_EQ(files.size(), 15u);
    std::set<std::string> names;
    for (const DemoFile& file : files) {
        names.insert(file.name);
        std::ifstream in(dir / file.name, std::ios::binary);
        std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, file.bytes) << file.name;
        EXPECT_FALSE(file.bytes.empty()) << file.name;
    }
    EXPECT_EQ(names.size(), 15u);
    std::filesystem::remove_all(dir);

    EXPECT_NE(writeDistribution((dir / "missing" / "deeper").string()), "");
}

}  // namespace
}  // namespace mkdemo

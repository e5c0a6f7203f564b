// The same contract for the host's files and for the in-memory file the tests use.
#include "pack/hostfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "pack/rebuild.h"
#include "pack/testing/files.h"
#include "pack/testing/memfile.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* name;
    // Makes two files, the second one for copies.
    std::function<std::pair<std::unique_ptr<HostFile>, std::unique_ptr<HostFile>>(
        const std::string& dir)>
        make;
};

const Kind KINDS[] = {
    {"posix",
     [](const std::string& dir) {
         auto posix = makePosixFs();
         return std::make_pair(posix->open(dir + "/a", OpenMode::update),
                               posix->open(dir + "/b", OpenMode::update));
     }},
    {"posix, keeping its first view",
     [](const std::string& dir) {
         auto posix = makePosixFs();
         return std::make_pair(keepingItsView(posix->open(dir + "/a", OpenMode::update)),
                               posix->open(dir + "/b", OpenMode::update));
     }},
    {"memory",
     [](const std::string&) {
         return std::make_pair<std::unique_ptr<HostFile>, std::unique_ptr<HostFile>>(
             std::make_unique<MemFile>(std::make_shared<std::vector<uint8_t>>()),
             std::make_unique<MemFile>(std::make_shared<std::vector<uint8_t>>()));
     }},
};

class HostFileContract : public testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        char name[] = "/tmp/dvpack-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::tie(a_, b_) = GetParam().make(dir_);
        ASSERT_TRUE(a_ && b_);
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        fs::remove_all(dir_);
    }
    std::string dir_;
    std::unique_ptr<HostFile> a_, b_;
};

std::vector<uint8_t> pattern(std::size_t size) {
    std::vector<uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
    return v;
}

TEST_P(HostFileContract, ReadsStopShortOnlyAtTheEnd) {
    const auto data = pattern(5000);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), 5000);
    std::vector<uint8_t> buffer(6000);
    const std::pair<int64_t, long long> cases[] = {{0, 5000}, {4000, 1000}, {5000, 0}, {9000, 0}};
    for (const auto& [offset, expected] : cases) {
        EXPECT_EQ(a_->readAt(offset, buffer.data(), buffer.size()), expected) << offset;
        if (expected > 0) {
            EXPECT_EQ(buffer[0], data[offset]);
        }
    }
}

TEST_P(HostFileContract, WritesBeyondTheEndFillTheGapWithZeros) {
    const auto data = pattern(10);
    ASSERT_EQ(a_->writeAt(100, data.data(), data.size()), 10);
    std::vector<uint8_t> buffer(200, 0xFF);
    ASSERT_EQ(a_->readAt(0, buffer.data(), buffer.size()), 110);
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.begin() + 100, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(buffer[100], data[0]);
}

TEST_P(HostFileContract, TruncateCutsAndExtends) {
    const auto data = pattern(300);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), 300);
    std::vector<uint8_t> buffer(400);
    ASSERT_EQ(a_->truncate(120), 0);
    EXPECT_EQ(a_->readAt(0, buffer.data(), buffer.size()), 120);
    ASSERT_EQ(a_->truncate(0), 0);
    EXPECT_EQ(a_->readAt(0, buffer.data(), buffer.size()), 0);
    ASSERT_EQ(a_->truncate(50), 0);
    EXPECT_EQ(a_->readAt(0, buffer.data(), buffer.size()), 50);
    EXPECT_EQ(buffer[49], 0);
}

TEST_P(HostFileContract, ViewsShowTheBytesAndEndWithTheFile) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto data = pattern(3 * page + 10);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), static_cast<long long>(data.size()));
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 2 * page}, {2 * page, page + 10}, {4 * page, 0}};
    for (const auto& [offset, expected] : cases) {
        SCOPED_TRACE(offset);
        const auto view = a_->view(static_cast<int64_t>(offset), 2 * page);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->size(), expected);
        if (expected > 0) {
            EXPECT_TRUE(std::equal(view->data(), view->data() + expected, data.begin() + offset));
        }
    }
}

TEST_P(HostFileContract, CopiesToTheSameOffsetUpToTheEnd) {
    const auto data = pattern(70000);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), 70000);
    EXPECT_EQ(a_->copyTo(*b_, 0, 65536), 65536);
    EXPECT_EQ(a_->copyTo(*b_, 65536, 65536), 70000 - 65536);
    EXPECT_EQ(a_->copyTo(*b_, 70000, 65536), 0);
    std::vector<uint8_t> copy(80000);
    ASSERT_EQ(b_->readAt(0, copy.data(), copy.size()), 70000);
    copy.resize(70000);
    EXPECT_EQ(copy, data);
}

TEST_P(HostFileContract, GatheredWritesJoinThePiecesInOrder) {
    // More pieces than one system call takes, of many sizes, empty ones among them.
    const auto data = pattern(3000 * 20);
    std::vector<ConstBuffer> pieces;
    std::vector<uint8_t> joined;
    for (std::size_t i = 0, at = 0; i < 3000; ++i) {
        const std::size_t size = (i * 7) % 20;
        pieces.push_back({data.data() + at, size});
        joined.insert(joined.end(), data.begin() + at, data.begin() + at + size);
        at += size + 1;  // never adjacent: every piece stays one of its own
    }
    ASSERT_EQ(a_->writeAt(0, "0123456789", 10), 10);
    EXPECT_EQ(a_->writeGathered(10, pieces), static_cast<long long>(joined.size()));
    std::vector<uint8_t> back(joined.size() + 100);
    ASSERT_EQ(a_->readAt(10, back.data(), back.size()), static_cast<long long>(joined.size()));
    back.resize(joined.size());
    EXPECT_EQ(back, joined);
    char head[10];
    ASSERT_EQ(a_->readAt(0, head, 10), 10);
    EXPECT_EQ(std::string(head, 10), "0123456789");
    EXPECT_EQ(a_->writeGathered(5, {}), 0);
    const ConstBuffer empty[] = {{data.data(), 0}, {data.data() + 1, 0}};
    EXPECT_EQ(a_->writeGathered(5, empty), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, HostFileContract, testing::ValuesIn(KINDS), [](const auto& info) {
    std::string name = info.param.name;
    std::erase_if(name, [](char c) { return !std::isalnum(c); });
    return name;
});

TEST(MemFile, GatheredWriteOnAFullDiskStoresWhatFits) {
    const auto data = pattern(100);
    const std::vector<ConstBuffer> pieces = {
        {data.data(), 30}, {data.data() + 40, 30}, {data.data() + 80, 20}};
    const std::pair<std::size_t, long long> cases[] = {{80, 80}, {45, 45}, {30, 30}, {0, -1}};
    for (const auto& [capacity, expected] : cases) {
        SCOPED_TRACE(capacity);
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        MemFile file(bytes, capacity);
        EXPECT_EQ(file.writeGathered(0, pieces), expected);
        ASSERT_EQ(bytes->size(), capacity);
        if (capacity > 30) {
            EXPECT_EQ((*bytes)[30], data[40]);
        }
    }
}

TEST(HostFs, PathsAndTemporaryFiles) {
    EXPECT_EQ(hostPath("..\\DATA\\BOOK.DVB"), "../DATA/BOOK.DVB");
    char name[] = "/tmp/dvpack-fs-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    auto posix = makePosixFs();
    EXPECT_EQ(posix->open(dir, OpenMode::read), nullptr) << "a directory is never opened";
    EXPECT_EQ(posix->open(dir + "/none", OpenMode::read), nullptr);
    EXPECT_EQ(posix->open(dir, OpenMode::write), nullptr);
    EXPECT_EQ(posix->open(dir + "/none", OpenMode::write), nullptr);
    EXPECT_FALSE(fs::exists(dir + "/none")) << "opening for writing creates nothing";
    {
        auto created = posix->open(dir + "\\book", OpenMode::update);
        ASSERT_TRUE(created) << "backslashes separate directories";
    }
    EXPECT_TRUE(fs::exists(dir + "/book"));
    {
        auto existing = posix->open(dir + "/book", OpenMode::write);
        ASSERT_TRUE(existing);
        EXPECT_EQ(existing->writeAt(0, "x", 1), 1);
    }
    EXPECT_EQ(fs::file_size(dir + "/book"), 1u) << "contents kept, not truncated";
    fs::permissions(dir + "/book", fs::perms::owner_read | fs::perms::group_read);
    const auto entries = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
        return n;
    };
    std::string temp;
    auto file = posix->createTemp(dir + "/book.BAK", dir + "/book", &temp);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->writeAt(0, "new", 3), 3);
    // Unnamed until complete where the file system offers that: nothing to leave behind.
    EXPECT_EQ(entries(), temp.empty() ? 1u : 2u);
    ASSERT_EQ(file->name(dir + "/book.BAK", &temp), 0);
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir));
    EXPECT_LT(fs::path(temp).filename().string().size(), 16u) << "short, whatever the name";
    EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(file->close(), 0);
    EXPECT_EQ(posix->renameNoReplace(temp, dir + "/book"), 1) << "an existing name is kept";
    EXPECT_EQ(posix->renameNoReplace(temp, dir + "/book.BAK"), 0);
    EXPECT_EQ(readBytes(dir + "/book.BAK"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(posix->syncDirectoryOf(dir + "/book.BAK"), 0);
    EXPECT_FALSE(posix->sameFile(dir + "/book", dir + "/book.BAK"));
    fs::create_symlink(dir + "/book", dir + "/link");
    EXPECT_TRUE(posix->sameFile(dir + "/book", dir + "/link"));
    EXPECT_EQ(posix->remove(dir + "/link"), 0);
    EXPECT_EQ(posix->remove(dir + "/link"), -1);
    fs::remove_all(dir);
}

// Only plain files are opened, none with a wait, and none for writing without its owner's write
// bit, whoever runs this.
TEST(HostFs, OpensOnlyPlainFilesAndHonoursTheOwnersWriteBit) {
    char name[] = "/tmp/dvpack-fs-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    auto posix = makePosixFs();
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", dir + "/zero");
    writeBytes(dir + "/ro", {1, 2, 3});
    fs::permissions(dir + "/ro", fs::perms::owner_read | fs::perms::group_read);
    const std::pair<const char*, OpenMode> refused[] = {
        {"/fifo", OpenMode::read}, {"/fifo", OpenMode::write}, {"/fifo", OpenMode::update},
        {"/zero", OpenMode::read}, {"/zero", OpenMode::write}, {"/ro", OpenMode::write},
        {"/ro", OpenMode::update},
    };
    for (const auto& [file, mode] : refused)
        EXPECT_EQ(posix->open(dir + file, mode), nullptr) << file << " " << static_cast<int>(mode);
    EXPECT_NE(posix->open(dir + "/ro", OpenMode::read), nullptr);
    fs::remove_all(dir);
}

// A lock excludes every other descriptor of the file, and lasts as long as its holder.
TEST(HostFs, LocksExcludeOtherDescriptorsUntilReleased) {
    char name[] = "/tmp/dvpack-fs-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    auto posix = makePosixFs();
    writeBytes(dir + "/book", {1, 2, 3});
    fs::create_hard_link(dir + "/book", dir + "/other");
    auto first = posix->open(dir + "/book", OpenMode::read);
    auto second = posix->open(dir + "/other", OpenMode::read);
    ASSERT_TRUE(first && second);
    auto held = first->lock();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(second->lock(), nullptr) << "another name of the same file";
    EXPECT_EQ(first->close(), 0);
    EXPECT_EQ(second->lock(), nullptr) << "held after the file was closed";
    held.reset();
    EXPECT_NE(second->lock(), nullptr);
    const FileIdentity before = second->identity();
    EXPECT_EQ(before.size, 3u);
    auto writer = posix->open(dir + "/book", OpenMode::write);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->writeAt(3, "x", 1), 1);
    const FileIdentity after = second->identity();
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.size, 4u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pack

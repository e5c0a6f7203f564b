// The same contract for the host's files, through each way of the platform's host file layer,
// and for the in-memory file the tests use.
#include "pack/hostfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "pack/rebuild.h"
#include "pack/testing/files.h"
#include "pack/testing/memfile.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

// Holds several ways of reaching a file to one contract, then checks what only the host's file
// system has. A Kind makes two open files; HostFileContract asks it for them in SetUp, so the
// parameterised tests work through HostFile alone and know nothing of what lies below. Names,
// locks, links and processes are tested after that on makePosixFs, in a directory made for the
// test under /tmp. Those tests often prepare and examine files with plain system calls, so that
// the face does not vouch for itself. An entry added to KINDS gets the whole contract run on it.
struct Kind {
    const char* name;
    // Makes two files, the second one for copies.
    std::function<std::pair<std::unique_ptr<HostFile>, std::unique_ptr<HostFile>>(
        const std::string& dir)>
        make;
};

// The two files of a kind made through a face on `layer`.
std::pair<std::unique_ptr<HostFile>, std::unique_ptr<HostFile>> twoFiles(
    platform::FileSystem& layer, const std::string& dir) {
    // This face is gone when the function returns, while the two files are used afterwards: files
    // have to outlive the HostFs that opened them. The layer is taken by reference, so it must
    // live longer still.
    auto posix = makePosixFs(layer);
    return std::make_pair(posix->open(dir + "/a", OpenMode::update),
                          posix->open(dir + "/b", OpenMode::update));
}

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
         // Only the first file is wrapped, so the copy test reads from a file that keeps its view
         // and writes to a plain one.
         return std::make_pair(keepingItsView(posix->open(dir + "/a", OpenMode::update)),
                               posix->open(dir + "/b", OpenMode::update));
     }},
    {"posixWalkingNames",
     [](const std::string& dir) {
         // Static because the files are used after the lambda has returned; a local layer would be
         // destroyed under them. It is built at the first use and serves all tests of this kind.
         static const auto layer = platform::makeHostFileSystem(platform::Beneath::WALK);
         return twoFiles(*layer, dir);
     }},
    {"posixThroughTheFaultyLayer",
     [](const std::string& dir) {
         // Shared by the tests of this kind, like the layer above, so a fault set on it would
         // reach the tests after it. The contract tests set none: here the layer must behave like
         // the one it wraps.
         static platform::FaultyFileSystem layer(platform::makeHostFileSystem());
         return twoFiles(layer, dir);
     }},
    {"memory",
     [](const std::string&) {
         // The directory stays unused. The files get a byte vector each, so a copy from one to the
         // other really moves bytes.
         return std::make_pair<std::unique_ptr<HostFile>, std::unique_ptr<HostFile>>(
             std::make_unique<MemFile>(std::make_shared<std::vector<uint8_t>>()),
             std::make_unique<MemFile>(std::make_shared<std::vector<uint8_t>>()));
     }},
};

// Gives a test two empty files of its kind, `a_` to work on and `b_` as the target of copies, in a
// fresh directory, so that no test sees the bytes of another.
class HostFileContract : public testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        char name[] = "/tmp/dvpack-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::tie(a_, b_) = GetParam().make(dir_);
        // A fatal failure in SetUp keeps the test body from running, so the tests use both
        // pointers without checking them.
        ASSERT_TRUE(a_ && b_);
    }
    // The files are closed before their directory is deleted.
    void TearDown() override {
        a_.reset();
        b_.reset();
        fs::remove_all(dir_);
    }
    std::string dir_;
    std::unique_ptr<HostFile> a_, b_;
};

// Bytes that show where they came from: 31 is odd, so 256 neighbouring bytes all differ and a read
// off by a few positions is noticed. The first are 7, 38, 69; the sequence repeats after 256, so a
// shift by a multiple of that would go unseen.
std::vector<uint8_t> pattern(std::size_t size) {
    std::vector<uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
    return v;
}

// A read of 6000 bytes from a file of 5000 gives 5000 at offset 0 and 1000 at offset 4000. At the
// end and beyond it the answer is 0, not -1: callers tell the end of a file from an error by that.
TEST_P(HostFileContract, ReadsStopShortOnlyAtTheEnd) {
    const auto data = pattern(5000);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), 5000);
    std::vector<uint8_t> buffer(6000);
    const std::pair<int64_t, long long> cases[] = {{0, 5000}, {4000, 1000}, {5000, 0}, {9000, 0}};
    for (const auto& [offset, expected] : cases) {
        EXPECT_EQ(a_->readAt(offset, buffer.data(), buffer.size()), expected) << offset;
        // At the end there is no byte to compare, and data[5000] would lie outside the vector.
        if (expected > 0) {
            EXPECT_EQ(buffer[0], data[offset]);
        }
    }
}

TEST_P(HostFileContract, WritesBeyondTheEndFillTheGapWithZeros) {
    const auto data = pattern(10);
    ASSERT_EQ(a_->writeAt(100, data.data(), data.size()), 10);
    // Filled with 0xFF so that zeros found in the gap must have come from the read. The file is
    // 110 bytes long: 100 of gap and 10 written.
    std::vector<uint8_t> buffer(200, 0xFF);
    ASSERT_EQ(a_->readAt(0, buffer.data(), buffer.size()), 110);
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.begin() + 100, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(buffer[100], data[0]);
}

// Cut to 120, emptied, then extended to 50: the bytes gained by extending must be zeros, not what
// the file held there before the cut.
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
    // The first read left 246 here (49 * 31 + 7 = 1526, modulo 256), so a zero shows both that the
    // last read stored this byte and that the old contents did not come back.
    EXPECT_EQ(buffer[49], 0);
}

// With pages of 4096 bytes the file has 12298. A view of two pages is full at offset 0, has 4106
// bytes at offset 8192, and is empty at 16384, which lies past the end. The offsets are multiples
// of the page size, as view() requires.
TEST_P(HostFileContract, ViewsShowTheBytesAndEndWithTheFile) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto data = pattern(3 * page + 10);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), static_cast<long long>(data.size()));
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 2 * page}, {2 * page, page + 10}, {4 * page, 0}};
    for (const auto& [offset, expected] : cases) {
        SCOPED_TRACE(offset);
        const auto view = a_->view(static_cast<int64_t>(offset), 2 * page);
        // HostFile::view may return null where a file offers no views, but the kinds tested here
        // must all give one, even an empty one past the end.
        ASSERT_TRUE(view);
        ASSERT_EQ(view->size(), expected);
        if (expected > 0) {
            EXPECT_TRUE(std::equal(view->data(), view->data() + expected, data.begin() + offset));
        }
    }
}

// Copies as a caller's loop would, in pieces of 65536: the first is full, the second has the
// remaining 4464 bytes, and the third, at the end, returns 0, which ends such a loop.
TEST_P(HostFileContract, CopiesToTheSameOffsetUpToTheEnd) {
    const auto data = pattern(70000);
    ASSERT_EQ(a_->writeAt(0, data.data(), data.size()), 70000);
    EXPECT_EQ(a_->copyTo(*b_, 0, 65536), 65536);
    EXPECT_EQ(a_->copyTo(*b_, 65536, 65536), 70000 - 65536);
    EXPECT_EQ(a_->copyTo(*b_, 70000, 65536), 0);
    std::vector<uint8_t> copy(80000);
    // The buffer has room for more than 70000 bytes, so a copy that ran past the end of its source
    // would show in the count.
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
        // 7 and 20 share no factor, so the sizes run through 0 to 19 in a mixed order (0, 7, 14,
        // 1, 8, ...) and repeat after 20 pieces. That makes 150 empty pieces and 28500 bytes in
        // all; with the gaps the pieces span 31500 bytes of the 60000 in `data`.
        const std::size_t size = (i * 7) % 20;
        // A piece points into `data` and does not own its bytes, so `data` must stay unchanged
        // until the write is done.
        pieces.push_back({data.data() + at, size});
        joined.insert(joined.end(), data.begin() + at, data.begin() + at + size);
        at += size + 1;  // never adjacent: every piece stays one of its own
    }
    // Ten bytes ahead of the gathered write, read back at the end, show that it starts at its
    // offset and not at the beginning of the file.
    ASSERT_EQ(a_->writeAt(0, "0123456789", 10), 10);
    EXPECT_EQ(a_->writeGathered(10, pieces), static_cast<long long>(joined.size()));
    // Room for 100 bytes more than were written: a tail too many would make the count too large.
    std::vector<uint8_t> back(joined.size() + 100);
    ASSERT_EQ(a_->readAt(10, back.data(), back.size()), static_cast<long long>(joined.size()));
    back.resize(joined.size());
    EXPECT_EQ(back, joined);
    char head[10];
    ASSERT_EQ(a_->readAt(0, head, 10), 10);
    EXPECT_EQ(std::string(head, 10), "0123456789");
    // Nothing to write is a success with the count 0, whether there are no pieces or only empty
    // ones; -1 would look like a full disk.
    EXPECT_EQ(a_->writeGathered(5, {}), 0);
    const ConstBuffer empty[] = {{data.data(), 0}, {data.data() + 1, 0}};
    EXPECT_EQ(a_->writeGathered(5, empty), 0);
}

// gtest takes only letters, digits and underscores in a test name, so the rest is dropped: "posix,
// keeping its first view" becomes "posixkeepingitsfirstview". The names in KINDS must still differ
// after that.
INSTANTIATE_TEST_SUITE_P(Files, HostFileContract, testing::ValuesIn(KINDS), [](const auto& info) {
    std::string name = info.param.name;
    std::erase_if(name, [](char c) { return !std::isalnum(c); });
    return name;
});

// The pieces hold 30, 30 and 20 bytes. Room for 45 takes the first and half of the second and
// returns 45; room for 30 ends exactly between two pieces. With no room at all the result is -1,
// not 0.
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
        // Byte 30 exists only when part of the second piece was stored. It must be data[40], where
        // that piece begins, and not data[30], which follows the first piece in the source.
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
    // To the host a backslash is an ordinary character of a name. Without the translation the file
    // would have been made in /tmp under a name containing one.
    EXPECT_TRUE(fs::exists(dir + "/book"));
    {
        auto existing = posix->open(dir + "/book", OpenMode::write);
        ASSERT_TRUE(existing);
        EXPECT_EQ(existing->writeAt(0, "x", 1), 1);
    }
    EXPECT_EQ(fs::file_size(dir + "/book"), 1u) << "contents kept, not truncated";
    // Read-only from here on, so that the mode of the temporary file made like it can be told from
    // a default one. Writing to the new file must work all the same, since it is already open.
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
    // Right in both cases: a file without a name gets one now, and a file that has one keeps it,
    // so there are two entries afterwards either way.
    ASSERT_EQ(file->name(dir + "/book.BAK", &temp), 0);
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir));
    EXPECT_LT(fs::path(temp).filename().string().size(), 16u) << "short, whatever the name";
    EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(file->close(), 0);
    // Tried first on a name that is taken, which must leave `temp` in place, for the next call
    // moves that same file to a free name.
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
    // The owner may read and write this FIFO, so a refusal below comes from the kind of file and
    // not from its permissions. An open that waited for the other end would hang the test here.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0666), 0);
    // A symbolic link, so the open has to judge the file at its end: a device is refused through a
    // link too.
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
    // The lock belongs to the returned object and not to the HostFile, so a caller may close the
    // file and go on excluding others.
    EXPECT_EQ(second->lock(), nullptr) << "held after the file was closed";
    held.reset();
    // The lock gained here is dropped at the end of the statement, since nothing keeps the
    // returned object.
    EXPECT_NE(second->lock(), nullptr);
    const FileIdentity before = second->identity();
    EXPECT_EQ(before.size, 3u);
    auto writer = posix->open(dir + "/book", OpenMode::write);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->writeAt(3, "x", 1), 1);
    // identity() must ask the host again rather than repeat its first answer: the file grew from 3
    // to 4 bytes through another descriptor.
    const FileIdentity after = second->identity();
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.size, 4u);
    fs::remove_all(dir);
}

// A directory that is removed also when an ASSERT leaves the test early. The tests declare it
// first, so it goes last, after the files and locks in it.
struct TempTree {
    TempTree() {
        char name[] = "/tmp/dvpack-fs-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~TempTree() { fs::remove_all(path); }
    std::string path;
};

// Device and inode of the name itself: lstat does not follow a symbolic link, so a link never
// passes for the file it leads to. A missing name gives {0, 0}, hence two missing names compare
// equal; one side should come from a file known to exist.
std::pair<uint64_t, uint64_t> idOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// One open tells a name that leads nowhere from a file that is there and refuses the mode.
TEST(HostFs, AnOpenThatFindsNothingSaysSo) {
    TempTree dir;
    auto posix = makePosixFs();
    ASSERT_EQ(::mkfifo((dir.path + "/fifo").c_str(), 0666), 0);
    writeBytes(dir.path + "/ro", {1});
    fs::permissions(dir.path + "/ro", fs::perms::owner_read);
    writeBytes(dir.path + "/plain", {1});
    fs::create_directory(dir.path + "/dir");
    fs::create_symlink(dir.path + "/gone", dir.path + "/dangling");
    fs::create_symlink(dir.path + "/loop", dir.path + "/loop");
    // Absent means that the look-up reaches no file, whatever the cause: a missing name, a
    // dangling link, a link to itself, or a path going through a plain file. The FIFO, the
    // read-only file and the directory are there and merely refuse.
    const struct {
        const char* name;
        bool opened, absent;
    } cases[] = {
        {"/missing", false, true}, {"/dangling", false, true}, {"/loop", false, true},
        {"/plain/x", false, true}, {"/fifo", false, false},    {"/ro", false, false},
        {"/dir", false, false},    {"/plain", true, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so a call that leaves it unset fails the
        // check.
        bool absent = !c.absent;
        const auto file = posix->openOrAbsent(dir.path + c.name, OpenMode::write, &absent);
        EXPECT_EQ(file != nullptr, c.opened) << c.name;
        EXPECT_EQ(absent, c.absent) << c.name;
        // sameFile of a path with itself is true just when the path leads to something, which
        // gives a second opinion on `absent`.
        EXPECT_EQ(absent, !posix->sameFile(dir.path + c.name, dir.path + c.name)) << c.name;
    }
}

// Only a name that is itself one more name of the given file goes; a link to it, another file,
// its only name stay. Also where renames take no flags.
TEST(HostFs, DropsOnlyAnotherNameOfTheGivenFile) {
    for (const bool withoutFlags : {false, true}) {
        SCOPED_TRACE(withoutFlags ? "renames without flags" : "renames with flags");
        TempTree dir;
        platform::FaultyFileSystem layer(platform::makeHostFileSystem());
        layer.withoutRenameFlags = withoutFlags;
        auto posix = makePosixFs(layer);
        writeBytes(dir.path + "/book", {1});
        // The same contents as `book` on purpose: files are told apart by device and inode, not by
        // their bytes.
        writeBytes(dir.path + "/other", {1});
        fs::create_hard_link(dir.path + "/book", dir.path + "/second");
        fs::create_symlink(dir.path + "/book", dir.path + "/link");
        const auto book = posix->open(dir.path + "/book", OpenMode::read);
        ASSERT_TRUE(book);
        const FileIdentity held = book->identity();
        EXPECT_TRUE(isSameFile(posix->identityOf(dir.path + "/link"), held));
        EXPECT_FALSE(isSameFile(posix->identityOf(dir.path + "/other"), held));
        for (const char* kept : {"/link", "/other", "/missing"})
            EXPECT_EQ(posix->dropName(dir.path + kept, held), 0) << kept;
        // This takes `book` from two names to one, which is why the same call on `book` must now
        // refuse. Without that rule a caller could delete the last way to the data.
        EXPECT_EQ(posix->dropName(dir.path + "/second", held), 1);
        EXPECT_FALSE(fs::exists(dir.path + "/second"));
        EXPECT_EQ(posix->dropName(dir.path + "/book", held), 0) << "its only name";
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        // The whole directory is compared, so a helper name left behind by dropName would show as
        // well.
        EXPECT_EQ(left, (std::vector<std::string>{"book", "link", "other"}));
    }
}

// A copy in pieces, as the backup is made, of a file that is mostly holes: the holes stay
// holes, also one at the end, and the bytes read the same.
TEST(HostFs, CopiesKeepTheHolesOfSparseFiles) {
    TempTree dir;
    const std::string from = dir.path + "/sparse", to = dir.path + "/copy";
    constexpr int64_t SIZE = 1LL << 30;
    const auto data = pattern(10000);
    {
        const int fd = ::open(from.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Three islands of 10000 bytes in 1 GiB. The last two start off any block boundary, and
        // the ftruncate below adds the hole that ends the file.
        for (const int64_t at : {int64_t{0}, SIZE / 3, SIZE / 2 + 12345})
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), 10000);
        ASSERT_EQ(::ftruncate(fd, SIZE), 0);
        ::close(fd);
    }
    struct stat source {};
    ASSERT_EQ(::stat(from.c_str(), &source), 0);
    // st_blocks counts units of 512 bytes. A file system without holes would give the source its
    // full size, and the comparison of blocks below would say nothing.
    if (source.st_blocks * 512 >= SIZE) GTEST_SKIP() << "no holes on this file system";
    auto posix = makePosixFs();
    auto in = posix->open(from, OpenMode::read);
    auto out = posix->open(to, OpenMode::update);
    ASSERT_TRUE(in && out);
    int64_t copied = 0;
    // Pieces of 4 MiB: 256 of them make up the file, and the next call returns 0. An error (-1)
    // ends the loop too, and the total then falls short of SIZE.
    for (long long n; (n = in->copyTo(*out, copied, 4 << 20)) > 0;) copied += n;
    EXPECT_EQ(copied, SIZE);
    ASSERT_EQ(out->close(), 0);
    struct stat copy {};
    ASSERT_EQ(::stat(to.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, SIZE);
    // The slack of 64 blocks is 32 KiB, enough for a little difference in how the data is laid
    // out, but far below the 2097152 blocks of a copy written in full.
    EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "holes written out as zeros";
    const int a = ::open(from.c_str(), O_RDONLY), b = ::open(to.c_str(), O_RDONLY);
    // Each range crosses an edge or ends in a hole: the second has 5 zeros, the 10000 bytes of an
    // island and zeros again; the last gets just 100 bytes, all from the hole at the end.
    for (const int64_t at : {int64_t{0}, SIZE / 3 - 5, SIZE / 2 + 12000, SIZE - 100}) {
        std::vector<uint8_t> x(20000), y(20000, 0xEE);
        const auto nx = ::pread(a, x.data(), x.size(), at), ny = ::pread(b, y.data(), y.size(), at);
        ASSERT_EQ(nx, ny) << at;
        x.resize(nx);
        y.resize(ny);
        EXPECT_EQ(x, y) << at;
    }
    ::close(a);
    ::close(b);
}

// A name given to an open file goes to that file, even after it moved and another file took its
// old name.
TEST(HostFs, NamesGoToTheFileHeldNotToWhatItsNameLeadsToNow) {
    TempTree dir;
    writeBytes(dir.path + "/book", {1, 2, 3});
    writeBytes(dir.path + "/other", {9});
    auto posix = makePosixFs();
    auto held = posix->open(dir.path + "/book", OpenMode::read);
    ASSERT_TRUE(held);
    const auto id = idOf(dir.path + "/book");
    fs::rename(dir.path + "/book", dir.path + "/moved");
    // From here `book` leads to the other file, while the one held is called `moved`. An addName
    // that looked up the old name would link the wrong file.
    fs::rename(dir.path + "/other", dir.path + "/book");
    std::string temp;
    ASSERT_EQ(held->addName(dir.path + "/book.BAK", true, &temp), 0);
    EXPECT_EQ(idOf(temp), id);
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir.path));
    long pid = 0;
    EXPECT_TRUE(isTemporaryName(fs::path(temp).filename(), &pid));
    EXPECT_EQ(pid, ::getpid());
    // Without `unique` the file gets the very name asked for; with it, above, the path served only
    // to choose the directory.
    ASSERT_EQ(held->addName(dir.path + "/book.BAK", false, &temp), 0);
    EXPECT_EQ(idOf(dir.path + "/book.BAK"), id);
    EXPECT_EQ(held->addName(dir.path + "/book.BAK", false, &temp), 1) << "a name taken is kept";
    EXPECT_EQ(readBytes(dir.path + "/book"), std::vector<uint8_t>{9});
}

// A file kept with its first view is the file itself in all else: what it takes on the disk,
// its lock, and a second name given through it, which makes the NoteBook file the backup.
TEST(HostFs, AFileKeepingItsViewIsTheFileInAllElse) {
    TempTree dir;
    const std::string book = dir.path + "/book";
    {
        const int fd = ::open(book.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
        ASSERT_EQ(::ftruncate(fd, 1 << 24), 0);  // mostly a hole, where the host has them
        ::close(fd);
    }
    auto posix = makePosixFs();
    auto plain = posix->open(book, OpenMode::read);
    auto kept = keepingItsView(posix->open(book, OpenMode::read));
    ASSERT_TRUE(plain && kept);
    // The view is taken first, so that what follows is asked of a file that already keeps one.
    ASSERT_TRUE(kept->view(0, 4096));
    // HostFile itself answers -1, so a wrapper that does not pass the question on is caught here,
    // before the comparison with the plain file.
    EXPECT_GE(kept->bytesOnDisk(), 0);
    EXPECT_EQ(kept->bytesOnDisk(), plain->bytesOnDisk());
    EXPECT_EQ(kept->identity().inode, plain->identity().inode);
    std::string temp;
    ASSERT_EQ(kept->addName(dir.path + "/book.BAK", false, &temp), 0);
    EXPECT_EQ(idOf(dir.path + "/book.BAK"), idOf(book));
    ASSERT_EQ(kept->addName(dir.path + "/book.BAK", true, &temp), 0);
    EXPECT_EQ(idOf(temp), idOf(book));
    const auto lock = kept->lock();
    ASSERT_TRUE(lock);
    // Opened anew, the same file must find itself locked: a lock taken through the wrapper
    // excludes other descriptors of the file as a direct one does.
    EXPECT_FALSE(posix->open(book, OpenMode::read)->lock()) << "the lock is the file's own";
}

// A rename replaces only a file this run locked: whatever took the name meanwhile (a FIFO, a
// file of someone else's) keeps it, and the new file keeps its own.
TEST(HostFs, RenamesReplaceOnlyAFileThisRunHoldsLocked) {
    TempTree dir;
    const std::string target = dir.path + "/BOOK.BAK", fresh = dir.path + "/fresh";
    auto posix = makePosixFs();
    const struct {
        const char* what;
        std::function<void()> make;
        bool lock;
        bool replaced;
    } cases[] = {
        {"a file locked by this run", [&] { writeBytes(target, {1}); }, true, true},
        {"a file not locked", [&] { writeBytes(target, {1}); }, false, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, false, false},
        {"a link to a file locked by this run",
         [&] {
             writeBytes(dir.path + "/real", {1});
             fs::create_symlink(dir.path + "/real", target);
         },
         true, true},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((dir.path + "/pipe").c_str(), 0600), 0);
             fs::create_symlink(dir.path + "/pipe", target);
         },
         false, false},
        {"nothing", [] {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the case before left under the name; for a link that is the link and not
        // its target.
        fs::remove(target);
        c.make();
        writeBytes(fresh, {2, 2});
        std::unique_ptr<FileLock> lock;
        if (c.lock) {
            // Opening follows a link, so in the link case the file locked is `real`. `old` is
            // closed at the end of this block, and the lock lives on in `lock` until the rename
            // has been tried.
            auto old = posix->open(target, OpenMode::write);
            ASSERT_TRUE(old);
            lock = old->lock();
            ASSERT_TRUE(lock);
        }
        EXPECT_EQ(posix->rename(fresh, target), c.replaced ? 0 : -1);
        EXPECT_EQ(fs::exists(fresh), !c.replaced);
        if (c.replaced) {
            EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{2, 2}));
        } else {
            // symlink_status looks at the name itself, so a link counts as still there whatever it
            // leads to.
            EXPECT_TRUE(fs::exists(fs::symlink_status(target))) << "kept its name";
            EXPECT_NE(readBytes(fresh), std::vector<uint8_t>{}) << "the new file kept its own";
        }
        // Present only in the case of a link to a locked file: the rename takes the place of the
        // link, and the file behind it keeps its byte.
        if (fs::exists(dir.path + "/real")) {
            EXPECT_EQ(readBytes(dir.path + "/real"), std::vector<uint8_t>{1})
                << "what a link led to";
        }
        fs::remove(fresh);
        fs::remove(dir.path + "/real");
        fs::remove(dir.path + "/pipe");
    }
}

// Temporary names of runs that are gone are removed; those of a live run, of a file another
// process holds locked, and names that only look alike stay.
TEST(HostFs, LeftoversOfRunsNoLongerAliveAreRemoved) {
    TempTree dir;
    writeBytes(dir.path + "/book", {1, 2, 3});
    // A run that names a temporary file and dies without removing it; `hold` keeps it alive
    // until the pipe closes.
    int alive[2];
    ASSERT_EQ(::pipe(alive), 0);
    const auto leaveName = [&](int hold) {
        int report[2];
        EXPECT_EQ(::pipe(report), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(alive[1]);
            ::close(report[0]);
            auto posix = makePosixFs();
            std::string temp;
            auto file = posix->createTemp(dir.path + "/book.BAK", dir.path + "/book", &temp);
            // On failure the child reports nothing; the parent then reads the end of the pipe and
            // gets an empty name, which the ASSERT on empty names catches.
            if (!file || file->name(dir.path + "/book.BAK", &temp) != 0) _exit(1);
            const std::string leaf = fs::path(temp).filename();
            [[maybe_unused]] auto n = ::write(report[1], leaf.data(), leaf.size());
            ::close(report[1]);
            char c;
            // Blocks until the last write end of `alive` is closed. The child closed its own copy
            // at the start, or it would wait for itself.
            if (hold >= 0) [[maybe_unused]]
                auto m = ::read(hold, &c, 1);
            // Leaves without running destructors or exit handlers, so the name stays behind as
            // after a kill, and the child does not delete the directory that the parent is still
            // using.
            _exit(0);
        }
        ::close(report[1]);
        char leaf[64] = {};
        [[maybe_unused]] auto n = ::read(report[0], leaf, sizeof leaf - 1);
        ::close(report[0]);
        return std::make_pair(pid, std::string(leaf));
    };
    auto posix = makePosixFs();
    const auto [deadPid, dead] = leaveName(-1);
    // Waiting also reaps the child: until then its process number still exists, and the name would
    // count as that of a live run.
    waitpid(deadPid, nullptr, 0);
    const auto [livePid, live] = leaveName(alive[0]);
    const auto [lockedPid, locked] = leaveName(-1);
    waitpid(lockedPid, nullptr, 0);
    const int lockedFd = ::open((dir.path + "/" + locked).c_str(), O_RDONLY);
    // flock ties the lock to this separate open of the file, so to the face it is someone else's
    // lock, although the same process holds it.
    ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);
    // A second name of a file this run holds locked, left by a run that is gone.
    auto book = posix->open(dir.path + "/book", OpenMode::read);
    auto bookLock = book->lock();
    const auto [linkerPid, linked] = leaveName(-1);
    waitpid(linkerPid, nullptr, 0);
    // Keeps the genuine temporary name, with the number of a process that is gone, but makes it a
    // second name of `book`.
    fs::remove(dir.path + "/" + linked);
    fs::create_hard_link(dir.path + "/book", dir.path + "/" + linked);
    writeBytes(dir.path + "/DVPACK.abcdef", {7});  // only alike
    ASSERT_FALSE(dead.empty() || live.empty() || locked.empty() || linked.empty());

    // `dead` and `linked` go. This run's own lock on `book` does not protect the second name, and
    // deleting that name leaves the contents of `book` alone.
    EXPECT_EQ(posix->removeLeftovers(dir.path + "/book"), 2);
    EXPECT_FALSE(fs::exists(dir.path + "/" + dead));
    EXPECT_FALSE(fs::exists(dir.path + "/" + linked));
    EXPECT_TRUE(fs::exists(dir.path + "/" + live)) << "a live run's";
    EXPECT_TRUE(fs::exists(dir.path + "/" + locked)) << "locked by another process";
    EXPECT_TRUE(fs::exists(dir.path + "/DVPACK.abcdef"));
    EXPECT_EQ(readBytes(dir.path + "/book"), (std::vector<uint8_t>{1, 2, 3}));
    ::close(lockedFd);
    ::close(alive[1]);
    waitpid(livePid, nullptr, 0);
    // Both reasons for sparing a name are gone now: the lock went with its descriptor, and closing
    // the pipe let the live run end. So `live` and `locked` are the two counted.
    EXPECT_EQ(posix->removeLeftovers(dir.path + "/book"), 2);
    EXPECT_EQ(fs::exists(dir.path + "/" + live) || fs::exists(dir.path + "/" + locked), false);
}

// The platform's fault layer under the face: a disk that fills part way shows as a short
// write, a failing call as a failure, through every way of writing.
TEST(HostFs, TheFaultLayerBelowShowsThroughTheFace) {
    TempTree dir;
    // Declared before the face that refers to it, so it is destroyed after it.
    platform::FaultyFileSystem layer(platform::makeHostFileSystem());
    auto posix = makePosixFs(layer);
    auto file = posix->open(dir.path + "/a", OpenMode::update);
    auto other = posix->open(dir.path + "/b", OpenMode::update);
    ASSERT_TRUE(file && other);
    const auto data = pattern(1000);
    // Room for 600 bytes in all: the first write takes 500, and the gathered one stores its first
    // piece of 60 and 40 bytes of the second, returning 100. With nothing left, the next write
    // returns -1 rather than 0.
    layer.writeBudget = 600;
    EXPECT_EQ(file->writeAt(0, data.data(), 500), 500);
    const ConstBuffer pieces[] = {{data.data(), 60}, {data.data() + 100, 60}};
    EXPECT_EQ(file->writeGathered(500, pieces), 100);
    EXPECT_EQ(file->writeAt(600, data.data(), 1), -1) << "the disk is full";
    layer.writeBudget.reset();
    // With the limit lifted the copy gives 600 of the 1000 bytes asked for, because the source
    // ends there: short, but no error.
    EXPECT_EQ(file->copyTo(*other, 0, 1000), 600);
    // The hook is asked with the name of an operation; a negative errno makes that operation fail,
    // and 0 lets it through.
    layer.failHook = [](const std::string& op, const std::string&) {
        return op == "copy" || op == "sync" ? -EIO : 0;
    };
    EXPECT_EQ(file->copyTo(*other, 0, 1000), -1);
    EXPECT_EQ(file->sync(), -1);
    std::string temp;
    // Replaces the hook before it, so now the link alone fails.
    layer.failHook = [](const std::string& op, const std::string&) {
        return op == "link" ? -EIO : 0;
    };
    EXPECT_EQ(file->addName(dir.path + "/a.BAK", true, &temp), -1);
    EXPECT_EQ(fs::exists(dir.path + "/a.BAK"), false);
}

}  // namespace
}  // namespace pack

// The DOS services and streams against real temporary directories. The contract suite runs over
// every file layer that tests inject (the host one, and the fault-injecting one with no faults
// set).
#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/filesystem.h"
#include "platform/test_support.h"

namespace platform {
namespace {

using testing::TempDir;

// mapDrive, selectDrive, driveMapped and currentDrive count drives from A: = 0, so C: is 2.
// currentDirectory and freeSpace count from A: = 1, and a 0 given to freeBytes or freeSpace means
// the current drive; hence 4 stands for D: and DRIVE_C + 1 for C: in those calls.
constexpr int DRIVE_C = 2;

// One parameter of the contract suite. The make function builds a new file layer on each call, so
// no two tests share one, and the lock test can call it again to get a second, independent layer.
struct Layer {
    const char* name;
    std::function<std::unique_ptr<FileSystem>()> make;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Layer& layer, std::ostream* out) { *out << layer.name; }

// Each test gets its own drive C: on a temporary directory with a small known tree, reached
// through the file layer under test. Tests act through dos_ with DOS names and check the outcome
// through c_ with host names, so a mistake in the name mapping cannot hide on both sides.
class DosContract : public ::testing::TestWithParam<Layer> {
  protected:
    DosContract() : files_(GetParam().make()), dos_(*files_) {
        // The host names are in mixed case on purpose: an upper-case DOS name can only reach them
        // if the lookup ignores case, and the tests can tell whether an existing spelling was
        // kept.
        c_.write("Config.Sys", "DEVICE=HIMEM.SYS\r\n");
        c_.mkdir("dv/Sub");
        c_.write("dv/Sub/Deep.txt", "deep");
        // C: is the only mapped letter at the start and also the current drive, so names without a
        // letter resolve here and D: or Q: give an invalid drive.
        dos_.mapDrive(DRIVE_C, c_.path());
    }

    // Reduces an open to its error code. The handle is closed again at once, so tests can call
    // this freely without using up handles or disturbing openCount.
    int openRead(const std::string& path) {
        int handle = -1;
        const int error = dos_.open(path, DosOpen::READ, &handle);
        if (error == DOS_OK) dos_.close(handle);
        return error;
    }

    // Collects bytes until getc goes negative, which happens at the end of the file and on a read
    // error alike. A stream that does not open yields a marker text, so the comparison in the
    // caller fails with a readable message instead of a null pointer being used.
    std::string readAll(const std::string& path, const char* mode = "rb") {
        auto file = DosFile::open(dos_, path, mode);
        if (!file) return "<missing>";
        std::string out;
        for (int c; (c = file->getc()) >= 0;) out += static_cast<char>(c);
        return out;
    }

    TempDir c_;
    // A second directory that no drive maps; tests aim links at it and then check that nothing in
    // it was reached or changed.
    TempDir outside_;
    // Must be declared before dos_, which keeps using it: members are built in this order and
    // destroyed in reverse, so the file layer outlives the Dos working on it.
    std::unique_ptr<FileSystem> files_;
    Dos dos_;
};

TEST_P(DosContract, NamesAreFoundInAnyCaseAndSeparator) {
    const std::string config = c_ / "Config.Sys";
    const std::string deep = c_ / "dv/Sub/Deep.txt";
    const struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\CONFIG.SYS", config},
        {"c:\\config.sys", config},
        {"CONFIG.SYS", config},
        {"\\Config.sys", config},
        {"C:/CONFIG.SYS", config},
        {"C:\\DV\\SUB\\DEEP.TXT", deep},
        {"c:/dv/sub/deep.TXT", deep},
        {"\\DV\\.\\SUB\\DEEP.TXT", deep},
        {"DV\\SUB\\..\\SUB\\DEEP.TXT", deep},
    };
    for (const auto& c : cases) {
        std::string host;
        EXPECT_EQ(dos_.resolve(c.dos, &host), DOS_OK) << c.dos;
        EXPECT_EQ(host, c.host) << c.dos;
        EXPECT_EQ(openRead(c.dos), DOS_OK) << c.dos;
    }
}

// Which error comes back depends on where the lookup stops. If only the last part is missing the
// file is not found, as with C:\NOFILE.TXT; if an earlier part is missing or is not a directory,
// the path is not found, as with C:\NODIR\FILE.TXT.
TEST_P(DosContract, MissingNamesAndDirectoriesGiveTheirOwnErrors) {
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"C:\\NOFILE.TXT", DOS_FILE_NOT_FOUND},
        {"C:\\NODIR\\FILE.TXT", DOS_PATH_NOT_FOUND},
        {"C:\\CONFIG.SYS\\FILE.TXT", DOS_PATH_NOT_FOUND},  // a file is no directory
        {"C:\\DV", DOS_ACCESS_DENIED},                     // a directory is no file
        {"C:\\*.SYS", DOS_FILE_NOT_FOUND},                 // wildcards name nothing
        {"D:\\CONFIG.SYS", DOS_INVALID_DRIVE},
        {"Q:CONFIG.SYS", DOS_INVALID_DRIVE},
    };
    for (const auto& c : cases) EXPECT_EQ(openRead(c.path), c.error) << c.path;
}

TEST_P(DosContract, NewEntriesGetUpperCaseNamesAndExistingOnesKeepTheirs) {
    int handle = -1;
    ASSERT_EQ(dos_.create("c:\\dv\\new.txt", &handle), DOS_OK);
    EXPECT_EQ(dos_.close(handle), DOS_OK);
    // This pair relies on a host file system that tells case apart: the entry must exist in upper
    // case and only so, while the directory dv above it keeps its own spelling.
    EXPECT_TRUE(c_.exists("dv/NEW.TXT"));
    EXPECT_FALSE(c_.exists("dv/new.txt"));

    ASSERT_EQ(dos_.makeDirectory("c:/dv/sub/inner"), DOS_OK);
    EXPECT_TRUE(c_.exists("dv/Sub/INNER"));
    // The upper-case name meets the INNER just made from lower-case letters, so the second call
    // finds an existing entry and is refused.
    EXPECT_EQ(dos_.makeDirectory("C:\\DV\\SUB\\INNER"), DOS_ACCESS_DENIED);

    // Creating over an existing file truncates it under its host spelling; no twin appears.
    ASSERT_EQ(dos_.create("C:\\CONFIG.SYS", &handle), DOS_OK);
    dos_.close(handle);
    EXPECT_EQ(c_.read("Config.Sys"), "");
    EXPECT_FALSE(c_.exists("CONFIG.SYS"));

    // A rename treats its target like a new entry: renamed.txt is stored as RENAMED.TXT, inside a
    // directory that is still spelled dv.
    ASSERT_EQ(dos_.rename("C:\\DV\\NEW.TXT", "C:\\dv\\renamed.txt"), DOS_OK);
    EXPECT_TRUE(c_.exists("dv/RENAMED.TXT"));
    EXPECT_FALSE(c_.exists("dv/NEW.TXT"));
}

// A ".." at the root stays at the root. In C:\DV\..\..\..\DV\SUB\DEEP.TXT the first one leaves DV,
// the other two change nothing, and the rest is looked up from the root again.
TEST_P(DosContract, DotDotNeverLeavesTheDrive) {
    EXPECT_EQ(openRead("C:\\..\\..\\CONFIG.SYS"), DOS_OK);
    EXPECT_EQ(openRead("C:\\DV\\..\\..\\..\\DV\\SUB\\DEEP.TXT"), DOS_OK);

    int handle = -1;
    ASSERT_EQ(dos_.create("..\\..\\ESCAPE.TXT", &handle), DOS_OK);
    dos_.close(handle);
    EXPECT_TRUE(c_.exists("ESCAPE.TXT"));
    // Looks in the host directory above the drive, where the file would have landed if ".." had
    // been passed on to the host.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(c_.path()).parent_path() / "ESCAPE.TXT"));

    EXPECT_EQ(dos_.changeDirectory("C:\\..\\.."), DOS_OK);
    EXPECT_EQ(dos_.currentDirectory(), "\\");
}

TEST_P(DosContract, LinksLeadingOutOfTheDriveAreRefused) {
    outside_.write("secret.txt", "secret");
    // Four kinds of link follow: to a directory outside, to a file outside, to a directory inside
    // by its absolute host path, and to a file outside that does not exist. Their lower-case names
    // are again reached by upper-case DOS names.
    ASSERT_EQ(::symlink(outside_.path().c_str(), (c_ / "out").c_str()), 0);
    ASSERT_EQ(::symlink((outside_ / "secret.txt").c_str(), (c_ / "secret.lnk").c_str()), 0);
    ASSERT_EQ(::symlink((c_ / "dv").c_str(), (c_ / "inside").c_str()), 0);
    ASSERT_EQ(::symlink((outside_ / "planted.txt").c_str(), (c_ / "dangling").c_str()), 0);

    int handle = -1;
    EXPECT_EQ(openRead("C:\\OUT\\SECRET.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(openRead("C:\\SECRET.LNK"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.create("C:\\OUT\\NEW.TXT", &handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.changeDirectory("C:\\OUT"), DOS_ACCESS_DENIED);
    // Deletion is refused as well, although it would remove only the link and not the file
    // outside. A link whose target lies inside the drive can be deleted, as
    // DeleteAndRenameActOnALinkItself shows.
    EXPECT_EQ(dos_.remove("C:\\SECRET.LNK"), DOS_ACCESS_DENIED);
    // Creating through a link to a missing file outside would make that file.
    EXPECT_EQ(dos_.create("C:\\DANGLING", &handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(DosFile::open(dos_, "C:\\DANGLING", "w"), nullptr);
    EXPECT_FALSE(outside_.exists("planted.txt"));
    EXPECT_FALSE(outside_.exists("NEW.TXT"));
    EXPECT_TRUE(outside_.exists("secret.txt"));
    // A link that stays inside the drive is an ordinary name.
    EXPECT_EQ(openRead("C:\\INSIDE\\SUB\\DEEP.TXT"), DOS_OK);
}

// On the host, deleting or renaming needs write permission on the directory, not on the file. The
// refusals of remove and rename therefore have to come from a look at the file's own mode, and a
// change that leaned on host errors alone would break them.
TEST_P(DosContract, ReadOnlyFilesRefuseEveryChange) {
    c_.write("RO.TXT", "keep");
    c_.chmod("RO.TXT", 0444);
    int handle = -1;
    EXPECT_EQ(openRead("C:\\RO.TXT"), DOS_OK);
    EXPECT_EQ(dos_.open("C:\\RO.TXT", DosOpen::WRITE, &handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.open("C:\\RO.TXT", DosOpen::READ_WRITE, &handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.create("C:\\ro.txt", &handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.remove("C:\\RO.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.rename("C:\\RO.TXT", "C:\\OTHER.TXT"), DOS_ACCESS_DENIED);
    int error = DOS_OK;
    EXPECT_EQ(DosFile::open(dos_, "C:\\RO.TXT", "r+b", &error), nullptr);
    EXPECT_EQ(error, DOS_ACCESS_DENIED);
    EXPECT_EQ(DosFile::open(dos_, "C:\\RO.TXT", "wb", &error), nullptr);
    // The contents prove that neither create nor the "wb" stream cut the file before being
    // refused.
    EXPECT_EQ(c_.read("RO.TXT"), "keep");
    // A refused open must not leave a handle in use.
    EXPECT_EQ(dos_.openCount(), 0);
}

// Opening a FIFO normally waits for a process at the other end. There is none here, so an
// implementation that opened first and checked the type afterwards would hang in this test instead
// of failing it.
TEST_P(DosContract, OnlyRegularFilesOpenAndNothingWaitsForAFifo) {
    // Mode 0666 leaves reading and writing open to all, up to the umask, so the refusals come from
    // the kind of file and not from missing permission.
    ASSERT_EQ(::mkfifo((c_ / "PIPE").c_str(), 0666), 0);
    std::vector<std::string> names = {"C:\\PIPE"};
    // A character device (the null device's numbers), where the host lets us make one.
    if (::mknod((c_ / "NULL.DEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        names.push_back("C:\\NULL.DEV");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        int handle = -1;
        EXPECT_EQ(dos_.open(name, DosOpen::READ, &handle), DOS_ACCESS_DENIED);
        EXPECT_EQ(dos_.open(name, DosOpen::WRITE, &handle), DOS_ACCESS_DENIED);
        EXPECT_EQ(dos_.create(name, &handle), DOS_ACCESS_DENIED);
        int error = DOS_OK;
        EXPECT_EQ(DosFile::open(dos_, name, "rt", &error), nullptr);
        EXPECT_EQ(error, DOS_ACCESS_DENIED);
        EXPECT_EQ(DosFile::open(dos_, name, "wb", &error), nullptr);
        // The special file is refused as a target too; the check after the loop confirms that
        // Config.Sys, the source, is still there with its contents.
        EXPECT_EQ(dos_.replace("C:\\CONFIG.SYS", name), DOS_ACCESS_DENIED);
    }
    EXPECT_EQ(dos_.openCount(), 0);
    EXPECT_EQ(c_.read("Config.Sys"), "DEVICE=HIMEM.SYS\r\n");
}

// Follows the way a file is written anew without a half-written stage: create a temporary file,
// write, commit, close, then replace the old name with it. Afterwards it checks which sources and
// targets replace accepts.
TEST_P(DosContract, TemporaryFilesAreCommittedAndTakeANameWhole) {
    int first = -1, second = -1;
    std::string firstPath, secondPath;
    ASSERT_EQ(dos_.createTemporary("C:\\", &first, &firstPath), DOS_OK);
    ASSERT_EQ(dos_.createTemporary("c:\\dv", &second, &secondPath), DOS_OK);
    ASSERT_EQ(firstPath.size(), 11u);  // C:\ and eight hex digits
    EXPECT_EQ(firstPath.substr(0, 3), "C:\\");
    // The returned path begins with the directory as the caller wrote it, lower case included, and
    // gets a backslash if one is missing: "c:\dv" becomes "c:\dv\" plus the name.
    EXPECT_EQ(secondPath.substr(0, 6), "c:\\dv\\");
    // Dropping the three characters "C:\" leaves the bare name, which must match the host entry
    // exactly, since the host tells case apart.
    EXPECT_TRUE(c_.exists(firstPath.substr(3)));
    EXPECT_TRUE(c_.exists("dv/" + secondPath.substr(6)));
    uint16_t done = 0;
    ASSERT_EQ(dos_.write(first, "new", 3, &done), DOS_OK);
    EXPECT_EQ(dos_.commit(first), DOS_OK);
    EXPECT_EQ(dos_.close(first), DOS_OK);
    // Commit needs an open handle, so it has to come before close; the number is worth nothing
    // afterwards.
    EXPECT_EQ(dos_.commit(first), DOS_INVALID_HANDLE);
    EXPECT_EQ(dos_.close(second), DOS_OK);

    // A file takes an existing file's name in one step; 56h would refuse.
    EXPECT_EQ(dos_.rename(firstPath, "C:\\CONFIG.SYS"), DOS_ACCESS_DENIED);
    ASSERT_EQ(dos_.replace(firstPath, "c:\\config.sys"), DOS_OK);
    EXPECT_EQ(c_.read("Config.Sys"), "new");
    EXPECT_FALSE(c_.exists("CONFIG.SYS"));  // the existing spelling stays
    EXPECT_FALSE(c_.exists(firstPath.substr(3)));
    // Or a new one; never a read-only file's, a directory's, nor from a directory.
    ASSERT_EQ(dos_.replace(secondPath, "C:\\DV\\fresh.txt"), DOS_OK);
    EXPECT_TRUE(c_.exists("dv/FRESH.TXT"));
    c_.write("RO.TXT", "keep");
    c_.chmod("RO.TXT", 0444);
    EXPECT_EQ(dos_.replace("C:\\CONFIG.SYS", "C:\\RO.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.replace("C:\\CONFIG.SYS", "C:\\DV"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.replace("C:\\DV\\SUB", "C:\\OTHER"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.replace("C:\\NONE.TXT", "C:\\CONFIG.SYS"), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(c_.read("RO.TXT"), "keep");
    EXPECT_EQ(c_.read("Config.Sys"), "new");
    // The place for a temporary file must be an existing directory. A missing one and a plain file
    // both count as a path that is not found, while a directory without write permission gives
    // access denied.
    EXPECT_EQ(dos_.createTemporary("C:\\NODIR", &first, &firstPath), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_.createTemporary("C:\\CONFIG.SYS", &first, &firstPath), DOS_PATH_NOT_FOUND);
    c_.chmod("dv/Sub", 0555);
    EXPECT_EQ(dos_.createTemporary("C:\\DV\\SUB", &first, &firstPath), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.openCount(), 0);
}

// trueName returns a DOS path in host spelling with the links resolved. C:\CHAIN.LNK leads to
// relative.lnk, that leads to dv/Sub/Deep.txt, and the answer is C:\dv\Sub\Deep.txt. The last part
// may be missing, but the directories before it must exist.
TEST_P(DosContract, TrueNameFollowsLinksInsideTheDrive) {
    ASSERT_EQ(::symlink("dv/Sub/Deep.txt", (c_ / "relative.lnk").c_str()), 0);
    ASSERT_EQ(::symlink((c_ / "dv").c_str(), (c_ / "absolute").c_str()), 0);
    ASSERT_EQ(::symlink("relative.lnk", (c_ / "chain.lnk").c_str()), 0);
    ASSERT_EQ(::symlink((outside_ / "x").c_str(), (c_ / "out.lnk").c_str()), 0);
    const struct {
        const char* path;
        int error;
        const char* name;
    } cases[] = {
        {"c:\\config.sys", DOS_OK, "C:\\Config.Sys"},
        {"C:\\RELATIVE.LNK", DOS_OK, "C:\\dv\\Sub\\Deep.txt"},
        {"C:\\CHAIN.LNK", DOS_OK, "C:\\dv\\Sub\\Deep.txt"},
        {"C:\\ABSOLUTE\\SUB\\NEW.TXT", DOS_OK, "C:\\dv\\Sub\\NEW.TXT"},  // missing: as given
        {"C:\\ABSOLUTE\\..\\DV", DOS_OK, "C:\\dv"},
        {"C:\\", DOS_OK, "C:\\"},
        {"C:\\OUT.LNK", DOS_ACCESS_DENIED, ""},
        {"C:\\NODIR\\X.TXT", DOS_PATH_NOT_FOUND, ""},
        {"Q:\\X.TXT", DOS_INVALID_DRIVE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name;
        EXPECT_EQ(dos_.trueName(c.path, &name), c.error);
        // The name is compared only after success; the empty strings in the failing rows are
        // fillers and make no promise about what a failed call leaves in name.
        if (c.error == DOS_OK) {
            EXPECT_EQ(name, c.name);
        }
    }
}

// dos_ takes the root and other takes DV, and each is refused the directory the other holds. When
// the inner block ends, other is destroyed and its lock goes with it, while dos_ still holds the
// root; third then finds exactly that state.
TEST_P(DosContract, ADirectoryLockKeepsOutOtherHoldersUntilItsDosEnds) {
    // Declared outside the block because third uses it too, after other has ended.
    const std::unique_ptr<FileSystem> otherFiles = GetParam().make();
    {
        // Another process as far as the lock goes: a lock belongs to one open directory.
        Dos other(*otherFiles);
        other.mapDrive(DRIVE_C, c_.path());
        ASSERT_EQ(dos_.lockDirectory("C:\\"), DOS_OK);
        EXPECT_EQ(dos_.lockDirectory("c:\\."), DOS_OK);  // held already
        EXPECT_EQ(other.lockDirectory("C:\\"), DOS_LOCK_VIOLATION);
        EXPECT_EQ(other.lockDirectory("C:\\DV"), DOS_OK);  // another directory
        EXPECT_EQ(dos_.lockDirectory("C:\\DV"), DOS_LOCK_VIOLATION);
        EXPECT_EQ(dos_.lockDirectory("C:\\CONFIG.SYS"), DOS_PATH_NOT_FOUND);
        EXPECT_EQ(dos_.lockDirectory("C:\\NONE"), DOS_PATH_NOT_FOUND);
        EXPECT_EQ(dos_.openCount(), 0);  // a lock takes no handle
        // Locks are kept apart from file handles: closing every handle, as at the end of a
        // program, must not give the directory up.
        dos_.closeAll();
        EXPECT_EQ(other.lockDirectory("C:\\"), DOS_LOCK_VIOLATION);  // nor goes with them
    }
    Dos third(*otherFiles);
    third.mapDrive(DRIVE_C, c_.path());
    EXPECT_EQ(third.lockDirectory("C:\\DV"), DOS_OK);  // its holder has ended
    EXPECT_EQ(third.lockDirectory("C:\\"), DOS_LOCK_VIOLATION);
    // Asking names no unmapped drive to the program's user.
    EXPECT_EQ(third.lockDirectory("Q:\\"), DOS_INVALID_DRIVE);
    // Opening a name on an unmapped letter is remembered in this mask, but a lock attempt is not,
    // although both return an invalid drive.
    EXPECT_EQ(third.unmappedDrivesMet(), 0u);
}

// The copy takes the permission bits of the model plus write permission for the owner. Mode 0444
// therefore becomes 0644, while 0600, 0640 and 0755 already hold that bit and come through
// unchanged.
TEST_P(DosContract, CopyAccessGivesTheModelsPermissionBitsButNeverReadOnly) {
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        SCOPED_TRACE(mode);
        c_.write("MODEL.TXT", "model");
        c_.chmod("MODEL.TXT", mode);
        int model = -1, copy = -1;
        std::string path;
        ASSERT_EQ(dos_.open("C:\\MODEL.TXT", DosOpen::READ, &model), DOS_OK);
        ASSERT_EQ(dos_.createTemporary("C:\\", &copy, &path), DOS_OK);
        EXPECT_EQ(dos_.copyAccess(model, copy), DOS_OK);
        // The struct keyword is needed because stat also names a function, which would otherwise
        // hide the type.
        struct ::stat info {};
        ASSERT_EQ(::stat((c_ / path.substr(3)).c_str(), &info), 0);
        // The mask 07777 keeps the permission bits and drops the file type, which st_mode also
        // carries.
        EXPECT_EQ(info.st_mode & 07777, mode | S_IWUSR);
        EXPECT_EQ(dos_.copyAccess(model, 99), DOS_INVALID_HANDLE);
        dos_.close(model);
        dos_.close(copy);
        // For the 0444 model this works only because the copy was given the owner's write bit;
        // remove refuses a read-only file.
        EXPECT_EQ(dos_.remove(path), DOS_OK);
        ::chmod((c_ / "MODEL.TXT").c_str(), 0644);
        std::filesystem::remove(c_ / "MODEL.TXT");
    }
}

// Reading goes through a link, but remove and rename work on the link entry: NEAR.LNK is renamed
// and deleted while its target keeps its contents.
TEST_P(DosContract, DeleteAndRenameActOnALinkItself) {
    c_.write("dv/TARGET.TXT", "target");
    ASSERT_EQ(::symlink("dv/TARGET.TXT", (c_ / "near.lnk").c_str()), 0);
    // A relative target counts from the directory holding the link, so from dv/Sub it leads to
    // dv/TARGET.TXT, not to a file in the root.
    ASSERT_EQ(::symlink("../TARGET.TXT", (c_ / "dv/Sub/up.lnk").c_str()), 0);
    EXPECT_EQ(readAll("C:\\NEAR.LNK"), "target");
    EXPECT_EQ(readAll("C:\\DV\\SUB\\UP.LNK"), "target");
    ASSERT_EQ(dos_.rename("C:\\NEAR.LNK", "C:\\FAR.LNK"), DOS_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(c_ / "FAR.LNK"));
    ASSERT_EQ(dos_.remove("C:\\FAR.LNK"), DOS_OK);
    EXPECT_FALSE(c_.exists("FAR.LNK"));
    EXPECT_EQ(c_.read("dv/TARGET.TXT"), "target");
    // A link to itself, and one climbing above the root, lead nowhere.
    ASSERT_EQ(::symlink("loop.lnk", (c_ / "loop.lnk").c_str()), 0);
    // From dv the first ".." reaches the root of the drive and the second would leave it. Inside a
    // link target this is refused, unlike a ".." in a DOS name, which simply stays at the root.
    ASSERT_EQ(::symlink("../../x", (c_ / "dv/climb.lnk").c_str()), 0);
    EXPECT_EQ(openRead("C:\\LOOP.LNK"), DOS_ACCESS_DENIED);
    EXPECT_EQ(openRead("C:\\DV\\CLIMB.LNK"), DOS_ACCESS_DENIED);
}

// A directory without write permission refuses changes to its list of entries, so creating,
// deleting and renaming fail in either direction. Contents of files already in it depend on each
// file's own mode, as the write at the end shows.
TEST_P(DosContract, ReadOnlyDirectoriesRefuseNewAndRemovedEntries) {
    c_.write("dv/Sub/OLD.TXT", "old");
    c_.chmod("dv/Sub", 0555);
    int handle = -1;
    EXPECT_EQ(dos_.create("C:\\DV\\SUB\\NEW.TXT", &handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.makeDirectory("C:\\DV\\SUB\\NEWDIR"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.remove("C:\\DV\\SUB\\OLD.TXT"), DOS_ACCESS_DENIED);
    // A rename changes two directories, and both must be writable: this one may not take the entry
    // out of dv/Sub, the next may not put one in.
    EXPECT_EQ(dos_.rename("C:\\DV\\SUB\\OLD.TXT", "C:\\DV\\OLD.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.rename("C:\\CONFIG.SYS", "C:\\DV\\SUB\\CONFIG.SYS"), DOS_ACCESS_DENIED);
    EXPECT_FALSE(c_.exists("dv/Sub/NEW.TXT"));
    EXPECT_TRUE(c_.exists("dv/Sub/OLD.TXT"));
    // Its writable files still take new contents.
    ASSERT_EQ(dos_.open("C:\\DV\\SUB\\OLD.TXT", DosOpen::WRITE, &handle), DOS_OK);
    uint16_t done = 0;
    EXPECT_EQ(dos_.write(handle, "new", 3, &done), DOS_OK);
    EXPECT_EQ(dos_.close(handle), DOS_OK);
    // Old and new contents are both three bytes long, so the write covers the whole file and
    // nothing of the old text is left behind it.
    EXPECT_EQ(c_.read("dv/Sub/OLD.TXT"), "new");
}

TEST_P(DosContract, HandlesReadWriteSeekAndTruncate) {
    int handle = -1;
    ASSERT_EQ(dos_.create("C:\\DATA.BIN", &handle), DOS_OK);
    uint16_t done = 0;
    ASSERT_EQ(dos_.write(handle, "0123456789", 10, &done), DOS_OK);
    EXPECT_EQ(done, 10);
    uint32_t at = 0;
    // Four back from the end of ten bytes is offset 6, so the read asks for 16 bytes and gets only
    // the last four, with success and the true count in done.
    ASSERT_EQ(dos_.seek(handle, -4, DosSeek::END, &at), DOS_OK);
    EXPECT_EQ(at, 6u);
    char buffer[16] = {};
    ASSERT_EQ(dos_.read(handle, buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(std::string(buffer, done), "6789");
    ASSERT_EQ(dos_.seek(handle, 3, DosSeek::SET, &at), DOS_OK);
    // Seeks build on each other: 3 from the start and 2 further make 5. The empty write then cuts
    // the file there, leaving "01234".
    ASSERT_EQ(dos_.seek(handle, 2, DosSeek::CURRENT, &at), DOS_OK);
    EXPECT_EQ(at, 5u);
    ASSERT_EQ(dos_.write(handle, "", 0, &done), DOS_OK);  // writing nothing cuts the file here
    ASSERT_EQ(dos_.close(handle), DOS_OK);
    EXPECT_EQ(c_.read("DATA.BIN"), "01234");

    // Access modes hold, and a closed handle is no handle.
    ASSERT_EQ(dos_.open("C:\\DATA.BIN", DosOpen::READ, &handle), DOS_OK);
    EXPECT_EQ(dos_.write(handle, "x", 1, &done), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.close(handle), DOS_OK);
    EXPECT_EQ(dos_.close(handle), DOS_INVALID_HANDLE);
    EXPECT_EQ(dos_.read(handle, buffer, 1, &done), DOS_INVALID_HANDLE);
    ASSERT_EQ(dos_.open("C:\\DATA.BIN", DosOpen::WRITE, &handle), DOS_OK);
    EXPECT_EQ(dos_.read(handle, buffer, 1, &done), DOS_ACCESS_DENIED);
    dos_.close(handle);
}

// closeAll returns how many handles it closed, so a second call gives 0. The old numbers must then
// be invalid, not merely flushed.
TEST_P(DosContract, CloseAllClosesEveryOpenHandle) {
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(dos_.open("C:\\CONFIG.SYS", DosOpen::READ, &a), DOS_OK);
    ASSERT_EQ(dos_.create("C:\\ONE.TXT", &b), DOS_OK);
    ASSERT_EQ(dos_.create("C:\\TWO.TXT", &c), DOS_OK);
    EXPECT_EQ(dos_.openCount(), 3);
    EXPECT_EQ(dos_.closeAll(), 3);
    EXPECT_EQ(dos_.openCount(), 0);
    for (int h : {a, b, c}) EXPECT_EQ(dos_.close(h), DOS_INVALID_HANDLE);
    EXPECT_EQ(dos_.closeAll(), 0);
}

TEST_P(DosContract, FifteenFilesAtMostAndHandlesAreReused) {
    std::vector<int> handles;
    int handle = -1;
    while (dos_.open("C:\\CONFIG.SYS", DosOpen::READ, &handle) == DOS_OK) {
        handles.push_back(handle);
        // Ends the test if the limit is never enforced; otherwise the loop would run on for as
        // long as opens succeed.
        ASSERT_LT(handles.size(), 100u);
    }
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_EQ(dos_.open("C:\\CONFIG.SYS", DosOpen::READ, &handle), DOS_TOO_MANY_FILES);
    // The limit counts for create as well as for open.
    EXPECT_EQ(dos_.create("C:\\MORE.TXT", &handle), DOS_TOO_MANY_FILES);
    // A handle from the middle is freed while all the others stay in use, so it is the only free
    // number and the next open has to return it.
    const int freed = handles[3];
    ASSERT_EQ(dos_.close(freed), DOS_OK);
    ASSERT_EQ(dos_.open("C:\\CONFIG.SYS", DosOpen::READ, &handle), DOS_OK);
    EXPECT_EQ(handle, freed);  // DOS hands out the lowest free handle
}

// Every drive keeps its own current directory. A name with a letter but no leading backslash, such
// as C:DEEP.TXT, starts from the directory of that drive, here \DV\SUB.
TEST_P(DosContract, CurrentDirectoryIsPerDrive) {
    TempDir d;
    d.mkdir("Work");
    dos_.mapDrive(3, d.path());
    EXPECT_EQ(dos_.currentDrive(), DRIVE_C);
    ASSERT_EQ(dos_.changeDirectory("dv"), DOS_OK);
    // The current directory is reported in upper case, although the host directory is spelled dv.
    EXPECT_EQ(dos_.currentDirectory(), "\\DV");
    ASSERT_EQ(dos_.changeDirectory("SUB"), DOS_OK);
    EXPECT_EQ(dos_.currentDirectory(), "\\DV\\SUB");
    EXPECT_EQ(openRead("DEEP.TXT"), DOS_OK);
    EXPECT_EQ(openRead("..\\..\\CONFIG.SYS"), DOS_OK);
    EXPECT_EQ(openRead("C:DEEP.TXT"), DOS_OK);

    // Another drive's directory changes without changing the current drive.
    ASSERT_EQ(dos_.changeDirectory("D:\\WORK"), DOS_OK);
    EXPECT_EQ(dos_.currentDrive(), DRIVE_C);
    EXPECT_EQ(dos_.currentDirectory(4), "\\WORK");
    EXPECT_EQ(dos_.currentDirectory(), "\\DV\\SUB");

    EXPECT_EQ(dos_.changeDirectory("C:\\CONFIG.SYS"), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_.changeDirectory("C:\\NOWHERE"), DOS_PATH_NOT_FOUND);
    // A failed change leaves the old directory in force.
    EXPECT_EQ(dos_.currentDirectory(), "\\DV\\SUB");
    ASSERT_EQ(dos_.changeDirectory("\\"), DOS_OK);
    EXPECT_EQ(dos_.currentDirectory(), "\\");
}

// selectDrive fills in the drive count on failure too. With C: and F: mapped, the highest number
// is 5, so it gives 6 even though D: and E: are not mapped.
TEST_P(DosContract, SelectingAnUnmappedDriveFailsAndKeepsTheCurrentOne) {
    TempDir f;
    dos_.mapDrive(5, f.path());
    int logical = 0;
    EXPECT_EQ(dos_.selectDrive(3, &logical), DOS_INVALID_DRIVE);
    EXPECT_EQ(logical, 6);  // highest mapped letter F: + 1
    EXPECT_EQ(dos_.currentDrive(), DRIVE_C);
    EXPECT_EQ(dos_.selectDrive(5, &logical), DOS_OK);
    EXPECT_EQ(dos_.currentDrive(), 5);
    // The last letter Z: is number 25, so 26 is the first number beyond the alphabet.
    EXPECT_EQ(dos_.selectDrive(26, &logical), DOS_INVALID_DRIVE);
    EXPECT_EQ(dos_.currentDrive(), 5);
    DosFreeSpace space{};
    EXPECT_EQ(dos_.freeSpace(4, &space), DOS_INVALID_DRIVE);  // D:
}

// rename never overwrites and never copies: the target must be on the same drive, in an existing
// directory and not yet taken. After each refusal both files must be as they were.
TEST_P(DosContract, RenameChecksBothNames) {
    TempDir d;
    dos_.mapDrive(3, d.path());
    c_.write("A.TXT", "a");
    c_.write("B.TXT", "b");
    EXPECT_EQ(dos_.rename("C:\\A.TXT", "D:\\A.TXT"), DOS_NOT_SAME_DEVICE);
    EXPECT_EQ(dos_.rename("C:\\A.TXT", "C:\\B.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_.rename("C:\\NONE.TXT", "C:\\C.TXT"), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_.rename("C:\\A.TXT", "C:\\NODIR\\A.TXT"), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(c_.read("A.TXT"), "a");
    EXPECT_EQ(c_.read("B.TXT"), "b");
    ASSERT_EQ(dos_.rename("C:\\A.TXT", "C:\\DV\\MOVED.TXT"), DOS_OK);
    EXPECT_EQ(c_.read("dv/MOVED.TXT"), "a");
    EXPECT_EQ(dos_.remove("C:\\DV\\MOVED.TXT"), DOS_OK);
    EXPECT_EQ(dos_.remove("C:\\DV\\MOVED.TXT"), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_.remove("C:\\DV"), DOS_ACCESS_DENIED);
    // The target lies below the directory being moved. The test for this must compare whole path
    // parts, because C:\DV is also the beginning of C:\DVX, which the next line requires to work.
    EXPECT_EQ(dos_.rename("C:\\DV", "C:\\DV\\SUB\\DV"), DOS_ACCESS_DENIED);  // not into itself
    ASSERT_EQ(dos_.rename("C:\\DV", "C:\\DVX"), DOS_OK);  // a name it begins is elsewhere
    EXPECT_TRUE(c_.exists("DVX/Sub"));
}

TEST_P(DosContract, FreeSpaceComesFromTheHost) {
    uint64_t bytes = 0;
    ASSERT_EQ(dos_.freeBytes(0, &bytes), DOS_OK);
    uint64_t host = 0;
    // Asks the file layer directly about the same directory, as a reference for what Dos reports.
    // The descriptor is the test's own and has to be closed through the same layer.
    const int root = files_->openDirectory(c_.path());
    ASSERT_GE(root, 0);
    ASSERT_EQ(files_->freeBytes(root, &host), 0);
    files_->close(root);
    // Another process may write meanwhile; a megabyte of slack is plenty.
    EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(host), 1 << 20);
    DosFreeSpace space{};
    ASSERT_EQ(dos_.freeSpace(DRIVE_C + 1, &space), DOS_OK);
    // Free space is the product of three fields. The clusters reach at most 65535, and with 64
    // sectors of 512 bytes the largest figure is 2147450880, just below 2 GiB, so a larger host
    // disk is reported as that.
    const uint64_t reported =
        uint64_t{space.availableClusters} * space.sectorsPerCluster * space.bytesPerSector;
    EXPECT_LE(reported, std::min<uint64_t>(bytes + (1 << 20), 0xFFFFull * 64 * 512));
    EXPECT_GE(space.totalClusters, space.availableClusters);
    EXPECT_GT(reported, 0u);
}

TEST_P(DosContract, TextStreamsConvertLineEndsAndStopAtCtrlZ) {
    {
        auto out = DosFile::open(dos_, "C:\\TEXT.TXT", "w");
        ASSERT_NE(out, nullptr);
        // write counts the bytes the caller handed over, not those on disk: 9 go in, and three
        // line ends grow by a CR each, so the file holds 12.
        EXPECT_EQ(out->write("one\ntwo\n\n", 1, 9), 9u);
        EXPECT_EQ(out->close(), 0);
    }
    EXPECT_EQ(c_.read("TEXT.TXT"), "one\r\ntwo\r\n\r\n");

    // The length 15 is given so that the string holds exactly these bytes. The Ctrl-Z is at offset
    // 8; text mode drops every CR, the lone one between b and c included, and ends there with 5
    // characters.
    c_.write("IN.TXT", std::string("a\r\nb\rc\r\n\x1Atail\r\n", 15));
    EXPECT_EQ(readAll("C:\\IN.TXT", "r"), "a\nbc\n");
    EXPECT_EQ(readAll("C:\\IN.TXT", "rt"), "a\nbc\n");
    EXPECT_EQ(readAll("C:\\IN.TXT", "rb"), std::string("a\r\nb\rc\r\n\x1Atail\r\n", 15));

    auto in = DosFile::open(dos_, "C:\\IN.TXT", "r");
    char buffer[32];
    EXPECT_EQ(in->read(buffer, 1, sizeof buffer), 5u);
    EXPECT_TRUE(in->eof());
    EXPECT_EQ(in->getc(), -1);  // stays at the end: nothing after Ctrl-Z is read
    EXPECT_EQ(in->tell(), 8);   // raw position of the Ctrl-Z
    EXPECT_FALSE(in->error());
}

TEST_P(DosContract, StreamModesOpenCreateTruncateOrAppend) {
    int error = DOS_OK;
    // Modes starting with r need an existing file, even with a plus sign, and must not create one
    // when they fail.
    for (const char* mode : {"r", "rb", "r+", "r+b", "rb+"}) {
        EXPECT_EQ(DosFile::open(dos_, "C:\\NEW.DAT", mode, &error), nullptr) << mode;
        EXPECT_EQ(error, DOS_FILE_NOT_FOUND) << mode;
        EXPECT_FALSE(c_.exists("NEW.DAT")) << mode;
    }
    // Rejected modes: empty, an unknown letter, a letter given twice, and b together with t.
    for (const char* mode : {"", "x", "rr", "r++", "rbt", "wbb"}) {
        EXPECT_EQ(DosFile::open(dos_, "C:\\NEW.DAT", mode, &error), nullptr) << mode;
    }

    c_.write("F.DAT", "old contents");
    for (const char* mode : {"w", "wb", "w+b", "wb+", "w+"}) {
        auto f = DosFile::open(dos_, "C:\\F.DAT", mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(f->close(), 0);
        EXPECT_EQ(c_.read("F.DAT"), "") << mode;
        // Puts the old contents back so that the next mode has something to cut; the last round
        // leaves them for the append test below.
        c_.write("F.DAT", "old contents");
    }

    auto append = DosFile::open(dos_, "C:\\F.DAT", "ab");
    ASSERT_NE(append, nullptr);
    append->write("+1", 1, 2);
    ASSERT_EQ(append->close(), 0);
    EXPECT_EQ(c_.read("F.DAT"), "old contents+1");

    // Update: write over the middle, read back after a seek.
    auto update = DosFile::open(dos_, "C:\\F.DAT", "r+b");
    ASSERT_NE(update, nullptr);
    // Offset 4 is the c of "contents". Four bytes are overwritten in place and the length stays at
    // 12 + 2 = 14, which the read below gets although it asks for 32.
    ASSERT_EQ(update->seek(4, DosSeek::SET), 0);
    update->write("CONT", 1, 4);
    ASSERT_EQ(update->seek(0, DosSeek::SET), 0);
    char buffer[32] = {};
    EXPECT_EQ(update->read(buffer, 1, sizeof buffer), 14u);
    EXPECT_EQ(std::string(buffer, 14), "old CONTents+1");
    EXPECT_EQ(update->close(), 0);

    // A new file from "a" mode, with an upper-case name.
    auto fresh = DosFile::open(dos_, "C:\\dv\\log.txt", "a");
    ASSERT_NE(fresh, nullptr);
    fresh->write("x\n", 1, 2);
    EXPECT_EQ(fresh->close(), 0);
    // Without a b the mode means text, so the line end is written as CR LF.
    EXPECT_EQ(c_.read("dv/LOG.TXT"), "x\r\n");
}

TEST_P(DosContract, StreamDataReachesTheFileAtFlushSeekOrClose) {
    auto f = DosFile::open(dos_, "C:\\BUF.DAT", "w+b");
    ASSERT_NE(f, nullptr);
    f->write("abc", 1, 3);
    EXPECT_EQ(c_.read("BUF.DAT"), "");  // still in the stream's buffer
    // The position counts bytes still in the buffer, so it is 3 while the file on disk is still
    // empty.
    EXPECT_EQ(f->tell(), 3);
    ASSERT_EQ(f->flush(), 0);
    EXPECT_EQ(c_.read("BUF.DAT"), "abc");
    f->write("def", 1, 3);
    // The position is 6 after both writes, so two back is 4, the letter e. The seek has to send
    // the buffer out first, which is why the file is complete on the next line.
    ASSERT_EQ(f->seek(-2, DosSeek::CURRENT), 0);
    EXPECT_EQ(c_.read("BUF.DAT"), "abcdef");
    EXPECT_EQ(f->getc(), 'e');
    // More than a buffer's worth goes out as the buffer fills.
    const std::string big(2000, 'z');
    ASSERT_EQ(f->seek(0, DosSeek::END), 0);
    EXPECT_EQ(f->write(big.data(), 100, 20), 20u);
    // Checked before the close: of the 2000 new bytes at least 1024 must be on disk already, so
    // the stream may hold back no more than 976.
    EXPECT_GE(c_.read("BUF.DAT").size(), 6u + 1024);
    EXPECT_EQ(f->close(), 0);
    EXPECT_EQ(c_.read("BUF.DAT"), "abcdef" + big);
    EXPECT_EQ(dos_.openCount(), 0);
}

// Item sizes of 7 do not divide evenly into a buffer of a round size, so items are split over
// refills and have to be put together again. The result counts whole items, not bytes: 300 items
// are 2100 bytes.
TEST_P(DosContract, StreamReadsWholeItemsAcrossBufferRefills) {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
    c_.write("LONG.DAT", data);
    auto f = DosFile::open(dos_, "C:\\LONG.DAT", "rb");
    ASSERT_NE(f, nullptr);
    std::string got(3000, '\0');
    EXPECT_EQ(f->read(got.data(), 7, 300), 300u);  // 2100 bytes over several refills
    EXPECT_EQ(got.substr(0, 2100), data.substr(0, 2100));
    EXPECT_EQ(f->tell(), 2100);
    // After 2100 of 3000 bytes 900 are left, less than one item of 1000. The result is 0 although
    // bytes were there, and only eof tells why.
    EXPECT_EQ(f->read(got.data(), 1000, 1), 0u);  // only 900 left: no whole item
    EXPECT_TRUE(f->eof());
}

// The stream still has "lost" in its buffer when its handle is closed beneath it. The number may
// then belong to another file, so closing the stream must neither write the buffer nor close that
// handle; it reports -1 instead.
TEST_P(DosContract, AStreamClosedUnderItLeavesTheHandleAlone) {
    auto early = DosFile::open(dos_, "C:\\EARLY.TXT", "wb");
    ASSERT_NE(early, nullptr);
    early->write("lost", 1, 4);
    dos_.closeAll();  // as at program end
    int handle = -1;
    ASSERT_EQ(dos_.create("C:\\LATER.TXT", &handle), DOS_OK);  // may get the same number
    EXPECT_EQ(early->close(), -1);
    uint16_t done = 0;
    // Succeeds only if the late close left the new handle open.
    EXPECT_EQ(dos_.write(handle, "later", 5, &done), DOS_OK);
    EXPECT_EQ(dos_.close(handle), DOS_OK);
    EXPECT_EQ(c_.read("LATER.TXT"), "later");
}

// A long run of mixed stream operations against a plain model of the file: buffer refills,
// read-to-write switches and seeks must never lose or misplace a byte.
TEST_P(DosContract, StreamUpdatesMatchAModelOfTheFile) {
    // A fixed seed makes every run take the same steps, so a failing step number can be repeated.
    std::mt19937 random(14);
    // Gives 0 to n - 1 and needs n above zero, which is why the callers below pass a size or
    // position plus one.
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto f = DosFile::open(dos_, "C:\\MODEL.BIN", "w+b");
    ASSERT_NE(f, nullptr);
    std::string model;
    // pos mirrors the stream's position and stays within 0 and model.size() at every step. The
    // subtraction for the expected read length depends on that, since it is unsigned and would
    // wrap.
    size_t pos = 0;
    for (int step = 0; step < 400; ++step) {
        // Writes get two chances in six, the other operations one each. Nothing forces a seek
        // between a read and a write, so this asks more of DosFile than C streams promise.
        switch (below(6)) {
            case 0:
            case 1: {
                std::string bytes(1 + below(700), '\0');
                for (char& c : bytes) c = static_cast<char>(random());
                ASSERT_EQ(f->write(bytes.data(), 1, bytes.size()), bytes.size());
                // A write may start inside the model and run past its end: at position 100 of 500
                // bytes, 600 new ones make it 700 long.
                if (model.size() < pos + bytes.size()) model.resize(pos + bytes.size());
                model.replace(pos, bytes.size(), bytes);
                pos += bytes.size();
                break;
            }
            case 2: {
                std::string got(1 + below(700), '\0');
                const size_t n = f->read(got.data(), 1, got.size());
                const size_t expected = std::min(got.size(), model.size() - pos);
                ASSERT_EQ(n, expected) << "step " << step;
                ASSERT_EQ(got.substr(0, n), model.substr(pos, n)) << "step " << step;
                pos += n;
                break;
            }
            case 3:
                pos = below(model.size() + 1);
                ASSERT_EQ(f->seek(static_cast<int32_t>(pos), DosSeek::SET), 0);
                break;
            case 4: {
                // Moves back by 0 to pos bytes, so the seek never goes before the start of the
                // file.
                const int32_t back = -static_cast<int32_t>(below(pos + 1));
                ASSERT_EQ(f->seek(back, DosSeek::CURRENT), 0);
                pos = static_cast<size_t>(static_cast<int32_t>(pos) + back);
                break;
            }
            default:
                ASSERT_EQ(f->seek(0, DosSeek::END), 0);
                pos = model.size();
                break;
        }
        // Comparing the position after each step shows the very operation that went wrong, not
        // just a difference at the end.
        ASSERT_EQ(f->tell(), static_cast<int32_t>(pos)) << "step " << step;
    }
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(c_.read("MODEL.BIN"), model);
}

// Any text goes out with CR LF line ends and comes back with every CR gone.
TEST_P(DosContract, TextRoundTripsOfRandomLines) {
    std::mt19937 random(437);
    // Line ends and CRs are frequent here so that many fall on buffer boundaries. Ctrl-Z is left
    // out because it would end the reading early; the sizeof less one leaves out the closing null
    // character.
    const char alphabet[] = "ab \n\r\t";
    for (int round = 0; round < 20; ++round) {
        std::string text(random() % 1500, ' ');
        for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
        auto out = DosFile::open(dos_, "C:\\ROUND.TXT", "wt");
        ASSERT_NE(out, nullptr);
        // In pieces of random size, so conversions straddle buffer boundaries.
        for (size_t at = 0; at < text.size();) {
            const size_t n = std::min(text.size() - at, static_cast<size_t>(1 + random() % 600));
            ASSERT_EQ(out->write(text.data() + at, 1, n), n);
            at += n;
        }
        ASSERT_EQ(out->close(), 0);
        std::string onDisk, withoutCr;
        // Works out both expected texts by hand. A CR in the text is written as it is and each LF
        // gains one in front, so "a\r\nb" lies on disk as "a\r\r\nb" and reads back as "a\nb".
        for (char c : text) {
            if (c == '\n') onDisk += '\r';
            onDisk += c;
            if (c != '\r') withoutCr += c;
        }
        EXPECT_EQ(c_.read("ROUND.TXT"), onDisk);
        EXPECT_EQ(readAll("C:\\ROUND.TXT", "r"), withoutCr);
    }
}

// The whole contract suite runs once for each entry, so a new file layer is covered by adding a
// row. The names become part of the test names and must be unique and made of letters, digits or
// underscores.
const Layer LAYERS[] = {
    {"Host", [] { return makeHostFileSystem(); }},
    {"HostWithoutOpenat2", [] { return makeHostFileSystem(Beneath::WALK); }},
    {"FaultyWithoutFaults",
     [] { return std::make_unique<FaultyFileSystem>(makeHostFileSystem()); }},
};
INSTANTIATE_TEST_SUITE_P(Layers, DosContract, ::testing::ValuesIn(LAYERS),
                         [](const ::testing::TestParamInfo<Layer>& info) {
                             return info.param.name;
                         });

// Between the lookup of a name and its use, a directory or file on the way is exchanged with a
// link leading out of the drive (or with a FIFO): the call fails and nothing outside is touched.
class DosSwap : public ::testing::TestWithParam<Beneath> {
  protected:
    // The layers are stacked: dos_ calls faulty_, which runs the test's hook and passes the call
    // on to host_. The hook can thus act in the moment between a lookup by Dos and the host call
    // that uses its result.
    DosSwap() : host_(makeHostFileSystem(GetParam())), faulty_(*host_), dos_(faulty_) {
        c_.write("dv/SECRET.TXT", "inside");
        c_.write("CONFIG.SYS", "inside");
        // Same name as the file inside, on purpose: once dv is exchanged for a link to this
        // directory, a call that followed the link would find a matching file and succeed.
        outside_.write("SECRET.TXT", "outside");
        outside_.write("target.txt", "outside");
        dos_.mapDrive(DRIVE_C, c_.path());
    }
    // The state of the outside directory: names and contents.
    std::string outsideState() const {
        std::string state;
        // Names and contents go into one string, so a file that was added, removed, renamed or
        // rewritten makes it differ.
        for (const auto& entry : std::filesystem::directory_iterator(outside_.path())) {
            state += entry.path().filename().string() + "=" +
                     outside_.read(entry.path().filename().string()) + ";";
        }
        return state;
    }
    TempDir c_, outside_;
    std::unique_ptr<FileSystem> host_;
    FaultyFileSystem faulty_;
    Dos dos_;
};

TEST_P(DosSwap, ALinkPutInPlaceOfACheckedNameIsNeverFollowed) {
    // Each row names the host call to wait for, the entry to exchange at that moment and the DOS
    // call under test. An empty link text leads to the outside directory itself, which replaces a
    // directory; "target.txt" replaces a file.
    const struct {
        const char* name;
        const char* op;       // the host call just before which the swap happens
        const char* swapped;  // exchanged with the link (or FIFO)
        const char* link;     // what the link leads to; null: a FIFO instead
        std::function<int(Dos&)> call;
    } cases[] = {
        {"open for reading", "open", "dv", "",
         [](Dos& dos) {
             int h = -1;
             return dos.open("C:\\DV\\SECRET.TXT", DosOpen::READ, &h);
         }},
        {"create", "open", "dv", "",
         [](Dos& dos) {
             int h = -1;
             return dos.create("C:\\DV\\NEW.TXT", &h);
         }},
        {"create over a file", "open", "CONFIG.SYS", "target.txt",
         [](Dos& dos) {
             int h = -1;
             return dos.create("C:\\CONFIG.SYS", &h);
         }},
        {"open a file for writing", "open", "CONFIG.SYS", "target.txt",
         [](Dos& dos) {
             int h = -1;
             return dos.open("C:\\CONFIG.SYS", DosOpen::READ_WRITE, &h);
         }},
        {"open a file that became a FIFO", "open", "CONFIG.SYS", nullptr,
         [](Dos& dos) {
             int h = -1;
             return dos.open("C:\\CONFIG.SYS", DosOpen::READ, &h);
         }},
        {"temporary file", "open", "dv", "",
         [](Dos& dos) {
             int h = -1;
             std::string path;
             return dos.createTemporary("C:\\DV", &h, &path);
         }},
        {"make directory", "mkdir", "dv", "",
         [](Dos& dos) { return dos.makeDirectory("C:\\DV\\NEWDIR"); }},
        {"delete", "unlink", "dv", "", [](Dos& dos) { return dos.remove("C:\\DV\\SECRET.TXT"); }},
        {"rename", "rename", "dv", "",
         [](Dos& dos) { return dos.rename("C:\\DV\\SECRET.TXT", "C:\\DV\\MOVED.TXT"); }},
        {"replace", "rename", "dv", "",
         [](Dos& dos) { return dos.replace("C:\\CONFIG.SYS", "C:\\DV\\SECRET.TXT"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = outsideState();
        const std::string swap = c_ / "SWAP";
        if (c.link) {
            ASSERT_EQ(::symlink((outside_.path() + "/" + c.link).c_str(), swap.c_str()), 0);
        } else {
            ASSERT_EQ(::mkfifo(swap.c_str(), 0666), 0);
        }
        bool swapped = false;
        // Returning 0 lets the host call go on without an injected error, so the refusal has to
        // come from the real lookup meeting the exchanged entry.
        faulty_.failHook = [&](const std::string& op, const std::string&) {
            // Only the first matching call does the exchange. A DOS call may reach the same host
            // operation more than once, and a second exchange would put the original back.
            if (op == c.op && !swapped) {
                // RENAME_EXCHANGE trades both names in one step, so the checked name exists at
                // every moment and the original waits under SWAP.
                swapped = ::renameat2(AT_FDCWD, (c_ / c.swapped).c_str(), AT_FDCWD, swap.c_str(),
                                      RENAME_EXCHANGE) == 0;
            }
            return 0;
        };
        EXPECT_EQ(c.call(dos_), DOS_ACCESS_DENIED);
        faulty_.failHook = nullptr;
        // Without this check a case whose host call never came would look like a pass as long as
        // it was refused for some other reason.
        EXPECT_TRUE(swapped);
        EXPECT_EQ(outsideState(), before);
        dos_.closeAll();
        // Back as it was for the next case.
        if (swapped) {
            ::renameat2(AT_FDCWD, (c_ / c.swapped).c_str(), AT_FDCWD, swap.c_str(),
                        RENAME_EXCHANGE);
        }
        ::unlink(swap.c_str());
        // Read after the exchange is undone, so this is the drive's own file again; no case may
        // have deleted, moved or replaced it.
        EXPECT_EQ(c_.read("dv/SECRET.TXT"), "inside");
    }
}

// Runs every case with both ways of keeping a lookup below the drive's directory, since each has
// to withstand the exchange by itself.
INSTANTIATE_TEST_SUITE_P(Beneath, DosSwap, ::testing::Values(Beneath::KERNEL, Beneath::WALK),
                         [](const ::testing::TestParamInfo<Beneath>& info) {
                             return info.param == Beneath::KERNEL ? "Openat2" : "WithoutOpenat2";
                         });

// Drive-less names with no drive mapped: the working directory stands in.
TEST(DosUnmapped, NamesWithoutADriveUseTheWorkingDirectory) {
    TempDir dir;
    dir.write("ZUN01.SYS", "driver");
    testing::ScopedCwd cwd(dir.path());
    auto files = makeHostFileSystem();
    Dos dos(*files);
    // C: is reported as current although no drive is mapped. The letter is only a number here: a
    // name that says C: is refused below, and so is selecting it.
    EXPECT_EQ(dos.currentDrive(), DRIVE_C);
    int handle = -1;
    ASSERT_EQ(dos.open("zun01.sys", DosOpen::READ_WRITE, &handle), DOS_OK);
    dos.close(handle);
    EXPECT_EQ(dos.open("C:\\ZUN01.SYS", DosOpen::READ, &handle), DOS_INVALID_DRIVE);
    EXPECT_EQ(dos.open("..\\ZUN01.SYS", DosOpen::READ, &handle), DOS_OK);  // stays in the root
    dos.close(handle);
    dir.write("Sub/Inner.txt", "inner");
    ASSERT_EQ(dos.changeDirectory("sub"), DOS_OK);
    EXPECT_EQ(dos.currentDirectory(), "\\SUB");
    EXPECT_EQ(dos.open("INNER.TXT", DosOpen::READ, &handle), DOS_OK);
    dos.close(handle);
    // With \SUB current, a leading backslash still means the original working directory, which
    // plays the part of the root.
    EXPECT_EQ(dos.open("\\ZUN01.SYS", DosOpen::READ, &handle), DOS_OK);
    dos.close(handle);
    int logical = -1;
    EXPECT_EQ(dos.selectDrive(DRIVE_C, &logical), DOS_INVALID_DRIVE);
    // The drive count is the highest mapped number plus one, and 0 when nothing is mapped.
    EXPECT_EQ(logical, 0);
    uint64_t bytes = 0;
    EXPECT_EQ(dos.freeBytes(0, &bytes), DOS_OK);
    EXPECT_GT(bytes, 0u);
}

// Start-up: the drive holding the working directory is current, in that directory.
TEST(DosEnvironment, StartsWhereTheWorkingDirectoryIs) {
    TempDir c, e;
    c.mkdir("Dv/Sub");
    e.mkdir("x");
    // The letter at the end of the variable name is the drive, and the value is its directory. The
    // checks below expect no variable for D:, which makes it the free letter.
    testing::ScopedEnv driveC("ZUN_DRIVE_C", c.path());
    testing::ScopedEnv driveE("ZUN_DRIVE_E", e.path());
    auto files = makeHostFileSystem();
    {
        testing::ScopedCwd cwd(c / "Dv/Sub");
        Dos dos(*files);
        dos.configureFromEnvironment();
        // The working directory lies below the directory of C:, so that drive becomes current and
        // the rest of the path, in upper case, becomes its current directory.
        EXPECT_EQ(dos.currentDrive(), DRIVE_C);
        EXPECT_EQ(dos.currentDirectory(), "\\DV\\SUB");
        EXPECT_TRUE(dos.driveMapped(4));
        EXPECT_FALSE(dos.driveMapped(3));
    }
    {
        testing::ScopedCwd cwd(e / "x");
        Dos dos(*files);
        dos.configureFromEnvironment();
        EXPECT_EQ(dos.currentDrive(), 4);
        EXPECT_EQ(dos.currentDirectory(), "\\X");
    }
    {
        // Outside every drive: the working directory is current under a letter of its own, which
        // no name can reach; drive letters still reach their drives.
        TempDir elsewhere;
        elsewhere.mkdir("Sub");
        elsewhere.write("ZUN01.SYS", "here");
        testing::ScopedCwd cwd(elsewhere.path());
        Dos dos(*files);
        EXPECT_TRUE(dos.configureFromEnvironment().empty());
        EXPECT_EQ(dos.currentDrive(), 3);  // D:, the first letter from C: that is not mapped
        EXPECT_EQ(dos.currentDirectory(), "\\");
        std::string host;
        ASSERT_EQ(dos.resolve("ZUN01.SYS", &host), DOS_OK);
        EXPECT_EQ(host, elsewhere.path() + "/ZUN01.SYS");
        EXPECT_EQ(dos.resolve("\\ZUN01.SYS", &host), DOS_OK);
        EXPECT_EQ(host, elsewhere.path() + "/ZUN01.SYS");
        ASSERT_EQ(dos.changeDirectory("SUB"), DOS_OK);
        EXPECT_EQ(dos.currentDirectory(), "\\SUB");
        EXPECT_EQ(dos.currentDirectory(4), "\\SUB");  // D: reads as the working directory
        // D: is reported as the current drive but stays unmapped for names and for selectDrive, so
        // the letter cannot be used to get at the working directory.
        EXPECT_EQ(dos.resolve("D:ZUN01.SYS", &host), DOS_INVALID_DRIVE);
        EXPECT_EQ(dos.resolve("C:\\DV", &host), DOS_OK);
        EXPECT_EQ(host, c.path() + "/Dv");
        int logical = 0;
        EXPECT_EQ(dos.selectDrive(3, &logical), DOS_INVALID_DRIVE);
        EXPECT_EQ(logical, 5);
        EXPECT_EQ(dos.selectDrive(DRIVE_C, &logical), DOS_OK);
        // C: starts in its root because the working directory lay outside it, and the change to
        // SUB belonged to the other letter.
        EXPECT_EQ(dos.currentDirectory(), "\\");
    }
}

// A variable naming no directory leaves its letter unmapped and says so; the others are mapped.
TEST(DosEnvironment, VariableNamingNoDirectoryIsReported) {
    TempDir c;
    c.write("FILE", "x");
    testing::ScopedEnv driveC("ZUN_DRIVE_C", c.path());
    testing::ScopedEnv driveD("ZUN_DRIVE_D", c.path() + "/missing");
    testing::ScopedEnv driveE("ZUN_DRIVE_E", c.path() + "/FILE");
    auto files = makeHostFileSystem();
    Dos dos(*files);
    const std::vector<std::string> problems = dos.configureFromEnvironment();
    // One message for each failing letter, in letter order. A bad variable does not stop the rest:
    // C: is mapped all the same.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "drive D: is not mapped: ZUN_DRIVE_D names " + c.path() +
                               "/missing, which is not a directory");
    // A plain file is taken for a disk image; mtools' reason follows.
    const std::string notAnImage = "drive E: is not mapped: ZUN_DRIVE_E names " + c.path() +
                                   "/FILE, which is neither a directory nor a FAT disk image: ";
    // Only the beginning is compared, because the reason after the colon is the words of another
    // program; the next check just asks that there is one.
    EXPECT_EQ(problems[1].substr(0, notAnImage.size()), notAnImage) << problems[1];
    EXPECT_GT(problems[1].size(), notAnImage.size()) << "the cause is missing";
    EXPECT_TRUE(dos.driveMapped(DRIVE_C));
    EXPECT_FALSE(dos.driveMapped(3));
    EXPECT_FALSE(dos.driveMapped(4));
    EXPECT_TRUE(Dos::environmentMapsDrive());
}

// The letters a program met unmapped, for the note it leaves: names on them and mapping queries.
TEST(DosEnvironment, UnmappedLettersMetAreRemembered) {
    // The mask has one bit for each letter, counted from A: = bit 0. Opening a name on F: sets bit
    // 5, asking whether B: is mapped sets bit 1, and together they make 34; a mapped letter or a
    // missing file on it adds nothing.
    TempDir c;
    auto files = makeHostFileSystem();
    Dos dos(*files);
    dos.mapDrive(DRIVE_C, c.path());
    EXPECT_EQ(dos.unmappedDrivesMet(), 0u);
    int handle = -1;
    EXPECT_EQ(dos.open("F:\\CONFIG.SYS", DosOpen::READ, &handle), DOS_INVALID_DRIVE);
    EXPECT_FALSE(dos.driveMapped(1));
    EXPECT_TRUE(dos.driveMapped(DRIVE_C));
    EXPECT_EQ(dos.open("C:\\NONE", DosOpen::READ, &handle), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos.currentDirectory(8), "\\");  // reading a directory is no meeting
    EXPECT_EQ(dos.unmappedDrivesMet(), (1u << 5) | (1u << 1));
}

// Faults the host gives rarely, injected.
class DosFaults : public ::testing::Test {
  protected:
    DosFaults() : faulty_(host_), dos_(faulty_) { dos_.mapDrive(DRIVE_C, c_.path()); }
    TempDir c_;
    // The order of these members matters: the owner is built first, host_ refers to what it holds,
    // faulty_ wraps that, and dos_ comes last. Moving one up would hand on a reference to
    // something not yet built.
    std::unique_ptr<FileSystem> hostOwner_ = makeHostFileSystem();
    FileSystem& host_ = *hostOwner_;
    FaultyFileSystem faulty_;
    Dos dos_;
};

TEST_F(DosFaults, FreeSpaceOverrideReachesBothFigures) {
    // The largest figure the fields can give here: 65535 clusters of 64 sectors of 512 bytes,
    // 2147450880 in all.
    const uint64_t cap = 0xFFFFull * 64 * 512;
    const struct {
        // The values lie around the places where the split changes: zero, one, odd sizes, the cap
        // and one above it. 359999 is 599 times 601, so small fields can hold it exactly. The last
        // value needs more than 32 bits and would shrink to 15 if cut to them.
        uint64_t bytes;
        bool capped;  // above what is reported; below it, the three fields hold each exactly
    } cases[] = {
        {0, false},      {1, false},         {359999, false},          {360000, false},
        {360001, false}, {360448, false},    {1ull << 30, false},      {cap, false},
        {cap + 1, true}, {5ull << 30, true}, {65535ull * 65535, true}, {4294967311ull, true},
    };
    for (const auto& c : cases) {
        faulty_.freeSpace = c.bytes;
        uint64_t bytes = 0;
        ASSERT_EQ(dos_.freeBytes(0, &bytes), DOS_OK);
        EXPECT_EQ(bytes, c.bytes);
        DosFreeSpace space{};
        ASSERT_EQ(dos_.freeSpace(0, &space), DOS_OK);
        const uint64_t product =
            uint64_t{space.availableClusters} * space.sectorsPerCluster * space.bytesPerSector;
        // What a caller computes in 32 bits must not wrap.
        const uint32_t product32 = static_cast<uint32_t>(space.availableClusters) *
                                   space.sectorsPerCluster * space.bytesPerSector;
        // Comparing the 32-bit with the 64-bit product shows that nothing was lost; the cap stays
        // below 4 GiB, so this holds even for the largest disks.
        EXPECT_EQ(product32, product) << c.bytes;
        EXPECT_EQ(product, c.capped ? cap : c.bytes) << c.bytes;
        EXPECT_GE(space.totalClusters, space.availableClusters);
    }
}

TEST_F(DosFaults, FreeSpaceRoundsDownWhenNoFieldsHoldItExactly) {
    // A prime above 65535 is no product of three 16-bit numbers.
    for (uint64_t prime : {65537ull, 1000003ull, 2147483629ull}) {
        faulty_.freeSpace = prime;
        DosFreeSpace space{};
        ASSERT_EQ(dos_.freeSpace(0, &space), DOS_OK);
        const uint64_t cluster = uint64_t{space.sectorsPerCluster} * space.bytesPerSector;
        const uint64_t product = space.availableClusters * cluster;
        // The third prime, 2147483629, lies above the cap, so it is measured against the cap and
        // not against itself.
        const uint64_t target = std::min<uint64_t>(prime, 0xFFFFull * 64 * 512);
        EXPECT_LE(product, target) << prime;
        // The loss must be smaller than one cluster, or another cluster could have been reported.
        // With clusters of 2 bytes, for example, 65537 would become 32768 clusters or 65536 bytes,
        // one short.
        EXPECT_LT(target - product, cluster) << prime;
    }
}

TEST_F(DosFaults, ShortHostReadsAreGathered) {
    c_.write("DATA.BIN", std::string(1000, 'q'));
    // The host gives at most 7 bytes a call, so 600 bytes take at least 86 calls. Dos must keep
    // asking until the request is filled or the file ends, since a DOS program takes a short count
    // for the end.
    faulty_.readChunk = 7;
    int handle = -1;
    ASSERT_EQ(dos_.open("C:\\DATA.BIN", DosOpen::READ, &handle), DOS_OK);
    char buffer[600];
    uint16_t done = 0;
    ASSERT_EQ(dos_.read(handle, buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(done, 600);
    ASSERT_EQ(dos_.read(handle, buffer, sizeof buffer, &done), DOS_OK);
    EXPECT_EQ(done, 400);  // short only at the end of the file
    dos_.close(handle);
}

// Each row makes one kind of host call fail and expects one DOS error. The same host error can map
// differently: EIO is a read fault on read, a write fault on write or close, and access denied on
// unlink or rename.
TEST_F(DosFaults, HostErrorsBecomeDosErrors) {
    c_.write("DATA.BIN", "data");
    const struct {
        const char* op;
        int hostError;
        int dosError;
    } cases[] = {
        {"open", -EMFILE, DOS_TOO_MANY_FILES}, {"open", -EACCES, DOS_ACCESS_DENIED},
        {"read", -EIO, DOS_READ_FAULT},        {"write", -EIO, DOS_WRITE_FAULT},
        {"write", -ENOSPC, DOS_DISK_FULL},     {"unlink", -EIO, DOS_ACCESS_DENIED},
        {"mkdir", -ENOSPC, DOS_DISK_FULL},     {"rename", -EIO, DOS_ACCESS_DENIED},
        {"seek", -EIO, DOS_INVALID_FUNCTION},  {"close", -EIO, DOS_WRITE_FAULT},
    };
    for (const auto& c : cases) {
        faulty_.failHook = nullptr;
        int handle = -1;
        // Opened before the hook is set, so that the failure strikes the call under test and not
        // its preparation.
        ASSERT_EQ(dos_.open("C:\\DATA.BIN", DosOpen::READ_WRITE, &handle), DOS_OK);
        faulty_.failHook = [&](const std::string& op, const std::string&) {
            return op == c.op ? c.hostError : 0;
        };
        char buffer[4];
        uint16_t done = 0;
        int result = DOS_OK;
        // Made a std::string so that the comparisons below look at the text; two char pointers
        // would be compared by address.
        const std::string op = c.op;
        if (op == "open") {
            int other = -1;
            result = dos_.open("C:\\DATA.BIN", DosOpen::READ, &other);
        } else if (op == "read") {
            result = dos_.read(handle, buffer, 4, &done);
        } else if (op == "write") {
            result = dos_.write(handle, "x", 1, &done);
        } else if (op == "unlink") {
            result = dos_.remove("C:\\DATA.BIN");
        } else if (op == "rename") {
            result = dos_.rename("C:\\DATA.BIN", "C:\\OTHER.BIN");
        } else if (op == "seek") {
            uint32_t at = 0;
            result = dos_.seek(handle, 0, DosSeek::END, &at);
        } else if (op == "close") {
            result = dos_.close(handle);
            EXPECT_EQ(dos_.close(handle), DOS_INVALID_HANDLE);  // gone all the same
        } else {
            result = dos_.makeDirectory("C:\\NEWDIR");
        }
        EXPECT_EQ(result, c.dosError) << c.op << " " << c.hostError;
        // The hook has to go before the clean-up close, or the close case would fail again there.
        // In that case the handle is already gone and the result is ignored.
        faulty_.failHook = nullptr;
        dos_.close(handle);
    }
    EXPECT_EQ(dos_.openCount(), 0);
    EXPECT_EQ(c_.read("DATA.BIN"), "data");  // no failed call changed it
    EXPECT_FALSE(c_.exists("OTHER.BIN"));
}

TEST_F(DosFaults, AFullDiskShowsAtWriteAndAtClose) {
    int handle = -1;
    ASSERT_EQ(dos_.create("C:\\OUT.BIN", &handle), DOS_OK);
    faulty_.writeBudget = 10;
    uint16_t done = 0;
    // Ten of sixteen bytes fit, and that counts as success with a short count. The error comes
    // only when not a single byte can be written, as in the next call.
    EXPECT_EQ(dos_.write(handle, "0123456789abcdef", 16, &done), DOS_OK);
    EXPECT_EQ(done, 10);  // a short count, as DOS reports a full disk
    EXPECT_EQ(dos_.write(handle, "x", 1, &done), DOS_DISK_FULL);
    EXPECT_EQ(done, 0);
    dos_.close(handle);

    // A stream sees the failure when its buffer goes out: at the final close.
    faulty_.writeBudget = 100;
    auto f = DosFile::open(dos_, "C:\\STREAM.BIN", "wb");
    ASSERT_NE(f, nullptr);
    const std::string data(300, 'd');
    // All 300 bytes are accepted because they only went into the buffer. The budget of 100 is met
    // when close sends them out, so a caller who ignores the result of close would miss the loss.
    EXPECT_EQ(f->write(data.data(), 1, 300), 300u);
    EXPECT_EQ(f->close(), -1);
    EXPECT_EQ(dos_.openCount(), 0);
}

TEST_F(DosFaults, AFailedCloseIsReportedAndTheHandleFreed) {
    auto f = DosFile::open(dos_, "C:\\CLOSE.TXT", "w");
    ASSERT_NE(f, nullptr);
    f->write("x", 1, 1);
    faulty_.failHook = [](const std::string& op, const std::string&) {
        return op == "close" ? -EIO : 0;
    };
    EXPECT_EQ(f->close(), -1);
    EXPECT_EQ(dos_.openCount(), 0);
    faulty_.failHook = nullptr;
    // The data had reached the host before its close failed, so the file is complete although the
    // caller was told of an error.
    EXPECT_EQ(c_.read("CLOSE.TXT"), "x");
}

TEST_F(DosFaults, ACommitThatTheDiskRefusesFails) {
    {
        auto f = DosFile::open(dos_, "C:\\SYNC.TXT", "w");
        ASSERT_NE(f, nullptr);
        f->write("x", 1, 1);
        faulty_.failHook = [](const std::string& op, const std::string&) {
            return op == "sync" ? -EIO : 0;
        };
        // Commit sends the buffer out and then asks the host to sync; here only the second part
        // fails.
        EXPECT_EQ(f->commit(), -1);
        EXPECT_TRUE(f->error());
        faulty_.failHook = nullptr;
        // A failed sync loses nothing from the stream, so a later commit can still succeed even
        // though error was set before. This differs from the full disk below, where bytes are gone
        // for good.
        EXPECT_EQ(f->commit(), 0);
        EXPECT_EQ(f->close(), 0);
    }
    // A full disk that dropped buffered data cannot be committed either.
    faulty_.writeBudget = 10;
    auto f = DosFile::open(dos_, "C:\\FULL.TXT", "wb");
    ASSERT_NE(f, nullptr);
    const std::string data(600, 'd');
    f->write(data.data(), 1, data.size());
    EXPECT_EQ(f->commit(), -1);
    f->close();
    EXPECT_EQ(dos_.openCount(), 0);
}

TEST_F(DosFaults, AStreamSeesFailedReadsAsErrors) {
    c_.write("IN.TXT", "abc");
    auto f = DosFile::open(dos_, "C:\\IN.TXT", "rb");
    ASSERT_NE(f, nullptr);
    faulty_.failHook = [](const std::string& op, const std::string&) {
        return op == "read" ? -EIO : 0;
    };
    // getc returns -1 both for an error and at the end of the file, so a caller must ask error or
    // eof to tell them apart.
    EXPECT_EQ(f->getc(), -1);
    EXPECT_TRUE(f->error());
    EXPECT_FALSE(f->eof());  // a read error is not the end of the file
    faulty_.failHook = nullptr;
}

// A real full disk: a small tmpfs (needs the right to mount; skipped without it).
class TmpfsDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string command =
            "mount -t tmpfs -o size=64k tmpfs " + dir_.path() + " 2>/dev/null";
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, which is
        // why it asks mounted_ first.
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted_ = true;
        // The mapping has to follow the mount: a drive holds its root directory open, and one
        // mapped earlier would still point at the directory hidden beneath the tmpfs.
        dos_.mapDrive(DRIVE_C, dir_.path());
    }
    void TearDown() override {
        if (!mounted_) return;
        // The drive holds its root open: let it go first, or the unmount finds the disk busy.
        dosHolder_.reset();
        EXPECT_EQ(std::system(("umount " + dir_.path()).c_str()), 0) << "tmpfs left mounted";
    }
    TempDir dir_;
    std::unique_ptr<FileSystem> files_ = makeHostFileSystem();
    // Held by pointer so that TearDown can end it before the unmount. dos_ refers to the same
    // object and must not be used after that.
    std::unique_ptr<Dos> dosHolder_ = std::make_unique<Dos>(*files_);
    Dos& dos_ = *dosHolder_;
    bool mounted_ = false;
};

TEST_F(TmpfsDisk, WritingPastTheEndOfTheDiskFailsVisibly) {
    uint64_t before = 0;
    ASSERT_EQ(dos_.freeBytes(0, &before), DOS_OK);
    EXPECT_LE(before, 64u * 1024);
    EXPECT_GT(before, 0u);

    auto f = DosFile::open(dos_, "C:\\FILL.BIN", "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(1024, 'f');
    size_t written = 0;
    // Offers 102400 bytes to a disk of 65536, so the space runs out inside the loop. Later writes
    // are still tried and simply add what they report as taken.
    for (int i = 0; i < 100; ++i) written += f->write(block.data(), 1, block.size());
    // The disk refuses as the buffer goes out: fewer bytes taken, and the close says so too.
    EXPECT_LT(written, 100 * block.size());
    EXPECT_TRUE(f->error());
    EXPECT_EQ(f->close(), -1);
    uint64_t after = 0;
    ASSERT_EQ(dos_.freeBytes(0, &after), DOS_OK);
    EXPECT_LT(after, before);

    int handle = -1;
    ASSERT_EQ(dos_.open("C:\\FILL.BIN", DosOpen::WRITE, &handle), DOS_OK);
    uint32_t at = 0;
    ASSERT_EQ(dos_.seek(handle, 0, DosSeek::END, &at), DOS_OK);
    uint16_t done = 0;
    const int result = dos_.write(handle, block.data(), 1024, &done);
    // Either outcome is right: an error if no byte fits, or success with a short count if the end
    // of the disk still had a little room.
    EXPECT_TRUE(result == DOS_DISK_FULL || done < 1024) << result << " " << done;
    dos_.close(handle);
}

}  // namespace
}  // namespace platform

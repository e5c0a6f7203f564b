/*
 * Runs the boot-file steps against real files in a temporary directory mapped as drive C: and
 * compares the result code and the bytes left on disk. The CONFIG.SYS and AUTOEXEC.BAT tests are
 * tables: a row gives the files before, an optional fault, the code and the files after, and the
 * loop builds a fresh DriveC for it. Faults come from hooks in the machine's file layer, which
 * return 0 to let a host call through or a negative errno to fail it; the tests' own reads and
 * writes go round that layer. The line templates are program-wide state, so DriveC puts them back
 * to C: at both ends of its life. The link tests arrange symbolic and hard links first and then
 * check which file was really replaced.
 */
#include "setup/bootfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/filesystem.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "setup/test_drives.h"

namespace setup {
namespace {

using setup::testing::deviceLineFor;
using setup::testing::makeReadOnly;
using setup::testing::readFile;
using setup::testing::startLinesFor;
using setup::testing::textOf;
using setup::testing::writeFile;

// count lines of 16 bytes each, CR LF included: count 64 fills exactly one 1024-byte block.
std::string remLines(int count) {
    // The size is what matters to the callers: 10 lines are 160 bytes, 128 lines are 2048. The
    // latter fill the copy buffer exactly twice, so the backup copy ends on a read of 0 bytes
    // instead of a short one.
    std::string text;
    for (int i = 0; i < count; ++i) {
        // The four digits are a minimum width, so from 10000 on a line would grow to 17 characters
        // and the block arithmetic of the callers would no longer hold.
        char line[32];  // 16 characters for every count below 10000
        std::snprintf(line, sizeof line, "REM line %04d \r\n", i);
        text += line;
    }
    return text;
}

// The tail has to be given in upper case, since only the path's characters are converted:
// "/tmp/c/config.sys" matches "CONFIG.SYS", but a tail of "config.sys" would match nothing. It
// compares the end of the path alone, so the directory in front plays no part.
bool endsWithNoCase(const std::string& path, const std::string& tail) {
    if (path.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        // The cast comes first because toupper is undefined for a negative char other than EOF,
        // and a host path may hold bytes above 127.
        if (std::toupper(static_cast<unsigned char>(path[path.size() - tail.size() + i])) !=
            tail[i])
            return false;
    }
    return true;
}

// Fails every read once the named file has been opened (the reads that follow are its reads).
std::function<int(const std::string&, const std::string&)> readErrorAfterOpening(std::string name,
                                                                                 int goodReads) {
    // Flag and counter sit behind shared pointers because the lambda captures by value and
    // std::function may be copied: the copies then go on with one count, and a const call operator
    // can still change it.
    auto armed = std::make_shared<bool>(false);
    auto left = std::make_shared<int>(goodReads);
    return [=](const std::string& op, const std::string& path) {
        if (op == "open" && endsWithNoCase(path, name)) *armed = true;
        // The order of the tests matters: reads made before the file is opened do not use up the
        // good ones. With goodReads 1 the first read finds 1 and passes, the next finds 0 and
        // fails, and from there the count stays at or below 0, so later reads fail as well.
        if (op == "read" && *armed && (*left)-- <= 0) return -EIO;
        return 0;
    };
}

// Fails the n-th open (1-based) of the named file.
std::function<int(const std::string&, const std::string&)> failNthOpen(std::string name, int n,
                                                                       int error) {
    auto seen = std::make_shared<int>(0);
    return [=](const std::string& op, const std::string& path) {
        // The counter moves only for an open of the named file, because && stops before ++
        // otherwise. Just the n-th fails; the opens after it succeed again.
        if (op == "open" && endsWithNoCase(path, name) && ++*seen == n) return error;
        return 0;
    };
}

// Fails every open of the named file.
std::function<int(const std::string&, const std::string&)> failOpens(std::string name, int error) {
    // Used on AUTOEXEC.ZUN this still lets the backup be made, since that is written under a
    // temporary name and then renamed. What fails is opening the finished backup to put its
    // content behind the start lines.
    return [=](const std::string& op, const std::string& path) {
        return op == "open" && endsWithNoCase(path, name) ? error : 0;
    };
}

// Fails the n-th call (1-based) of one host operation.
std::function<int(const std::string&, const std::string&)> failNthOp(std::string op, int n,
                                                                     int error) {
    // Counts calls of the operation whatever the path. For "rename" the first call in
    // wireConfigSys gives the backup its name and the second gives the new CONFIG.SYS its own, so
    // n = 2 fails after a complete backup.
    auto seen = std::make_shared<int>(0);
    return [=](const std::string& called, const std::string&) {
        return called == op && ++*seen == n ? error : 0;
    };
}

// Used with "sync", this stops the backup from being installed, so the step returns before it
// begins the new boot file.
std::function<int(const std::string&, const std::string&)> failOp(std::string op, int error) {
    return [=](const std::string& called, const std::string&) { return called == op ? error : 0; };
}

// Fails every open of a file that is not a boot file or backup: the temporary files.
std::function<int(const std::string&, const std::string&)> failNewFiles() {
    // The four known names pass for any operation, so an old file can still be read and a backup
    // looked up. Any other path fails at open as on a full disk, which hits a Replacement at its
    // begin.
    return [](const std::string& op, const std::string& path) {
        for (const char* name : {"CONFIG.SYS", "CONFIG.ZUN", "AUTOEXEC.BAT", "AUTOEXEC.ZUN"}) {
            if (endsWithNoCase(path, name)) return 0;
        }
        return op == "open" ? -ENOSPC : 0;
    };
}

// count copies of the 256 byte values.
std::string everyByte(int count) {
    // Value 26 is Ctrl-Z, so in text mode the content ends after the values 0 to 25 of the first
    // copy; the rest can appear only in the backup. Five copies are 1280 bytes, one full block of
    // 1024 and a short one of 256.
    std::string bytes;
    for (int i = 0; i < count * 256; ++i) bytes += static_cast<char>(i % 256);
    return bytes;
}

// A headless machine whose drive C: is a fresh temporary directory; faults go through the file
// layer.
struct DriveC {
    // The body runs after the member initializers, so root exists before it is mapped.
    DriveC() {
        setup::testing::clearDriveEnvironment();
        auto layer = std::make_unique<platform::FaultyFileSystem>(*host);
        // Taken before the layer is moved into the machine, which owns it from then on. The
        // pointer is only borrowed and is good as long as machine lives.
        faulty = layer.get();
        machine = std::make_unique<platform::Machine>(
            std::make_unique<platform::HeadlessFrontend>(), std::move(layer));
        // Drives count from A: as 0, so 2 is C:.
        machine->dos().mapDrive(2, root);
        resetBootFilesForTests();
    }
    // A case may have set another drive letter; without this it would stay in the global templates
    // for a later test that builds no DriveC.
    ~DriveC() { resetBootFilesForTests(); }
    // Gives the host path of a file in the root of C:, for setting up and checking from outside
    // the machine.
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

    // The order of these members is needed: root is made from tree, and host is declared before
    // machine so that it is destroyed after the file layer built on top of it.
    setup::testing::TempTree tree;
    std::filesystem::path root = tree.dir("C");
    std::unique_ptr<platform::FileSystem> host = platform::makeHostFileSystem();
    platform::FaultyFileSystem* faulty = nullptr;
    std::unique_ptr<platform::Machine> machine;
};

// No temporary file is left behind: C: holds only the named files.
void expectOnly(const DriveC& drive, const std::set<std::string>& names) {
    // Reports names that should not be there, not ones that are missing; a missing file shows up
    // in the content comparison, where it reads as no value. Subdirectories are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(drive.root)) {
        EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
    }
}

// Rows use designated initializers, which must follow the order of the fields here. What a row
// leaves out takes the default: no such file, writable, drive C:, one run, no fault, success.
struct ConfigCase {
    const char* name;
    std::optional<std::string> config = std::nullopt;  // C:\CONFIG.SYS before (none: missing)
    std::optional<std::string> backup = std::nullopt;  // C:\CONFIG.ZUN before
    bool configReadOnly = false;
    bool backupReadOnly = false;
    char drive = 'C';
    int runs = 1;
    // Called once per case, after the files are in place, and sets the hook or limits of the file
    // layer for the runs that follow.
    std::function<void(platform::FaultyFileSystem&)> fault = nullptr;
    int code = RESULT_OK;  // of the last run
    bool checkConfig = true;
    // No value here is a claim too: the file must not exist afterwards. A row that leaves out
    // backupAfter therefore checks that no backup was made.
    std::optional<std::string> configAfter = std::nullopt;
    std::optional<std::string> backupAfter = std::nullopt;
};

// The read-only rows differ in how far the step gets. A read-only CONFIG.SYS already fails the
// "r+b" open, so no backup is expected; a read-only CONFIG.ZUN fails when the backup is to replace
// it, with CONFIG.SYS still untouched.
TEST(WireConfigSys, AppendsTheDeviceLineAfterAByteForByteBackup) {
    // 22 bytes. The row that sets writeBudget to this size lets the backup be written in full and
    // leaves nothing for the new CONFIG.SYS.
    const std::string old = "FILES=30\r\nBUFFERS=20\r\n";
    // Begins with a line end of its own, as the template does. After "FILES=30" that ends the open
    // line; after a complete line it shows as an empty one.
    const std::string dev = deviceLineFor('C');
    // The rows on near misses follow loadsDriver. The path C:\DV\ZUN01.SYS has 15 characters, so
    // in ZUN01.SYSX the character after it is X, neither the end nor a blank, and there is no
    // match; ZUN01 without its extension is too short to begin with the path; DEVICES= differs
    // from DEVICE= before the equals sign.
    const ConfigCase cases[] = {
        {.name = "no file: only the line, no backup", .configAfter = dev},
        {.name = "final line end: an empty line first",
         .config = old,
         .configAfter = old + dev,
         .backupAfter = old},
        {.name = "no final line end: the line ends it",
         .config = "FILES=30",
         .configAfter = "FILES=30" + dev,
         .backupAfter = "FILES=30"},
        {.name = "Ctrl-Z and what follows are dropped, the backup keeps them",
         .config = "FILES=30\r\n\x1A garbage\r\n",
         .configAfter = "FILES=30\r\n" + dev,
         .backupAfter = "FILES=30\r\n\x1A garbage\r\n"},
        {.name = "lone LF becomes CR LF, lone CR is dropped",
         .config = "A=1\nB=2\rX\r\n",
         .configAfter = "A=1\r\nB=2X\r\n" + dev,
         .backupAfter = "A=1\nB=2\rX\r\n"},
        {.name = "destination D: names D:\\DV in C:\\CONFIG.SYS",
         .config = old,
         .drive = 'D',
         .configAfter = old + deviceLineFor('D'),
         .backupAfter = old},
        {.name = "second and third runs leave the wired file and its backup alone",
         .config = old,
         .runs = 3,
         .configAfter = old + dev,
         .backupAfter = old},
        {.name = "the line anywhere, as a line of its own, is already there",
         .config = "FILES=30\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\nBUFFERS=20\x1A",
         .backup = "OLD\r\n",
         .configAfter = "FILES=30\r\nDEVICE=C:\\DV\\ZUN01.SYS\r\nBUFFERS=20\x1A",
         .backupAfter = "OLD\r\n"},
        {.name = "the line in any case, with blanks around '=' or at its ends, is there",
         .config = "files=30\r\n  device = c:\\dv\\zun01.sys \t\r\n",
         .backup = "OLD\r\n",
         .configAfter = "files=30\r\n  device = c:\\dv\\zun01.sys \t\r\n",
         .backupAfter = "OLD\r\n"},
        {.name = "DEVICEHIGH= with parameters loads the driver too",
         .config = "DeviceHigh=C:\\DV\\ZUN01.SYS /X\r\n",
         .configAfter = "DeviceHigh=C:\\DV\\ZUN01.SYS /X\r\n"},
        {.name = "another file name, or a longer one, does not load it",
         .config =
             "DEVICE=C:\\DV\\ZUN01.SYSX\r\nDEVICE=C:\\DV\\ZUN01\r\nDEVICES=C:\\DV\\ZUN01.SYS\r\n",
         .configAfter =
             "DEVICE=C:\\DV\\ZUN01.SYSX\r\nDEVICE=C:\\DV\\ZUN01\r\nDEVICES=C:\\DV\\ZUN01.SYS\r\n" +
             dev,
         .backupAfter =
             "DEVICE=C:\\DV\\ZUN01.SYSX\r\nDEVICE=C:\\DV\\ZUN01\r\nDEVICES=C:\\DV\\ZUN01.SYS\r\n"},
        {.name = "the line for another drive, or within a longer line, is not",
         .config = old + deviceLineFor('D') + "REM DEVICE=C:\\DV\\ZUN01.SYS\r\n",
         .configAfter = old + deviceLineFor('D') + "REM DEVICE=C:\\DV\\ZUN01.SYS\r\n" + dev,
         .backupAfter = old + deviceLineFor('D') + "REM DEVICE=C:\\DV\\ZUN01.SYS\r\n"},
        {.name = "no file: an older backup stays",
         .backup = "OLD\r\n",
         .configAfter = dev,
         .backupAfter = "OLD\r\n"},
        {.name = "an older backup gives way",
         .config = old,
         .backup = "OLD\r\n",
         .configAfter = old + dev,
         .backupAfter = old},
        {.name = "several blocks",
         .config = remLines(100),
         .configAfter = remLines(100) + dev,
         .backupAfter = remLines(100)},
        {.name = "exactly two full blocks",
         .config = remLines(128),
         .configAfter = remLines(128) + dev,
         .backupAfter = remLines(128)},
        {.name = "read-only old backup: the file is left as it was",
         .config = old,
         .backup = "OLD\r\n",
         .backupReadOnly = true,
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = old,
         .backupAfter = "OLD\r\n"},
        {.name = "read-only old backup and no file: a new file",
         .backup = "OLD\r\n",
         .backupReadOnly = true,
         .configAfter = dev,
         .backupAfter = "OLD\r\n"},
        {.name = "read-only file cannot be moved: left as it was",
         .config = old,
         .configReadOnly = true,
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = old},
        {.name = "disk full while backing up: both as they were",
         .config = remLines(10),
         .backup = "OLD\r\n",
         .fault = [](platform::FaultyFileSystem& f) { f.writeBudget = 40; },
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = remLines(10),
         .backupAfter = "OLD\r\n"},
        {.name = "no room left for the new file: the old one stays, backed up",
         .config = old,
         .fault = [&](platform::FaultyFileSystem& f) { f.writeBudget = old.size(); },
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = old,
         .backupAfter = old},
        {.name = "read error in the file is no end of file",
         .config = remLines(200),
         .fault =
             [](platform::FaultyFileSystem& f) {
                 // The step first searches the whole file for the driver line, and these REM lines
                 // hold none, so the search cannot stop early. An error there has to end the step
                 // before a backup is installed, which is why the row expects no CONFIG.ZUN.
                 f.failHook = readErrorAfterOpening("CONFIG.SYS", 1);
                 // The file has 3200 bytes. Small reads make sure that the one good read does not
                 // already deliver it whole.
                 f.readChunk = 512;
             },
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = remLines(200)},
        {.name = "no temporary file: both as they were",
         .config = old,
         .backup = "OLD\r\n",
         .fault = [](platform::FaultyFileSystem& f) { f.failHook = failNewFiles(); },
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = old,
         .backupAfter = "OLD\r\n"},
        {.name = "the disk refuses to store the backup: both as they were",
         .config = old,
         .backup = "OLD\r\n",
         .fault = [](platform::FaultyFileSystem& f) { f.failHook = failOp("sync", -EIO); },
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = old,
         .backupAfter = "OLD\r\n"},
        {.name = "the new file cannot take its name: the old one stays, backed up",
         .config = old,
         .fault = [](platform::FaultyFileSystem& f) { f.failHook = failNthOp("rename", 2, -EIO); },
         .code = RESULT_CANT_MODIFY_FILE,
         .configAfter = old,
         .backupAfter = old},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each row, so neither files nor hook counters carry over from the row
        // before.
        DriveC drive;
        if (c.config) writeFile(drive / "CONFIG.SYS", *c.config);
        if (c.backup) writeFile(drive / "CONFIG.ZUN", *c.backup);
        if (c.configReadOnly) makeReadOnly(drive / "CONFIG.SYS");
        if (c.backupReadOnly) makeReadOnly(drive / "CONFIG.ZUN");
        // Has to come after the DriveC constructor, which sets the templates back to C:.
        setTemplateDrive(c.drive);
        if (c.fault) c.fault(*drive.faulty);
        // No ResultCode has this value, so a row with no runs could not pass by chance.
        int code = -1;
        // Only the last code is compared. With three runs the second and third must find the line
        // the first one wrote; if they did not, the file would hold it more than once and the
        // backup would be a copy of the wired file.
        for (int run = 0; run < c.runs; ++run) code = wireConfigSys();
        EXPECT_EQ(code, c.code);
        if (c.checkConfig) {
            EXPECT_EQ(readFile(drive / "CONFIG.SYS"), c.configAfter);
        }
        EXPECT_EQ(readFile(drive / "CONFIG.ZUN"), c.backupAfter);
        // Also checked after a failure: the steps return early from many places, and the streams
        // must have closed their handles on each of these ways out.
        EXPECT_EQ(drive.machine->dos().openCount(), 0);
        expectOnly(drive, {"CONFIG.SYS", "CONFIG.ZUN"});
    }
}

// Follows the same rules as ConfigCase. Here an old backup matters even when the boot file is
// missing: its content then goes behind the start lines.
struct AutoexecCase {
    const char* name;
    std::optional<std::string> batch = std::nullopt;   // C:\AUTOEXEC.BAT before (none: missing)
    std::optional<std::string> backup = std::nullopt;  // C:\AUTOEXEC.ZUN before
    bool batchReadOnly = false;
    bool backupReadOnly = false;
    char drive = 'C';
    int runs = 1;
    std::function<void(platform::FaultyFileSystem&)> fault = nullptr;
    int code = RESULT_OK;
    std::optional<std::string> batchAfter = std::nullopt;
    std::optional<std::string> backupAfter = std::nullopt;
};

// Unlike CONFIG.SYS, the batch file is opened for reading only. A read-only one is therefore
// backed up first and refused only when the new file is to take its place, so its row expects a
// complete backup.
TEST(WireAutoexecBat, PutsTheStartLinesInFrontOfTheOldContent) {
    // 26 bytes. The row with a budget of old.size() + 20 has 46: the backup uses 26, and the 20
    // left are too few for the 58 bytes of the start lines.
    const std::string old = "PATH=C:\\DOS\r\nPROMPT $P$G\r\n";
    const std::string lines = startLinesFor('C');
    // The rows on spacing follow dosLineKey. "c:\dv\dvt   /i" becomes "C:\DV\DVT /I", since a run
    // of blanks counts as one and case is ignored, and so equals the first start line.
    // "C:\DV\DVT/I" has no blank to keep and stays different, so the file is wired again.
    const AutoexecCase cases[] = {
        {.name = "no file and no backup: the lines only", .batchAfter = lines},
        {.name = "no file but an old backup: the lines and that backup",
         .backup = old,
         .batchAfter = lines + old,
         .backupAfter = old},
        {.name = "old content follows the lines",
         .batch = old,
         .batchAfter = lines + old,
         .backupAfter = old},
        {.name = "Ctrl-Z ends the content of the new file; the backup keeps every byte",
         .batch = "PATH=C:\\DOS\r\n\x1A junk",
         .batchAfter = lines + "PATH=C:\\DOS\r\n",
         .backupAfter = "PATH=C:\\DOS\r\n\x1A junk"},
        {.name = "lone LF becomes CR LF, lone CR is dropped; not in the backup",
         .batch = "ECHO 1\nECHO\r 2",
         .batchAfter = lines + "ECHO 1\r\nECHO 2",
         .backupAfter = "ECHO 1\nECHO\r 2"},
        {.name = "every byte value, several blocks: the backup is the file",
         .batch = everyByte(5),
         .batchAfter = lines + textOf(everyByte(5)),
         .backupAfter = everyByte(5)},
        {.name = "destination E: names E:\\DV in C:\\AUTOEXEC.BAT",
         .batch = old,
         .drive = 'E',
         .batchAfter = startLinesFor('E') + old,
         .backupAfter = old},
        {.name = "second and third runs leave the wired file and its backup alone",
         .batch = old,
         .runs = 3,
         .batchAfter = lines + old,
         .backupAfter = old},
        {.name = "the three lines alone, the last without its line end, are there",
         .batch = lines.substr(0, lines.size() - 2),
         .backup = "OLD\r\n",
         .batchAfter = lines.substr(0, lines.size() - 2),
         .backupAfter = "OLD\r\n"},
        {.name = "the three lines in any case and spacing are there",
         .batch = "c:\\dv\\dvt   /i\r\n  C:\\DV\\dvb /i /fc:\\dv\\dvtr.dvb\r\nc:\\dv\\dvrec "
                  "\r\nPATH=X\r\n",
         .batchAfter = "c:\\dv\\dvt   /i\r\n  C:\\DV\\dvb /i /fc:\\dv\\dvtr.dvb\r\nc:\\dv\\dvrec "
                       "\r\nPATH=X\r\n"},
        {.name = "a blank inside a word makes another command",
         .batch = "C:\\DV\\DVT/I\r\n" + lines.substr(lines.find('\n') + 1),
         .batchAfter = lines + "C:\\DV\\DVT/I\r\n" + lines.substr(lines.find('\n') + 1),
         .backupAfter = "C:\\DV\\DVT/I\r\n" + lines.substr(lines.find('\n') + 1)},
        {.name = "the lines for another drive, or only two of them, are not",
         .batch = startLinesFor('D') + lines.substr(0, lines.find("DVREC")),
         .batchAfter = lines + startLinesFor('D') + lines.substr(0, lines.find("DVREC")),
         .backupAfter = startLinesFor('D') + lines.substr(0, lines.find("DVREC"))},
        {.name = "several blocks",
         .batch = remLines(150),
         .batchAfter = lines + remLines(150),
         .backupAfter = remLines(150)},
        {.name = "read-only old backup: no complete backup, the file untouched",
         .batch = old,
         .backup = "OLD\r\n",
         .backupReadOnly = true,
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = old,
         .backupAfter = "OLD\r\n"},
        {.name = "read-only file: backed up, left as it was",
         .batch = old,
         .batchReadOnly = true,
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = old,
         .backupAfter = old},
        {.name = "unreadable file is not taken for a missing one",
         .batch = old,
         .backup = "OLD\r\n",
         .fault =
             [](platform::FaultyFileSystem& f) {
                 // The first open is the one that decides whether there is a file. If this error
                 // passed for "not found", the step would build a new batch file from the old
                 // backup and replace the user's own content with it.
                 f.failHook = failNthOpen("AUTOEXEC.BAT", 1, -EACCES);
             },
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = old,
         .backupAfter = "OLD\r\n"},
        {.name = "no handle left for the file",
         .batch = old,
         .fault =
             [](platform::FaultyFileSystem& f) {
                 // The same mistake without a backup to fall back on would leave a batch file of
                 // the three start lines alone.
                 f.failHook = failNthOpen("AUTOEXEC.BAT", 1, -EMFILE);
             },
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = old},
        {.name = "read error while backing up is no end of file",
         .batch = remLines(200),
         .fault =
             [](platform::FaultyFileSystem& f) {
                 // The check for the start lines gives up at the first line, a REM, so it reads no
                 // further than it has to. The copy into the backup still needs the rest of the
                 // file and meets the error there.
                 f.failHook = readErrorAfterOpening("AUTOEXEC.BAT", 1);
                 // Keeps the good read from covering the whole 3200 bytes, as in the CONFIG.SYS
                 // row.
                 f.readChunk = 512;
             },
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = remLines(200),
         .backupAfter = std::nullopt},
        {.name = "backup cannot be read back: reported, the file as it was",
         .batch = old,
         .fault =
             [](platform::FaultyFileSystem& f) { f.failHook = failOpens("AUTOEXEC.ZUN", -EMFILE); },
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = old,
         .backupAfter = old},
        {.name = "no room for the new file: the file as it was, backed up",
         .batch = old,
         .fault = [&](platform::FaultyFileSystem& f) { f.writeBudget = old.size() + 20; },
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = old,
         .backupAfter = old},
        {.name = "disk full while backing up: the file untouched",
         .batch = remLines(10),
         .fault = [](platform::FaultyFileSystem& f) { f.writeBudget = 40; },
         .code = RESULT_CANT_MODIFY_FILE,
         .batchAfter = remLines(10),
         .backupAfter = std::nullopt},
    };
    // Files and permissions are set up before the fault, so that the fault meets the step alone.
    for (const AutoexecCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriveC drive;
        if (c.batch) writeFile(drive / "AUTOEXEC.BAT", *c.batch);
        if (c.backup) writeFile(drive / "AUTOEXEC.ZUN", *c.backup);
        if (c.batchReadOnly) makeReadOnly(drive / "AUTOEXEC.BAT");
        if (c.backupReadOnly) makeReadOnly(drive / "AUTOEXEC.ZUN");
        setTemplateDrive(c.drive);
        if (c.fault) c.fault(*drive.faulty);
        int code = -1;
        for (int run = 0; run < c.runs; ++run) code = wireAutoexecBat();
        EXPECT_EQ(code, c.code);
        // Both sides are optional: a missing file equals only a row that expects none, and differs
        // from an empty one.
        EXPECT_EQ(readFile(drive / "AUTOEXEC.BAT"), c.batchAfter);
        // A partial backup may be left by a failed copy; only a complete one is compared.
        EXPECT_EQ(readFile(drive / "AUTOEXEC.ZUN"), c.backupAfter);
        EXPECT_EQ(drive.machine->dos().openCount(), 0);
        expectOnly(drive, {"AUTOEXEC.BAT", "AUTOEXEC.ZUN"});
    }
}

// How a boot file or backup stands on drive C: in the link cases.
enum class Name {
    LINK_INSIDE,     // a relative symbolic link to BOOT\<name>
    LINK_ABSOLUTE,   // an absolute one to the same, inside the drive
    LINK_OUTSIDE,    // a symbolic link to a file outside the drive
    HARD_OUTSIDE,    // a second name of a file outside the drive
    HARD_INSIDE,     // a second name of BOOT\<name>
    // Both names lead to one full name, which bootNames refuses. Going on would make the step
    // replace its own source with the backup.
    LINK_TO_BACKUP,  // CONFIG.SYS or AUTOEXEC.BAT leading to its own backup
    DANGLING,        // a link inside the drive to nothing
};

// Filled in by position, so the order of the fields must stay as it is in the rows.
struct LinkCase {
    const char* name;
    const char* file;  // the name arranged so; the three others are plain files
    Name how;
    bool wired;  // the step succeeds (else it leaves everything as it was)
};

std::string modeOf(const std::filesystem::path& path) {
    // stat follows a link, so for a linked boot file this gives the bits of the file it leads to.
    struct ::stat info {};
    if (::stat(path.c_str(), &info) != 0) return "(none)";
    char text[8];
    // The mask drops the file type and leaves at most four octal digits, which fit in the 8
    // characters with the closing zero.
    std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
    return text;
}

unsigned long linksOf(const std::filesystem::path& path) {
    struct ::stat info {};
    // lstat does not follow a link, so the count is that of the name itself. 0 stands for a
    // missing name, as an existing file has at least 1.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
}

// Both steps over boot files and backups one of which is a link or has a second name: through a
// link inside the drive the file it leads to is replaced and the link stays; a file with a second
// name is replaced, so that name keeps the old content; a link leading out, to nothing or to its
// own backup is refused with everything left as it was.
TEST(BootFileLinks, LinksInsideAreFollowedAndSecondNamesKeepTheirContent) {
    namespace fs = std::filesystem;
    // The four contents differ, so a mix-up of a file with its backup or with the other pair would
    // show.
    const std::map<std::string, std::string> before = {
        {"CONFIG.SYS", "FILES=30\r\n"},
        {"CONFIG.ZUN", "OLD CONFIG\r\n"},
        {"AUTOEXEC.BAT", "PATH=C:\\DOS\r\n"},
        {"AUTOEXEC.ZUN", "OLD AUTOEXEC\r\n"},
    };
    // What each pair holds once its own step has succeeded. A case runs just one of the two steps,
    // so only that step's pair is compared with this.
    const std::map<std::string, std::string> wired = {
        {"CONFIG.SYS", before.at("CONFIG.SYS") + deviceLineFor('C')},
        {"CONFIG.ZUN", before.at("CONFIG.SYS")},
        {"AUTOEXEC.BAT", startLinesFor('C') + before.at("AUTOEXEC.BAT")},
        {"AUTOEXEC.ZUN", before.at("AUTOEXEC.BAT")},
    };
    // A backup can be the arranged name too. A dangling AUTOEXEC.ZUN is refused although
    // AUTOEXEC.BAT itself is a plain file, because both full names are needed before anything is
    // written.
    const LinkCase cases[] = {
        {"CONFIG.SYS a relative link inside", "CONFIG.SYS", Name::LINK_INSIDE, true},
        {"CONFIG.SYS an absolute link inside", "CONFIG.SYS", Name::LINK_ABSOLUTE, true},
        {"AUTOEXEC.BAT a relative link inside", "AUTOEXEC.BAT", Name::LINK_INSIDE, true},
        {"AUTOEXEC.BAT an absolute link inside", "AUTOEXEC.BAT", Name::LINK_ABSOLUTE, true},
        {"CONFIG.ZUN a link inside", "CONFIG.ZUN", Name::LINK_INSIDE, true},
        {"AUTOEXEC.ZUN a link inside", "AUTOEXEC.ZUN", Name::LINK_INSIDE, true},
        {"CONFIG.SYS a link out of the drive", "CONFIG.SYS", Name::LINK_OUTSIDE, false},
        {"AUTOEXEC.BAT a link out of the drive", "AUTOEXEC.BAT", Name::LINK_OUTSIDE, false},
        {"CONFIG.SYS with a second name outside", "CONFIG.SYS", Name::HARD_OUTSIDE, true},
        {"AUTOEXEC.BAT with a second name outside", "AUTOEXEC.BAT", Name::HARD_OUTSIDE, true},
        {"CONFIG.ZUN with a second name outside", "CONFIG.ZUN", Name::HARD_OUTSIDE, true},
        {"AUTOEXEC.ZUN with a second name outside", "AUTOEXEC.ZUN", Name::HARD_OUTSIDE, true},
        {"CONFIG.SYS with a second name inside", "CONFIG.SYS", Name::HARD_INSIDE, true},
        {"AUTOEXEC.BAT with a second name inside", "AUTOEXEC.BAT", Name::HARD_INSIDE, true},
        {"CONFIG.SYS a link to its own backup", "CONFIG.SYS", Name::LINK_TO_BACKUP, false},
        {"AUTOEXEC.BAT a link to its own backup", "AUTOEXEC.BAT", Name::LINK_TO_BACKUP, false},
        {"CONFIG.SYS a link to nothing", "CONFIG.SYS", Name::DANGLING, false},
        {"AUTOEXEC.ZUN a link to nothing", "AUTOEXEC.ZUN", Name::DANGLING, false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriveC drive;
        const fs::path outside = drive.tree.dir("OUT");
        // Lies below the root of C:, so a link to it stays inside the drive, while OUT is beside
        // the root and cannot be reached through C:.
        const fs::path boot = drive.tree.dir("C/BOOT");
        const std::string file = c.file;
        // Has a meaning only for LINK_TO_BACKUP, whose rows name CONFIG.SYS or AUTOEXEC.BAT; for a
        // row that names a backup it must not be used.
        const std::string backupOf = file == "CONFIG.SYS" ? "CONFIG.ZUN" : "AUTOEXEC.ZUN";
        for (const auto& [name, bytes] : before) {
            if (name != file) writeFile(drive / name, bytes);
        }
        // Where the arranged name's content really lies (its other name, or its link's target).
        fs::path other;
        switch (c.how) {
            case Name::LINK_INSIDE:
            case Name::LINK_ABSOLUTE:
                other = boot / file;
                writeFile(other, before.at(file));
                // A relative target counts from the directory of the link, the root of C:, so
                // BOOT/<name> is enough. The absolute form is the full host path, which has to be
                // recognised as lying inside the drive.
                fs::create_symlink(c.how == Name::LINK_INSIDE ? fs::path("BOOT") / file : other,
                                   drive / file);
                break;
            case Name::LINK_OUTSIDE:
                other = outside / file;
                writeFile(other, before.at(file));
                fs::create_symlink(other, drive / file);
                break;
            case Name::HARD_OUTSIDE:
            case Name::HARD_INSIDE:
                other = (c.how == Name::HARD_OUTSIDE ? outside : boot) / file;
                writeFile(other, before.at(file));
                fs::create_hard_link(other, drive / file);
                break;
            case Name::LINK_TO_BACKUP:
                other = drive / backupOf;
                // Overwrites the backup written by the loop above, so that both names now show the
                // content meant for the boot file.
                writeFile(other, before.at(file));
                fs::create_symlink(backupOf, drive / file);
                break;
            case Name::DANGLING:
                // Leaves other empty; the checks below do not read it for this case.
                fs::create_symlink(fs::path("BOOT") / "MISSING", drive / file);
                break;
        }
        // Searching backwards from position 0 tests whether the name begins with CONFIG. This
        // holds for CONFIG.ZUN as well, so an arranged backup runs the step it belongs to.
        const bool config = file.rfind("CONFIG", 0) == 0;
        const int code = config ? wireConfigSys() : wireAutoexecBat();
        EXPECT_EQ(code, c.wired ? RESULT_OK : RESULT_CANT_MODIFY_FILE);

        const bool symlink = c.how != Name::HARD_OUTSIDE && c.how != Name::HARD_INSIDE;
        EXPECT_EQ(fs::is_symlink(drive / file), symlink);  // a link stays a link
        const std::string stem = config ? "CONFIG" : "AUTOEXEC";
        for (const auto& [name, bytes] : before) {
            // The other pair's step did not run, and a dangling name has no content to compare.
            if (name.rfind(stem, 0) != 0 || (c.how == Name::DANGLING && name == file)) continue;
            SCOPED_TRACE(name);
            const bool followed = name == file && symlink;
            const std::string expected = c.wired ? wired.at(name) : bytes;
            // The backup that a link to it stands for holds the file, whatever was wired.
            EXPECT_EQ(readFile(drive / name), c.how == Name::LINK_TO_BACKUP && name == backupOf
                                                  ? std::optional(before.at(file))
                                                  : std::optional(expected));
            if (followed && c.how != Name::LINK_TO_BACKUP) {
                EXPECT_EQ(readFile(other), expected);  // the file the link leads to
            }
        }
        if (c.how == Name::HARD_OUTSIDE || c.how == Name::HARD_INSIDE) {
            // Shows that the step put a new file under the name instead of writing into the old
            // one. Writing in place would change the content under the other name too, and the
            // link count would still be 2.
            EXPECT_EQ(readFile(other), before.at(file));  // the second name keeps its file
            EXPECT_EQ(linksOf(drive / file), 1u);
        }
        if (c.how == Name::LINK_OUTSIDE) {
            // Checked apart from the comparison through the link above: nothing outside the drive
            // may change.
            EXPECT_EQ(readFile(other), before.at(file));
        }
        EXPECT_EQ(drive.machine->dos().openCount(), 0);
        // No temporary file left beside either file.
        for (const fs::path& dir : {drive.root, boot, outside}) {
            // The iterator lists one level only, so BOOT and OUT need a turn of their own.
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string n = entry.path().filename().string();
                EXPECT_TRUE(n.find('.') != std::string::npos || n == "BOOT" || n == "MISSING")
                    << entry.path();
            }
        }
    }
}

// A replaced boot file and its backup keep the original's permission bits, also behind a link.
TEST(BootFileLinks, ReplacedFilesAndBackupsKeepTheOriginalsPermissionBits) {
    namespace fs = std::filesystem;
    // With a umask of 022 a new file gets 0644, which is none of these, so a match means the bits
    // were carried over. Each mode lets the owner read and write, which wireConfigSys needs for
    // its "r+b" open.
    for (mode_t mode : {0600, 0640, 0664, 0755}) {
        for (bool linked : {false, true}) {
            char expected[8];
            std::snprintf(expected, sizeof expected, "%04o", mode);
            SCOPED_TRACE(std::string(expected) + (linked ? " behind a link" : ""));
            DriveC drive;
            const fs::path boot = drive.tree.dir("C/BOOT");
            for (const char* name : {"CONFIG.SYS", "AUTOEXEC.BAT"}) {
                // Where the content lies, and so the file whose mode is set; with linked set, the
                // name on C: is only a link to it.
                const fs::path real = linked ? boot / name : drive / name;
                writeFile(real, "REM\r\n");
                ::chmod(real.c_str(), mode);
                if (linked) fs::create_symlink(fs::path("BOOT") / name, drive / name);
            }
            // An older backup of other bits gives way with its bits.
            writeFile(drive / "CONFIG.ZUN", "OLD\r\n");
            ::chmod((drive / "CONFIG.ZUN").c_str(), 0666);
            EXPECT_EQ(wireConfigSys(), RESULT_OK);
            EXPECT_EQ(wireAutoexecBat(), RESULT_OK);
            for (const char* name : {"CONFIG.SYS", "CONFIG.ZUN", "AUTOEXEC.BAT", "AUTOEXEC.ZUN"}) {
                // The backups are expected to have the mode of the boot file, not that of an older
                // backup: CONFIG.ZUN starts with 0666 here and has to lose it.
                EXPECT_EQ(modeOf(drive / name), expected) << name;
            }
            EXPECT_EQ(fs::is_symlink(drive / "CONFIG.SYS"), linked);
        }
    }
    // With no old file, a new one has the bits a new file gets.
    DriveC drive;
    // A new file is asked for with 0666, and 0666 without 022 gives 0644. The mask belongs to the
    // whole process, so it is fixed just for this call and put back straight after it.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(wireConfigSys(), RESULT_OK);
    ::umask(mask);
    EXPECT_EQ(modeOf(drive / "CONFIG.SYS"), "0644");
}

TEST(TemplateDrive, WritesTheLetterIntoAllFivePlacesAndNothingElse) {
    // Q occurs nowhere else in the templates, so comparing the whole strings shows both a place
    // that was missed and a byte written in the wrong one.
    setTemplateDrive('Q');
    EXPECT_STREQ(deviceLine, "\nDEVICE=Q:\\DV\\ZUN01.SYS\n");
    EXPECT_STREQ(startLines[0], "Q:\\DV\\DVT /I\n");
    // The one line with two places: index 0 and, after the 15 characters up to and including /F,
    // index 15.
    EXPECT_STREQ(startLines[1], "Q:\\DV\\DVB /I /FQ:\\DV\\DVTR.DVB\n");
    EXPECT_STREQ(startLines[2], "Q:\\DV\\DVREC\n");
    // This test builds no DriveC, so it has to put the templates back itself. The checks above are
    // EXPECT, not ASSERT, so this line is reached even when one of them fails.
    resetBootFilesForTests();
    EXPECT_STREQ(deviceLine, "\nDEVICE=C:\\DV\\ZUN01.SYS\n");
}

}  // namespace
}  // namespace setup

/*
 * Checks loading, peeking and saving of the driver's parameter block against real files in a
 * temporary directory that is made afresh for each test. A test usually writes a byte pattern as
 * ZUN01.SYS, starts a machine, calls the functions under test and compares driverParams or the raw
 * file bytes with what a table of offsets predicts. The parameters and the host's working
 * directory are process-wide, so the fixture resets the first and puts back the second. Failures
 * are provoked through a file layer whose hook can make a named or numbered host call fail.
 */
#include "conf/params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/headless.h"
#include "platform/machine.h"

namespace conf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A driver file whose every byte differs from its neighbours, so a byte moved or touched shows.
Bytes patterned(size_t size) {
    Bytes bytes(size);
    // The step of 7 is odd, so values repeat only after 256 bytes. Offset 646 gives 646 * 7 + 3 =
    // 4525, which is 173 after the cast.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Gives each test an empty directory as the current one and the initial parameter values. The
// machine is not started here, because tests first lay out files, drives or the environment that
// it is to find.
class ParamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A drive mapping inherited from the shell could lead the lookup of ZUN01.SYS away from
        // the test's directory.
        for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("ZUN_DRIVE_") + d).c_str());
        std::string patternHeld =
            (std::filesystem::temp_directory_path() / "dvconf-params-XXXXXX").string();
        // mkdtemp writes the final name over the six X's, so it needs a writable buffer; dir_ then
        // takes its own copy before the local string goes.
        char* pattern = patternHeld.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        // The driver file is opened by its bare name, so the working directory decides which file
        // the tests touch.
        fs::current_path(dir_);
        driverParams = DriverParams{};
    }
    void TearDown() override {
        // The machine goes first, while its directory still exists, and the process leaves the
        // directory before it is removed.
        machine_.reset();
        fs::current_path(previous_);
        // Gives the owner full access to the directory again, in case a test took it away, since
        // entries cannot be removed without it.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    void startMachine(std::unique_ptr<platform::FileSystem> files = nullptr) {
        // The new machine is built before the assignment destroys an old one. Tests that start
        // several therefore reset machine_ between them, so that two never live at once.
        machine_ = std::make_unique<platform::Machine>(
            std::make_unique<platform::HeadlessFrontend>(), std::move(files));
    }
    void writeFile(const std::string& name, const Bytes& bytes) {
        // Replaces the whole content of an existing file. The stream closes at the end of the
        // function, so the bytes are there for the next open. Directories in the name must exist
        // already.
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    Bytes readFile(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        // A missing file gives an empty vector, the same as an empty file.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_, previous_;
    std::unique_ptr<platform::Machine> machine_;
};

// The nine fields as they lie in a file, in loading order.
struct FieldBytes {
    const char* name;
    size_t offset;
    size_t width;
    // Gives the value as an unsigned number, so that it compares directly with raw bytes: an
    // aohStatus of -1 comes out as 255.
    int (*get)(const DriverParams&);
};
// The order must match the order in which the loader reads, not the order of offsets, because the
// short-file test takes the first so many entries as loaded.
const FieldBytes FIELDS[] = {
    {"comBase", 648, 2, [](const DriverParams& p) { return int{p.comBase}; }},
    {"irq", 646, 1, [](const DriverParams& p) { return int{static_cast<uint8_t>(p.irq)}; }},
    {"dialToneTimeout", 656, 1, [](const DriverParams& p) { return int{p.dialToneTimeout}; }},
    {"busyTimeout", 657, 1, [](const DriverParams& p) { return int{p.busyTimeout}; }},
    {"hangUpTimeout", 658, 2,
     [](const DriverParams& p) { return int{static_cast<uint16_t>(p.hangUpTimeout)}; }},
    {"dialCount", 654, 1, [](const DriverParams& p) { return int{p.dialCount}; }},
    {"interfaceLevel", 647, 1,
     [](const DriverParams& p) { return int{static_cast<uint8_t>(p.interfaceLevel)}; }},
    {"aohStatus", 662, 1,
     [](const DriverParams& p) { return int{static_cast<uint8_t>(p.aohStatus)}; }},
    {"dialCheck", 663, 1,
     [](const DriverParams& p) { return int{static_cast<uint8_t>(p.dialCheck)}; }},
};

// Nothing was loaded: every field still holds its initial value.
void expectInitialParams() {
    const DriverParams initial;
    for (const FieldBytes& f : FIELDS) EXPECT_EQ(f.get(driverParams), f.get(initial)) << f.name;
}

// Low byte first, as in the file. There is no bounds check: the file must reach to the end of the
// field.
int valueInFile(const Bytes& file, const FieldBytes& f) {
    return f.width == 2 ? file[f.offset] | (file[f.offset + 1] << 8) : file[f.offset];
}

// The sizes sit on the field boundaries. With 647 bytes irq is present, but comBase at 648 is read
// first and fails, so nothing loads. With 649 only half of comBase is there. With 660
// hangUpTimeout is complete, and dialCount and interfaceLevel follow from lower offsets, which
// makes seven.
TEST_F(ParamsTest, LoadStopsAtTheFirstFieldMissingFromAShortFile) {
    // File size, then how many fields (in loading order) come from the file.
    struct Case {
        size_t size;
        size_t loaded;
    } cases[] = {{0, 0},   {647, 0}, {649, 0}, {650, 2}, {656, 2}, {657, 3},
                 {658, 4}, {659, 4}, {660, 7}, {662, 7}, {663, 8}};
    startMachine();
    const DriverParams initial;
    for (const Case& c : cases) {
        driverParams = DriverParams{};
        Bytes file = patterned(c.size);
        writeFile("ZUN01.SYS", file);
        EXPECT_EQ(loadParams(), -1) << c.size;
        for (size_t i = 0; i < std::size(FIELDS); ++i) {
            // The file is indexed only for fields counted as loaded, which keeps valueInFile
            // within a short file.
            int expected = i < c.loaded ? valueInFile(file, FIELDS[i]) : FIELDS[i].get(initial);
            EXPECT_EQ(FIELDS[i].get(driverParams), expected)
                << FIELDS[i].name << " size " << c.size;
        }
        EXPECT_EQ(readFile("ZUN01.SYS"), file) << "a load never writes";
    }
    // Each failed load must also have closed its file.
    EXPECT_EQ(machine_->dos().openCount(), 0);
}

TEST_F(ParamsTest, LoadReadsEveryFieldFromItsOffset) {
    Bytes file = patterned(664);
    // Known values for the two wide fields show the byte order: F8 02 is 0x2F8, and 43 04 is
    // 0x443, or 1091.
    file[648] = 0xF8, file[649] = 0x02, file[658] = 0x43, file[659] = 0x04;
    writeFile("ZUN01.SYS", file);
    startMachine();
    ASSERT_EQ(loadParams(), 0);
    for (const FieldBytes& f : FIELDS)
        EXPECT_EQ(f.get(driverParams), valueInFile(file, f)) << f.name;
    EXPECT_EQ(driverParams.comBase, 0x2F8);
    EXPECT_EQ(driverParams.hangUpTimeout, 1091);
    EXPECT_EQ(machine_->dos().openCount(), 0);
}

TEST_F(ParamsTest, LoadThenSaveRewritesTheSameBytesAndLeavesTheRestAlone) {
    Bytes file = patterned(4096);
    writeFile("ZUN01.SYS", file);
    startMachine();
    ASSERT_EQ(loadParams(), 0);
    ASSERT_EQ(saveParams(), 0);
    EXPECT_EQ(readFile("ZUN01.SYS"), file);
}

TEST_F(ParamsTest, SaveWritesOnlyTheNineFields) {
    Bytes file = patterned(700);
    writeFile("ZUN01.SYS", file);
    startMachine();
    ASSERT_EQ(loadParams(), 0);
    driverParams.comBase = 0x2F8;
    driverParams.irq = 3;
    driverParams.dialToneTimeout = 0x11;
    driverParams.busyTimeout = 0x22;
    driverParams.hangUpTimeout = 1091;
    driverParams.dialCount = 0x33;
    driverParams.interfaceLevel = 2;
    // Negative values show that signed fields go out as their plain byte: -1 as 0xFF and -128 as
    // 0x80.
    driverParams.aohStatus = -1;
    driverParams.dialCheck = -128;
    ASSERT_EQ(saveParams(), 0);
    Bytes expected = file;
    expected[648] = 0xF8, expected[649] = 0x02, expected[646] = 3, expected[656] = 0x11;
    expected[657] = 0x22, expected[658] = 0x43, expected[659] = 0x04, expected[654] = 0x33;
    expected[647] = 2, expected[662] = 0xFF, expected[663] = 0x80;
    EXPECT_EQ(readFile("ZUN01.SYS"), expected);
}

TEST_F(ParamsTest, NoFileLoadsNothingAndSaveCreatesNothing) {
    startMachine();
    EXPECT_EQ(loadParams(), -1);
    expectInitialParams();
    EXPECT_EQ(saveParams(), -1);
    // The update mode opens only an existing file, so a failed save must not leave a new one
    // behind.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ParamsTest, ReadOnlyFileIsRefusedForLoadAndSave) {
    Bytes file = patterned(664);
    writeFile("ZUN01.SYS", file);
    fs::permissions(dir_ / "ZUN01.SYS", fs::perms::owner_read | fs::perms::group_read);
    startMachine();
    EXPECT_EQ(loadParams(), -1);
    expectInitialParams();
    // A changed value makes a save that got through visible in the file, and the peek further down
    // has to overwrite it.
    driverParams.comBase = 0x2F8;
    EXPECT_EQ(saveParams(), -1);
    EXPECT_EQ(readFile("ZUN01.SYS"), file);
    // A look only reads it.
    ASSERT_EQ(peekParams(), 0);
    for (const FieldBytes& f : FIELDS)
        EXPECT_EQ(f.get(driverParams), valueInFile(file, f)) << f.name;
    EXPECT_EQ(machine_->dos().openCount(), 0);
}

TEST_F(ParamsTest, NameIsLookedUpWithoutRegardToCase) {
    Bytes file = patterned(664);
    writeFile("zun01.Sys", file);
    startMachine();
    ASSERT_EQ(loadParams(), 0);
    driverParams.irq = 5;
    ASSERT_EQ(saveParams(), 0);
    EXPECT_EQ(readFile("zun01.Sys")[646], 5);
    // On a host that ignores case both spellings lead to one file, so existence alone proves
    // nothing. Only a second, separate file would mean that the save created its own.
    EXPECT_FALSE(fs::exists(dir_ / "ZUN01.SYS") &&
                 !fs::equivalent(dir_ / "ZUN01.SYS", dir_ / "zun01.Sys"));
}

TEST_F(ParamsTest, UsesTheCurrentDirectoryOfAMappedDrive) {
    fs::create_directories(dir_ / "C" / "DV");
    fs::create_directories(dir_ / "elsewhere");
    Bytes file = patterned(664);
    file[646] = 6;
    writeFile("C/DV/ZUN01.SYS", file);
    // A decoy in the host's working directory. Its irq byte is 173, so loading it by mistake could
    // not give 6.
    writeFile("elsewhere/ZUN01.SYS", patterned(664));
    fs::current_path(dir_ / "elsewhere");
    startMachine();
    platform::Dos& dos = machine_->dos();
    // Drives count from 0 for A, so 2 is C.
    dos.mapDrive(2, (dir_ / "C").string());
    int drives = 0;
    ASSERT_EQ(dos.selectDrive(2, &drives), 0);
    ASSERT_EQ(dos.changeDirectory("\\DV"), 0);
    ASSERT_EQ(loadParams(), 0);
    EXPECT_EQ(driverParams.irq, 6);
    driverParams.irq = 3;
    ASSERT_EQ(saveParams(), 0);
    EXPECT_EQ(readFile("C/DV/ZUN01.SYS")[646], 3);
    EXPECT_EQ(readFile("elsewhere/ZUN01.SYS"), patterned(664));
}

TEST_F(ParamsTest, UsesTheDriveOfTheWorkingDirectoryFromTheEnvironment) {
    // As the installed package runs it: C: is a host directory, the program starts in C:\DV.
    fs::create_directories(dir_ / "C" / "DV");
    Bytes file = patterned(664);
    file[646] = 6;
    writeFile("C/DV/ZUN01.SYS", file);
    writeFile("C/ZUN01.SYS", patterned(664));
    // Must be set before the machine starts. It is removed right afterwards so that it does not
    // leak, and the load still has to find the drive.
    setenv("ZUN_DRIVE_C", (dir_ / "C").c_str(), 1);
    fs::current_path(dir_ / "C" / "DV");
    startMachine();
    unsetenv("ZUN_DRIVE_C");
    ASSERT_EQ(loadParams(), 0);
    EXPECT_EQ(driverParams.irq, 6);
    driverParams.irq = 3;
    ASSERT_EQ(saveParams(), 0);
    EXPECT_EQ(readFile("C/DV/ZUN01.SYS")[646], 3);
    EXPECT_EQ(readFile("C/ZUN01.SYS"), patterned(664));
}

// The file ends after comBase, so the save reads back only 4 of the 18 bytes of its span, 646 to
// 663. The write then brings the file to 664 bytes, and everything before 646 stays.
TEST_F(ParamsTest, SavePastTheEndOfAShortFileExtendsIt) {
    writeFile("ZUN01.SYS", patterned(650));
    startMachine();
    driverParams.hangUpTimeout = 1091;
    ASSERT_EQ(saveParams(), 0);
    Bytes after = readFile("ZUN01.SYS");
    ASSERT_EQ(after.size(), 664u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 646), Bytes(patterned(646)));
    for (const FieldBytes& f : FIELDS)
        EXPECT_EQ(valueInFile(after, f), f.get(driverParams)) << f.name;
}

// A load neither writes nor commits, so failures of "write" and "sync" leave it at 0. A failing
// close turns even a load that got all fields into -1, and the handle must still be released.
TEST_F(ParamsTest, FailuresOfTheFileLayerAreReported) {
    // The host call that fails, and what load and save then return.
    struct Case {
        const char* op;
        int16_t load, save;
    } cases[] = {
        {"open", -1, -1}, {"read", -1, -1}, {"write", 0, -1}, {"sync", 0, -1}, {"close", -1, -1}};
    for (const Case& c : cases) {
        auto host = platform::makeHostFileSystem();
        auto faulty = std::make_unique<platform::FaultyFileSystem>(*host);
        std::string failing = c.op;
        faulty->failHook = [failing](const std::string& name, const std::string&) {
            return name == failing ? -EIO : 0;
        };
        writeFile("ZUN01.SYS", patterned(664));
        startMachine(std::move(faulty));
        driverParams = DriverParams{};
        EXPECT_EQ(loadParams(), c.load) << c.op;
        driverParams.comBase = 0x2F8;
        EXPECT_EQ(saveParams(), c.save) << c.op;
        EXPECT_EQ(machine_->dos().openCount(), 0) << c.op;
        // The layer works on this pass's host, so the machine has to go before host does.
        machine_.reset();
    }
}

// Nine values that differ from the patterned file's in every byte of every field.
DriverParams newValues() {
    DriverParams p;
    p.comBase = 0x2F8, p.irq = 3, p.dialToneTimeout = 0x11, p.busyTimeout = 0x22;
    p.hangUpTimeout = 1091, p.dialCount = 0x33, p.interfaceLevel = 2, p.aohStatus = -1;
    p.dialCheck = -128;
    return p;
}

// The file with the nine fields of p put in, every other byte as in base.
Bytes withFields(Bytes base, const DriverParams& p) {
    for (const FieldBytes& f : FIELDS) {
        // The getters give no negative numbers, so mask and shift yield the two bytes: 1091 puts
        // 0x43 at 658 and 0x04 at 659. The base must hold at least 664 bytes.
        base[f.offset] = static_cast<uint8_t>(f.get(p) & 0xFF);
        if (f.width == 2) base[f.offset + 1] = static_cast<uint8_t>(f.get(p) >> 8);
    }
    return base;
}

// Counts the host calls of a save and can stop every call from a given one on: what reaches the
// file up to that call is what a kill at that moment leaves.
struct CallCutter {
    std::vector<std::string> calls;
    size_t cutAt = SIZE_MAX;  // index of the first call that fails
    std::unique_ptr<platform::FileSystem> layer(platform::FileSystem& host) {
        auto faulty = std::make_unique<platform::FaultyFileSystem>(host);
        // The hook keeps a pointer to this object, which must therefore stay in place and outlive
        // the machine that uses the layer.
        faulty->failHook = [this](const std::string& op, const std::string&) {
            calls.push_back(op);
            // The call is recorded before the test, so with cutAt 0 the first call already fails.
            // From the cut on all later calls fail too, closing included.
            return calls.size() > cutAt ? -EIO : 0;
        };
        return faulty;
    }
};

TEST_F(ParamsTest, SaveCutShortAtAnyHostCallLeavesAllOldOrAllNewFields) {
    const Bytes old = patterned(1024);
    const Bytes saved = withFields(old, newValues());
    auto host = platform::makeHostFileSystem();
    // A whole save first, to know its calls.
    CallCutter whole;
    writeFile("ZUN01.SYS", old);
    startMachine(whole.layer(*host));
    ASSERT_EQ(loadParams(), 0);
    // Drops the calls of the load, so that the indexes below count from the start of the save.
    whole.calls.clear();
    driverParams = newValues();
    ASSERT_EQ(saveParams(), 0);
    const std::vector<std::string> calls = whole.calls;
    ASSERT_EQ(readFile("ZUN01.SYS"), saved);
    machine_.reset();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "write"), 1)
        << "the fields go to the file in one write";
    auto write = std::find(calls.begin(), calls.end(), "write");
    // Searched from the write onward, because a commit before it would prove nothing about the new
    // bytes.
    auto sync = std::find(write, calls.end(), "sync");
    EXPECT_NE(sync, calls.end()) << "the write is committed before the save returns";
    EXPECT_LT(sync - calls.begin(), std::find(calls.begin(), calls.end(), "close") - calls.begin());

    for (size_t cut = 0; cut < calls.size(); ++cut) {
        SCOPED_TRACE("cut at call " + std::to_string(cut) + " (" + calls[cut] + ")");
        CallCutter cutter;
        writeFile("ZUN01.SYS", old);
        // Set directly rather than after a load, whose calls would shift the indexes taken from a
        // save alone.
        driverParams = newValues();
        startMachine(cutter.layer(*host));
        cutter.cutAt = cut;
        // Failure is reported even where the new bytes are already in the file, as when only the
        // sync or the close fails.
        EXPECT_EQ(saveParams(), -1);
        EXPECT_EQ(machine_->dos().openCount(), 0);
        machine_.reset();
        const Bytes after = readFile("ZUN01.SYS");
        EXPECT_TRUE(after == old || after == saved) << "a mix of old and new fields";
        // Up to the write nothing may have reached the file; from the sync on, all of it.
        EXPECT_EQ(after, cut <= static_cast<size_t>(write - calls.begin()) ? old : saved);
    }
}

// Offsets 645 and 664 lie just outside the saved span, the others in the gaps within it. A save
// that put back gap bytes remembered from the load would undo these changes.
TEST_F(ParamsTest, SaveKeepsWhatAnotherWriterPutBetweenTheFieldsSinceTheLoad) {
    Bytes file = patterned(700);
    writeFile("ZUN01.SYS", file);
    startMachine();
    ASSERT_EQ(loadParams(), 0);
    // Another program changes the bytes around and between the fields while the editor runs.
    for (size_t at : {645u, 650u, 651u, 652u, 653u, 655u, 660u, 661u, 664u}) file[at] ^= 0xA5;
    writeFile("ZUN01.SYS", file);
    driverParams = newValues();
    ASSERT_EQ(saveParams(), 0);
    EXPECT_EQ(readFile("ZUN01.SYS"), withFields(file, newValues()));
}

// For irq with comBase the span 646 to 649 also covers interfaceLevel at 647, which has to come
// from the disk and not from driverParams. With no field chosen the save succeeds without touching
// the file.
TEST_F(ParamsTest, SaveOfChosenFieldsWritesTheirBytesOnly) {
    struct Case {
        uint16_t fields;
        std::vector<size_t> changed;  // offsets that take the new values
    } cases[] = {
        {FIELD_IRQ, {646}},
        {FIELD_IRQ | FIELD_COM_BASE, {646, 648, 649}},
        {FIELD_HANG_UP_TIMEOUT | FIELD_DIAL_CHECK, {658, 659, 663}},
        {FIELD_DIAL_COUNT, {654}},
        {0, {}},
    };
    const Bytes old = patterned(700);
    const Bytes all = withFields(old, newValues());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        writeFile("ZUN01.SYS", old);
        startMachine();
        ASSERT_EQ(loadParams(), 0);
        // Another writer changes an unchosen field meanwhile: it keeps the disk's byte.
        Bytes disk = old;
        // The byte becomes 0xB4 ^ 0x5A = 0xEE, which is neither the loaded value nor the new value
        // 2, so the source of a wrong byte would show.
        disk[647] ^= 0x5A;
        writeFile("ZUN01.SYS", disk);
        driverParams = newValues();
        ASSERT_EQ(saveParams(c.fields), 0);
        Bytes expected = disk;
        for (size_t at : c.changed) expected[at] = all[at];
        EXPECT_EQ(readFile("ZUN01.SYS"), expected);
        machine_.reset();
    }
}

}  // namespace
}  // namespace conf

// DVPACK.COM in DOSBox against the host's dvpack on the same notebooks: the same messages, the
// same status (as IF ERRORLEVEL tells it) and the same files, byte for byte. All cases run in one
// DOSBox session, each in a folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pack/dos/dos_limits.h"
#include "pack/dvpack.h"
#include "pack/notebook.h"
#include "pack/testing/string_output.h"
#include "tests/pack/child_process.h"
#include "tests/support/dosbox_run.h"

namespace {

namespace fs = std::filesystem;
using namespace pack;

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

std::vector<uint8_t> recordData(uint8_t fill) { return std::vector<uint8_t>(RECORD_SIZE, fill); }

// The worked example, behind dead space.
Bytes wellFormed() {
    auto sub = std::make_shared<TreeFolder>();
    sub->items = {TreeItem::parent(), TreeItem::record("R2", recordData(2))};
    TreeFolder root;
    root.items = {TreeItem::record("R1", recordData(1)), TreeItem::sub("F1", sub),
                  TreeItem::record("R3", recordData(3))};
    LayoutOptions options;
    options.deadSpace = 40;
    options.childrenFirst = true;
    options.junkAfterFreeSlot = true;
    return layOutNoteBook(root, options);
}

// `levels` folders, each leading to the next by its first slot; the last holds one record.
Bytes chain(std::size_t levels) {
    NoteBookImage image;
    std::vector<int32_t> folders;
    for (std::size_t i = 0; i < levels; ++i) folders.push_back(image.addFolder());
    const int32_t record = image.addRecord(recordData(7));
    for (std::size_t i = 0; i + 1 < levels; ++i)
        image.setEntry(folders[i], 0,
                       makeEntry(ENTRY_USED | ENTRY_FOLDER, "DEEPER", folders[i + 1]));
    image.setEntry(folders.back(), 0, makeEntry(ENTRY_USED, "LAST", record));
    image.setRoot(folders.front());
    return image.take();
}

// A root whose one sub-folder leads back to itself.
Bytes loop() {
    NoteBookImage image;
    const int32_t root = image.addFolder();
    const int32_t sub = image.addFolder();
    image.setEntry(root, 0, makeEntry(ENTRY_USED, "R", image.addRecord(recordData(1))));
    image.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "SUB", sub));
    image.setEntry(sub, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", root));
    image.setEntry(sub, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "SELF", sub));
    image.setRoot(root);
    return image.take();
}

// A folder reached through two entries, and a record through two more.
Bytes shared() {
    NoteBookImage image;
    const int32_t root = image.addFolder();
    const int32_t sub = image.addFolder();
    const int32_t record = image.addRecord(recordData(9));
    image.setEntry(sub, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", root));
    image.setEntry(sub, 1, makeEntry(ENTRY_USED | 0xF0, "TWICE", record));
    image.setEntry(root, 0, makeEntry(ENTRY_USED | ENTRY_FOLDER, "A", sub));
    image.setEntry(root, 1, makeEntry(ENTRY_USED | ENTRY_FOLDER, "B", sub));
    image.setEntry(root, 2, makeEntry(ENTRY_USED, "AGAIN", record));
    image.setRoot(root);
    return image.take();
}

Bytes withRoot(Bytes b, int32_t root) {
    storeI32(&b[82], root);
    return b;
}

Bytes withVersion(Bytes b, uint16_t version) {
    storeU16(&b[80], version);
    return b;
}

// A record entry of the root that leads to the last bytes of the file, too few for a record.
Bytes recordPastTheEnd() {
    Bytes b = wellFormed();
    FolderEntry e = makeEntry(ENTRY_USED, "CUT", static_cast<int32_t>(b.size() - 100));
    std::memcpy(&b[loadI32(&b[82])], &e, ENTRY_SIZE);
    return b;
}

Bytes parentLinkInRoot() {
    Bytes b = wellFormed();
    FolderEntry e = makeEntry(ENTRY_USED | ENTRY_FOLDER, "..", 86);
    std::memcpy(&b[loadI32(&b[82])], &e, ENTRY_SIZE);
    return b;
}

// The mark of a rewrite that never completed, naming a backup that is gone.
Bytes partlyRebuilt() {
    Bytes b = wellFormed();
    MarkId id;
    id.fill(0x5A);
    const auto marked =
        markedHeader(std::span<const uint8_t, HEADER_SIZE>(b.data(), HEADER_SIZE), id);
    std::copy(marked.begin(), marked.end(), b.begin());
    return b;
}

// The mark of a rewrite cut short, naming no backup.
Bytes markCutShort() {
    Bytes b = wellFormed();
    const auto marked =
        markedHeader(std::span<const uint8_t, HEADER_SIZE>(b.data(), HEADER_SIZE), {});
    std::copy(marked.begin(), marked.end(), b.begin());
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Case {
    std::string name;
    std::vector<std::string> args;
    Files files;              // what the folder holds before the run
    int status;               // what both builds end with
    bool atDosDepth = false;  // the tree reaches the depth bound: the host runs with the DOS one
};

std::vector<Case> cases() {
    const Bytes book = wellFormed();
    return {
        {"well-formed", {"BOOK.DVB"}, {{"BOOK.DVB", book}}, 0},
        {"rebuilt once already", {"BOOK.DVB"}, {{"BOOK.DVB", chain(3)}}, 0},
        {"fragmented", {"BOOK.DVB"}, {{"BOOK.DVB", generateFragmentedNoteBook({2, 5})}}, 0},
        {"a folder and a record reached twice", {"BOOK.DVB"}, {{"BOOK.DVB", shared()}}, 0},
        {"an old backup replaced",
         {"BOOK.DVB"},
         {{"BOOK.DVB", book}, {"BOOK.BAK", text("an old backup")}},
         0},
        {"a name without extension", {"BOOK"}, {{"BOOK", book}}, 0},
        {"a path with its directory", {"..\\C07\\BOOK.DVB"}, {{"BOOK.DVB", book}}, 0},
        {"wrong signature", {"BOOK.DVB"}, {{"BOOK.DVB", text(std::string(300, 'x'))}}, 255},
        {"wrong version", {"BOOK.DVB"}, {{"BOOK.DVB", withVersion(book, 111)}}, 255},
        {"a header cut short",
         {"BOOK.DVB"},
         {{"BOOK.DVB", Bytes(book.begin(), book.begin() + 85)}},
         255},
        {"root offset past the end",
         {"BOOK.DVB"},
         {{"BOOK.DVB", withRoot(book, static_cast<int32_t>(book.size() + 10))}},
         255},
        {"root offset all bits set", {"BOOK.DVB"}, {{"BOOK.DVB", withRoot(book, -1)}}, 255},
        {"a record past the end", {"BOOK.DVB"}, {{"BOOK.DVB", recordPastTheEnd()}}, 255},
        {"a parent link in the root", {"BOOK.DVB"}, {{"BOOK.DVB", parentLinkInRoot()}}, 255},
        {"a loop", {"BOOK.DVB"}, {{"BOOK.DVB", loop()}}, 255, true},
        {"as deep as the stack holds", {"BOOK.DVB"}, {{"BOOK.DVB", chain(DOS_FOLDER_LEVELS)}}, 0},
        {"a tree deeper than the stack",
         {"BOOK.DVB"},
         {{"BOOK.DVB", chain(DOS_FOLDER_LEVELS + 1)}},
         255,
         true},
        {"partly rebuilt, its backup gone", {"BOOK.DVB"}, {{"BOOK.DVB", partlyRebuilt()}}, 255},
        {"the backup is another notebook's only copy",
         {"BOOK.DVB"},
         {{"BOOK.DVB", book}, {"BOOK.BAK", chain(2)}, {"BOOK.DVX", markCutShort()}},
         255},
        {"its own backup", {"BOOK.BAK"}, {{"BOOK.BAK", book}}, 255},
        {"no such file", {"NONE.DVB"}, {}, 255},
        {"no argument", {}, {{"BOOK.DVB", book}}, 1},
        {"two arguments", {"BOOK.DVB", "BOOK.DVB"}, {{"BOOK.DVB", book}}, 1},
    };
}

std::string folderOf(std::size_t i) {
    const std::string number = std::to_string(i + 1);
    return (number.size() < 2 ? "C0" : "C") + number;
}

void writeFiles(const fs::path& dir, const Files& files) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) writeBytes(dir / name, bytes);
}

// The folder's files but what the batch writes.
Files filesIn(const fs::path& dir) {
    Files files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "OUT.TXT" && name != "ST.TXT") files[name] = readBytes(e.path());
    }
    return files;
}

using zun::dosbox::slurp;

// DOS's text mode: CR LF back to a line end.
std::string hostLines(const std::string& dos) {
    std::string out;
    for (std::size_t i = 0; i < dos.size(); ++i)
        if (!(dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n')) out += dos[i];
    return out;
}

// A file under the mark of a rewrite with the bytes that name the backup cleared: each build
// names it in its own way (the host by the file's identity, DOS by its size and time stamp).
Bytes withoutMarkId(Bytes b) {
    MarkId id;
    if (b.size() >= HEADER_SIZE &&
        hasRewriteMark(std::span<const uint8_t, HEADER_SIZE>(b.data(), HEADER_SIZE), &id) &&
        id != MarkId{}) {
        const auto at = std::search(b.begin(), b.begin() + HEADER_SIZE, id.begin(), id.end());
        std::fill_n(at, MARK_ID_SIZE, 0);
    }
    return b;
}

// IF ERRORLEVEL n holds for every status of n and above: the levels the batch tells apart.
constexpr int LEVELS[] = {1, 2, 255};
int asLevel(int status) {
    int level = 0;
    for (const int l : LEVELS)
        if (status >= l) level = l;
    return level;
}

// The host's run: the binary, or where the tree reaches the DOS build's depth bound, the same
// program in-process with that bound.
packtest::Finished runOnHost(const Case& c, const fs::path& dir) {
    if (!c.atDosDepth) return packtest::runDvpack(c.args, dir.string());
    std::vector<std::string> words = {"dvpack"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    StringOutput out;
    const auto files = makePosixFs();
    const int status = runDvpack(static_cast<int>(argv.size()), argv.data(), out, *files,
                                 PackLimits{DOS_FOLDER_LEVELS, INT32_MAX});
    fs::current_path(before);
    return {status, 0, out.text_};
}

TEST(DvpackDos, SameMessagesStatusAndBytesAsTheHost) {
    if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
    ASSERT_TRUE(fs::exists(DVPACK_COM)) << DVPACK_COM;
    const std::vector<Case> table = cases();
    packtest::TempDir drive, host;
    fs::copy_file(DVPACK_COM, fs::path(drive.path()) / "DVPACK.COM");
    std::ostringstream batch;
    batch << "@ECHO OFF\r\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Case& c = table[i];
        writeFiles(fs::path(drive.path()) / folderOf(i), c.files);
        writeFiles(fs::path(host.path()) / folderOf(i), c.files);
        batch << "CD \\" << folderOf(i) << "\r\nC:\\DVPACK.COM";
        for (const auto& a : c.args) batch << ' ' << a;
        batch << " > OUT.TXT\r\n";
        // DOSBox opens a redirection of IF's command even where IF does not run it: jumps.
        const std::string label = "S" + std::to_string(i);
        for (auto l = std::rbegin(LEVELS); l != std::rend(LEVELS); ++l)
            batch << "IF ERRORLEVEL " << *l << " GOTO " << label << "L" << *l << "\r\n";
        batch << "ECHO 0 > ST.TXT\r\nGOTO " << label << "E\r\n";
        for (const int level : LEVELS)
            batch << ":" << label << "L" << level << "\r\nECHO " << level << " > ST.TXT\r\nGOTO "
                  << label << "E\r\n";
        batch << ":" << label << "E\r\n";
    }
    batch << "CD \\\r\n";
    writeBytes(fs::path(drive.path()) / "RUN.BAT", text(batch.str()));

    const zun::dosbox::Run run = zun::dosbox::runBatch(drive.path(), "RUN.BAT");
    ASSERT_EQ(run.status, 0) << run.messages;

    std::size_t bytesCompared = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Case& c = table[i];
        SCOPED_TRACE(c.name);
        const fs::path dosDir = fs::path(drive.path()) / folderOf(i);
        const fs::path hostDir = fs::path(host.path()) / folderOf(i);
        const packtest::Finished onHost = runOnHost(c, hostDir);
        EXPECT_EQ(onHost.status, c.status) << onHost.output;
        const std::string dosStatus = slurp(dosDir / "ST.TXT");
        EXPECT_EQ(std::atoi(dosStatus.c_str()), asLevel(onHost.status)) << dosStatus;
        EXPECT_EQ(hostLines(slurp(dosDir / "OUT.TXT")), onHost.output);
        const Files onDos = filesIn(dosDir), hostFiles = filesIn(hostDir);
        EXPECT_EQ(onDos.size(), hostFiles.size());
        for (const auto& [name, bytes] : hostFiles) {
            const auto it = onDos.find(name);
            ASSERT_NE(it, onDos.end()) << name << " is missing on DOS";
            EXPECT_TRUE(withoutMarkId(it->second) == withoutMarkId(bytes))
                << name << ": " << it->second.size() << " bytes on DOS, " << bytes.size()
                << " on the host";
            bytesCompared += bytes.size();
        }
    }
    std::printf("%zu cases, %zu bytes of files compared\n", table.size(), bytesCompared);
}

// Where the drive has too little room for the backup and the rebuilt file, DVPACK.COM refuses
// before it writes anything, as the host's dvpack does on a full file system.
TEST(DvpackDos, RefusesARebuildTheDriveHasNoRoomFor) {
    if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
    packtest::TempDir drive;
    fs::copy_file(DVPACK_COM, fs::path(drive.path()) / "DVPACK.COM");
    // A few KB that rebuild to 13 MB, each shared folder copied where it is reached: the backup
    // fits in 1 MB, the rebuilt file does not.
    const Bytes book = sharedChainNoteBook(3, 37);
    ASSERT_LT(book.size(), 64u * 1024);
    writeBytes(fs::path(drive.path()) / "BOOK.DVB", book);
    writeBytes(fs::path(drive.path()) / "RUN.BAT",
               text("@ECHO OFF\r\nDVPACK.COM BOOK.DVB > OUT.TXT\r\n"
                    "IF ERRORLEVEL 255 GOTO FAILED\r\nECHO other > ST.TXT\r\nGOTO END\r\n"
                    ":FAILED\r\nECHO 255 > ST.TXT\r\n:END\r\n"));
    const zun::dosbox::Run run = zun::dosbox::runBatch(drive.path(), "RUN.BAT", 300, "-freesize 1");
    ASSERT_EQ(run.status, 0) << run.messages;
    const std::string out = hostLines(slurp(fs::path(drive.path()) / "OUT.TXT"));
    EXPECT_NE(out.find("\n**Error** BOOK.DVB can't be rebuilt: it would take "), std::string::npos)
        << out;
    EXPECT_NE(out.find(" bytes are free\n"), std::string::npos) << out;
    EXPECT_EQ(slurp(fs::path(drive.path()) / "ST.TXT").substr(0, 3), "255");
    EXPECT_TRUE(readBytes(fs::path(drive.path()) / "BOOK.DVB") == book);
    EXPECT_FALSE(fs::exists(fs::path(drive.path()) / "BOOK.BAK"));
}

}  // namespace

/*
 * Builds the demo diskette in memory and writes it out as ordinary files. Small byte helpers place
 * 16-bit values, text and fixed-size records into buffers; on top of them sit builders for the
 * driver file, the notebook images and tiny DOS programs that print one message and exit.
 * distribution() pairs each file name with the bytes from one of these builders, and
 * writeDistribution() is the step that touches the disk. No state is kept between calls, so a
 * change to a builder shows up the next time the list is made.
 */
#include "tools/mkdemo/distribution.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>

#include "pack/notebook.h"

namespace mkdemo {

namespace {

// Writes through a raw pointer with no bounds check, so the vector must already reach at least to
// at + 2; it is never grown here.
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    pack::storeU16(bytes.data() + at, value);
}

// Copies at most room bytes and drops the rest silently. No terminator or padding is added, so
// callers rely on a zero-filled buffer that already covers the target range.
void putText(std::vector<uint8_t>& bytes, size_t at, const std::string& text, size_t room) {
    std::copy_n(text.begin(), std::min(text.size(), room), bytes.begin() + static_cast<long>(at));
}

// Every \n becomes \r\n, so pass text with bare \n: a \r already in front of it would come out
// doubled. A text without a final newline gets none.
std::vector<uint8_t> textFile(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');  // DOS line ends
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// Record bytes are ours to choose: the name at 0 and the number at 40, NUL padded.
std::vector<uint8_t> contact(const std::string& name, const std::string& number) {
    std::vector<uint8_t> data(pack::RECORD_SIZE, 0);
    // The limits of 39 and 19 are one less than the space for each field, so bytes 39 and 59 stay
    // zero and even a cut-off text keeps its NUL.
    putText(data, 0, name, 39);
    putText(data, 40, number, 19);
    return data;
}

constexpr uint8_t FOLDER = pack::ENTRY_USED | pack::ENTRY_FOLDER;
constexpr uint8_t RECORD = pack::ENTRY_USED;

// Fills a folder's slots in order; a slot with no flags stays free and ends the folder's list.
void fill(pack::NoteBookImage& book, int32_t folder,
          std::initializer_list<pack::FolderEntry> entries) {
    std::size_t slot = 0;
    // The slot number advances for every entry, including one with no flags, so the position in
    // the list is the position in the folder.
    for (const pack::FolderEntry& entry : entries) book.setEntry(folder, slot++, entry);
}

}  // namespace

std::vector<uint8_t> driverFile() {
    std::vector<uint8_t> bytes(DRIVER_SIZE, 0);
    // A character-device header (no next driver, attribute 8000h) named ZUN01, then a note.
    pack::storeI32(bytes.data(), -1);
    put16(bytes, 4, 0x8000);
    putText(bytes, 10, "ZUN01   ", 8);
    // Starting at 32 with room for 600 bytes, the note must end by offset 632, so a longer wording
    // cannot run into the parameter block at 646.
    putText(bytes, 32,
            "ZUN-14 demo stand-in for the ZUN01.SYS driver. It is not a working driver: it only "
            "carries the parameter block at offsets 646-663 for DVCONF to edit.\r\n",
            600);
    // Bytes in the block that are not set here, such as 650-653 and 655, keep the zero from the
    // initial fill.
    bytes[646] = DEFAULT_IRQ;
    bytes[647] = DEFAULT_INTERFACE_LEVEL;
    put16(bytes, 648, DEFAULT_COM_BASE);
    bytes[654] = DEFAULT_DIAL_COUNT;
    bytes[656] = DEFAULT_DIAL_TONE;
    bytes[657] = DEFAULT_BUSY;
    put16(bytes, 658, DEFAULT_HANG_UP);
    bytes[662] = DEFAULT_AOH_STATUS;
    bytes[663] = DEFAULT_DIAL_CHECK;
    putText(bytes, 700, "End of the ZUN-14 demo driver stand-in.\r\n", 400);
    return bytes;
}

std::vector<uint8_t> notebookFile(bool phoneBook) {
    using pack::makeEntry;
    pack::NoteBookImage book;
    std::array<uint8_t, 30> reserved{};
    const std::string note = "ZUN-14 demo notebook";
    // std::copy does not check the target: the note has 20 characters and leaves ten zero bytes,
    // and one longer than 30 would write past the array.
    std::copy(note.begin(), note.end(), reserved.begin());
    book.setReserved(reserved);
    // Folders and records are added before any slot is filled, because entries hold their numbers
    // and folders point at each other: the root lists Family, and Family's \"..\" leads back to
    // the root.
    const int32_t root = book.addFolder();
    if (phoneBook) {
        const int32_t family = book.addFolder();
        const int32_t work = book.addFolder();
        const int32_t emergency = book.addRecord(contact("Emergency", "112"));
        const int32_t mother = book.addRecord(contact("Mother", "+7 495 123-45-67"));
        const int32_t brother = book.addRecord(contact("Brother", "+7 812 765-43-21"));
        const int32_t office = book.addRecord(contact("Office", "+7 495 200-10-00"));
        const int32_t supplier = book.addRecord(contact("Supplier", "+7 495 300-20-00"));
        // Reached by nothing but a slot after a free one: dead space that a rebuild drops.
        const int32_t stale = book.addRecord(contact("Old supplier", "+7 495 999-99-99"));
        fill(book, root,
             {makeEntry(FOLDER, "Family", family), makeEntry(FOLDER, "Work", work),
              makeEntry(RECORD, "Emergency", emergency)});
        fill(book, family,
             {makeEntry(FOLDER, "..", root), makeEntry(RECORD, "Mother", mother),
              makeEntry(RECORD, "Brother", brother)});
        // Slots 0 to 2 hold \"..\", Office and Supplier, slot 3 is free and Old supplier lands in
        // slot 4, so a walk that stops at the free slot never meets it.
        fill(book, work,
             {makeEntry(FOLDER, "..", root), makeEntry(RECORD, "Office", office),
              makeEntry(RECORD, "Supplier", supplier), makeEntry(0, "", 0),
              makeEntry(RECORD, "Old supplier", stale)});
    } else {
        const int32_t services = book.addFolder();
        const int32_t taxi = book.addRecord(contact("Taxi", "+7 495 500-50-50"));
        const int32_t repairs = book.addRecord(contact("Repairs", "+7 495 600-60-60"));
        const int32_t pharmacy = book.addRecord(contact("Pharmacy", "+7 495 700-70-70"));
        fill(book, root,
             {makeEntry(FOLDER, "Services", services), makeEntry(RECORD, "Taxi", taxi)});
        fill(book, services,
             {makeEntry(FOLDER, "..", root), makeEntry(RECORD, "Repairs", repairs),
              makeEntry(RECORD, "Pharmacy", pharmacy)});
    }
    book.setRoot(root);
    return book.take();
}

// DOS loads a COM file at offset 100h, so the message after 12 code bytes sits at 10Ch, stored low
// byte first as 0C 01. Adding or removing an instruction means changing that address. Function 9
// prints up to the first '$', so the message must not contain one.
std::vector<uint8_t> comProgram(const std::string& message) {
    // mov ah,9 / mov dx,msg / int 21h / mov ax,4C00h / int 21h; msg follows at 100h + 12.
    std::vector<uint8_t> bytes = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD,
                                  0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (uint8_t b : textFile(message + "\n")) bytes.push_back(b);
    bytes.push_back('$');
    return bytes;
}

// Unlike a COM program, an EXE starts with DS pointing at the program prefix, so the code copies
// CS to DS before it uses the message offset. That offset counts from the image start, not the
// file start, and must equal the 14 code bytes.
std::vector<uint8_t> exeProgram(const std::string& message) {
    // push cs / pop ds / mov dx,msg / mov ah,9 / int 21h / mov ax,4C00h / int 21h; msg at 14.
    std::vector<uint8_t> image = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                  0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (uint8_t b : textFile(message + "\n")) image.push_back(b);
    image.push_back('$');

    constexpr size_t MZ_HEADER = 32;             // two paragraphs, no relocations
    constexpr uint16_t EXTRA_PARAGRAPHS = 0x20;  // room for the stack after the image
    size_t total = MZ_HEADER + image.size();
    size_t imageParagraphs = (image.size() + 15) / 16;
    // Header fields not written below stay zero, among them the relocation count and the initial
    // CS and IP, so execution begins at the first image byte.
    std::vector<uint8_t> bytes(total, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // A remainder of 0 means the last page is full. For a total of 126 bytes the fields are 126
    // and 1 page; for 512 they are 0 and 1.
    put16(bytes, 2, static_cast<uint16_t>(total % 512));          // bytes in the last page
    put16(bytes, 4, static_cast<uint16_t>((total + 511) / 512));  // pages
    put16(bytes, 8, MZ_HEADER / 16);
    put16(bytes, 10, EXTRA_PARAGRAPHS);  // minimum extra memory
    put16(bytes, 12, 0xFFFF);            // maximum extra memory
    put16(bytes, 14, 0);                 // SS, relative to the image
    // Initial SP: SS equals the image start, so this is the top of image plus extra memory, less
    // one word. A 94-byte image takes 6 paragraphs, giving (6 + 32) * 16 - 2 = 606, and the stack
    // grows down towards the message.
    put16(bytes, 16, static_cast<uint16_t>((imageParagraphs + EXTRA_PARAGRAPHS) * 16 - 2));
    put16(bytes, 24, 0x1C);  // relocation table offset (empty)
    std::copy(image.begin(), image.end(), bytes.begin() + MZ_HEADER);
    return bytes;
}

std::vector<DemoFile> distribution() {
    const std::string note = "ZUN-14 demo stand-in for ";
    const std::string notProgram = ": not the real program.";
    return {
        {"zun01.sys", driverFile()},
        {"dvt.com", comProgram(note + "DVT, the Dorvane phone program" + notProgram)},
        {"dvb.com", comProgram(note + "DVB, the Dorvane notebook program" + notProgram)},
        {"dvtr.dvb", notebookFile(true)},
        {"dvte.dvb", notebookFile(false)},
        {"dvconf.exe", exeProgram(note + "DVCONF" + notProgram + " Run the host's dvconf.")},
        {"dvpack.exe", exeProgram(note + "DVPACK" + notProgram + " Run the host's dvpack.")},
        {"dvnotes.txt",
         textFile("ZUN-14 caller-number identification package (demo diskette)\n"
                  "\n"
                  "Run DVSETUP to install the package into \\DV on a hard disk. It adds a\n"
                  "DEVICE= line for ZUN01.SYS to C:\\CONFIG.SYS and starts DVT, DVB and DVREC\n"
                  "from C:\\AUTOEXEC.BAT; the old files are kept as CONFIG.ZUN and AUTOEXEC.ZUN.\n"
                  "Then run DVCONF in \\DV to set the serial port and the timeouts.\n"
                  "\n"
                  "The programs and the driver on this diskette are demo stand-ins.\n")},
        {"dvt.pif", textFile(note + "the DOS program information file of DVT.\n")},
        {"dvt.ico", textFile(note + "the icon of DVT.\n")},
        {"dvb.pif", textFile(note + "the DOS program information file of DVB.\n")},
        {"dvb.ico", textFile(note + "the icon of DVB.\n")},
        {"dvsetup.exe", exeProgram(note + "DVSETUP" + notProgram + " Run the host's dvsetup.")},
        {"dvload.bat", textFile("@ECHO OFF\n"
                                "REM ZUN-14 demo stand-in for the install batch file.\n"
                                "ECHO Start DVSETUP from this diskette to install ZUN-14.\n")},
        {"dvrec.com", comProgram(note + "DVREC, the Dorvane call-log program" + notProgram)},
    };
}

// Returns an empty string on success, otherwise the path and error text of the first file that
// failed. Files written before it stay in place, and those after it are not attempted. The
// directory must already exist, since opening a stream does not create it; existing files of the
// same names are overwritten.
std::string writeDistribution(const std::string& directory) {
    for (const DemoFile& file : distribution()) {
        std::string path = directory + "/" + file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        // Closing before the test flushes the buffer, so a write that fails only at that point, as
        // on a full disk, is still reported.
        out.close();
        if (!out) return path + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace mkdemo

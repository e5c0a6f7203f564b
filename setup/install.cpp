// The installation sequence and its steps.
#include "setup/install.h"

#include <cstring>

#include "setup/replacement.h"
#include "setup/screen/input.h"
#include "setup/screen/kit_pc.h"
#include "setup/setup_dos.h"
#include "setup/text.h"

namespace setup {

namespace {

// The answers are edited in place by editLine; both need room for the one letter and its NUL.
constexpr char DEST_ANSWER[] = "C:\\DV ";
constexpr char SOURCE_ANSWER[] = "A:\\ ";
char destPrompt[] = "Enter  destination  drive:";
char destAnswer[sizeof DEST_ANSWER] = "C:\\DV ";
char* destItems[] = {destPrompt, destAnswer};

char sourcePrompt[] = "Enter  source  drive:";
char sourceAnswer[sizeof SOURCE_ANSWER] = "A:\\ ";
char* sourceItems[] = {sourcePrompt, sourceAnswer};

constexpr size_t ERROR_SLOT_SIZE = 40;
char errorTitle[] = "             ERROR!!!";
char errorSlot[ERROR_SLOT_SIZE + 1] = "                                        ";  // 40 blanks
char* errorItems[] = {errorTitle, errorSlot};

char configPrompt[] = "      Press Any Key To Modify";
char configWhat[] = "    CONFIG.SYS or Alt+X to EXIT";
char autoexecPrompt[] = "      Press Any Key To Modify";
char autoexecWhat[] = "   AUTOEXEC.BAT or Alt+X to EXIT";
char successTitle[] = "            Success!";
char successWhat[] = "     Press Any Key To Continue";
char* messagePairs[3][2] = {
    {configPrompt, configWhat},
    {autoexecPrompt, autoexecWhat},
    {successTitle, successWhat},
};

char fileNames[DISTRIBUTION_COUNT][13] = {
    "zun01.sys",  "dvt.com",    "dvb.com",     "dvtr.dvb",   "dvte.dvb",
    "dvconf.exe", "dvpack.exe", "dvnotes.txt", "dvt.pif",    "dvt.ico",
    "dvb.pif",    "dvb.ico",    "dvsetup.exe", "dvload.bat", "dvrec.com",
};

constexpr Box DEST_DECLARED = {2, 1, 0x71, 0x2F, 0x74, nullptr, 0, 2, 2, 34, 5, destItems};
constexpr Box SOURCE_DECLARED = {2, 1, 0x71, 0x2F, 0x74, nullptr, 0, 5, 5, 37, 8, sourceItems};
constexpr Box FILE_LIST_DECLARED = {
    DISTRIBUTION_COUNT, 0, 0x71, 0xBF, 0x74, nullptr, 0, 30, 3, 50, 19, distributionFiles};
constexpr Box MESSAGE_DECLARED = {2, 0,  0x71, 0x71, 0x74, nullptr,
                                  0, 21, 11,   59,   14,   messagePairs[PAIR_CONFIG]};
constexpr Box ERROR_DECLARED = {2, 1, 0x4F, 0x4E, 0x40, nullptr, 0, 19, 11, 61, 14, errorItems};

// The letter of an answer as the checks see it: bit 5 cleared turns lower case into upper case,
// and as a signed byte every character from 80h on falls below 'A'.
int answerLetter(const char* answer) {
    return static_cast<signed char>(static_cast<unsigned char>(answer[0]) & ~0x20);
}

void rest(int ms) { kitpc::delay(ms); }

bool sameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (asciiUpper(*a) != asciiUpper(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool isNotebook(const char* name) {
    return sameName(name, "dvtr.dvb") || sameName(name, "dvte.dvb");
}

// strncpy: the slot is filled with NULs past the text.
void copyToSlot(char* slot, const char* text, size_t size) {
    size_t i = 0;
    for (; i < size && text[i] != '\0'; ++i) slot[i] = text[i];
    for (; i < size; ++i) slot[i] = '\0';
}

}  // namespace

char* distributionFiles[DISTRIBUTION_COUNT] = {
    fileNames[0],  fileNames[1],  fileNames[2],  fileNames[3],  fileNames[4],
    fileNames[5],  fileNames[6],  fileNames[7],  fileNames[8],  fileNames[9],
    fileNames[10], fileNames[11], fileNames[12], fileNames[13], fileNames[14],
};

const char* const errorTexts[7] = {
    "",
    "         Invalid Drive",
    "     Can't Create Directory",
    "     Not Enough Disk Space",
    "     Can't Find This File",
    "     Can't Copy This File",
    "    Can't Modify This File",
};

char sourcePrefix[4] = "A:\\";

Box destBox = DEST_DECLARED;
Box sourceBox = SOURCE_DECLARED;
Box fileListBox = FILE_LIST_DECLARED;
Box messageBox = MESSAGE_DECLARED;
Box errorBox = ERROR_DECLARED;

void resetSetupForTests() {
    std::memcpy(destAnswer, DEST_ANSWER, sizeof DEST_ANSWER);
    std::memcpy(sourceAnswer, SOURCE_ANSWER, sizeof SOURCE_ANSWER);
    std::memset(errorSlot, ' ', ERROR_SLOT_SIZE);
    errorSlot[ERROR_SLOT_SIZE] = '\0';
    std::memcpy(sourcePrefix, "A:\\", 4);
    destBox = DEST_DECLARED;
    sourceBox = SOURCE_DECLARED;
    fileListBox = FILE_LIST_DECLARED;
    messageBox = MESSAGE_DECLARED;
    errorBox = ERROR_DECLARED;
    resetBootFilesForTests();
}

void useMessagePair(MessagePair pair) { messageBox.items = messagePairs[pair]; }

void prepareBoxes() {
    boxInit(backgroundBox, BOX_MENU);
    boxInit(destBox, BOX_MENU);
    boxInit(sourceBox, BOX_MENU);
    boxInit(errorBox, BOX_MENU);
    boxInit(messageBox, BOX_MENU);
    boxInit(fileListBox, BOX_MENU);
}

int checkDestination(const char* answer) {
    int letter = answerLetter(answer);
    if (letter < 'C' || letter > 'Z') return RESULT_INVALID_DRIVE;
    setTemplateDrive(static_cast<char>(letter));

    int drive = letter - 'A';
    // A letter whose drive does not exist would leave the current drive selected, and the
    // installation would land there. Asked first, so that the host notes the letter as unmapped.
    if (!sdos::driveMapped(drive)) return RESULT_INVALID_DRIVE;
    if (drive >= sdos::logicalDrives()) return RESULT_INVALID_DRIVE;
    if (sdos::selectDrive(drive) != sdos::OK) return RESULT_INVALID_DRIVE;

    if (sdos::changeDirectory("\\") != sdos::OK) return RESULT_CANT_CREATE_DIRECTORY;
    // Another run installing on this drive now: its DV cannot be ours as well.
    if (sdos::lockDirectory("\\") == sdos::LOCK_VIOLATION) return RESULT_CANT_CREATE_DIRECTORY;
    if (sdos::changeDirectory("DV") != sdos::OK) {
        sdos::makeDirectory("DV");
        if (sdos::changeDirectory("DV") != sdos::OK) return RESULT_CANT_CREATE_DIRECTORY;
    }

    uint64_t freeBytes = 0;
    if (!sdos::freeBytes(&freeBytes)) return RESULT_NOT_ENOUGH_SPACE;
    return freeBytes > FREE_SPACE_THRESHOLD ? RESULT_OK : RESULT_NOT_ENOUGH_SPACE;
}

int checkSource(const char* answer) {
    int letter = answerLetter(answer);
    if (letter != 'A' && letter != 'B') return RESULT_INVALID_DRIVE;
    // A diskette drive the host does not have is an invalid drive, not fifteen missing files.
    if (!sdos::driveMapped(letter - 'A')) return RESULT_INVALID_DRIVE;
    sourcePrefix[0] = static_cast<char>(letter);
    return RESULT_OK;
}

int copyFile(const char* name, bool* kept) {
    if (kept) *kept = false;
    DosName target;
    if (sdos::trueName(name, &target) != sdos::OK) return RESULT_CANT_COPY_FILE;
    if (isNotebook(name)) {
        // The user's own phone book is kept; only a missing one is copied.
        int error = sdos::OK;
        sdos::Stream notebook;
        if (notebook.open(target.c_str(), "rb", &error)) {
            notebook.close();
            if (kept) *kept = true;
            return RESULT_OK;
        }
        if (error != sdos::FILE_NOT_FOUND) return RESULT_CANT_COPY_FILE;
    }
    DosName sourcePath;
    if (!sourcePath.assign(sourcePrefix) || !sourcePath.append(name)) return RESULT_CANT_FIND_FILE;
    sdos::Stream source;
    if (!source.open(sourcePath.c_str(), "rb")) return RESULT_CANT_FIND_FILE;
    // A copy already there is replaced, never written through (its other name, a hard link,
    // keeps its content), and only when it may be changed at all (not read-only).
    int error = sdos::OK;
    sdos::Stream old;
    if (!old.open(target.c_str(), "r+b", &error) && error != sdos::FILE_NOT_FOUND) {
        return RESULT_CANT_COPY_FILE;
    }
    Replacement copy;
    if (!copy.begin(target.c_str(), "wb", old.isOpen() ? &old : nullptr))
        return RESULT_CANT_COPY_FILE;
    old.close();
    // A read error is a failed copy too: a truncated file must not pass for a copied one.
    if (!copyThroughBuffer(source, copy.file())) return RESULT_CANT_COPY_FILE;
    source.close();
    // On the disk before the boot files name it.
    if (!copy.install()) return RESULT_CANT_COPY_FILE;
    return RESULT_OK;
}

void showMessage(int16_t code) {
    Box* box = &messageBox;
    if (code != RESULT_OK) {
        const char* text = code > 0 && code < 7 ? errorTexts[code] : "";
        copyToSlot(errorSlot, text, ERROR_SLOT_SIZE);
        errorSlot[ERROR_SLOT_SIZE] = '\0';
        box = &errorBox;
    }
    menuDraw(*box);

    // Keys typed while files were copied must not dismiss the box.
    discardTypeAhead();

    if (code == RESULT_OK) {
        tone(880, 50);
        rest(25);
        tone(1174, 50);
        rest(25);
        tone(1480, 75);
    } else {
        tone(587, 100);
    }

    while (readKey() == 0) {
    }
    boxRestore(*box);
}

void runSequence() {
    screenInit();
    prepareBoxes();
    menuDraw(backgroundBox);
    menuDraw(destBox);

    // Drive prompts: a refused source, or Esc at its prompt, asks for the destination again.
    for (;;) {
        while (editLine(destBox, 1, 1, 1) != 0) {
        }
        int code = checkDestination(destAnswer);
        if (code != RESULT_OK) {
            showMessage(static_cast<int16_t>(code));
            continue;
        }
        menuDraw(sourceBox);
        if (editLine(sourceBox, 1, 1, 1) != 0) {
            boxRestore(sourceBox);
            continue;
        }
        code = checkSource(sourceAnswer);
        if (code != RESULT_OK) {
            showMessage(static_cast<int16_t>(code));
            boxRestore(sourceBox);
            continue;
        }
        break;
    }
    boxRestore(sourceBox);
    boxRestore(destBox);

    // Each file is tried once; a failure is reported and the rest are still copied.
    bool complete = true;
    for (int i = 0; i < DISTRIBUTION_COUNT; ++i) {
        fileListBox.current = static_cast<int16_t>(i);
        menuDraw(fileListBox);
        // Video memory is not the host screen: let it show the file now. Keys typed meanwhile
        // wait in the keyboard buffer, as on the PC, until the next box throws them away.
        kitpc::present();
        int code = copyFile(distributionFiles[i]);
        if (code != RESULT_OK) {
            showMessage(static_cast<int16_t>(code));
            complete = false;
        }
    }
    kitpc::closeAllFiles();
    boxRestore(fileListBox);

    useMessagePair(PAIR_CONFIG);
    showMessage(RESULT_OK);
    int code = wireConfigSys();
    if (code != RESULT_OK) {
        showMessage(static_cast<int16_t>(code));
        complete = false;
    }

    useMessagePair(PAIR_AUTOEXEC);
    showMessage(RESULT_OK);
    code = wireAutoexecBat();
    if (code != RESULT_OK) {
        showMessage(static_cast<int16_t>(code));
        complete = false;
    }

    // "Success!" only when every step succeeded; otherwise the last error box was the end.
    if (complete) {
        useMessagePair(PAIR_SUCCESS);
        showMessage(RESULT_OK);
    }
    quitSetup();
}

}  // namespace setup

#include "pack/dvpack.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "pack/backup.h"
#include "pack/check.h"

#ifndef DVPACK_VERSION
#define DVPACK_VERSION "unknown"
#endif

namespace pack {

void StdOutput::print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

namespace {

constexpr int STATUS_USAGE = 1;
constexpr int STATUS_BAD_OPTION = 2;  // a usage error among the long options, as GNU tools end
constexpr int STATUS_FAILED = 255;    // the failure value -1 as an exit code keeps

constexpr std::string_view USAGE = "Usage: DVPACK.EXE <NoteBook-file>\n";
constexpr std::string_view HELP =
    "Saves a backup of the NoteBook file beside it, with the extension .BAK, then rebuilds\n"
    "the file in compact form, keeping only what its root folder reaches. See man dvpack.\n"
    "\n"
    "  --check FILE  read FILE only and report what a rebuild would keep, drop and fail on;\n"
    "                status 0: compact and sound, 1: a rebuild would make it smaller,\n"
    "                255: no NoteBook file, or a rebuild would fail\n"
    "  --verbose     after a rebuild, also print the file's size before and after\n"
    "  --help        print this help and end\n"
    "  --version     print the version and end\n"
    "  --            take what follows as a file name, even if it begins with -\n";

int exitStatus(int16_t status) { return status == 0 ? 0 : STATUS_FAILED; }

// Remembers whether what was printed so far ends with a line end.
class LineTracking final : public Output {
  public:
    explicit LineTracking(Output& inner) : inner_(inner) {}
    void print(std::string_view text) override {
        if (!text.empty()) atLineStart_ = text.back() == '\n';
        inner_.print(text);
    }
    bool atLineStart() const { return atLineStart_; }

  private:
    Output& inner_;
    bool atLineStart_ = true;
};

void printCantOpen(Output& out, const std::string& path) {
    out.print("\n**Error** Can't open " + path);
}

// Refuses, before anything is written, a rebuild of `source` into the NoteBook file that could
// not end complete: the rebuilt file would pass what its offsets can address, or need more
// room than is free. `reused`: bytes of the NoteBook file that the rebuilt one writes over;
// `backupNeeds`: the room the backup takes first. Where the backup alone does not fit, making it
// fails first, as it always has, having changed nothing. 0, or -1 after printing why.
int16_t refuseWhatCannotFit(HostFs& fs, HostFile& source, const std::string& noteBookPath,
                            int64_t reused, int64_t backupNeeds, Output& out,
                            const PackLimits& limits) {
    const int64_t length = rebuiltLength(source, limits);
    const std::string takes = "\n**Error** " + noteBookPath + " can't be rebuilt: it would take " +
                              (length == INT64_MAX ? "more than " : "") + std::to_string(length) +
                              " bytes";
    if (length > limits.maxEnd) {
        out.print(takes + ", more than its offsets can address");
        return -1;
    }
    const int64_t free = fs.freeSpaceOf(noteBookPath);
    if (free >= 0 && length - reused > free && backupNeeds <= free) {
        out.print(takes + ", and only " + std::to_string(free) + " bytes are free");
        return -1;
    }
    return 0;
}

// A NoteBook file whose rewrite never completed: rebuilt again from the backup where that is
// still the very file the rewrite read, else left alone with word of what to restore: the file
// that holds the copy, also when the rewrite went by another name of the NoteBook file.
int16_t finishRewrite(HostFs& fs, HostFile& noteBook, const std::string& noteBookPath,
                      const std::string& backupPath, const std::array<uint8_t, HEADER_SIZE>& header,
                      Output& out, const PackLimits& limits) {
    MarkId read;
    hasRewriteMark(header, &read);
    auto backup = fs.open(backupPath, OpenMode::read);
    std::unique_ptr<FileLock> lock;
    if (backup) {
        lock = backup->lock();
        if (!lock) {
            out.print(inUseMessage(backupPath));
            return -1;
        }
    }
    if (!backup || markIdOf(backup->identity()) != read) {
        const std::string partly = "\n**Error** " + noteBookPath + " is only partly rebuilt";
        // A mark cut short names no backup: the one of this name is the best word there is.
        const std::string holder =
            read == MarkId{} ? backupPath : fileNamedByMark(fs, noteBookPath, read);
        if (holder.empty())
            out.print(partly + ", and no file beside it holds its copy");
        else
            out.print(partly + ": restore it from " + holder);
        return -1;
    }
    if (refuseWhatCannotFit(fs, *backup, noteBookPath,
                            static_cast<int64_t>(noteBook.identity().size), 0, out, limits) != 0)
        return -1;
    backup.reset();
    return rebuildNoteBook(fs, noteBookPath, backupPath, out, {}, limits);
}

int16_t packNoteBook(const std::string& noteBookPath, Output& out, HostFs& fs,
                     const PackLimits& limits) {
    const std::string backupPath = backupPathFor(noteBookPath);
    const auto ownBackup = [&] {
        out.print("\n**Error** " + noteBookPath + " can't be its own backup " + backupPath);
        return -1;
    };
    if (hasBackupExtension(noteBookPath)) return ownBackup();
    // Read for its rebuilt length and, where it becomes the backup, rebuilt from: mapped once.
    auto noteBook = keepingItsView(fs.open(noteBookPath, OpenMode::read));
    if (!noteBook) {
        printCantOpen(out, noteBookPath);
        return -1;
    }
    // Held to the end: a second run meanwhile touches nothing.
    const auto lock = noteBook->lock();
    if (!lock) {
        out.print(inUseMessage(noteBookPath));
        return -1;
    }
    // A run that ended between this one's open and its lock may have put a new file under the
    // name: then the file locked is no longer the NoteBook, and that run has been at work on it.
    const FileIdentity held = noteBook->identity();
    if (!isSameFile(fs.identityOf(noteBookPath), held)) {
        out.print(inUseMessage(noteBookPath));
        return -1;
    }
    // What killed runs left beside it goes first, before any name here is judged.
    fs.removeLeftovers(noteBookPath);
    // Checked before anything is written: a read-only file, or one of another user's.
    if (!fs.open(noteBookPath, OpenMode::write)) {
        printCantOpen(out, noteBookPath);
        return -1;
    }
    // A run stopped between its last two steps leaves the backup's name as a second name of the
    // NoteBook file: it holds nothing of its own, and dropping it loses nothing. Judged on the
    // file this run holds, as the name goes.
    fs.dropName(backupPath, held);
    // The backup would overwrite the very file it is to save.
    if (isSameFile(fs.identityOf(backupPath), held)) return ownBackup();
    // A file that is no NoteBook is left as it is, and so is an old backup.
    std::array<uint8_t, HEADER_SIZE> header;
    switch (checkHeader(*noteBook, out, &header, true)) {
        case HeaderCheck::noteBook:
            break;
        case HeaderCheck::rewriting:
            return finishRewrite(fs, *noteBook, noteBookPath, backupPath, header, out, limits);
        case HeaderCheck::failed:
            return -1;
    }
    // The backup is replaced below: not while it is the only copy of another notebook.
    const std::string relying = partlyRebuiltRelyingOn(fs, backupPath, noteBookPath);
    if (!relying.empty()) {
        out.print("\n**Error** " + backupPath + " holds the only copy of " + relying +
                  ", which is only partly rebuilt");
        return -1;
    }
    // A copied backup keeps the holes of a sparse file: it needs only the room the file takes.
    int64_t backupNeeds = static_cast<int64_t>(noteBook->identity().size);
    if (const int64_t onDisk = noteBook->bytesOnDisk(); onDisk >= 0 && onDisk < backupNeeds)
        backupNeeds = onDisk;
    if (refuseWhatCannotFit(fs, *noteBook, noteBookPath, 0, backupNeeds, out, limits) != 0)
        return -1;
    HeldLocks locks;
    Replacement replacement;
    const int16_t backedUp =
        makeBackup(fs, backupPath, noteBookPath, *noteBook, out, &replacement, &locks);
    if (backedUp != 0) return backedUp;
    // Given the backup's name, the NoteBook file is the source as it stands; copied, the copy is.
    if (!replacement.file) noteBook.reset();
    return rebuildNoteBook(fs, noteBookPath, backupPath, out, std::move(replacement), limits,
                           std::move(noteBook));
}

// The file's size as it stands, for --verbose; -1 when it cannot be opened.
int64_t sizeOf(HostFs& fs, const std::string& path) {
    const auto file = fs.open(path, OpenMode::read);
    return file ? static_cast<int64_t>(file->identity().size) : -1;
}

int runCommand(int argc, char** argv, Output& out, HostFs& fs, const PackLimits& limits) {
    out.print("DVPACK " DVPACK_VERSION ", the NoteBook rebuild utility of the ZUN-14 package\n");
    const Arguments args = parseArguments(argc, argv);
    if (!args.unknown.empty()) {
        out.print("\n**Error** Unknown option " + args.unknown + "\n" + std::string(USAGE));
        // Kept: a mistyped short option has always ended with the usage status.
        return args.unknown.starts_with("--") ? STATUS_BAD_OPTION : STATUS_USAGE;
    }
    if (args.help || args.version) {
        if (argc != 2) {
            out.print(USAGE);
            return STATUS_USAGE;
        }
        out.print(args.help ? std::string(USAGE) + std::string(HELP)
                            : std::string("Version " DVPACK_VERSION "\n"));
        return 0;
    }
    const bool options = args.check || args.verbose;
    if (args.files.size() != 1) {
        if (options) out.print("\n**Error** Name one NoteBook file\n");
        out.print(USAGE);
        return options ? STATUS_BAD_OPTION : STATUS_USAGE;
    }
    const std::string& file = args.files.front();
    if (args.check) return checkNoteBook(fs, file, out, limits);
    const int64_t before = args.verbose ? sizeOf(fs, file) : -1;
    const int status = exitStatus(packNoteBook(file, out, fs, limits));
    if (args.verbose && status == 0)
        out.print(file + ": " + std::to_string(before) + " bytes before the rebuild, " +
                  std::to_string(sizeOf(fs, file)) + " after\n");
    return status;
}

// Written once before the handlers are set, then only read by them; plain arrays, so that
// nothing frees them while a handler could still run.
struct HandlerText {
    std::array<char, 8192> text;
    std::size_t size = 0;

    void set(const std::string& s) {
        size = std::min(s.size(), text.size());
        std::copy_n(s.begin(), size, text.begin());
    }
    void writeOut() const {
        [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, text.data(), size);
    }
};
HandlerText interruptedText;
HandlerText shrunkText;

extern "C" void endInterrupted(int) {
    removeTemporaryNames();
    interruptedText.writeOut();
    ::_exit(STATUS_FAILED);
}

extern "C" void endShrunk(int) {
    removeTemporaryNames();
    shrunkText.writeOut();
    ::_exit(STATUS_FAILED);
}

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnd || !a.starts_with('-')) {
            args.files.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help") {
            args.help = true;
        } else if (a == "--version") {
            args.version = true;
        } else if (a == "--verbose") {
            args.verbose = true;
        } else if (a == "--check") {
            args.check = true;
        } else if (a.starts_with("--check=")) {
            args.check = true;
            args.files.push_back(a.substr(8));
        } else if (args.unknown.empty()) {
            // An option mistyped is no file name; ./-x names one.
            args.unknown = a;
        }
    }
    return args;
}

int runDvpack(int argc, char** argv, Output& out, HostFs& fs, const PackLimits& limits) {
    LineTracking tracked(out);
    const int status = runCommand(argc, argv, tracked, fs, limits);
    // The messages begin with a line end and have none of their own at the end.
    if (!tracked.atLineStart()) out.print("\n");
    return status;
}

SignalsEndTheRun::SignalsEndTheRun(const std::string& noteBookPath, bool readOnly) {
    std::fflush(stdout);
    interruptedText.set("\n**Error** Interrupted\n");
    shrunkText.set(readOnly ? "\n**Error** " + noteBookPath + " shrank while it was read\n"
                            : "\n**Error** " + noteBookPath + " is destroyed. I can't help you.\n");
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_handler = endInterrupted;
    for (const int signal : INTERRUPTS) ::sigaction(signal, &action, nullptr);
    action.sa_handler = endShrunk;
    ::sigaction(SIGBUS, &action, nullptr);
    // A write past the file-size limit then fails as a write.
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalsEndTheRun::~SignalsEndTheRun() {
    // The run is over: an interrupt now would only cut the exit short.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal : INTERRUPTS) sigaddset(&interrupts, signal);
    ::sigprocmask(SIG_BLOCK, &interrupts, nullptr);
}

}  // namespace pack

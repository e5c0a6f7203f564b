// One PC per process: video, keyboard, mouse, speaker and DOS over a frontend. Programs reach it
// through platform::machine(); tests construct their own with a HeadlessFrontend.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/filesystem.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace platform {

// Thrown by Machine::exit so that a program's end unwinds to its main (or to a test).
struct ProgramExit {
    int code;
};

class Machine {
  public:
    // Starts the frontend and registers this machine as the process's current one.
    // Reads ZUN_VIDEO_MODE, ZUN_SPEAKER_LOG and ZUN_DRIVE_A..Z from the environment; a drive
    // variable naming no directory or usable disk image throws StartRefused before the frontend
    // starts, and so does a frontend that cannot serve. ZUN_START_DIR, a DOS path ("C:\DV"),
    // is then the current drive and directory (StartRefused when it names none). files: the
    // host file layer (the real one when null). beforeScreen, when set, runs once the drives are
    // mapped and before the frontend starts; a line it returns refuses the start (StartRefused)
    // with nothing drawn.
    explicit Machine(std::unique_ptr<Frontend> frontend,
                     std::unique_ptr<FileSystem> files = nullptr,
                     std::string (*beforeScreen)(Dos&) = nullptr);
    ~Machine();  // stops the frontend (restores the host screen) and unregisters
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Video& video();
    Keyboard& keyboard();
    Mouse& mouse();
    Speaker& speaker();
    Dos& dos();
    FileSystem& files();
    Frontend& frontend();

    // The host screen as the frontend last reported it (start, then each resize).
    const HostScreen& hostScreen() const;
    // Frontend side: the host screen changed size. The video memory keeps its size until a program
    // asks for another (the kit stays at 80 x 25; the dialog framework follows).
    void hostResized(const HostScreen& screen);

    // Lets the frontend deliver input and show the screen, waiting at most timeoutMs.
    bool pump(int timeoutMs);
    // The keyboard and mouse status calls: a pump of at most timeoutMs, except that a program
    // polling again and again while nothing happens (no input, no key waiting, no button held,
    // the screen, cursor and tone unchanged, input still possible) is idle, and then the
    // frontend waits until input arrives, with no timer: an idle polling loop costs nothing and a
    // key still ends the wait at once.
    bool pollInput(int timeoutMs);
    // Something the program did that may be the start of more without input (a tone): the
    // polls that follow count as idle again only after a while.
    void noteActivity();
    // The program's standard output (what a DOS program prints with printf).
    void print(std::string_view text);
    // A line for standard error from the host's side (why the program ends, what it left where).
    void printError(std::string_view text);
    // Empty while keys can still come; else why none will ("end of input", "the terminal is
    // gone"), once every key that did come has been delivered.
    std::string_view inputEnd() const;
    // INT 21h 4Ch: closes every open file, stops the frontend, throws ProgramExit{code}.
    [[noreturn]] void exit(int code);
    // The end of a run on disk images: closes every file, stops the frontend, writes each
    // changed image back, all or nothing per image, and gives up the unpacked copies. Returns
    // one line per image written or left as it was (for standard error, after the screen), and
    // sets *failed when one was left. Once; the destructor does it for a machine that never
    // did, printing the lines itself.
    std::vector<std::string> finishDrives(bool* failed);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The current machine; calling it with none constructed is a programming error (aborts).
Machine& machine();
bool haveMachine();

// Frontend for the real host: the terminal when stdin and stdout are terminals, else a plain one
// (no screen; keys from stdin). Defined by the terminal frontend.
std::unique_ptr<Frontend> makeHostFrontend();

// What a program's own reading of its command line asks for.
struct OptionRun {
    enum class Then {
        EXIT,        // end at once with status (the program has said why)
        HELP,        // the summary, status 0
        VERSION,     // the version line, status 0
        SCREEN,      // the run on the screen, as without arguments
        SCREENLESS,  // body, on a machine whose frontend has no screen and reads no key
    };
    Then then = Then::EXIT;
    int status = 0;
    // Its output goes to standard output, its errors to standard error; its result is the status.
    std::function<int(Machine&)> body;

    static OptionRun exit(int status) { return {Then::EXIT, status, nullptr}; }
    static OptionRun help() { return {Then::HELP, 0, nullptr}; }
    static OptionRun version() { return {Then::VERSION, 0, nullptr}; }
    static OptionRun screen() { return {Then::SCREEN, 0, nullptr}; }
    static OptionRun screenless(std::function<int(Machine&)> body) {
        return {Then::SCREENLESS, 0, std::move(body)};
    }
};

// A program as the host starts it.
struct Program {
    const char* name;     // "dvsetup"
    const char* summary;  // --help: what it does, its drive variables, its keys, its man page
    int (*body)(Machine&);
    // Set for a program that can do nothing without a drive: its line when none is mapped.
    const char* noDriveMessage = nullptr;
    // Set for a program that must claim something before its screen (Machine's beforeScreen).
    std::string (*beforeScreen)(Dos&) = nullptr;
    // Set for a program with options of its own (GNU long options): given the arguments after the
    // program's name whenever they are other than a lone --help or --version, before any machine
    // exists.
    std::function<OptionRun(const std::vector<std::string>& arguments)> options = nullptr;
};

// Takes --help and --version (status 0), hands other arguments to the program's options or, when
// it has none, refuses them with a usage line (status 2), all before the screen starts; then runs
// the body (or the options' run, without a screen) on a machine with the host frontend and turns
// ProgramExit into the exit code. A start the host refuses gives one line and status 2.
int runProgram(const Program& program, int argc, char** argv);

}  // namespace platform

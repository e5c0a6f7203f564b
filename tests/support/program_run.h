// Running the real programs headless: a child process whose standard input is a pipe the test
// types into, paced by the program's speaker log; and what races against it: a thread that
// exchanges two names in a tight loop, and a watch on a directory that must stay untouched.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zun::run {

// A program of this build (ZUN_BIN_DIR); empty when it is not there.
std::string binary(const std::string& name);

struct Options {
    std::string program;
    std::string cwd = ".";
    // Set on top of an environment without any ZUN_ variable.
    std::vector<std::pair<std::string, std::string>> env;
    // The program finds openat2 missing (ENOSYS), as on hosts older than Linux 5.6.
    bool withoutOpenat2 = false;
    // runSetup kills a run still going after this long: a hung run must not hang the suite.
    int deadlineMs = 120000;
};

class Child {
  public:
    explicit Child(const Options& options);  // starts it; output goes nowhere, errors() keeps
                                             // its standard error
    ~Child();                                // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void type(const std::string& bytes);
    pid_t pid() const { return pid_; }
    std::string errors() const;  // what it wrote to standard error so far
    // Lines added to the speaker log since the last call.
    std::vector<std::string> newLogLines();
    // The exit status once it has ended (-signal when a signal ended it); nothing while it runs.
    std::optional<int> poll();
    void kill();
    int wait();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string log_;
    size_t logRead_ = 0;
    std::optional<int> status_;
};

// What one dvsetup run showed, by its tones: message boxes (the three-note tune) and error boxes.
struct SetupRun {
    int status = 0;  // exit status, -9 when killed
    int messages = 0;
    int errors = 0;
    bool ended = false;         // by itself, before the deadline
    std::string standardError;  // what it wrote there
};

// Runs dvsetup to its end, taking the offered answers: Enter at both drive prompts and at every
// box once its tones are over (and whenever it has sat waiting for a key a while, so that a prompt
// shown again is answered too; a run busy copying is never sent a key it did not ask for). onBox,
// when set, is asked first at each box (1-based count of boxes, error or not); returning true means
// it handled the box (it may kill the child). A run that has not ended by the deadline is killed.
// answers: typed at the start for the two drive prompts.
SetupRun runSetup(const Options& options,
                  const std::function<bool(int box, bool error, Child& child)>& onBox = nullptr,
                  const std::string& answers = "\r\r");

// A run of a program with arguments, standard input closed, and what it wrote.
struct CommandRun {
    int status = 0;  // -signal when a signal ended it (-9: killed at the deadline)
    std::string out, err;
};
CommandRun runCommand(const Options& options, const std::vector<std::string>& args);

// Exchanges two names (renameat2 RENAME_EXCHANGE) in a tight loop on a thread of its own; stop()
// (or the destructor) ends it with the names back in their places.
class Swapper {
  public:
    Swapper(std::string a, std::string b);
    ~Swapper();
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    void stop();
    long swaps() const { return swaps_; }

  private:
    std::string a_, b_;
    std::atomic<bool> running_{true};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// Counts every access to a directory and the entries in it: listing, opening, reading, writing,
// creating, deleting, renaming, attribute changes (inotify).
class Watch {
  public:
    explicit Watch(const std::string& directory);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    long events();  // so far
    // Whether an event of the given inotify mask arrives within timeoutMs (counted as well).
    bool waitFor(uint32_t mask, int timeoutMs);

  private:
    long drain(int timeoutMs, uint32_t mask, bool* matched);
    int fd_ = -1;
    long events_ = 0;
};

}  // namespace zun::run

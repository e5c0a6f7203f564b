// Runs the dvpack binary as a child process and collects what it printed.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/testing/files.h"

namespace packtest {

struct Finished {
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;   // the signal that ended it, if any
    std::string output;
};

// The dvpack binary of this build.
std::string dvpackBinary();

// Runs dvpack with `args` in `cwd` and waits for it; `inChild` runs in the child before the
// program starts (limits, say). A run that has not ended after a minute is killed, so that a
// hang fails the test instead of stopping it.
Finished runDvpack(const std::vector<std::string>& args, const std::string& cwd = ".",
                   const std::function<void()>& inChild = {});

// Starts dvpack with its output discarded; returns its process id.
pid_t startDvpack(const std::vector<std::string>& args);

// A dvpack started with its output collected.
class Started {
  public:
    explicit Started(const std::vector<std::string>& args, const std::string& cwd = ".");
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    pid_t pid() const { return pid_; }
    // True once it has ended (then finish() returns at once).
    bool ended();
    // Waits for the first line of its output (the banner, printed once the program is set up).
    void waitForFirstLine();
    Finished finish();

  private:
    pid_t pid_;
    int out_;
    bool reaped_ = false;
    int status_ = 0;
    std::string early_;  // output read before finish()
};

// Runs dvpack once for each list of arguments, all started at the same moment, and waits for
// them all.
std::vector<Finished> runTogether(const std::vector<std::vector<std::string>>& argsOfEach);

// A fresh temporary directory, removed again by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // The names in it, sorted.
    std::vector<std::string> names() const;

  private:
    std::string path_;
};

// What dvpack prints after a mistake in its arguments.
inline const std::string USAGE = "Usage: DVPACK.EXE <NoteBook-file>\n";

// The output after the banner line, which must come first.
std::string afterBanner(const std::string& output);

// What dvpack makes of `original`, run once on it as a plain file.
std::vector<uint8_t> rebuiltOf(const std::vector<uint8_t>& original);

using pack::readBytes;
using pack::writeBytes;

}  // namespace packtest

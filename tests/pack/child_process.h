// Runs the dvpack binary as a child process and collects what it printed.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/testing/files.h"

namespace packtest {

struct Finished {
    int status = -1;  // exit status, or -1 when a signal ended it
    std::string output;
};

// The dvpack binary of this build.
std::string dvpackBinary();

// Runs dvpack with `args` in `cwd` and waits for it.
Finished runDvpack(const std::vector<std::string>& args, const std::string& cwd = ".");

// Starts dvpack with its output discarded; returns its process id.
pid_t startDvpack(const std::vector<std::string>& args);

// A fresh temporary directory, removed again by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

using pack::readBytes;
using pack::writeBytes;

}  // namespace packtest

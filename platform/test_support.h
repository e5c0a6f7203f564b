// Test helpers: a real temporary directory tree and scoped environment variables.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace platform::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern has to
    // be a writable string, and afterwards it holds the real directory name.
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zunplat.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // With symbolic links resolved, path() compares equal to what the system itself reports,
        // for example as the working directory after a chdir into it.
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~TempDir() {
        // Read-only entries made by a test must not stop the clean-up.
        std::error_code ignored;
        // The iterator opens a directory only when it is advanced past it, so the chmod in the
        // body comes in time for a directory made unreadable. Links are skipped because chmod
        // follows them and would change a target that may lie outside the tree.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
        }
        ::chmod(path_.c_str(), 0755);
        // The overload with an error code reports failure instead of throwing, which a destructor
        // must not do.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / relative).parent_path());
        std::ofstream out(*this / relative, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A file that cannot be opened reads as an empty string; use exists() to tell it from an empty
    // file.
    std::string read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool exists(const std::string& relative) const {
        std::error_code ignored;
        // The link itself is examined, not its target, so a dangling link counts as existing.
        return std::filesystem::exists(std::filesystem::symlink_status(*this / relative, ignored));
    }
    void mkdir(const std::string& relative) const {
        std::filesystem::create_directories(*this / relative);
    }
    void chmod(const std::string& relative, mode_t mode) const {
        ::chmod((*this / relative).c_str(), mode);
    }

  private:
    std::string path_;
};

// Sets (or with nullopt removes) an environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        // The value is copied before the variable changes, since setenv may invalidate the
        // pointer. old_ stays empty only for an unset variable, so one set to "" is put back as
        // "".
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the working directory for a scope.
class ScopedCwd {
  public:
    // The old directory is recorded first. If the change throws, no object exists and the working
    // directory is still the old one.
    explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

  private:
    std::filesystem::path old_;
};

}  // namespace platform::testing

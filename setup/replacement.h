// A file's new content, written under a temporary name in the file's own directory, committed to
// the disk and then given the file's name in one step: the name holds its whole old or its whole
// new content at any moment, and a second name of the old file (a hard link) keeps the old
// content. A killed run may leave the temporary file behind.
#pragma once
#include <memory>
#include <string>

namespace platform {
class DosFile;
}

namespace setup {

class Replacement {
  public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();  // deletes the temporary file unless it was installed

    // The temporary file beside target (a full DOS name, see trueName) as a stream ("wb" or
    // "wt"); it takes the permission bits of model when one is given. False when it cannot be
    // made.
    bool begin(const std::string& target, const char* mode, const platform::DosFile* model);
    platform::DosFile& file() { return *file_; }
    // Commits the content and gives it the target's name; false if any of it failed.
    bool install();

  private:
    std::string target_;
    std::string temp_;
    std::unique_ptr<platform::DosFile> file_;
};

// The directory that holds a full DOS name: "C:\BOOT" for "C:\BOOT\CONFIG.SYS", "C:\" for
// "C:\CONFIG.SYS".
std::string directoryOf(const std::string& name);

}  // namespace setup

// A file's new content, written under a temporary name in the file's own directory, committed to
// the disk and then given the file's name in one step: the name holds its whole old or its whole
// new content at any moment, and a second name of the old file (a hard link) keeps the old
// content. A killed run may leave the temporary file behind. (DOS has no step that replaces a
// file: there the old file is deleted and the new one renamed to its name, see setup_dos_dos.cpp.)
#pragma once
#include "setup/setup_dos.h"
#include "setup/text.h"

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
    bool begin(const char* target, const char* mode, const sdos::Stream* model);
    sdos::Stream& file() { return file_; }
    // Commits the content and gives it the target's name; false if any of it failed.
    bool install();

  private:
    DosName target_;
    DosName temp_;
    sdos::Stream file_;
};

// The directory that holds a full DOS name: "C:\BOOT" for "C:\BOOT\CONFIG.SYS", "C:\" for
// "C:\CONFIG.SYS", "." for a name without one.
void directoryOf(const char* name, DosName* directory);

}  // namespace setup

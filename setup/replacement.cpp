/*
 * Swaps a file's content by way of a temporary file: begin creates it beside the target, the
 * caller writes through file(), and install commits, closes and renames. While temp_ is not empty,
 * the destructor still has a file to delete.
 */
#include "setup/replacement.h"

#include <cstring>

namespace setup {

void directoryOf(const char* name, DosName* directory) {
    const size_t length = std::strlen(name);
    size_t slash = length;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == '\\') slash = i;
    }
    if (slash == length) {
        directory->assign(".");
        return;
    }
    // A root keeps its backslash: "C:" alone would mean the drive's current directory, not "C:\".
    const bool root = slash == 0 || name[slash - 1] == ':';
    directory->assign(std::string_view(name, root ? slash + 1 : slash));
}

Replacement::~Replacement() {
    file_.close();
    if (!temp_.empty()) sdos::remove(temp_.c_str());
}

bool Replacement::begin(const char* target, const char* mode, const sdos::Stream* model) {
    DosName directory;
    directoryOf(target, &directory);
    if (!file_.createTemporary(directory.c_str(), mode, &temp_)) return false;
    target_.assign(target);
    if (model) file_.copyAccessFrom(*model);
    return true;
}

bool Replacement::install() {
    bool stored = file_.commit() == 0;
    // Standing left of the &&, close runs even when the commit failed.
    stored = file_.close() == 0 && stored;
    if (!stored || sdos::replace(temp_.c_str(), target_.c_str()) != sdos::OK) return false;
    temp_.clear();
    return true;
}

}  // namespace setup

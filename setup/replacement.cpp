#include "setup/replacement.h"

#include "platform/dos_file.h"
#include "platform/machine.h"

namespace setup {

namespace {
platform::Dos& dos() { return platform::machine().dos(); }
}  // namespace

std::string directoryOf(const std::string& name) {
    const size_t slash = name.rfind('\\');
    if (slash == std::string::npos) return ".";
    if (slash == 0 || name[slash - 1] == ':') return name.substr(0, slash + 1);
    return name.substr(0, slash);
}

Replacement::~Replacement() {
    if (file_) file_->close();
    if (!temp_.empty()) dos().remove(temp_);
}

bool Replacement::begin(const std::string& target, const char* mode,
                        const platform::DosFile* model) {
    int handle = -1;
    if (dos().createTemporary(directoryOf(target), &handle, &temp_) != platform::DOS_OK) {
        temp_.clear();
        return false;
    }
    target_ = target;
    // Where the host cannot keep permission bits (a FAT mount) every file has the same ones, so
    // a refusal loses nothing.
    if (model) dos().copyAccess(model->handle(), handle);
    file_ = platform::DosFile::adopt(dos(), handle, mode);
    if (!file_) dos().close(handle);
    return file_ != nullptr;
}

bool Replacement::install() {
    bool stored = file_->commit() == 0;
    stored = file_->close() == 0 && stored;
    file_.reset();
    if (!stored || dos().replace(temp_, target_) != platform::DOS_OK) return false;
    temp_.clear();
    return true;
}

}  // namespace setup

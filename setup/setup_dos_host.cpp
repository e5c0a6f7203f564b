// The installer's DOS on the host: platform::Dos over host directories and its streams.
#include <memory>
#include <string>

#include "platform/dos_file.h"
#include "platform/machine.h"
#include "setup/setup_dos.h"

namespace setup::sdos {

namespace {

// Passes each call on to the machine's platform::Dos, and the stream calls to a platform::DosFile
// held in Impl. A stream is open exactly while impl_ is set: open and createTemporary set it last,
// once all else has worked, and close clears it. Reading, writing, rewinding and the like use
// impl_ unchecked, so they need an open stream.
platform::Dos& dos() { return platform::machine().dos(); }

}  // namespace

struct Stream::Impl {
    std::unique_ptr<platform::DosFile> file;
};

Stream::~Stream() { delete impl_; }

bool Stream::open(const char* path, const char* mode, int* error) {
    delete impl_;
    // Cleared before the attempt, so that a failed open leaves the stream closed and not pointing
    // at the deleted Impl.
    impl_ = nullptr;
    auto file = platform::DosFile::open(dos(), path, mode, error);
    if (!file) return false;
    impl_ = new Impl{std::move(file)};
    return true;
}

bool Stream::createTemporary(const char* directory, const char* mode, DosName* path) {
    delete impl_;
    impl_ = nullptr;
    int handle = -1;
    std::string name;
    path->clear();
    if (dos().createTemporary(directory, &handle, &name) != platform::DOS_OK) return false;
    path->assign(name);
    // Until a DosFile has adopted it, the handle belongs to this function, which is why the
    // failure path below closes it.
    auto file = platform::DosFile::adopt(dos(), handle, mode);
    if (!file) {
        dos().close(handle);
        return false;
    }
    impl_ = new Impl{std::move(file)};
    return true;
}

std::size_t Stream::read(void* buffer, std::size_t size) {
    // Elements of one byte make the result a count of bytes.
    return impl_->file->read(buffer, 1, size);
}

std::size_t Stream::write(const void* buffer, std::size_t size) {
    return impl_->file->write(buffer, 1, size);
}

int Stream::getc() { return impl_->file->getc(); }

bool Stream::rewind() { return impl_->file->seek(0, platform::DosSeek::SET) == 0; }

int Stream::commit() { return impl_->file->commit(); }

int Stream::close() {
    if (impl_ == nullptr) return 0;
    // The result is taken before the file goes. The stream counts as closed even when this fails,
    // so a second close returns 0.
    const int result = impl_->file->close();
    delete impl_;
    impl_ = nullptr;
    return result;
}

bool Stream::error() const { return impl_->file->error(); }

void Stream::copyAccessFrom(const Stream& model) {
    // Where the host cannot keep permission bits (a FAT mount) every file has the same ones, so
    // a refusal loses nothing.
    dos().copyAccess(model.impl_->file->handle(), impl_->file->handle());
}

int trueName(const char* path, DosName* name) {
    std::string full;
    const int error = dos().trueName(path, &full);
    if (error != platform::DOS_OK) return error;
    // A name longer than DosName's 127 characters is refused as a path not found, and the caller
    // is not told that a cut name is good.
    return name->assign(full) ? OK : platform::DOS_PATH_NOT_FOUND;
}

int remove(const char* path) { return dos().remove(path); }

int replace(const char* from, const char* to) { return dos().replace(from, to); }

bool driveMapped(int drive) { return dos().driveMapped(drive); }

int logicalDrives() {
    int count = 0;
    // Selecting the drive that is current already leaves it current and brings the count.
    dos().selectDrive(dos().currentDrive(), &count);
    return count;
}

int selectDrive(int drive) {
    int count = 0;
    const int error = dos().selectDrive(drive, &count);
    if (error != platform::DOS_OK) return error;
    // Asked back, so that OK means the drive really is current.
    return dos().currentDrive() == drive ? OK : platform::DOS_INVALID_DRIVE;
}

int currentDrive() { return dos().currentDrive(); }

int changeDirectory(const char* path) { return dos().changeDirectory(path); }

int makeDirectory(const char* path) { return dos().makeDirectory(path); }

int lockDirectory(const char* path) { return dos().lockDirectory(path); }

bool freeBytes(uint64_t* bytes) {
    // The host's byte count, so that a large disk cannot wrap round to a small figure.
    if (dos().freeBytes(0, bytes) == platform::DOS_OK) return true;
    // The clusters are widened to 64 bits first, so the whole product is 64-bit: 2000 clusters of
    // 32 sectors of 512 bytes give 32,768,000.
    platform::DosFreeSpace space{};
    if (dos().freeSpace(0, &space) != platform::DOS_OK) return false;
    *bytes = uint64_t{space.availableClusters} * space.sectorsPerCluster * space.bytesPerSector;
    return true;
}

}  // namespace setup::sdos

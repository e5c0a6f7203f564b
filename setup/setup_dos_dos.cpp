// The installer's DOS under DOS: INT 21h through the DOS runtime, and the C runtime's buffered
// text-mode streams over its handles. What DOS has no means for is left out: no locks (every
// lock is refused as an unknown function), no permission bits, no step that replaces a file in
// one go (the old file is deleted, then the new one renamed to its name), no links to follow.
#include <cstring>

#include "platform/dos16/file.h"
#include "platform/dos16/int21.h"
#include "setup/setup_dos.h"

namespace setup::sdos {

namespace {

constexpr int INVALID_FUNCTION = 1;
constexpr int INVALID_DRIVE = 15;
constexpr std::size_t BUFFER_SIZE = 512;
constexpr int CTRL_Z = 0x1A;

dos16::Registers call(uint16_t ax, uint16_t dx = 0, uint16_t bx = 0) {
    dos16::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    return dos16::int21(r);
}

int result(const dos16::Registers& r) { return r.carry ? r.ax : OK; }

}  // namespace

struct Stream::Impl {
    dos16::File file;
    bool text = false;
    bool writing = false;
    bool failed = false;
    bool ended = false;
    int64_t position = 0;  // of the next transfer with DOS
    std::size_t have = 0;  // reading: bytes in the buffer; writing: bytes waiting
    std::size_t at = 0;    // reading: the next byte
    uint8_t buffer[BUFFER_SIZE];

    // Takes the mode's letters: r or w, then b, t or + in any order.
    void setMode(const char* mode) {
        writing = mode[0] == 'w';
        text = std::strlen(mode) > 1 && (mode[1] == 't' || (mode[1] == '+' && mode[2] == 't'));
    }

    bool flush() {
        if (!writing || have == 0) return !failed;
        const long long done = file.writeAt(position, buffer, have);
        if (done > 0) position += done;
        if (done != static_cast<long long>(have)) failed = true;
        have = 0;
        return !failed;
    }

    bool put(uint8_t byte) {
        if (have == BUFFER_SIZE && !flush()) return false;
        buffer[have++] = byte;
        return true;
    }

    // The next byte of the file, -1 at the end or after an error.
    int next() {
        if (at == have) {
            if (ended || failed) return -1;
            const long long got = file.readAt(position, buffer, BUFFER_SIZE);
            if (got < 0) {
                failed = true;
                return -1;
            }
            if (got == 0) {
                ended = true;
                return -1;
            }
            position += got;
            have = static_cast<std::size_t>(got);
            at = 0;
        }
        return buffer[at++];
    }
};

Stream::~Stream() { close(); }

bool Stream::open(const char* path, const char* mode, int* error) {
    close();
    Impl* impl = new Impl;
    if (impl == nullptr) {
        if (error) *error = dos16::TOO_MANY_OPEN_FILES;
        return false;
    }
    const dos16::Access access =
        mode[1] == '+' || mode[2] == '+' ? dos16::Access::update : dos16::Access::read;
    const uint16_t code = impl->file.open(path, access);
    if (error) *error = code;
    if (code != 0) {
        delete impl;
        return false;
    }
    impl->setMode(mode);
    impl_ = impl;
    return true;
}

bool Stream::createTemporary(const char* directory, const char* mode, DosName* path) {
    close();
    path->clear();
    char name[128 + 14] = {};
    const std::size_t length = std::strlen(directory);
    if (length + 14 > sizeof name) return false;
    std::memcpy(name, directory, length);
    if (length == 0 || name[length - 1] != '\\') name[length] = '\\';
    Impl* impl = new Impl;
    if (impl == nullptr) return false;
    if (impl->file.createTemporary(name) != 0) {
        delete impl;
        return false;
    }
    path->assign(name);
    impl->setMode(mode);
    impl_ = impl;
    return true;
}

std::size_t Stream::read(void* buffer, std::size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t n = 0;
    while (n < size) {
        const int c = getc();
        if (c < 0) break;
        out[n++] = static_cast<uint8_t>(c);
    }
    return n;
}

std::size_t Stream::write(const void* buffer, std::size_t size) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (std::size_t n = 0; n < size; ++n) {
        if (impl_->text && in[n] == '\n' && !impl_->put('\r')) return n;
        if (!impl_->put(in[n])) return n;
    }
    return size;
}

int Stream::getc() {
    for (;;) {
        const int c = impl_->next();
        if (!impl_->text || c < 0) return c;
        if (c == '\r') continue;
        if (c == CTRL_Z) {
            // Nothing from the first Ctrl-Z on is read.
            impl_->ended = true;
            impl_->at = impl_->have;
            return -1;
        }
        return c;
    }
}

bool Stream::rewind() {
    if (!impl_->flush()) return false;
    impl_->position = 0;
    impl_->have = impl_->at = 0;
    impl_->ended = false;
    return true;
}

int Stream::commit() {
    if (!impl_->flush()) return -1;
    return impl_->file.commit();
}

int Stream::close() {
    if (impl_ == nullptr) return 0;
    const bool flushed = impl_->flush();
    const bool closed = impl_->file.close() == 0;
    delete impl_;
    impl_ = nullptr;
    return flushed && closed ? 0 : -1;
}

bool Stream::error() const { return impl_->failed; }

void Stream::copyAccessFrom(const Stream&) {}  // DOS keeps no permission bits

int trueName(const char* path, DosName* name) {
    char full[128] = {};
    const uint16_t code = dos16::fullName(path, full);
    if (code != 0) return code;
    name->assign(full);
    return OK;
}

int remove(const char* path) { return dos16::removeFile(path); }

int replace(const char* from, const char* to) {
    const uint16_t gone = dos16::removeFile(to);
    if (gone != 0 && gone != FILE_NOT_FOUND) return gone;
    return dos16::renameFile(from, to);
}

bool driveMapped(int drive) {
    // IOCTL 08h (removable media?) answers for a drive without reading its disk: an empty
    // diskette drive raises no critical error here.
    const dos16::Registers r = call(0x4408, 0, static_cast<uint16_t>(drive + 1));
    return !(r.carry && r.ax == INVALID_DRIVE);
}

int currentDrive() { return call(0x1900).ax & 0xFF; }

int logicalDrives() { return call(0x0E00, static_cast<uint16_t>(currentDrive())).ax & 0xFF; }

int selectDrive(int drive) {
    call(0x0E00, static_cast<uint16_t>(drive));
    return currentDrive() == drive ? OK : INVALID_DRIVE;
}

int changeDirectory(const char* path) { return result(call(0x3B00, dos16::near(path))); }

int makeDirectory(const char* path) { return result(call(0x3900, dos16::near(path))); }

int lockDirectory(const char*) { return INVALID_FUNCTION; }

bool freeBytes(uint64_t* bytes) {
    const int64_t free = dos16::freeSpace(0);
    if (free < 0) return false;
    *bytes = static_cast<uint64_t>(free);
    return true;
}

}  // namespace setup::sdos

/*
 * Buffers reads and writes over a DOS handle and translates text mode on the way. One buffer
 * serves both directions, and the stream's state tells which one it holds: a change of direction
 * must first write out the pending bytes or give back the read-ahead. The handle's own position is
 * tracked beside the buffer, and the program's position is worked out from the two. Failures are
 * remembered in flags, so that a loss during an earlier flush still shows when the stream is
 * committed or closed.
 */
#include "platform/dos_file.h"

#include <algorithm>
#include <cstring>

namespace platform {

struct DosFile::Mode {
    char kind = 0;  // 'r', 'w' or 'a'
    bool update = false, text = true;
};

namespace {
constexpr size_t BUFFER_SIZE = 512;  // as a DOS C runtime's stream buffer
constexpr uint8_t CR = 0x0D, LF = 0x0A, CTRL_Z = 0x1A;

using Mode = DosFile::Mode;

// After the kind, "+" may come once and either "b" or "t" once, in any order: "rb+" passes, "rbt"
// does not. On failure *out may already be partly filled.
bool parseMode(std::string_view mode, Mode* out) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
    out->kind = mode[0];
    bool sawB = false, sawT = false;
    for (char c : mode.substr(1)) {
        if (c == '+' && !out->update) {
            out->update = true;
        } else if (c == 'b' && !sawB && !sawT) {
            sawB = true;
            out->text = false;
        } else if (c == 't' && !sawB && !sawT) {
            sawT = true;
        } else {
            return false;
        }
    }
    return true;
}
}  // namespace

struct DosFile::Impl {
    Dos* dos = nullptr;
    std::weak_ptr<void> dosAlive;
    int handle = -1;
    uint64_t handleId = 0;
    bool canRead = false, canWrite = false, append = false, text = true;
    // The buffer holds either raw bytes read ahead (pos..len unread) or bytes still to be written
    // (0..len, already in file form). The handle's position is at the end of what was read, or
    // at the start of what waits to be written.
    uint8_t buffer[BUFFER_SIZE];
    size_t pos = 0, len = 0;
    enum { IDLE, READING, WRITING } state = IDLE;
    // Counts bytes in the file, not characters of the program, and must change with every transfer
    // or seek, since tell and dropReadAhead calculate from it.
    uint32_t handlePos = 0;
    bool atEof = false, failed = false, sawCtrlZ = false;
    bool writeFailed = false;  // some data never reached the file: close reports it

    // False once the handle was closed under the stream (closeAll at program end) or the DOS
    // services are gone: the stream must not touch a handle number now given to another file.
    bool usable() {
        // The lifetime is tested first because dos is a plain pointer, which may be followed only
        // while the services exist.
        if (dosAlive.expired() || dos->handleId(handle) != handleId) {
            failed = true;
            return false;
        }
        return true;
    }

    // Leaves the buffer empty and the state IDLE whether or not the write succeeds, so a failed
    // flush is not retried with the same bytes.
    bool flushWrite() {
        if (state != WRITING) return true;
        if (!usable()) {
            pos = len = 0;
            state = IDLE;
            writeFailed = true;
            return false;
        }
        size_t at = 0;
        bool ok = true;
        // DOS may take fewer bytes than asked: if 300 of 512 are taken, the next round offers the
        // 212 from offset 300. A write of zero bytes without an error counts as failure, or the
        // loop would not end.
        while (at < len) {
            uint16_t done = 0;
            const int error =
                dos->write(handle, buffer + at, static_cast<uint16_t>(len - at), &done);
            if (error != DOS_OK || done == 0) {
                ok = false;
                break;
            }
            at += done;
            handlePos += done;
        }
        if (!ok) {
            // What could not be written is dropped, as a C runtime does, but not forgotten.
            failed = true;
            writeFailed = true;
        }
        pos = len = 0;
        state = IDLE;
        return ok;
    }

    // Drops read-ahead, moving the handle back to the logical position.
    bool dropReadAhead() {
        if (state != READING) return true;
        // With 512 bytes read from the start of the file and 10 consumed, this is 512 - (512 - 10)
        // = 10.
        const uint32_t logical = handlePos - static_cast<uint32_t>(len - pos);
        pos = len = 0;
        state = IDLE;
        if (logical == handlePos) return true;
        if (!usable()) return false;
        uint32_t at = 0;
        if (dos->seek(handle, static_cast<int32_t>(logical), DosSeek::SET, &at) != DOS_OK) {
            failed = true;
            return false;
        }
        handlePos = at;
        return true;
    }

    // Replaces the whole buffer, so callers come here only when no unread byte is left in it.
    // False means either an error or the end of the file; failed and atEof tell them apart.
    bool fill() {
        if (state == WRITING && !flushWrite()) return false;
        if (!usable()) return false;
        uint16_t got = 0;
        const int error = dos->read(handle, buffer, BUFFER_SIZE, &got);
        pos = 0;
        len = got;
        state = READING;
        if (error != DOS_OK) {
            failed = true;
            return false;
        }
        handlePos += got;
        if (got == 0) {
            atEof = true;
            return false;
        }
        return true;
    }

    // Next byte as the program sees it, or -1.
    int next() {
        // Once Ctrl-Z is met the stream stays at its end until a seek clears the mark, even if
        // more bytes follow in the file.
        if (!canRead || sawCtrlZ) {
            if (sawCtrlZ) atEof = true;
            if (!canRead) failed = true;
            return -1;
        }
        if (state == WRITING && !flushWrite()) return -1;
        for (;;) {
            if (state != READING || pos >= len) {
                if (!fill()) return -1;
            }
            const uint8_t c = buffer[pos++];
            if (!text) return c;
            // Every CR goes, not just one before LF; the loop moves on to the next byte, refilling
            // when the CR was the last in the buffer.
            if (c == CR) continue;
            if (c == CTRL_Z) {
                // The end of a text file; the byte stays unread so the position does not pass it.
                --pos;
                sawCtrlZ = true;
                atEof = true;
                return -1;
            }
            return c;
        }
    }

    bool put(uint8_t c) {
        if (!canWrite) {
            failed = true;
            return false;
        }
        if (state == READING && !dropReadAhead()) return false;
        if (state != WRITING) {
            if (!usable()) return false;
            // An appending stream moves to the end whenever a new run of writing starts, so a seek
            // or read in between does not change where the data lands.
            if (append) {
                uint32_t at = 0;
                if (dos->seek(handle, 0, DosSeek::END, &at) != DOS_OK) {
                    failed = true;
                    return false;
                }
                handlePos = at;
            }
            state = WRITING;
            pos = len = 0;
        }
        if (text && c == LF) {
            // The pair is kept in one piece: with 511 bytes waiting, 511 + 2 exceeds 512 and the
            // buffer is written out first.
            if (len + 2 > BUFFER_SIZE && !flushAndContinue()) return false;
            buffer[len++] = CR;
            buffer[len++] = LF;
            return true;
        }
        if (len + 1 > BUFFER_SIZE && !flushAndContinue()) return false;
        buffer[len++] = c;
        return true;
    }

    // Stays in WRITING after emptying a full buffer, so that put can go on storing at once; the
    // handle already stands just behind the bytes written.
    bool flushAndContinue() {
        if (!flushWrite()) return false;
        state = WRITING;
        return true;
    }
};

std::unique_ptr<DosFile> DosFile::open(Dos& dos, std::string_view path, std::string_view mode,
                                       int* error) {
    Mode m;
    if (!parseMode(mode, &m)) {
        if (error) *error = DOS_INVALID_FUNCTION;
        return nullptr;
    }
    int handle = -1;
    int result = DOS_OK;
    const DosOpen access = m.update ? DosOpen::READ_WRITE : DosOpen::WRITE;
    switch (m.kind) {
        case 'r':
            result = dos.open(path, m.update ? DosOpen::READ_WRITE : DosOpen::READ, &handle);
            break;
        case 'w':
            result = dos.create(path, &handle);
            break;
        case 'a':
            result = dos.open(path, access, &handle);
            // Only a missing file is created; any other error goes back to the caller, so an
            // existing file that cannot be opened is not replaced.
            if (result == DOS_FILE_NOT_FOUND) result = dos.create(path, &handle);
            break;
    }
    if (error) *error = result;
    if (result != DOS_OK) return nullptr;
    return over(dos, handle, m);
}

// On success the stream takes over the handle and will close it; on null the handle is left open
// with the caller.
std::unique_ptr<DosFile> DosFile::adopt(Dos& dos, int handle, std::string_view mode) {
    Mode m;
    if (!parseMode(mode, &m) || dos.handleId(handle) == 0) return nullptr;
    return over(dos, handle, m);
}

std::unique_ptr<DosFile> DosFile::over(Dos& dos, int handle, const Mode& m) {
    std::unique_ptr<DosFile> file(new DosFile());
    file->impl_ = std::make_unique<Impl>();
    Impl& f = *file->impl_;
    f.dos = &dos;
    f.dosAlive = dos.lifetime();
    f.handle = handle;
    // Handle numbers are reused, so the id is kept to recognise later whether the number still
    // means this file.
    f.handleId = dos.handleId(handle);
    f.text = m.text;
    f.canRead = m.kind == 'r' || m.update;
    f.canWrite = m.kind != 'r' || m.update;
    f.append = m.kind == 'a';
    return file;
}

DosFile::~DosFile() { close(); }

size_t DosFile::read(void* buffer, size_t size, size_t count) {
    if (!impl_ || size == 0 || count == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const size_t wanted = size * count;
    size_t got = 0;
    Impl& f = *impl_;
    // A stream that may not read, or that still has bytes to write, takes the slower path below,
    // where next sets the error or flushes.
    if (!f.text && f.canRead && f.state != Impl::WRITING) {
        // Binary: copy straight from the buffer.
        while (got < wanted) {
            if (f.state != Impl::READING || f.pos >= f.len) {
                if (!f.fill()) break;
            }
            const size_t n = std::min(wanted - got, f.len - f.pos);
            std::memcpy(out + got, f.buffer + f.pos, n);
            f.pos += n;
            got += n;
        }
        return got / size;
    }
    while (got < wanted) {
        const int c = f.next();
        if (c < 0) break;
        out[got++] = static_cast<uint8_t>(c);
    }
    // Bytes of an incomplete last item are stored and consumed but not counted: 10 bytes in items
    // of 4 return 2.
    return got / size;
}

size_t DosFile::write(const void* buffer, size_t size, size_t count) {
    if (!impl_ || size == 0 || count == 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    const size_t wanted = size * count;
    size_t put = 0;
    while (put < wanted && impl_->put(in[put])) ++put;
    // Counts what was accepted into the buffer, so a full disk may show only at a later flush or
    // close.
    return put / size;
}

int DosFile::getc() { return impl_ ? impl_->next() : -1; }

int DosFile::seek(int32_t offset, DosSeek origin) {
    if (!impl_) return -1;
    Impl& f = *impl_;
    int32_t target = offset;
    if (origin == DosSeek::CURRENT) {
        // The handle itself is ahead of the program while read-ahead is held, so a relative move
        // is turned into an absolute one from the program's position.
        target = tell() + offset;
        origin = DosSeek::SET;
    }
    if (!f.flushWrite() || !f.dropReadAhead()) return -1;
    if (origin == DosSeek::SET && target < 0) return -1;
    if (!f.usable()) return -1;
    uint32_t at = 0;
    if (f.dos->seek(f.handle, target, origin, &at) != DOS_OK) {
        f.failed = true;
        return -1;
    }
    f.handlePos = at;
    // Both end marks are lifted so reading can resume; the failed flag stays set.
    f.atEof = false;
    f.sawCtrlZ = false;
    return 0;
}

int32_t DosFile::tell() {
    if (!impl_) return -1;
    const Impl& f = *impl_;
    switch (f.state) {
        case Impl::READING:
            return static_cast<int32_t>(f.handlePos - (f.len - f.pos));
        case Impl::WRITING:
            return static_cast<int32_t>(f.handlePos + f.len);
        default:
            return static_cast<int32_t>(f.handlePos);
    }
}

int DosFile::flush() {
    if (!impl_) return -1;
    return impl_->flushWrite() ? 0 : -1;
}

int DosFile::commit() {
    // An earlier lost write also refuses the commit, even when nothing is waiting now.
    if (!impl_ || !impl_->flushWrite() || impl_->writeFailed || !impl_->usable()) return -1;
    if (impl_->dos->commit(impl_->handle) != DOS_OK) {
        impl_->failed = true;
        return -1;
    }
    return 0;
}

int DosFile::close() {
    if (!impl_ || impl_->handle < 0) return -1;
    // The flush must come before the handle is closed, and writeFailed must be copied before impl_
    // is freed.
    const bool flushed = impl_->flushWrite();
    const int closed = impl_->usable() ? impl_->dos->close(impl_->handle) : DOS_INVALID_HANDLE;
    impl_->handle = -1;
    const bool lost = impl_->writeFailed;
    impl_.reset();
    return flushed && !lost && closed == DOS_OK ? 0 : -1;
}

bool DosFile::eof() const { return impl_ && impl_->atEof; }

// Once the stream is closed this is false whatever happened before, so the result of close is what
// counts then.
bool DosFile::error() const { return impl_ && impl_->failed; }

int DosFile::handle() const { return impl_ ? impl_->handle : -1; }

}  // namespace platform

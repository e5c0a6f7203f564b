// Random-access reads of a NoteBook source, shared by the rebuild and the read-only check.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "pack/hostfile.h"
#include "pack/notebook.h"

namespace pack {

// Bytes of the source where they lie, valid until the window holding them goes.
struct Piece {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Random-access reads of the whole file in one view, or else through a few cached windows:
// folder blocks stay cached while the records they lead to stream past. Pieces handed out stay
// valid until release(): a window used since then is let go only after the hook has been called to
// write them out.
class SourceReader {
  public:
    explicit SourceReader(HostFile& file) : file_(file) {}

    // Called before a window whose pieces may still be held is let go.
    template <typename Hook>
    void beforeRelease(Hook hook) {
        hook_ = hook;
    }

    // Pieces handed out so far are no longer held.
    void release() { releasedAt_ = clock_; }

    // The whole source as one piece where the host gives a view of it, else none.
    Piece whole() {
        if (!triedWhole_) viewWhole();
        return whole_.view ? Piece{whole_.data, whole_.length} : Piece{};
    }

    // Finds all `size` (at most one window) bytes at `offset` as one or two pieces; false
    // when some of them do not exist (a negative offset never does).
    bool locate(int64_t offset, std::size_t size, std::array<Piece, 2>& pieces, int* count) {
        *count = 0;
        if (offset < 0) return false;
        Window* first = nullptr;
        while (size > 0) {
            Window* w = windowFor(offset);
            if (!w) return false;
            const std::size_t at = static_cast<std::size_t>(offset - w->start);
            if (at >= w->length) return false;  // past the end of the file
            const std::size_t n = std::min(size, w->length - at);
            pieces[(*count)++] = {w->data + at, n};
            offset += static_cast<int64_t>(n);
            size -= n;
            if (first) first->lastUse = ++clock_;  // still held, whatever the second one cost
            first = w;
        }
        return true;
    }

    // read() for a size known here, most often served by the window used last.
    template <std::size_t SIZE>
    bool read(int64_t offset, void* out) {
        if (recent_ && offset >= recent_->start &&
            offset - recent_->start + static_cast<int64_t>(SIZE) <=
                static_cast<int64_t>(recent_->length)) {
            std::memcpy(out, recent_->data + (offset - recent_->start), SIZE);
            recent_->lastUse = ++clock_;
            return true;
        }
        return read(offset, out, SIZE);
    }

    // True when all `size` bytes at `offset` exist and have been copied out.
    bool read(int64_t offset, void* out, std::size_t size) {
        std::array<Piece, 2> pieces;
        int count = 0;
        if (!locate(offset, size, pieces, &count)) return false;
        auto* dst = static_cast<uint8_t*>(out);
        for (int i = 0; i < count; ++i) {
            std::memcpy(dst, pieces[i].data, pieces[i].size);
            dst += pieces[i].size;
        }
        return true;
    }

  private:
    static constexpr std::size_t WINDOW_SIZE = 4 * 1024 * 1024;
    static constexpr std::size_t WINDOWS = 4;

    // Mapped where the file allows it, else read into `bytes`.
    struct Window {
        int64_t start = -1;
        std::size_t length = 0;
        uint64_t lastUse = 0;
        const uint8_t* data = nullptr;
        std::unique_ptr<FileView> view;
        std::vector<uint8_t> bytes;
    };

    Window* windowFor(int64_t offset) {
        if (!triedWhole_) viewWhole();
        if (whole_.view) return &whole_;
        const int64_t start = offset - offset % static_cast<int64_t>(WINDOW_SIZE);
        ++clock_;
        if (recent_ && recent_->start == start) {
            recent_->lastUse = clock_;
            return recent_;
        }
        Window* victim = &windows_[0];
        for (auto& w : windows_) {
            if (w.start == start) {
                w.lastUse = clock_;
                recent_ = &w;
                return &w;
            }
            if (w.lastUse < victim->lastUse) victim = &w;
        }
        if (victim->start >= 0 && victim->lastUse > releasedAt_ && hook_) {
            hook_();
            releasedAt_ = clock_;
        }
        recent_ = nullptr;
        victim->view.reset();
        victim->start = -1;
        if (auto view = file_.view(start, WINDOW_SIZE)) {
            victim->length = view->size();
            victim->data = view->data();
            victim->view = std::move(view);
        } else {
            victim->bytes.resize(WINDOW_SIZE);
            const long long n = file_.readAt(start, victim->bytes.data(), WINDOW_SIZE);
            if (n < 0) return nullptr;
            victim->length = static_cast<std::size_t>(n);
            victim->data = victim->bytes.data();
        }
        victim->start = start;
        victim->lastUse = ++clock_;  // after any release above: what it hands out is held
        recent_ = victim;
        return victim;
    }

    // The whole file in one view, where the host gives one: where the records lie then costs
    // nothing, and no window is ever let go, so the pieces handed out stay valid to the end.
    void viewWhole() {
        triedWhole_ = true;
        auto view = file_.view(0, WHOLE_SIZE);
        if (!view) return;
        whole_.start = 0;
        whole_.length = view->size();
        whole_.data = view->data();
        whole_.view = std::move(view);
        recent_ = &whole_;
    }

    // Every offset is signed 32-bit: nothing that the tree reaches ends beyond this.
    static constexpr std::size_t WHOLE_SIZE = (std::size_t{1} << 31) + FOLDER_BLOCK_SIZE;

    HostFile& file_;
    bool triedWhole_ = false;
    Window whole_;
    std::array<Window, WINDOWS> windows_;
    Window* recent_ = nullptr;
    uint64_t clock_ = 0;
    uint64_t releasedAt_ = 0;
    std::function<void()> hook_;
};

// Whether all `size` bytes at `offset` exist: in `whole` where the source is seen whole
// (source.whole()), else as source.locate() finds them.
inline bool bytesExist(SourceReader& source, const Piece& whole, int64_t offset, std::size_t size) {
    if (whole.data)
        return whole.size >= size && offset >= 0 &&
               offset <= static_cast<int64_t>(whole.size - size);
    std::array<Piece, 2> pieces;
    int count = 0;
    return source.locate(offset, size, pieces, &count);
}

// The folder entry at `offset`, from `whole` where the source is seen whole; false when it
// does not exist.
inline bool readEntryAt(SourceReader& source, const Piece& whole, int64_t offset,
                        FolderEntry* entry) {
    if (!whole.data) return source.read<ENTRY_SIZE>(offset, entry);
    if (!bytesExist(source, whole, offset, ENTRY_SIZE)) return false;
    std::memcpy(entry, whole.data + offset, ENTRY_SIZE);
    return true;
}

}  // namespace pack

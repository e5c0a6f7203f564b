#include "pack/check.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "pack/backup.h"
#include "pack/source_reader.h"

namespace pack {
namespace {

// An entry's name as text: up to its first NUL, other bytes that are no printable ASCII, and
// the separators of a path, as \xHH.
std::string nameOf(const FolderEntry& entry) {
    std::string name;
    for (const uint8_t c : entry.name) {
        if (c == 0) break;
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            name += hex;
        } else {
            name += static_cast<char>(c);
        }
    }
    return name;
}

std::string below(const std::string& path, const FolderEntry& entry) {
    return (path == "/" ? "/" : path + "/") + nameOf(entry);
}

// The starts of the records reached, in order without sorting them all: the file cut in cells of
// a record's size, each holding the place of a start in it. Two records that start in one cell
// overlap, so in a file without overlapping records no cell holds more than one; any other
// start goes to a list sorted at the end, usually empty.
class RecordStarts {
  public:
    // A cell for every start that an offset can give (below 2^31), in memory zeroed as the host
    // hands it out: only the pages of cells used are ever touched.
    RecordStarts() : cells_(static_cast<uint8_t*>(std::calloc(CELLS, 1))) {
        if (!cells_) throw std::bad_alloc();
    }

    // The starts of one folder's run of records, each in its cell. Through locals: a store to
    // a cell could change any byte as far as the compiler knows, and it would read every member
    // again for the next.
    void add(std::span<const int32_t> starts) {
        uint8_t* const cells = cells_.get();
        std::size_t used = used_;
        for (const int32_t offset : starts) {
            const auto start = static_cast<uint32_t>(offset);
            const std::size_t cell = start / RECORD_SIZE;
            const auto place = static_cast<uint8_t>(start % RECORD_SIZE + 1);  // 0: none
            used = std::max(used, cell + 1);
            if (cells[cell] == 0)
                cells[cell] = place;
            else if (cells[cell] != place)
                others_.push_back(start);
        }
        used_ = used;
    }

    // True when every start is in a cell, none in the list.
    bool onePerCell() const { return others_.empty(); }

    // The bytes the records cover, where onePerCell(): a record reaches no further than the next
    // cell, so only records of neighbouring cells can overlap, and the overlaps of neighbours
    // are all there is to take off.
    int64_t bytes() const {
        int64_t total = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            const int here = cells_[i], next = cells_[i + 1];
            total += here != 0 ? static_cast<int64_t>(RECORD_SIZE) : 0;
            total -= here != 0 && next != 0 && here > next ? here - next : 0;
        }
        return total;
    }

    // The bytes of [from, to) that the records cover, where onePerCell().
    int64_t bytesWithin(int64_t from, int64_t to) const {
        const auto R = static_cast<int64_t>(RECORD_SIZE);
        const int64_t first = std::max<int64_t>(0, (from - R + 1) / R);
        const int64_t last = std::min<int64_t>(static_cast<int64_t>(used_), (to - 1) / R + 1);
        int64_t total = 0;
        for (int64_t i = first; i < last; ++i) {
            if (cells_[i] == 0) continue;
            const int64_t start = i * R + cells_[i] - 1;
            total += std::max<int64_t>(0, std::min(start + R, to) - std::max(start, from));
            if (cells_[i + 1] == 0) continue;
            const int64_t next = (i + 1) * R + cells_[i + 1] - 1;
            total -= std::max<int64_t>(0, std::min(start + R, to) - std::max(next, from));
        }
        return total;
    }

    // take(start) for each start, once, in ascending order.
    template <typename Take>
    void forEach(Take take) {
        std::sort(others_.begin(), others_.end());
        others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
        std::size_t o = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            if (cells_[i] == 0) continue;
            const auto start = static_cast<uint32_t>(i * RECORD_SIZE + cells_[i] - 1);
            for (; o < others_.size() && others_[o] < start; ++o) take(others_[o]);
            take(start);
        }
        for (; o < others_.size(); ++o) take(others_[o]);
    }

  private:
    static_assert(RECORD_SIZE < UINT8_MAX);
    // One more than starts need: the cell after the last one used is always there to look at.
    static constexpr std::size_t CELLS = (std::size_t{1} << 31) / RECORD_SIZE + 2;
    struct Free {
        void operator()(uint8_t* cells) const { std::free(cells); }
    };
    std::unique_ptr<uint8_t[], Free> cells_;
    std::size_t used_ = 0;          // the cells up to the last one filled
    std::vector<uint32_t> others_;  // starts that found their cell taken by another
};

// The folders reached, each once, in the order of a depth first walk; records and blocks
// noted for the dead bytes, every break where it lies.
class Surveyor {
  public:
    Surveyor(HostFile& file, SourceReader& source, const PackLimits& limits)
        : file_(file), source_(source), limits_(limits), whole_(source.whole()) {
        survey_.fileSize = whole_.data ? static_cast<int64_t>(whole_.size)
                                       : static_cast<int64_t>(file.identity().size);
    }

    Survey run(int32_t rootOffset) {
        // About as many folders as a NoteBook of records in tens holds: a guess, the table
        // grows past it.
        folders_.reserve(static_cast<std::size_t>(survey_.fileSize / (8 * FOLDER_BLOCK_SIZE)) + 64);
        index_.reserve(folders_.capacity());
        live_.push_back(range(0, HEADER_SIZE));
        if (rootOffset == -1) {
            // The rebuild writes the header and ends there.
            survey_.rebuilt = {HEADER_SIZE, 0, 0};
            broke("header", 82, "the root offset has all 32 bits set");
        } else {
            walk(rootOffset);
            checkDepth(rootOffset);
            const Folder& root = folders_[*index_.find(rootOffset)];
            survey_.rebuilt = {add(HEADER_SIZE, root.bytes), root.folders, root.records};
        }
        survey_.deadBytes = survey_.fileSize - liveBytes();
        return std::move(survey_);
    }

  private:
    struct Folder {
        // What a rebuild copies for it each time it is reached, its own block included.
        int64_t bytes = FOLDER_BLOCK_SIZE, folders = 1, records = 0;
        std::size_t height = 1;         // levels below it, itself included, leaving out cycles
        std::size_t openAt = SIZE_MAX;  // its place on the walk's stack while it is there
        int64_t tallest = -1;           // the sub-folder that leads deepest, and its entry
        int64_t tallestAt = 0;
    };
    // A frame's path is made from pending_ only where a break needs it: most folders have none.
    struct Frame {
        int64_t offset;
        uint32_t folder;  // its index in folders_
        std::size_t slot = 0;
    };

    // Folder offsets to their indices in folders_, by open addressing: the walk looks up every
    // sub-folder entry, and a node-based map spent more on allocation than on the lookups.
    class FolderIndex {
      public:
        void reserve(std::size_t folders) {
            std::size_t capacity = 64;
            while (capacity < 2 * folders) capacity *= 2;
            rehash(capacity);
        }
        const uint32_t* find(int32_t offset) const {
            for (std::size_t i = home(offset);; i = (i + 1) & mask_) {
                if (slots_[i].index == EMPTY) return nullptr;
                if (slots_[i].offset == offset) return &slots_[i].index;
            }
        }
        // The slot where a look-up of the offset starts, fetched ahead of it.
        void prefetch(int32_t offset) const { __builtin_prefetch(&slots_[home(offset)]); }
        // An offset known to be absent.
        void insert(int32_t offset, uint32_t index) {
            if (2 * (used_ + 1) > slots_.size()) rehash(2 * slots_.size());
            place(offset, index);
            ++used_;
        }

      private:
        static constexpr uint32_t EMPTY = UINT32_MAX;
        struct Slot {
            int32_t offset;
            uint32_t index;
        };
        std::size_t home(int32_t offset) const {
            return static_cast<std::size_t>((static_cast<uint64_t>(static_cast<uint32_t>(offset)) *
                                             0x9E3779B97F4A7C15ull) >>
                                            32) &
                   mask_;
        }
        void place(int32_t offset, uint32_t index) {
            std::size_t i = home(offset);
            while (slots_[i].index != EMPTY) i = (i + 1) & mask_;
            slots_[i] = {offset, index};
        }
        void rehash(std::size_t capacity) {
            if (capacity <= slots_.size()) return;
            std::vector<Slot> old(capacity, Slot{0, EMPTY});
            old.swap(slots_);
            mask_ = capacity - 1;
            for (const Slot& s : old)
                if (s.index != EMPTY) place(s.offset, s.index);
        }
        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
        std::size_t used_ = 0;
    };

    uint32_t addFolder(int32_t offset) {
        const auto index = static_cast<uint32_t>(folders_.size());
        folders_.emplace_back();
        index_.insert(offset, index);
        return index;
    }

    // The path of the folder at a place on the stack: the names of the entries that led to it.
    // Kept for the places that have needed one, until the walk leaves them.
    const std::string& pathOf(std::size_t place) {
        if (paths_.size() <= place) paths_.resize(place + 1);
        if (knownPaths_ == 0) {
            paths_[0] = "/";
            knownPaths_ = 1;
        }
        for (; knownPaths_ <= place; ++knownPaths_)
            paths_[knownPaths_] = below(paths_[knownPaths_ - 1], pending_[knownPaths_ - 1].entry);
        return paths_[place];
    }

    // Where the file is not seen whole, by its size where that is known: a record that lies
    // anywhere would else cost a window read for it, though nothing of it is read.
    bool exists(int64_t offset, std::size_t size) {
        if (whole_.data || survey_.fileSize == 0) return bytesExist(source_, whole_, offset, size);
        const auto end = static_cast<uint64_t>(survey_.fileSize);
        return offset >= 0 && size <= end && static_cast<uint64_t>(offset) <= end - size;
    }

    // Where the file is not seen whole, a block's entries from one read of them, from the entry
    // asked for on: blocks lie anywhere, and a window read for each would cost thousands of
    // times as much.
    bool readEntry(int64_t offset, FolderEntry* entry) {
        if (whole_.data) return readEntryAt(source_, whole_, offset, entry);
        const int64_t end = offset + static_cast<int64_t>(ENTRY_SIZE);
        if (offset < entriesAt_ || end > entriesAt_ + entriesRead_) {
            entriesAt_ = offset;
            entriesRead_ = offset < 0 ? -1 : file_.readAt(offset, entries_.data(), entries_.size());
            if (entriesRead_ < 0) entriesRead_ = 0;
        }
        if (end > entriesAt_ + entriesRead_) return false;
        std::memcpy(entry, entries_.data() + (offset - entriesAt_), ENTRY_SIZE);
        return true;
    }

    // The blocks of a folder's sub-folders read together, before the walk needs the first:
    // blocks lie anywhere, and waiting for each in turn is most of a survey's time. Read, not
    // prefetched: a prefetch that misses the address cache is dropped on some hosts.
    void prefetchSubFolders(int64_t offset) {
        if (!whole_.data || !exists(offset, FOLDER_BLOCK_SIZE)) return;
        uint8_t touched = 0;
        for (std::size_t slot = 0; slot < FOLDER_ENTRIES; ++slot) {
            FolderEntry entry;
            std::memcpy(&entry, whole_.data + offset + slot * ENTRY_SIZE, ENTRY_SIZE);
            if ((entry.flags & ENTRY_USED) == 0) break;
            const int32_t target = loadI32(entry.offset.data());
            if ((entry.flags & ENTRY_FOLDER) == 0 || isParentLink(entry) ||
                !exists(target, FOLDER_BLOCK_SIZE))
                continue;
            const uint8_t* block = whole_.data + target;
            // Every line the block touches: the last one too, where the block starts past a
            // line's first bytes.
            for (std::size_t at = 0; at < FOLDER_BLOCK_SIZE; at += 64) touched += block[at];
            touched += block[FOLDER_BLOCK_SIZE - 1];
            index_.prefetch(target);
        }
        touched_ += touched;
    }

    void broke(std::string path, int64_t at, std::string what) {
        survey_.breaks.push_back({std::move(path), at, std::move(what)});
    }

    // A block reached: as much of it as the file holds is alive.
    void noteBlock(int64_t offset) {
        if (offset < 0 || offset >= survey_.fileSize) return;
        live_.push_back(
            range(offset, std::min<int64_t>(FOLDER_BLOCK_SIZE, survey_.fileSize - offset)));
    }

    void walk(int32_t rootOffset) {
        std::vector<Frame> stack{{rootOffset, addFolder(rootOffset)}};
        folders_[stack.back().folder].openAt = 0;
        noteBlock(rootOffset);
        prefetchSubFolders(rootOffset);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            takeRecords(frame);
            if (frame.slot == FOLDER_ENTRIES) {
                finish(stack);
                continue;
            }
            const int64_t at = frame.offset + static_cast<int64_t>(ENTRY_SIZE) * frame.slot;
            FolderEntry entry;
            if (!readEntry(at, &entry)) {
                broke(pathOf(stack.size() - 1), at,
                      frame.slot == 0 ? "the folder lies outside the file"
                                      : "the folder's block runs past the end of the file");
                frame.slot = FOLDER_ENTRIES;
                continue;
            }
            if ((entry.flags & ENTRY_USED) == 0) {
                countDropped(frame.offset, frame.slot + 1);
                frame.slot = FOLDER_ENTRIES;
                continue;
            }
            ++frame.slot;
            const int32_t target = loadI32(entry.offset.data());
            if (isParentLink(entry)) {
                if (stack.size() == 1)
                    broke(below("/", entry), at, "a parent link in the root folder");
                continue;
            }
            Folder& folder = folders_[frame.folder];
            if ((entry.flags & ENTRY_FOLDER) == 0) {
                if (exists(target, RECORD_SIZE)) {
                    records_.add({&target, 1});
                    folder.bytes = add(folder.bytes, RECORD_SIZE);
                    folder.records = add(folder.records, 1);
                } else {
                    broke(below(pathOf(stack.size() - 1), entry), at,
                          "its record lies outside the file");
                }
                continue;
            }
            if (const uint32_t* seen = index_.find(target)) {
                const Folder& sub = folders_[*seen];
                if (sub.openAt != SIZE_MAX)
                    broke(below(pathOf(stack.size() - 1), entry), at,
                          "leads back to " + pathOf(sub.openAt) + ", which holds it");
                else
                    absorb(folder, sub, target, at);
                continue;
            }
            pending_.push_back({at, entry});
            noteBlock(target);
            prefetchSubFolders(target);
            stack.push_back({target, addFolder(target)});
            folders_[stack.back().folder].openAt = stack.size() - 1;
        }
    }

    // The run of record entries that a folder goes on with, straight from the whole view, up to
    // anything else: most entries are records, and they need no more than this. What ends the
    // run (a record outside the file among them) is left to the walk.
    void takeRecords(Frame& frame) {
        const int64_t at = frame.offset + static_cast<int64_t>(ENTRY_SIZE) * frame.slot;
        if (!whole_.data || !exists(at, ENTRY_SIZE * (FOLDER_ENTRIES - frame.slot))) return;
        const uint8_t* entry = whole_.data + at;
        const int64_t lastStart = static_cast<int64_t>(whole_.size) - RECORD_SIZE;
        std::array<int32_t, FOLDER_ENTRIES> starts;
        std::size_t taken = 0, slot = frame.slot;
        for (; slot < FOLDER_ENTRIES; ++slot, entry += ENTRY_SIZE) {
            if ((entry[0] & (ENTRY_USED | ENTRY_FOLDER)) != ENTRY_USED) break;
            const int32_t target = loadI32(entry + offsetof(FolderEntry, offset));
            if (target < 0 || target > lastStart) break;  // not all of it in the file
            starts[taken++] = target;
        }
        frame.slot = slot;
        records_.add({starts.data(), taken});
        Folder& folder = folders_[frame.folder];
        const auto n = static_cast<int64_t>(taken);
        folder.bytes = add(folder.bytes, n * static_cast<int64_t>(RECORD_SIZE));
        folder.records = add(folder.records, n);
    }

    // Slots in use behind the first free one: the rebuild disregards them.
    void countDropped(int64_t folder, std::size_t from) {
        for (std::size_t slot = from; slot < FOLDER_ENTRIES; ++slot) {
            FolderEntry entry;
            if (!readEntry(folder + static_cast<int64_t>(ENTRY_SIZE) * slot, &entry)) return;
            if (entry.flags & ENTRY_USED) ++survey_.droppedEntries;
        }
    }

    static int64_t add(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

    // A sub-folder done: copied once more for every entry that leads to it, and its height.
    static void absorb(Folder& folder, const Folder& sub, int64_t subOffset, int64_t at) {
        folder.bytes = add(folder.bytes, sub.bytes);
        folder.folders = add(folder.folders, sub.folders);
        folder.records = add(folder.records, sub.records);
        const std::size_t subHeight = sub.height;
        if (subHeight + 1 <= folder.height) return;
        folder.height = subHeight + 1;
        folder.tallest = subOffset;
        folder.tallestAt = at;
    }

    // A folder done: its height goes to the folder that reached it first.
    void finish(std::vector<Frame>& stack) {
        const int64_t done = stack.back().offset;
        const Folder& folder = folders_[stack.back().folder];
        folders_[stack.back().folder].openAt = SIZE_MAX;
        knownPaths_ = std::min(knownPaths_, stack.size() - 1);
        stack.pop_back();
        if (stack.empty()) return;
        const int64_t at = pending_.back().at;
        pending_.pop_back();
        absorb(folders_[stack.back().folder], folder, done, at);
    }

    // An entry the walk has read before: read again rather than kept for every folder.
    FolderEntry entryAt(int64_t offset) {
        FolderEntry entry{};
        readEntry(offset, &entry);
        return entry;
    }

    // Nesting deeper than the rebuild takes, shown where the deepest way passes the bound.
    void checkDepth(int32_t rootOffset) {
        int64_t folder = rootOffset;
        std::string path = "/";
        const auto at = [&](int64_t offset) -> const Folder& {
            return folders_[*index_.find(static_cast<int32_t>(offset))];
        };
        const std::size_t height = at(folder).height;
        if (height <= limits_.maxDepth) return;
        for (std::size_t level = 1; level < limits_.maxDepth; ++level) {
            const Folder& f = at(folder);
            path = below(path, entryAt(f.tallestAt));
            folder = f.tallest;
        }
        const Folder& last = at(folder);
        broke(below(path, entryAt(last.tallestAt)), last.tallestAt,
              "folders nested " + std::to_string(height) + " levels deep, more than the " +
                  std::to_string(limits_.maxDepth) + " a rebuild takes");
    }

    // A run of live bytes as one number that sorts by its start: no run is longer than a block.
    static uint64_t range(int64_t start, int64_t size) {
        return static_cast<uint64_t>(start) << SIZE_BITS | static_cast<uint64_t>(size);
    }
    static constexpr int SIZE_BITS = 10;
    static_assert(FOLDER_BLOCK_SIZE < (1u << SIZE_BITS));

    // The header and the blocks by their starts (below 2^31), in three digits of 11
    // bits: a comparison sort of tens of thousands costs about as much as counting the records.
    void sortBlocks() {
        std::vector<uint64_t> spare(live_.size());
        std::array<std::size_t, 1u << 11> starts;
        for (int shift = SIZE_BITS; shift < SIZE_BITS + 33; shift += 11) {
            starts.fill(0);
            for (const uint64_t b : live_) ++starts[(b >> shift) & 0x7FF];
            std::size_t sum = 0;
            for (std::size_t& start : starts) sum += std::exchange(start, sum);
            for (const uint64_t b : live_) spare[starts[(b >> shift) & 0x7FF]++] = b;
            live_.swap(spare);
        }
    }

    // Bytes in what the root reaches, each counted once: the header and the blocks in the order
    // of their starts, the records by their cells where those tell all, else merged with them.
    int64_t liveBytes() {
        sortBlocks();
        int64_t total = 0, end = 0;
        const auto take = [&](int64_t start, int64_t size) {
            if (start + size > std::max(start, end)) {
                total += start + size - std::max(start, end);
                end = start + size;
            }
        };
        const auto startOf = [&](std::size_t b) {
            return static_cast<int64_t>(live_[b] >> SIZE_BITS);
        };
        const auto sizeOf = [&](std::size_t b) {
            return static_cast<int64_t>(live_[b] & ((1u << SIZE_BITS) - 1));
        };
        if (records_.onePerCell()) {
            // Blocks in runs that do not touch, less the record bytes in them, then all records.
            int64_t from = 0, to = 0;
            for (std::size_t b = 0; b < live_.size(); ++b) {
                if (startOf(b) > to) {
                    total += to - from - records_.bytesWithin(from, to);
                    from = startOf(b);
                    to = from;
                }
                to = std::max(to, startOf(b) + sizeOf(b));
            }
            return total + (to - from - records_.bytesWithin(from, to)) + records_.bytes();
        }
        std::size_t b = 0;
        records_.forEach([&](uint32_t r) {
            for (; b < live_.size() && startOf(b) <= r; ++b) take(startOf(b), sizeOf(b));
            take(r, RECORD_SIZE);
        });
        for (; b < live_.size(); ++b) take(startOf(b), sizeOf(b));
        return total;
    }

    // How a folder on the stack was reached: the entry of its parent that leads to it.
    struct Link {
        int64_t at;
        FolderEntry entry;
    };

    HostFile& file_;
    SourceReader& source_;
    const PackLimits& limits_;
    const Piece whole_;
    Survey survey_;
    uint8_t touched_ = 0;
    std::vector<uint64_t> live_;  // the header and the blocks, as range() numbers
    RecordStarts records_;
    std::vector<Folder> folders_;  // trivially destroyed, however many
    FolderIndex index_;
    std::vector<Link> pending_;
    std::vector<std::string> paths_;  // the first knownPaths_ hold pathOf() of their places
    std::size_t knownPaths_ = 0;
    std::array<uint8_t, FOLDER_BLOCK_SIZE> entries_;  // read from entriesAt_ on, entriesRead_ bytes
    int64_t entriesAt_ = 0;
    int64_t entriesRead_ = 0;
};

std::string bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The file that holds the copy of a partly rebuilt NoteBook file, as dvpack's next run on it
// would name it.
std::string holderOf(HostFs& fs, const std::string& path, const MarkId& mark) {
    const std::string backupPath = backupPathFor(path);
    if (mark == MarkId{}) return fs.sameFile(backupPath, backupPath) ? backupPath : "";
    if (const auto backup = fs.open(backupPath, OpenMode::read);
        backup && markIdOf(backup->identity()) == mark)
        return backupPath;
    return fileNamedByMark(fs, path, mark);
}

}  // namespace

Survey surveyNoteBook(HostFile& source, const PackLimits& limits) {
    std::array<uint8_t, HEADER_SIZE> header{};
    source.readAt(0, header.data(), HEADER_SIZE);
    SourceReader reader(source);
    Survey survey = Surveyor(source, reader, limits).run(loadI32(&header[82]));
    if (survey.rebuilt.length > limits.maxEnd)
        survey.breaks.push_back({"/", 82,
                                 "a rebuild would take " + bytes(survey.rebuilt.length) +
                                     ", more than its offsets can address"});
    return survey;
}

int checkNoteBook(HostFs& fs, const std::string& path, Output& out, const PackLimits& limits) {
    constexpr int FAILED = 255;
    // Surveyed and counted through one mapping.
    auto file = keepingItsView(fs.open(path, OpenMode::read));
    if (!file) {
        out.print("\n**Error** Can't open " + path);
        return FAILED;
    }
    Survey survey;
    std::string notANoteBook, partly;
    {
        // Held while it is read, so that no rebuild is caught half way; then let go.
        const auto lock = file->lock();
        if (!lock) {
            out.print(inUseMessage(path));
            return FAILED;
        }
        std::array<uint8_t, HEADER_SIZE> header{};
        const long long n = file->readAt(0, header.data(), HEADER_SIZE);
        MarkId mark;
        if (n > 0 && hasRewriteMark(header, &mark)) {
            const std::string holder = holderOf(fs, path, mark);
            partly = holder.empty() ? ", and no file beside it holds its copy"
                                    : ", its copy in " + holder;
        } else if (n != static_cast<long long>(HEADER_SIZE)) {
            notANoteBook = "shorter than the 86-byte header";
        } else if (!hasNoteBookSignature(header)) {
            notANoteBook = "the signature differs";
        } else if (loadU16(&header[80]) != NOTEBOOK_VERSION) {
            notANoteBook = "format version " + std::to_string(loadU16(&header[80])) + ", not 110";
        } else {
            survey = surveyNoteBook(*file, limits);
        }
        file.reset();
    }
    if (!partly.empty()) {
        out.print(path + ": partly rebuilt" + partly + "\n");
        return FAILED;
    }
    if (!notANoteBook.empty()) {
        out.print(path + ": no NoteBook file: " + notANoteBook + "\n");
        return FAILED;
    }
    const bool sound = survey.breaks.empty();
    std::string report = path + ": a NoteBook file of " + bytes(survey.fileSize) + "\n";
    report += sound ? "kept: " + std::to_string(survey.rebuilt.folders) + " folders, " +
                          std::to_string(survey.rebuilt.records) + " records\n"
                    : "kept: nothing, a rebuild would fail\n";
    report += "dropped: " + bytes(survey.deadBytes) + " of dead space, " +
              std::to_string(survey.droppedEntries) + " entries behind a free slot\n";
    report += sound ? "rebuilt: " + bytes(survey.rebuilt.length) + "\n"
                    : "rebuilt: nothing, a rebuild would fail\n";
    for (const TreeBreak& b : survey.breaks)
        report += "break: " + b.path + ", entry at " + std::to_string(b.at) + ": " + b.what + "\n";
    const bool smaller = sound && survey.rebuilt.length < survey.fileSize;
    report += !sound    ? "verdict: a rebuild would fail\n"
              : smaller ? "verdict: sound, a rebuild would make it smaller\n"
                        : "verdict: compact and sound\n";
    out.print(report);
    return !sound ? FAILED : smaller ? 1 : 0;
}

}  // namespace pack

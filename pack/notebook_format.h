// The NoteBook file of the Dorvane phone suite: an 86-byte header at offset 0, folder blocks of
// 37 entry slots, and 242-byte records, placed anywhere after the header. All numbers are
// little-endian; offsets are signed 32-bit byte offsets from the start of the file.
// This part of the layout is compiled into the DOS build too: it needs nothing of the standard
// library that a freestanding build lacks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pack {

inline constexpr std::size_t HEADER_SIZE = 86;
inline constexpr uint16_t NOTEBOOK_VERSION = 110;
inline constexpr std::size_t FOLDER_ENTRIES = 37;
inline constexpr std::size_t ENTRY_SIZE = 24;
inline constexpr std::size_t RECORD_SIZE = 242;
inline constexpr std::size_t FOLDER_BLOCK_SIZE = FOLDER_ENTRIES * ENTRY_SIZE;
inline constexpr std::size_t SIGNATURE_SIZE = 50;  // 49 spaces and a NUL
inline constexpr std::size_t NAME_SIZE = 19;

inline constexpr uint8_t ENTRY_USED = 0x01;
inline constexpr uint8_t ENTRY_FOLDER = 0x02;

// Stored layouts, kept as plain bytes so that a struct is its file image.
struct NoteBookHeader {
    std::array<uint8_t, SIGNATURE_SIZE> signature;
    std::array<uint8_t, 30> reserved;  // written by the notebook program; carried through
    std::array<uint8_t, 2> version;
    std::array<uint8_t, 4> rootOffset;
};

struct FolderEntry {
    uint8_t flags;
    std::array<uint8_t, NAME_SIZE> name;
    std::array<uint8_t, 4> offset;
};

struct NoteBookRecord {
    std::array<uint8_t, RECORD_SIZE> data;
};

static_assert(sizeof(NoteBookHeader) == HEADER_SIZE);
static_assert(sizeof(FolderEntry) == ENTRY_SIZE);
static_assert(sizeof(NoteBookRecord) == RECORD_SIZE);
static_assert(FOLDER_BLOCK_SIZE == 888);

inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t loadI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline void storeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The header's signature: 49 spaces and a NUL.
std::array<uint8_t, SIGNATURE_SIZE> noteBookSignature();
// True when the first 50 bytes equal the signature, compared as a NUL-terminated text.
bool hasNoteBookSignature(std::span<const uint8_t, HEADER_SIZE> header);

// A folder entry whose folder bit is set and whose name starts with two full stops leads to the
// enclosing folder's parent.
inline bool isParentLink(const FolderEntry& e) {
    return (e.flags & ENTRY_FOLDER) != 0 && e.name[0] == '.' && e.name[1] == '.';
}

// ---- The mark of a rewrite under way ----
//
// While dvpack rewrites a file, its header carries a mark in place of the signature, so that
// a file holding part of a tree never passes for a NoteBook. The marked header is written
// whole, in one write, before anything else; byte 49, the signature's NUL, holds MARK_SWITCH
// until the last write of a complete rewrite puts the signature back. Bytes 0 to 23 hold a text
// for whoever looks at the file, bytes 24 to 47 name the backup being read (MARK_ID_SIZE bytes
// of the writer's choosing); the bytes after the signature stay as read.
inline constexpr std::size_t MARK_ID_SIZE = 24;
inline constexpr std::size_t MARK_SWITCH_AT = SIGNATURE_SIZE - 1;
inline constexpr uint8_t MARK_SWITCH = '*';
using MarkId = std::array<uint8_t, MARK_ID_SIZE>;

// The header with the mark in place of its signature.
std::array<uint8_t, HEADER_SIZE> markedHeader(std::span<const uint8_t, HEADER_SIZE> header,
                                              const MarkId& backup);
// True when the header carries the mark, whole or in part: a write of it or of the signature
// after it that was cut short leaves part of its text beside spaces (or zeros, in a new file).
// *backup receives the bytes that name the backup when the whole mark is there, else zeros.
bool hasRewriteMark(std::span<const uint8_t, HEADER_SIZE> header, MarkId* backup);

}  // namespace pack

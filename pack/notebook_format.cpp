/*
 * Builds and recognises what the first 50 header bytes can hold: the signature, or the mark of a
 * rewrite under way. Both mark functions find the id by the length of MARK_TEXT, so writer and
 * reader stay in step.
 */
#include "pack/notebook_format.h"

#include <algorithm>
#include <string_view>

namespace pack {

std::array<uint8_t, SIGNATURE_SIZE> noteBookSignature() {
    std::array<uint8_t, SIGNATURE_SIZE> s;
    s.fill(' ');
    s.back() = 0;
    return s;
}

bool hasNoteBookSignature(std::span<const uint8_t, HEADER_SIZE> header) {
    const auto s = noteBookSignature();
    return std::equal(s.begin(), s.end(), header.begin());
}

namespace {

constexpr std::string_view MARK_TEXT = "DVPACK rebuild under way";

}  // namespace

std::array<uint8_t, HEADER_SIZE> markedHeader(std::span<const uint8_t, HEADER_SIZE> header,
                                              const MarkId& backup) {
    // Text and id take 24 + 24 = 48 bytes, so byte 48 stays a space and the id cannot reach the
    // switch at 49.
    static_assert(MARK_TEXT.size() + MARK_ID_SIZE < MARK_SWITCH_AT);
    std::array<uint8_t, HEADER_SIZE> marked;
    std::copy(header.begin(), header.end(), marked.begin());
    std::fill_n(marked.begin(), SIGNATURE_SIZE, ' ');
    std::copy(MARK_TEXT.begin(), MARK_TEXT.end(), marked.begin());
    std::copy(backup.begin(), backup.end(), marked.begin() + MARK_TEXT.size());
    marked[MARK_SWITCH_AT] = MARK_SWITCH;
    return marked;
}

bool hasRewriteMark(std::span<const uint8_t, HEADER_SIZE> header, MarkId* backup) {
    backup->fill(0);
    bool whole = header[MARK_SWITCH_AT] == MARK_SWITCH;
    for (std::size_t i = 0; i < MARK_TEXT.size(); ++i) {
        if (header[i] == MARK_TEXT[i]) continue;
        // A space or zero can be left by a write cut short: DVPACK followed by spaces still counts
        // as a mark, but yields no id.
        if (header[i] != ' ' && header[i] != 0) return false;
        whole = false;
    }
    // Without the switch, only the start of a marked header written over a file.
    if (header[MARK_SWITCH_AT] != MARK_SWITCH && header[0] != MARK_TEXT[0]) return false;
    if (whole) std::copy_n(header.begin() + MARK_TEXT.size(), MARK_ID_SIZE, backup->begin());
    return true;
}

}  // namespace pack

// The DOS build's bounds, for its program and for the tests that compare it with the host's.
#pragma once
#include <cstddef>

namespace pack {

// Levels of the folder copy that the DOS build's 20,000-byte stack holds beside the rest of the
// run; a deeper tree ends with "Stack overflow!" as on the host at its own bound.
inline constexpr std::size_t DOS_FOLDER_LEVELS = 256;

}  // namespace pack

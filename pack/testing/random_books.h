// NoteBook images made at random, for tests that compare two ways of reading one.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace pack {

// A random tree of up to ~4 levels, shared sub-folders included, laid out at random and hit
// in a few random bytes past the signature, sometimes cut short.
std::vector<uint8_t> randomDamagedSource(std::mt19937& random);

}  // namespace pack

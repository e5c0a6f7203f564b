// A plain reference rebuild for differential tests: recursion, a seek before every entry and
// every write going straight to the file image, exactly as the rebuild is meant to behave.
// Slow and recursive, so only for small inputs and moderate depth bounds. The source is taken to
// have no identity (that of a MemFile).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/rebuild.h"

namespace pack {

struct ModelResult {
    int16_t status = 0;
    std::string messages;
    std::vector<uint8_t> target;
};

ModelResult modelRebuild(const std::vector<uint8_t>& source, const std::string& noteBookPath,
                         const PackLimits& limits = {});

}  // namespace pack

// Collects what a rebuild prints, for tests and the fuzzer.
#pragma once
#include <string>
#include <string_view>

#include "pack/rebuild.h"

namespace pack {

class StringOutput final : public Output {
  public:
    void print(std::string_view text) override { text_ += text; }
    std::string text_;
};

}  // namespace pack

// Golden screens: the sample dialog in colour, black-and-white and monochrome.
#include <gtest/gtest.h>

#include "tv/test_support.h"

namespace {

using tvtest::Bench;

struct ModeCase {
    const char* golden;
    int mode;
};

class SampleScreen : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SampleScreen, MatchesGolden) {
    // Mode 7 alone asks for a host without colour; black-and-white mode 2 runs on a colour host.
    Bench bench(42, 16, GetParam().mode != 7, GetParam().mode);
    tvtest::SampleControls c;
    TDialog* d = tvtest::makeSampleDialog(&c);
    // The fields lie in the order in which the dialog inserts its controls, because setData hands
    // out the bytes in that order.
    tvtest::SampleRecord rec{"COM2", 0x0002, 1};
    d->setData(&rec);
    bench.script().key(kbTab).key(kbTab);  // focus on the radio buttons
    // True means the script ran out with the dialog still open, so it is there for the snapshot.
    ASSERT_TRUE(bench.runUntilIdle(d));
    tvtest::expectGolden(GetParam().golden, bench.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Modes, SampleScreen,
                         ::testing::Values(ModeCase{"sample_colour", 3},
                                           ModeCase{"sample_blackwhite", 2},
                                           ModeCase{"sample_mono", 7}),
                         [](const auto& info) { return std::string(info.param.golden); });

}  // namespace

// The demo diskette carries exactly the files the installer copies, in its order.
#include <gtest/gtest.h>

#include "setup/install.h"
#include "tools/mkdemo/distribution.h"

namespace {

TEST(DemoDistribution, MatchesTheInstallersFileList) {
    std::vector<mkdemo::DemoFile> files = mkdemo::distribution();
    ASSERT_EQ(files.size(), static_cast<size_t>(setup::DISTRIBUTION_COUNT));
    for (int i = 0; i < setup::DISTRIBUTION_COUNT; ++i) {
        EXPECT_EQ(files[i].name, setup::distributionFiles[i]);
    }
}

}  // namespace

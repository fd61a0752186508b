// A test whose LV2 tools see only this build's bundle: LV2_PATH names a temporary folder holding a link to
// it, then Debian's LV2 specifications.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/hosts/jack/TestProcess.h"
#include "tests/support/TempConfigHome.h"

class Lv2PathFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(mTemp.Path().empty());
        std::filesystem::create_directory(mTemp / "lv2");
        std::filesystem::create_directory_symlink(KORDEL_BUNDLE_DIR, mTemp / "lv2/kordel.lv2");
        mEnv = {"LV2_PATH=" + (mTemp / "lv2") + ":/usr/lib/lv2"};
    }

    TempConfigHome mConfig;
    testproc::TempDir mTemp;
    std::vector<std::string> mEnv;  // the environment the tools run with
};

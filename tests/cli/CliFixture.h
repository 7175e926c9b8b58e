#pragma once

// The small fixture most corbelle-cli suites run on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

namespace corbelle::test {

// A small layout of our own (tests/data/cli-setting.ini): type 0 with a 2-byte
// and a 3-byte number; type 1 with a number, a 6-byte text label, a number
// whose description needs escaping and a reference to type 1; type 2 with no
// data lines, which reading reports.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = test::TestData("cli-setting.ini").string();
        const test::PairPaths pair = test::WritePair(
            dir, "R1",
            test::Hex("E8 03 0A FF 00"                         // 金钱 1000, 标记
                      "00 00 B1 69 A4 54 00 00 64 00 01 00"    // 0 張三 100 -> 1
                      "01 00 A7 F5 A5 7C 00 00 FB FF FF FF"    // 1 李四 -5 -> none
                      "02 00 00 00 00 00 00 00 07 00 05 00"),  // 2 (no name) 7 -> 5, missing
            test::Index({5, 41, 41}));
        grp = pair.grp.string();
        idx = pair.idx.string();
        originalGrp = test::ReadFile(grp);
        originalIdx = test::ReadFile(idx);
    }

    CliResult Run(std::vector<std::string> args) const { return Cli(Args(std::move(args))); }

    std::vector<std::string> Args(std::vector<std::string> args) const
    {
        std::vector<std::string> all = {"--layout", layout, "--pair", grp, idx};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    void ExpectUntouched() const
    {
        EXPECT_EQ(test::ReadFile(grp), originalGrp);
        EXPECT_EQ(test::ReadFile(idx), originalIdx);
        EXPECT_FALSE(std::filesystem::exists(grp + ".bak"));
        EXPECT_FALSE(std::filesystem::exists(idx + ".bak"));
    }

    test::TempDir dir;
    std::string layout, grp, idx, originalGrp, originalIdx;
    // Every message on standard error starts with the program's name.
    const std::string readMessage = "corbelle-cli: Invalid length of Type: 2\n";
};

}  // namespace corbelle::test

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/PairFiles.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;

TEST(PairFilesTest, FindsTheOtherFileOfThePair)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // in the folder; a name ending in '/' is a folder
        const char* chosen;
        std::optional<std::string> other;
    };
    const Case cases[] = {
        {"data file to index file", {"R2.GRP", "R2.IDX"}, "R2.GRP", "R2.IDX"},
        {"index file to data file", {"R2.GRP", "R2.IDX"}, "R2.IDX", "R2.GRP"},
        {"case ignored", {"r2.grp", "R2.IDX"}, "r2.grp", "R2.IDX"},
        {"exact spelling preferred", {"R2.GRP", "R2.idx", "R2.IDX", "r2.IDX"}, "R2.GRP", "R2.IDX"},
        {"lower-case spelling preferred", {"r2.grp", "R2.IDX", "r2.idx"}, "r2.grp", "r2.idx"},
        {"first by name otherwise", {"R2.grp", "r2.IDX", "R2.Idx"}, "R2.grp", "R2.Idx"},
        {"no other file", {"R2.GRP", "R20.IDX", "R2.IDX.bak"}, "R2.GRP", std::nullopt},
        {"a folder is no file", {"R2.GRP", "R2.IDX/"}, "R2.GRP", std::nullopt},
        {"another extension", {"R2.TXT", "R2.IDX"}, "R2.TXT", std::nullopt},
        {"no extension", {"R2", "R2.IDX"}, "R2", std::nullopt},
        {"only the extension", {".GRP", ".IDX"}, ".GRP", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const std::string& name : c.files) {
            if (name.back() == '/')
                fs::create_directory(dir / name.substr(0, name.size() - 1));
            else
                test::WriteFile(dir / name, "x");
        }
        const std::optional<fs::path> other = OtherFileOfPair(dir / c.chosen);
        if (c.other)
            EXPECT_EQ(other, dir / *c.other);
        else
            EXPECT_EQ(other, std::nullopt);
    }
}

TEST(PairFilesTest, LooksOnlyInTheChosenFilesFolder)
{
    test::TempDir dir;
    fs::create_directory(dir / "sub");
    test::WriteFile(dir / "R2.GRP", "x");
    test::WriteFile(dir / "sub" / "R2.IDX", "x");
    EXPECT_EQ(OtherFileOfPair(dir / "R2.GRP"), std::nullopt);
    EXPECT_EQ(OtherFileOfPair(dir / "missing" / "R2.GRP"), std::nullopt);
}

}  // namespace
}  // namespace corbelle

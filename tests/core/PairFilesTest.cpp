/*
 * Checks how one file of a GRP/IDX pair is found from the other, using small files made in a
 * temporary folder. The first test fills such a folder from a table and asks for the partner of
 * the chosen file; the second works on path text alone, with no files made; the third checks that
 * the search neither goes down into a subfolder nor fails on a missing folder. Cases whose names
 * differ only in case are skipped where the file system cannot hold them side by side.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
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
    // The base name is what stands before the last dot: "R2.IDX.bak" keeps "R2.IDX", so its
    // partner is "R2.IDX.IDX" and not "R2.IDX". Where neither the exact nor the lower-case
    // spelling exists, byte order decides: 'R' sorts before 'r', so "R2.Idx" comes before
    // "r2.IDX".
    const Case cases[] = {
        {"data file to index file", {"R2.GRP", "R2.IDX"}, "R2.GRP", "R2.IDX"},
        {"index file to data file", {"R2.GRP", "R2.IDX"}, "R2.IDX", "R2.GRP"},
        {"case ignored", {"r2.grp", "R2.IDX"}, "r2.grp", "R2.IDX"},
        {"exact spelling preferred", {"R2.GRP", "R2.idx", "R2.IDX", "r2.IDX"}, "R2.GRP", "R2.IDX"},
        {"lower-case spelling preferred", {"r2.grp", "R2.IDX", "r2.idx"}, "r2.grp", "r2.idx"},
        {"first by name otherwise", {"R2.grp", "r2.IDX", "R2.Idx"}, "R2.grp", "R2.Idx"},
        {"no other file", {"R2.GRP", "R20.IDX", "R2.IDX.bak"}, "R2.GRP", std::nullopt},
        {"a folder is no file", {"R2.GRP", "R2.IDX/"}, "R2.GRP", std::nullopt},
        {"a data file of another extension", {"R2.TXT", "R2.IDX"}, "R2.TXT", "R2.IDX"},
        {"another extension, index in any case",
         {"save2.dat", "save2.idx"},
         "save2.dat",
         "save2.idx"},
        {"a data file without extension", {"R2", "R2.IDX"}, "R2", "R2.IDX"},
        {"an index file finds only the .GRP", {"R2.IDX", "R2.dat", "R2"}, "R2.IDX", std::nullopt},
        {"the base name whole", {"R2.IDX.bak", "R2.IDX", "R2.IDX.IDX"}, "R2.IDX.bak", "R2.IDX.IDX"},
        {"only the extension", {".GRP", ".IDX"}, ".GRP", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // A folder that ignores case (Windows) holds one spelling of a name:
        // the cases of several spellings need one that keeps them apart.
        test::WriteFile(dir / "probe", "x");
        const bool ignoresCase = fs::exists(dir / "PROBE");
        fs::remove(dir / "probe");
        std::set<std::string> spellings;
        for (const std::string& name : c.files) {
            std::string lower = name;
            // The cast to unsigned char comes first because std::tolower is undefined for negative
            // values other than EOF.
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            spellings.insert(lower);
        }
        // Fewer spellings than files means that some names fold to one: R2.GRP, R2.idx, R2.IDX and
        // r2.IDX leave two spellings for four files.
        if (ignoresCase && spellings.size() < c.files.size()) {
            std::printf("skipped on this folder, which ignores case: %s\n", c.what);
            continue;
        }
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

TEST(PairFilesTest, NamesTheFileItLooksFor)
{
    struct Case {
        const char* chosen;
        bool index;
        const char* expected;
    };
    // The new extension follows the case of grp or idx, as Grp gives Idx, and is upper case after
    // another extension or none.
    const Case cases[] = {
        {"d/R2.GRP", false, "d/R2.IDX"},     {"d/r2.grp", false, "d/r2.idx"},
        {"d/R2.Grp", false, "d/R2.Idx"},     {"d/R2.idx", true, "d/R2.grp"},
        {"d/save.dat", false, "d/save.IDX"}, {"d/R2", false, "d/R2.IDX"},
        {"R2.IDX", true, "R2.GRP"},          {"R2.IDX.bak", false, "R2.IDX.IDX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(IsIndexFile(c.chosen), c.index);
        EXPECT_EQ(ExpectedOtherFile(c.chosen), fs::path(c.expected));
    }
}

TEST(PairFilesTest, LooksOnlyInTheChosenFilesFolder)
{
    test::TempDir dir;
    fs::create_directory(dir / "sub");
    test::WriteFile(dir / "R2.GRP", "x");
    test::WriteFile(dir / "sub" / "R2.IDX", "x");
    EXPECT_EQ(OtherFileOfPair(dir / "R2.GRP"), std::nullopt);
    // A folder that does not exist gives no partner, not an exception.
    EXPECT_EQ(OtherFileOfPair(dir / "missing" / "R2.GRP"), std::nullopt);
}

}  // namespace
}  // namespace corbelle

// corbelle-cli scan: finding a value in a copy of the bundled sample and
// narrowing the result across two versions of the pair.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::BinDir;
using test::Cli;
using test::ReadFile;
using test::TempDir;
using test::U;
using test::WriteFile;
using Result = test::CliResult;

// Gives each test its own copy of the R1 pair, because the set command changes the pair in place
// and the bundled sample must stay as it was for the other tests.
class ScanCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"R1.GRP", "R1.IDX"}) fs::copy_file(BinDir() / name, dir / name);
    }

    std::string Path(const char* name) const { return (dir / name).string(); }

    // Puts the layout and pair options ahead of args, so a test passes just what follows them,
    // such as --json and the subcommand. A null layout means the bundled setting.ini.
    Result Run(std::vector<std::string> args, const char* layout = nullptr) const
    {
        std::vector<std::string> all = {
            "--layout", layout ? std::string(layout) : (BinDir() / "setting.ini").string(),
            "--pair", Path("R1.GRP"), Path("R1.IDX")};
        all.insert(all.end(), args.begin(), args.end());
        return Cli(all);
    }

    // The (type, record, offset, width) of each hit of a --json result.
    static std::vector<std::vector<int>> Places(const std::string& json)
    {
        // Keeps the order of the hits, so comparing two of these lists also compares their order.
        // Output that is not JSON makes parse throw, which fails the test.
        std::vector<std::vector<int>> places;
        const nlohmann::json result = nlohmann::json::parse(json);
        for (const auto& h : result["hits"])
            places.push_back({h["type"].get<int>(), h["record"].get<int>(), h["offset"].get<int>(),
                              h["width"].get<int>()});
        return places;
    }

    TempDir dir;
};

TEST_F(ScanCliTest, PrintsEveryHitAndTheCountLast)
{
    const Result r = Run({"scan", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 罗兰's 护甲 is 30: its line names the type, record, label, offset in
    // the record and in the file, width, field and value.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), U(u8"1\t1\t罗兰\t40\t148\t1\t护甲\t30"));
    // With one line per hit, the newline count is the number of hits. The total goes to stderr, so
    // stdout holds nothing but hits.
    const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
    EXPECT_EQ(r.err, U(u8"corbelle-cli: 找到 ") + std::to_string(lines) + U(u8" 处\n"));

    const Result json = Run({"--json", "scan", "--width", "2", "30"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    // Compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(j["query"], nlohmann::json::parse(R"({"value": 30, "widths": [2], "text": false})"));
    EXPECT_EQ(j["layout"]["types"], 7);
    EXPECT_EQ(j["hits"][0]["field"], 11);
    // Offset 40 in the record and 148 in the file put the start of record 1 at 148 - 40 = 108.
    EXPECT_EQ(j["hits"][0]["fileOffset"], 148);
    // Each of the 2-byte hits is one of the hits of every width.
    EXPECT_LT(j["hits"].size(), static_cast<std::size_t>(lines));
}

TEST_F(ScanCliTest, RefusalsAndUsage)
{
    // Status 1 goes with a value that cannot be searched for, status 2 with a command line of the
    // wrong shape. 300 is a valid number but exceeds 255, the top of the one-byte range.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"scan", "--width", "1", "300"},
         1,
         U(u8"corbelle-cli: 数值超出范围：1字节的字段可取 -128 ... 255\n")},
        {{"scan", "abc"}, 1, "corbelle-cli: 'abc' is not a valid integer value\n"},
        {{"scan"}, 2, ""},
        {{"scan", "--changed", "5"}, 2, ""},
        {{"scan", "--width", "3", "5"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty err leaves the text on stderr unchecked; it does not require stderr to be
        // empty.
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(ScanCliTest, NarrowsAcrossSavesAndRefusesAResultOfAnotherLayout)
{
    const Result first = Run({"--json", "scan", "30"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The saved output is the input of the later --within scans. It keeps the old value 30 while
    // the pair moves on.
    WriteFile(dir / "hits.json", first.out);
    const auto before = Places(first.out);
    ASSERT_FALSE(before.empty()) << first.out << first.err;
    // Two hits will change below, so more than four here leaves at least three for --unchanged to
    // find.
    ASSERT_GT(before.size(), 4u);

    // 罗兰's 护甲 goes from 30 to 31, as the game would have saved it.
    ASSERT_EQ(Run({"set", "1", "1", "11", "31"}).status, 0);
    const Result to31 = Run({"--json", "scan", "--within", Path("hits.json"), "31"});
    ASSERT_EQ(to31.status, 0) << to31.err;
    // Widths 1 and 2 both match at offset 40, since the low byte comes first: 30 is stored as 1E
    // 00 and 31 as 1F 00.
    EXPECT_EQ(Places(to31.out), (std::vector<std::vector<int>>{{1, 1, 40, 1}, {1, 1, 40, 2}}));
    // No value is given here: the pair is compared with the values in hits.json. 30 to 31 is a
    // change and an increase, so both options keep the same two hits and --decreased keeps none.
    const Result changed = Run({"--json", "scan", "--within", Path("hits.json"), "--changed"});
    EXPECT_EQ(Places(changed.out), Places(to31.out));
    const Result grew = Run({"--json", "scan", "--within", Path("hits.json"), "--increased"});
    EXPECT_EQ(Places(grew.out), Places(to31.out));
    const Result shrank = Run({"--json", "scan", "--within", Path("hits.json"), "--decreased"});
    EXPECT_TRUE(Places(shrank.out).empty());
    const Result same = Run({"--json", "scan", "--within", Path("hits.json"), "--unchanged"});
    EXPECT_EQ(Places(same.out).size(), before.size() - 2);
    // A narrowed result narrows again.
    WriteFile(dir / "hits2.json", to31.out);
    // hits2.json was saved after the edit and holds 31, so against it the two hits are unchanged.
    const Result again = Run({"--json", "scan", "--within", Path("hits2.json"), "--unchanged"});
    EXPECT_EQ(Places(again.out), Places(to31.out));

    // Another layout: the same file refused, nothing printed.
    std::string layout = ReadFile(BinDir() / "setting.ini");
    // The same bytes under another name: a result belongs to the content of a layout, not to its
    // path.
    WriteFile(dir / "other.ini", layout);
    const Result other = Run({"scan", "--within", Path("hits.json"), "--changed"},
                             (dir / "other.ini").string().c_str());
    EXPECT_EQ(other.status, 0) << other.err;  // the same layout, copied
    // The file exists but is an INI text rather than a saved result, so its content is what gets
    // refused.
    const Result garbage = Run({"scan", "--within", Path("other.ini"), "--changed"});
    EXPECT_EQ(garbage.status, 1);
    nlohmann::json changedLayout = nlohmann::json::parse(first.out);
    // Only the recorded checksum is replaced. The hits still suit the pair, so the refusal comes
    // from the checksum alone.
    changedLayout["layout"]["checksum"] = "0000000000000000";
    WriteFile(dir / "foreign.json", changedLayout.dump());
    const Result foreign = Run({"scan", "--within", Path("foreign.json"), "--changed"});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, U(u8"corbelle-cli: 这个结果文件来自另一个布局\n"));
    EXPECT_TRUE(foreign.out.empty());
}

TEST_F(ScanCliTest, FindsATextAndNarrowsItByItsNewText)
{
    const Result r = Run({"--json", "scan", "--text", U(u8"罗兰")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two characters of two bytes each make the width 4, at the start of the record.
    EXPECT_EQ(Places(r.out), (std::vector<std::vector<int>>{{1, 1, 0, 4}}));
    WriteFile(dir / "hits.json", r.out);
    ASSERT_EQ(Run({"set", "1", "1", "0", U(u8"罗德")}).status, 0);
    const Result renamed = Run({"--json", "scan", "--within", Path("hits.json"), U(u8"罗德")});
    EXPECT_EQ(Places(renamed.out), (std::vector<std::vector<int>>{{1, 1, 0, 4}}));
    EXPECT_EQ(nlohmann::json::parse(renamed.out)["hits"][0]["value"], U(u8"罗德"));
    // A text can change but has no larger or smaller, so --increased on a text result ends with
    // status 1.
    const Result grew = Run({"scan", "--within", Path("hits.json"), "--increased"});
    EXPECT_EQ(grew.status, 1);
}

}  // namespace
}  // namespace corbelle

// corbelle-cli's diff, export and import, and its JSON shape checked against
// every example of docs/cli-json.md, on copies of the bundled sample.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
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

// A copy of the sample pair (R1) and an edited one (R2), with the sample's
// layout; every run names the layout and R1 first.
class ExchangeCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pair is copied because tests may write beside it; the layout is read where it lies.
        for (const char* name : {"R1.GRP", "R1.IDX"}) fs::copy_file(BinDir() / name, dir / name);
        // The edits build up R2: level and weapon of person 0 change, and type 3 gains a record.
        // The diff and import tests below count on exactly these three differences.
        for (const auto& edit : std::vector<std::vector<std::string>>{{"set", "1", "0", "2", "13"},
                                                                      {"set", "1", "0", "10", "3"},
                                                                      {"append", "3", "1"}}) {
            std::vector<std::string> args = {"--layout",     Layout(),       "--pair",
                                             Path("R1.GRP"), Path("R1.IDX"), "--out",
                                             Path("R2.GRP"), Path("R2.IDX")};
            // The first edit reads R1 and writes R2 through --out. Once R2 exists, the later edits
            // work on it in place, so that they add up.
            if (fs::exists(dir / "R2.GRP"))
                args = {"--layout", Layout(), "--pair", Path("R2.GRP"), Path("R2.IDX")};
            args.insert(args.end(), edit.begin(), edit.end());
            const Result r = Cli(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // Saving in place left backups of R2. They are removed so that a test finds none but those
        // it makes itself.
        for (const char* name : {"R2.GRP.bak", "R2.IDX.bak"}) fs::remove(dir / name);
        grp = ReadFile(dir / "R1.GRP");
        idx = ReadFile(dir / "R1.IDX");
    }

    static std::string Layout() { return (BinDir() / "setting.ini").string(); }
    std::string Path(const char* name) const { return (dir / name).string(); }

    // Puts the layout and R1 in front of the arguments. Tests that work on another pair call Cli
    // with the full command line instead.
    Result Run(std::vector<std::string> args) const
    {
        std::vector<std::string> all = {"--layout", Layout(), "--pair", Path("R1.GRP"),
                                        Path("R1.IDX")};
        all.insert(all.end(), args.begin(), args.end());
        return Cli(all);
    }

    // Besides the bytes it checks for a backup, which would give away a save that wrote the same
    // content again.
    void ExpectSampleUntouched() const
    {
        EXPECT_EQ(ReadFile(dir / "R1.GRP"), grp);
        EXPECT_EQ(ReadFile(dir / "R1.IDX"), idx);
        EXPECT_FALSE(fs::exists(dir / "R1.GRP.bak"));
    }

    TempDir dir;
    // The content of R1's two files as the test starts, not their paths.
    std::string grp;
    std::string idx;
};

// Runs the commands found in the document's json blocks and compares what they print with the rest
// of the block, so a change in the output has to be made in the document too.
TEST_F(ExchangeCliTest, EveryExampleOfTheJsonDocumentIsWhatTheCommandPrints)
{
    const std::string doc = ReadFile(test::TestData("../../docs/cli-json.md"));
    // The input for the example of a refused import: 99999 is more than a two-byte field can hold.
    WriteFile(dir / "bad.csv", U(u8"record,威力\n2,99999\n"));
    int examples = 0;
    std::size_t at = 0;
    while ((at = doc.find("```json\n$ corbelle-cli ", at)) != std::string::npos) {
        // Eight characters, the opening fence with its line end, lie before the "$" of the
        // command.
        const std::size_t commandStart = at + 8;
        const std::size_t commandEnd = doc.find('\n', commandStart);
        const std::size_t blockEnd = doc.find("```", commandEnd);
        // Moves on to the closing fence, which can't match the opening pattern, so the next search
        // finds the following block.
        at = blockEnd;
        const std::string command = doc.substr(commandStart, commandEnd - commandStart);
        SCOPED_TRACE(command);
        // Words are split at blanks with no regard to quotes, so an example can't have an argument
        // that contains a blank.
        std::istringstream words(command.substr(std::string("$ corbelle-cli ").size()));
        std::vector<std::string> args = {"--layout", Layout()};
        for (std::string word; words >> word;) {
            // These names are placed in the test's folder, so that the examples find their files
            // there and write their output there; other words are passed on unchanged.
            const bool file = word == "R1.GRP" || word == "R1.IDX" || word == "R2.GRP" ||
                              word == "R2.IDX" || word == "O.GRP" || word == "O.IDX" ||
                              word == "bad.csv";
            args.push_back(file ? Path(word.c_str()) : word);
        }
        const Result r = Cli(args);
        // Status 3 is diff's answer that the pairs differ, and its result is on standard output as
        // with 0. For other statuses the document shows the error text.
        const std::string printed = r.status == 0 || r.status == 3 ? r.out : r.err;
        // From the line after the command up to the closing fence, the last line end included, so
        // the output must end with one too.
        const std::string expected = doc.substr(commandEnd + 1, blockEnd - commandEnd - 1);
        // The same value, and the same text: the document shows the output as it is.
        EXPECT_EQ(nlohmann::ordered_json::parse(printed), nlohmann::ordered_json::parse(expected));
        EXPECT_EQ(printed, expected);
        ++examples;
    }
    // An exact count, since a block that the search no longer recognises would otherwise go
    // unchecked without notice. Adding an example means raising it.
    EXPECT_EQ(examples, 15);
    ExpectSampleUntouched();
}

TEST_F(ExchangeCliTest, DiffSaysWhetherThePairsDifferByItsStatus)
{
    const Result same = Run({"diff", Path("R1.GRP"), Path("R1.IDX")});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");

    const Result differ = Run({"diff", Path("R2.GRP"), Path("R2.IDX")});
    EXPECT_EQ(differ.status, 3);
    // A changed field gives its value in R1, then in R2; the weapon's number comes with the name
    // it refers to. The appended record is reported as being in the other pair only.
    EXPECT_EQ(differ.out, U(u8"人物\t0艾琳\t等级\t12\t13\n"
                            u8"人物\t0艾琳\t武器\t21 秘银斧\t3 木弓\n"
                            u8"技能\t40火焰箭\t仅另一存档有\n"));

    // A saved pair against the backup its save made.
    const Result saved = Cli({"--layout", Layout(), "--pair", Path("R2.GRP"), Path("R2.IDX"), "set",
                              "1", "0", "2", "14"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const Result bak =
        Cli({"--layout", Layout(), "--pair", Path("R2.GRP"), Path("R2.IDX"), "diff", "--bak"});
    EXPECT_EQ(bak.status, 3);
    // The pair as it is now comes first and its backup second, hence 14 before 13.
    EXPECT_EQ(bak.out, U(u8"人物\t0艾琳\t等级\t14\t13\n"));

    const Result missing = Run({"diff", Path("R9.GRP"), Path("R9.IDX")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "corbelle-cli: Failed in Opening Files\n");
    // Status 2 is for a command line that doesn't fit, here half a pair or --bak together with a
    // pair, while files that can't be opened gave 1 above.
    EXPECT_EQ(Run({"diff", Path("R2.GRP")}).status, 2);
    EXPECT_EQ(Run({"diff", "--bak", Path("R2.GRP"), Path("R2.IDX")}).status, 2);
    ExpectSampleUntouched();
}

TEST_F(ExchangeCliTest, ExportThenImportGivesThePairBack)
{
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        // The ending .out tells no format, so --format has to be given on the way out and on the
        // way in.
        const std::string file = Path("people.out");
        const Result exported = Run({"export", "1", "--format", format, "--output", file});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, "");

        // Unchanged: nothing to write, and no backup made.
        const Result same = Run({"import", "1", file, "--format", format});
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(same.out, U(u8"导入完成：没有改动\n"));
        ExpectSampleUntouched();

        // Into the edited pair: its people become the sample's again.
        const Result into =
            Cli({"--layout", Layout(), "--pair", Path("R2.GRP"), Path("R2.IDX"), "--out",
                 Path("R3.GRP"), Path("R3.IDX"), "import", "1", file, "--format", format});
        EXPECT_EQ(into.status, 0) << into.err;
        // The two fields are the level and weapon changed in SetUp. Reading from R2 and writing to
        // R3 leaves R2 as it was, so the second format finds the same two.
        EXPECT_EQ(into.out, U(u8"导入完成：改动字段：2，增加项目：0\n"));
        const Result left = Run({"diff", Path("R3.GRP"), Path("R3.IDX")});
        // The import covers type 1, so the record appended to type 3 is still a difference.
        EXPECT_EQ(left.out, U(u8"技能\t40火焰箭\t仅另一存档有\n"));
    }
}

TEST_F(ExchangeCliTest, AnExportIsNeverWrittenOverThePairsOwnFiles)
{
    // The backup's name is refused as well, though no such file exists yet: a later save would use
    // it.
    for (const char* name : {"R1.GRP", "R1.IDX", "R1.GRP.bak"}) {
        SCOPED_TRACE(name);
        const Result r = Run({"export", "1", "--output", Path(name)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, U(u8"corbelle-cli: 不能导出到存档自己的文件：") + Path(name) + "\n");
    }
    ExpectSampleUntouched();
    const Result missing = Run({"export", "1", "--output", Path("none/out.csv")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "corbelle-cli: Cannot create file \"" + Path("none/out.csv") +
                               "\". No such file or directory\n");
}

TEST_F(ExchangeCliTest, ExportWritesOneRecordOrAReadingCopy)
{
    EXPECT_EQ(Run({"export", "3", "--record", "2"}).out,
              U(u8"record,label,名称,威力,消耗,属性,范围,冷却\r\n2,火焰盾,火焰盾,0,17,0,1,2\r\n"));
    // rfind with position 0 can match at the start only, so a result of 0 means that the output
    // begins with this text.
    EXPECT_EQ(
        Run({"export", "1", "--record", "0", "--format", "json"})
            .out.rfind(
                U(u8"[\n  "
                  u8"{\"record\":0,\"label\":\"艾琳\",\"姓名\":\"艾琳\",\"称号\":\"見習騎士\""),
                0),
        0u);
    EXPECT_NE(Run({"export", "1", "--record", "0", "--simplified"}).out.find(U(u8",见习骑士,")),
              std::string::npos);
    // A record that doesn't exist gives 1, as the command line itself is well formed; an unknown
    // format gives 2.
    EXPECT_EQ(Run({"export", "3", "--record", "99"}).status, 1);
    EXPECT_EQ(Run({"export", "3", "--format", "xml"}).status, 2);
}

TEST_F(ExchangeCliTest, ARefusedImportWritesNothingAndNamesTheCell)
{
    WriteFile(dir / "bad.csv", U(u8"record,名称,威力\n0,火焰箭,1\n1,火焰球,99999\n"));
    const Result r = Run({"import", "3", Path("bad.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        U(u8"corbelle-cli: 第 3 行，列 威力：数值超出范围：2字节的字段可取 -32768 ... 65535\n"));
    ExpectSampleUntouched();

    // From simplified: converted as a typed edit, one field changed.
    WriteFile(dir / "simple.csv", U(u8"record,名称\n2,头发盾\n"));
    const Result simple = Run({"import", "3", Path("simple.csv"), "--from-simplified", "--out",
                               Path("R4.GRP"), Path("R4.IDX")});
    EXPECT_EQ(simple.status, 0) << simple.err;
    // 发 has two traditional forms, and 头发 calls for 髮, so the conversion has to go by the word and
    // not by the character. The label column follows the new name.
    EXPECT_EQ(Cli({"--layout", Layout(), "--pair", Path("R4.GRP"), Path("R4.IDX"), "export", "3",
                   "--record", "2"})
                  .out,
              U(u8"record,label,名称,威力,消耗,属性,范围,冷却\r\n2,頭髮盾,頭髮盾,0,17,0,1,2\r\n"));
    EXPECT_EQ(Run({"import", "3", Path("none.csv")}).status, 1);
}

}  // namespace
}  // namespace corbelle

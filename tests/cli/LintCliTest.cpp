/*
 * Checks what the lint command prints and which status it exits with, for a layout alone and for
 * one checked together with a save pair. Each test writes its files into a temporary folder and
 * runs the command through Cli. A warning or an error among the findings gives status 3, notes
 * alone or no finding give 0, and a layout that cannot be read gives 1.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/Encoding.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::Cli;
using test::TempDir;
using test::U;

// The text is converted to GBK before it is written. The file name is fixed, so a second call on
// the same folder replaces the first layout and answers the same path.
std::string WriteLayout(const TempDir& dir, const std::string& utf8)
{
    const auto path = dir / "setting.ini";
    test::WriteFile(path, Utf8ToGbk(utf8));
    return path.string();
}

// A layout with a warning at 5:19, a note, and a missing type name (no place).
const char8_t kProblems[] =
    u8"[R_Modify]\r\nTypeNumber=2\r\nTypeName0=人\r\nTypeDataItem0=2\r\n"
    u8"data(0,0)=1 1 2 0 1 -1 名 说明\r\ndata(0,1)=1 1 3 0 0 -1 数 说明\r\n"
    u8"TypeDataItem1=1\r\ndata(1,0)=1 1 10 1 1 -1 名 说明\r\n";

// Columns count from 1: in `data(0,0)=1 1 2 0 1 -1` the numbers start at column 11, so column 19
// is the fifth of them, the label mark, and column 15 is the third, the width.
TEST(LintCliTest, CompilerStyleLinesAndTheExitStatus)
{
    TempDir dir;
    const std::string layout = WriteLayout(dir, U(kProblems));
    const auto r = Cli({"--layout", layout, "lint"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out,
              layout +
                  U(u8":5:19: warning: 字段 名 是数字，却标作标签（L > 0）；记录名取自标签字段的"
                    u8"文字，应把名字那个文本字段标作标签 [label-not-text]\n") +
                  layout +
                  U(u8":6:15: note: 字段 数 是 3 字节宽的数字，只能显示，不能编辑；编辑器编辑 1、"
                    u8"2、4 字节的数字 [number-width]\n") +
                  layout +
                  U(u8": warning: 没有 TypeName1，类型 1 显示为“未知”；应给它起个名字 "
                    u8"[missing-type-name]\n"));

    // Notes alone leave the status at 0; the sample beside the program is clean.
    const std::string notes =
        WriteLayout(dir, U(u8"[R_Modify]\r\nTypeNumber=1\r\nTypeName0=人\r\nTypeDataItem0=1\r\n"
                           u8"data(0,0)=1 1 3 0 0 -1 数 说明\r\n"));
    const auto n = Cli({"--layout", notes, "lint"});
    EXPECT_EQ(n.status, 0) << n.out;
    EXPECT_NE(n.out.find("[number-width]"), std::string::npos);
    const auto sample = Cli({"lint"});
    EXPECT_EQ(sample.status, 0) << sample.out;
    EXPECT_EQ(sample.out, "");
}

// The same findings as an array of objects, in the order of the plain lines. The one that has no
// place still names its type, with line, column and slot null.
TEST(LintCliTest, Json)
{
    TempDir dir;
    const auto r = Cli({"--layout", WriteLayout(dir, U(kProblems)), "--json", "lint"});
    EXPECT_EQ(r.status, 3);
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0], nlohmann::json::parse(U(
                           u8R"({"line":5,"column":19,"severity":"warning","check":"label-not-text",
                "message":"字段 名 是数字，却标作标签（L > 0）；记录名取自标签字段的文字，应把名字那个文本字段标作标签",
                "type":0,"slot":0})")));
    EXPECT_EQ(json[2]["line"], nullptr);
    EXPECT_EQ(json[2]["column"], nullptr);
    EXPECT_EQ(json[2]["slot"], nullptr);
    EXPECT_EQ(json[2]["type"], 1);
}

// A layout that cannot be read at all: exit 1 with its error and its line.
TEST(LintCliTest, UnreadableLayout)
{
    TempDir dir;
    const std::string layout = WriteLayout(
        dir, "[R_Modify]\r\nTypeNumber=1\r\nTypeDataItem0=1\r\ndata(0,0)=1 1 x 1 1 -1 a b\r\n");
    const auto text = Cli({"--layout", layout, "lint"});
    EXPECT_EQ(text.status, 1);
    // A search back from position 0 can match only at the start, so this tests a prefix and leaves
    // the rest of the line open.
    EXPECT_EQ(text.out.rfind(layout + ":4:15: error: 'x' is not a valid integer value", 0), 0u)
        << text.out;
    const auto json = Cli({"--layout", layout, "--json", "lint"});
    EXPECT_EQ(json.status, 1);
    // With --json the failure is an object on standard error, where the plain run puts its line on
    // standard output.
    EXPECT_EQ(json.out, "");
    const auto error = nlohmann::json::parse(json.err);
    EXPECT_EQ(error["status"], 1);
    EXPECT_EQ(error["line"], 4);
    EXPECT_EQ(error["column"], 15);

    const auto missing = Cli({"--layout", (dir / "missing.ini").string(), "--json", "lint"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(nlohmann::json::parse(missing.err)["line"], nullptr);
}

// The only field is 4 bytes wide: a block of 6 bytes is one record and 2 bytes over, a block of 8
// is two whole records.
TEST(LintCliTest, AgainstThePair)
{
    TempDir dir;
    const std::string layout =
        WriteLayout(dir,
                    "[R_Modify]\r\nTypeNumber=1\r\nTypeName0=A\r\nTypeDataItem0=1\r\n"
                    "data(0,0)=1 1 4 0 0 -1 a b\r\n");
    const auto bad = test::WritePair(dir, "R1", std::string(6, '\0'), test::Index({6}));
    const auto r = Cli({"--layout", layout, "--pair", bad.grp.string(), bad.idx.string(), "lint"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find(layout + U(u8": error: 类型 0 的数据块不对")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[block-not-whole]"), std::string::npos) << r.out;

    const auto good = test::WritePair(dir, "R2", std::string(8, '\0'), test::Index({8}));
    const auto g =
        Cli({"--layout", layout, "--pair", good.grp.string(), good.idx.string(), "lint"});
    EXPECT_EQ(g.status, 0) << g.out;
}

}  // namespace
}  // namespace corbelle

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/Layout.h"
#include "core/SavePair.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::AddType;
using test::BinDir;
using test::Field;
using test::G;
using test::Hex;
using test::PutField;

bool SameBlocks(const Document& a, const Document& b)
{
    return std::equal(a.TypeBlocks.begin(), a.TypeBlocks.end(), b.TypeBlocks.begin(),
                      b.TypeBlocks.end(), [](const Block& x, const Block& y) {
                          return std::equal(x.begin(), x.end(), y.begin(), y.end());
                      });
}

enum : int { kGlobal, kPeople, kItems };
enum : int { kName, kLevel, kWeapon, kSkillA, kSkillB, kPlace, kUnfilled, kNote };

Document Small()
{
    Document doc;
    AddType(doc, G(u8"全局"), {Field(G(u8"金币"), 2)}, 1);
    AddType(doc, G(u8"人物"),
            {Field(G(u8"姓名"), 10, 1, 1), Field(G(u8"等级"), 2),
             Field(G(u8"武器"), 2, 0, 0, kItems), Field(G(u8"技能"), 2, 0, 0, kPeople),
             Field(G(u8"技能"), 1), Field(G(u8"坐标"), 3), Field("", 0), Field(G(u8"备注"), 12, 1)},
            2);
    AddType(doc, G(u8"物品"), {Field(G(u8"名称"), 8, 1, 1)}, 2);
    PutField(doc, kGlobal, 0, 0, Hex("E8 03"));
    PutField(doc, kPeople, 0, kName, ToTraditionalBig5(G(u8"张三")));
    PutField(doc, kPeople, 0, kLevel, Hex("FF FF"));
    PutField(doc, kPeople, 0, kWeapon, Hex("01 00"));
    PutField(doc, kPeople, 0, kSkillA, Hex("FF FF"));
    PutField(doc, kPeople, 0, kSkillB, Hex("07"));
    PutField(doc, kPeople, 0, kPlace, Hex("01 02 03"));
    PutField(doc, kPeople, 0, kNote, "a,\"b\"\r\nc");
    PutField(doc, kPeople, 1, kName, Hex("A4 A4 00 41"));  // a byte after the zero
    PutField(doc, kPeople, 1, kNote, Hex("FF FE A4 A4"));  // codes Big5 does not define
    PutField(doc, kItems, 0, 0, ToTraditionalBig5(G(u8"长剑")));
    PutField(doc, kItems, 1, 0, ToTraditionalBig5(G(u8"头发")));  // 頭髮
    return doc;
}

TEST(ExchangeTest, CsvHasAColumnPerCarriedSlotAndCellsAsTheDocumentDescribes)
{
    const Document doc = Small();
    EXPECT_EQ(ExportRecords(doc, kPeople, ExchangeFormat::Csv, TextForm::Traditional),
              "record,label,姓名,等级,武器,技能#3,技能#4,坐标,备注\r\n"
              "0,張三,張三,-1,1,-1,7,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n"
              "1,中,hex:A4A40041000000000000,0,0,0,0,hex:000000,hex:FFFEA4A40000000000000000\r\n");
    EXPECT_EQ(ExportRecords(doc, kItems, ExchangeFormat::Csv, TextForm::Simplified, 1),
              "record,label,名称\r\n1,头发,头发\r\n");
}

TEST(ExchangeTest, JsonHasNumbersAsNumbersAndReferencesWithTheirTargetsLabel)
{
    const Document doc = Small();
    EXPECT_EQ(
        ExportRecords(doc, kPeople, ExchangeFormat::Json, TextForm::Traditional, 0),
        "[\n  {\"record\":0,\"label\":\"張三\",\"姓名\":\"張三\",\"等级\":-1,"
        "\"武器\":{\"record\":1,\"label\":\"頭髮\"},\"技能#3\":{\"record\":-1,\"label\":\"\"},"
        "\"技能#4\":7,\"坐标\":\"hex:010203\",\"备注\":\"a,\\\"b\\\"\\r\\nc\"}\n]\n");
}

TEST(ExchangeTest, MissingTypesAndRecordsAreErrors)
{
    const Document doc = Small();
    EXPECT_THROW(ExportRecords(doc, 3, ExchangeFormat::Csv, TextForm::Traditional), Error);
    EXPECT_THROW(ExportRecords(doc, kItems, ExchangeFormat::Csv, TextForm::Traditional, 2), Error);
}

Document Imported(const Document& doc, int t, const std::string& file, ExchangeFormat format,
                  TextForm texts = TextForm::Traditional)
{
    const ImportOutcome outcome = PlanImport(doc, t, file, format, texts);
    EXPECT_TRUE(outcome.plan) << GbkToUtf8(outcome.refusal.Message());
    EditSession session;
    session.SetDocument(doc);
    if (outcome.plan) {
        EXPECT_TRUE(ApplyImport(session, *outcome.plan));
    }
    return session.Doc();
}

// Export, import unchanged: nothing to do. Export, import into a copy that
// differs, export again: the same file, and the same bytes.
void CheckRoundTrips(const Document& doc, const std::string& what)
{
    for (const ExchangeFormat format : {ExchangeFormat::Csv, ExchangeFormat::Json}) {
        for (int t = 0; t < doc.TypeCount(); ++t) {
            SCOPED_TRACE(what + " type " + std::to_string(t) +
                         (format == ExchangeFormat::Csv ? " csv" : " json"));
            const std::string file = ExportRecords(doc, t, format, TextForm::Traditional);
            const ImportOutcome same = PlanImport(doc, t, file, format, TextForm::Traditional);
            ASSERT_TRUE(same.plan) << GbkToUtf8(same.refusal.Message());
            EXPECT_TRUE(same.plan->Empty());

            Document copy = doc;
            std::fill(copy.TypeBlocks[t].begin(), copy.TypeBlocks[t].end(), std::uint8_t{0x5A});
            const Document back = Imported(copy, t, file, format);
            EXPECT_EQ(ExportRecords(back, t, format, TextForm::Traditional), file);
            EXPECT_TRUE(SameBlocks(back, doc));
        }
    }
}

TEST(ExchangeTest, RoundTripsGiveTheSameBytes)
{
    CheckRoundTrips(Small(), "small");

    Document sample;
    RecordedMessages messages;
    LoadLayout(sample, BinDir() / "setting.ini", messages);
    ASSERT_TRUE(LoadSavePair(sample, BinDir() / "R1.GRP", BinDir() / "R1.IDX", messages));
    CheckRoundTrips(sample, "sample");
}

TEST(ExchangeTest, TextsThatDoNotComeBackExactlyTravelAsHex)
{
    Document doc;
    AddType(doc, "t", {Field("x", 6, 1)}, 5);
    PutField(doc, 0, 0, 0, Hex("A4 51"));  // 十
    PutField(doc, 0, 1, 0, Hex("A2 CC"));  // decodes to 十 as well
    PutField(doc, 0, 2, 0, "hex:AB");      // a text that would read as hex
    PutField(doc, 0, 3, 0, Hex("A4 A4 00 00 00 01"));
    PutField(doc, 0, 4, 0, Hex("FF FE"));  // not Big5
    EXPECT_EQ(ExportRecords(doc, 0, ExchangeFormat::Csv, TextForm::Traditional),
              "record,label,x\r\n0,,十\r\n1,,hex:A2CC00000000\r\n2,,hex:6865783A4142\r\n"
              "3,,hex:A4A400000001\r\n4,,hex:FFFE00000000\r\n");
    CheckRoundTrips(doc, "hex");
}

TEST(ExchangeTest, ImportUpdatesAppendsAndLeavesTheRestAlone)
{
    const Document doc = Small();
    const std::string csv =
        "技能#4,record,label,姓名,武器\r\n"
        "9,1,ignored,李四,1\r\n"
        "3,2,,王五,0\r\n"
        "4,3,,hex:41,1\r\n";
    const Document out = Imported(doc, kPeople, csv, ExchangeFormat::Csv);
    ASSERT_EQ(out.RecordCounts[kPeople], 4);
    const std::string people =
        ExportRecords(out, kPeople, ExchangeFormat::Csv, TextForm::Traditional);
    EXPECT_EQ(people,
              "record,label,姓名,等级,武器,技能#3,技能#4,坐标,备注\r\n"
              "0,張三,張三,-1,1,-1,7,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n"
              "1,李四,李四,0,1,0,9,hex:000000,hex:FFFEA4A40000000000000000\r\n"
              "2,王五,王五,-1,0,-1,3,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n"
              "3,A,A,-1,1,-1,4,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n");
    // A reference may name a record the same import appends.
    const Document self = Imported(doc, kPeople, "record,技能#3\n2,2\n", ExchangeFormat::Csv);
    EXPECT_EQ(self.RecordCounts[kPeople], 3);
}

TEST(ExchangeTest, ImportFromSimplifiedConvertsAsATypedEdit)
{
    const Document doc = Small();
    const std::string json = R"([{"record": 0, "名称": "干净"}, {"record": 1, "名称": "头发"}])";
    const Document out = Imported(doc, kItems, json, ExchangeFormat::Json, TextForm::Simplified);
    EXPECT_EQ(std::string(out.TypeBlocks[kItems].begin(), out.TypeBlocks[kItems].begin() + 8),
              Hex("B0 AE B2 62 00 00 00 00"));  // 乾淨
    // 头发 is what a simplified export shows for 頭髮: the bytes stay.
    Document expected = doc;
    PutField(expected, kItems, 0, 0, Hex("B0 AE B2 62"));
    EXPECT_TRUE(SameBlocks(out, expected));
}

TEST(ExchangeTest, AnImportIsOneStepOfTheSessionsHistory)
{
    EditSession session;
    session.SetDocument(Small());
    const std::string csv = "record,等级,姓名\n0,5,李四\n2,7,王五\n";
    const ImportOutcome outcome =
        PlanImport(session.Doc(), kPeople, csv, ExchangeFormat::Csv, TextForm::Traditional);
    ASSERT_TRUE(outcome.plan);
    const Document expected = Imported(Small(), kPeople, csv, ExchangeFormat::Csv);
    const EditOutcome done = ApplyImport(session, *outcome.plan);
    ASSERT_TRUE(done.Done()) << GbkToUtf8(done.message);
    EXPECT_TRUE(SameBlocks(session.Doc(), expected));
    EXPECT_EQ(session.Doc().RecordCounts[kPeople], 3);
    EXPECT_EQ(GbkToUtf8(session.UndoDescription()), "导入 人物");
    ASSERT_TRUE(session.Undo().Done());
    EXPECT_TRUE(SameBlocks(session.Doc(), Small()));
    EXPECT_EQ(session.Doc().RecordCounts[kPeople], 2);
    EXPECT_FALSE(session.CanUndo());
}

struct BadCell {
    const char* what;
    int type;
    ExchangeFormat format;
    std::string file;
    int row;
    std::string column;
    std::string reason;  // a part of it
    TextForm texts = TextForm::Traditional;
};

void PrintTo(const BadCell& c, std::ostream* os)
{
    *os << c.what;
}

class BadCellTest : public ::testing::TestWithParam<BadCell> {};

TEST_P(BadCellTest, IsRefusedWithItsRowColumnAndReason)
{
    const BadCell& c = GetParam();
    const ImportOutcome outcome = PlanImport(Small(), c.type, c.file, c.format, c.texts);
    ASSERT_FALSE(outcome.plan);
    EXPECT_EQ(outcome.refusal.row, c.row);
    EXPECT_EQ(outcome.refusal.column, c.column);
    EXPECT_NE(GbkToUtf8(outcome.refusal.reason).find(c.reason), std::string::npos)
        << GbkToUtf8(outcome.refusal.reason);
}

constexpr ExchangeFormat kCsv = ExchangeFormat::Csv;
constexpr ExchangeFormat kJson = ExchangeFormat::Json;

INSTANTIATE_TEST_SUITE_P(
    Cells, BadCellTest,
    ::testing::Values(
        BadCell{"number too wide", kPeople, kCsv, "record,等级\r\n0,1\r\n1,65536\r\n", 3, "等级",
                "数值超出范围：2字节的字段可取 -32768 ... 65535"},
        BadCell{"one-byte number", kPeople, kCsv, "record,技能#4\n0,-129\n", 2, "技能#4",
                "数值超出范围：1字节的字段可取 -128 ... 255"},
        BadCell{"not a number", kPeople, kCsv, "record,等级\n0,abc\n", 2, "等级",
                "'abc' is not a whole number"},
        BadCell{"number as text in JSON", kPeople, kJson, R"([{"record":0,"等级":"5"}])", 1, "等级",
                "'5' is not a whole number"},
        BadCell{"fraction", kPeople, kJson, R"([{"record":0,"等级":1.5}])", 1, "等级",
                "not a whole number"},
        BadCell{"no Big5 form", kPeople, kCsv, "record,姓名\n0,头\n", 2, "姓名", "no Big5 form"},
        BadCell{"no Big5 form from simplified", kPeople, kCsv, "record,姓名\n0,张😀\n", 2, "姓名",
                "Big5 无法保存这些字符：", TextForm::Simplified},
        BadCell{"text too long", kPeople, kCsv, "record,姓名\n0,張三李四王五\n", 2, "姓名",
                "takes 12 bytes in Big5; the field holds 10"},
        BadCell{"text as number", kPeople, kJson, R"([{"record":0,"姓名":5}])", 1, "姓名",
                "is not a text"},
        BadCell{"odd hex", kPeople, kCsv, "record,备注\n0,hex:ABC\n", 2, "备注",
                "“hex:”之后的“ABC”不是偶数个十六进制数字"},
        BadCell{"not hex", kPeople, kCsv, "record,备注\n0,hex:GG\n", 2, "备注",
                "“hex:”之后的“GG”不全是十六进制数字"},
        BadCell{"hex too long", kItems, kCsv, "record,名称\n0,hex:414141414141414141\n", 2, "名称",
                "9 bytes; the text field holds 8"},
        BadCell{"hex of another width", kPeople, kCsv, "record,坐标\n0,hex:0102\n", 2, "坐标",
                "gives 2 bytes; the field has 3"},
        BadCell{"number for a hex field", kPeople, kCsv, "record,坐标\n0,5\n", 2, "坐标",
                "is not \"hex:\""},
        BadCell{"reference past the target", kPeople, kCsv, "record,武器\n0,2\n", 2, "武器",
                "第2类没有第2项"},
        BadCell{"reference below -1", kPeople, kJson, R"([{"record":0,"武器":{"record":-2}}])", 1,
                "武器", "没有第-2项"},
        BadCell{"record twice", kPeople, kCsv, "record,等级\n1,1\n0,1\n1,2\n", 4, "record",
                "Record 1 has a row already (row 2)"},
        BadCell{"gap", kPeople, kCsv, "record,等级\n3,1\n", 2, "record",
                "leaves a gap: no row for record 2"},
        BadCell{"appending to type 0", kGlobal, kCsv, "record,金币\n1,1\n", 2, "record",
                "Type 0 keeps its records"},
        BadCell{"negative record", kPeople, kJson, R"([{"record":-1}])", 1, "record",
                "is not a record number"},
        BadCell{"no record column", kPeople, kCsv, "等级\n1\n", 2, "record", "no record number"},
        BadCell{"unknown column", kPeople, kCsv, "record,技能\n0,1\n", 1, "技能",
                "has no field of this name"},
        BadCell{"unknown JSON key", kPeople, kJson, R"([{"record":0},{"record":1,"x":1}])", 2, "x",
                "has no field of this name"},
        BadCell{"column twice", kPeople, kCsv, "record,等级,等级\n0,1,1\n", 1, "等级",
                "appears twice"},
        BadCell{"short row", kPeople, kCsv, "record,等级\n0\n", 2, "", "has 1 cells, the header 2"},
        BadCell{"unclosed quote", kPeople, kCsv, "record,姓名\n0,\"ab\n", 2, "",
                "quoted cell is not closed"},
        BadCell{"text after a quote", kPeople, kCsv, "record,姓名\n0,\"ab\"c\n", 2, "",
                "followed by text"},
        BadCell{"empty file", kPeople, kCsv, "", 0, "", "no header row"},
        BadCell{"not JSON", kPeople, kJson, "[{", 0, "", "not valid JSON"},
        BadCell{"JSON not an array", kPeople, kJson, R"({"record":0})", 0, "", "not a JSON array"},
        BadCell{"JSON row not an object", kPeople, kJson, "[[0]]", 1, "", "not a JSON object"}));

TEST(ExchangeTest, AFileLargerThanTheBoundIsRefusedUnread)
{
    const std::string file(kMaxImportBytes + 1, ' ');
    const ImportOutcome outcome =
        PlanImport(Small(), kPeople, file, ExchangeFormat::Json, TextForm::Traditional);
    ASSERT_FALSE(outcome.plan);
    EXPECT_EQ(outcome.refusal.Message(), "The file: The file is larger than 256 MiB");
}

TEST(ExchangeTest, ARefusalNamesRowAndColumn)
{
    const ImportRefusal refusal{3, "等级", "X"};
    EXPECT_EQ(GbkToUtf8(refusal.Message()), "Row 3, column 等级: X");
    EXPECT_EQ((ImportRefusal{0, "", "Y"}.Message()), "The file: Y");
}

}  // namespace
}  // namespace corbelle

/*
 * Checks how records become CSV or JSON and how such a file is turned back into bytes.
 * ExportRecords writes one type of a document; PlanImport checks a file against a document and
 * returns either a plan or a refusal with row, column and reason; ApplyImport carries a plan out
 * in an EditSession as one undoable step. Most tests start from the small document built by
 * Small(), whose fields cover the different kinds of cell. The round trips compare raw bytes,
 * because equal texts can hide different bytes.
 */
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
#include "core/StoredText.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::AddType;
using test::BinDir;
using test::Field;
using test::G;
using test::Hex;
using test::PutField;

// Compares the raw bytes type by type. Both std::equal calls get the end of each range, so a
// differing number of types or a longer block gives false instead of a read past the end.
bool SameBlocks(const Document& a, const Document& b)
{
    return std::equal(a.TypeBlocks.begin(), a.TypeBlocks.end(), b.TypeBlocks.begin(),
                      b.TypeBlocks.end(), [](const Block& x, const Block& y) {
                          return std::equal(x.begin(), x.end(), y.begin(), y.end());
                      });
}

// Type numbers in the order Small() adds them. They also serve as the reference targets of its
// fields, so the order here and there must agree.
enum : int { kGlobal, kPeople, kItems };
// Field slots of the type kPeople. Slots 3 and 4 share the name 技能, which is why their columns are
// called 技能#3 and 技能#4.
enum : int { kName, kLevel, kWeapon, kSkillA, kSkillB, kPlace, kUnfilled, kNote };

// One record of kPeople takes 10+2+2+2+1+3+0+12 = 32 bytes. The fields are a label text, a number,
// references to items and to people, a one-byte number, three bytes that are neither text nor
// number, an empty slot and a plain text.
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
    // FF FF reads as -1 in a two-byte field. For the reference in kSkillA the same bytes mean that
    // it points to no record.
    PutField(doc, kPeople, 0, kLevel, Hex("FF FF"));
    PutField(doc, kPeople, 0, kWeapon, Hex("01 00"));
    PutField(doc, kPeople, 0, kSkillA, Hex("FF FF"));
    PutField(doc, kPeople, 0, kSkillB, Hex("07"));
    PutField(doc, kPeople, 0, kPlace, Hex("01 02 03"));
    // Comma, quotes and a line break in one text, so both formats have to quote or escape it.
    PutField(doc, kPeople, 0, kNote, "a,\"b\"\r\nc");
    PutField(doc, kPeople, 1, kName, Hex("A4 A4 00 41"));  // a byte after the zero
    PutField(doc, kPeople, 1, kNote, Hex("FF FE A4 A4"));  // codes Big5 does not define
    PutField(doc, kItems, 0, 0, ToTraditionalBig5(G(u8"长剑")));
    // Shown as 头发 in a simplified export. Turning that back is ambiguous, as 发 stands for both 髮
    // and 發, and the simplified import test relies on this.
    PutField(doc, kItems, 1, 0, ToTraditionalBig5(G(u8"头发")));  // 頭髮
    return doc;
}

TEST(ExchangeTest, CsvHasAColumnPerCarriedSlotAndCellsAsTheDocumentDescribes)
{
    const Document doc = Small();
    // The slot of size 0 gets no column. A text that cannot be given back exactly is written as
    // hex over the full width of its field: record 1's name is 10 bytes long, of which A4 A4 00 41
    // are set. Its label is still 中, the part before the zero.
    EXPECT_EQ(ExportRecords(doc, kPeople, ExchangeFormat::Csv, TextForm::Traditional),
              "record,label,姓名,等级,武器,技能#3,技能#4,坐标,备注\r\n"
              "0,張三,張三,-1,1,-1,7,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n"
              "1,中,hex:A4A40041000000000000,0,0,0,0,hex:000000,hex:FFFEA4A40000000000000000\r\n");
    // The last argument limits the export to record 1, and Simplified applies to the label as well
    // as the cell.
    EXPECT_EQ(ExportRecords(doc, kItems, ExchangeFormat::Csv, TextForm::Simplified, 1),
              "record,label,名称\r\n1,头发,头发\r\n");
}

TEST(ExchangeTest, JsonHasNumbersAsNumbersAndReferencesWithTheirTargetsLabel)
{
    const Document doc = Small();
    // CSV gives a reference as a bare number, JSON as an object with the target's label beside it.
    // For -1 that label is empty. Bytes that are neither text nor number stay a hex string in
    // both.
    EXPECT_EQ(
        ExportRecords(doc, kPeople, ExchangeFormat::Json, TextForm::Traditional, 0),
        "[\n  {\"record\":0,\"label\":\"張三\",\"姓名\":\"張三\",\"等级\":-1,"
        "\"武器\":{\"record\":1,\"label\":\"頭髮\"},\"技能#3\":{\"record\":-1,\"label\":\"\"},"
        "\"技能#4\":7,\"坐标\":\"hex:010203\",\"备注\":\"a,\\\"b\\\"\\r\\nc\"}\n]\n");
}

TEST(ExchangeTest, MissingTypesAndRecordsAreErrors)
{
    const Document doc = Small();
    // The types are 0 to 2 and the items 0 and 1, so both calls ask for the first number past the
    // end.
    EXPECT_THROW(ExportRecords(doc, 3, ExchangeFormat::Csv, TextForm::Traditional), Error);
    EXPECT_THROW(ExportRecords(doc, kItems, ExchangeFormat::Csv, TextForm::Traditional, 2), Error);
}

// Plans and applies an import in a session of its own and returns the resulting document; doc
// itself is left as it was. After a refusal the test is marked as failed and an unchanged copy
// comes back.
Document Imported(const Document& doc, int t, const std::string& file, ExchangeFormat format,
                  TextForm texts = TextForm::Traditional)
{
    const ImportOutcome outcome = PlanImport(doc, t, file, format, texts);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns a Document. Hence the check of the plan before it is dereferenced.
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
            // The file was just made from this document, so the import has to recognise each cell
            // as the value already there and plan nothing.
            const ImportOutcome same = PlanImport(doc, t, file, format, TextForm::Traditional);
            ASSERT_TRUE(same.plan) << GbkToUtf8(same.refusal.Message());
            EXPECT_TRUE(same.plan->Empty());

            Document copy = doc;
            // Overwrites the type's whole block, so a byte the import failed to write, zero
            // padding after a text included, would still be 5A in the comparison below.
            std::fill(copy.TypeBlocks[t].begin(), copy.TypeBlocks[t].end(), std::uint8_t{0x5A});
            const Document back = Imported(copy, t, file, format);
            EXPECT_EQ(ExportRecords(back, t, format, TextForm::Traditional), file);
            // The second export alone would not be enough: a wrong byte that the export does not
            // show would pass it.
            EXPECT_TRUE(SameBlocks(back, doc));
        }
    }
}

TEST(ExchangeTest, RoundTripsGiveTheSameBytes)
{
    CheckRoundTrips(Small(), "small");

    Document sample;
    RecordedMessages messages;
    // The layout has to be in the document before the pair is read into it.
    LoadLayout(sample, BinDir() / "setting.ini", messages);
    ASSERT_TRUE(LoadSavePair(sample, BinDir() / "R1.GRP", BinDir() / "R1.IDX", messages));
    CheckRoundTrips(sample, "sample");
}

TEST(ExchangeTest, TextsThatDoNotComeBackExactlyTravelAsHex)
{
    Document doc;
    // No field is marked as label here, so the label column of the export stays empty.
    AddType(doc, "t", {Field("x", 6, 1)}, 5);
    // Both A4 51 and A2 CC decode to 十, but 十 encodes to A4 51. The first can therefore travel as
    // text, while the second would come back as other bytes and goes out as hex.
    PutField(doc, 0, 0, 0, Hex("A4 51"));  // 十
    PutField(doc, 0, 1, 0, Hex("A2 CC"));  // decodes to 十 as well
    // Written as it is, this text would be imported as the single byte AB. So its six characters
    // go out as their own bytes, 68 65 78 3A 41 42.
    PutField(doc, 0, 2, 0, "hex:AB");      // a text that would read as hex
    PutField(doc, 0, 3, 0, Hex("A4 A4 00 00 00 01"));
    PutField(doc, 0, 4, 0, Hex("FF FE"));  // not Big5
    EXPECT_EQ(ExportRecords(doc, 0, ExchangeFormat::Csv, TextForm::Traditional),
              "record,label,x\r\n0,,十\r\n1,,hex:A2CC00000000\r\n2,,hex:6865783A4142\r\n"
              "3,,hex:A4A400000001\r\n4,,hex:FFFE00000000\r\n");
    CheckRoundTrips(doc, "hex");
}

// Every character either comes back as its own bytes or is not exact; a
// text is exact exactly when each of its characters is.
TEST(ExchangeTest, StoredTextsAreExactCharacterByCharacter)
{
    int exact = 0;
    // Starts at 1 because a zero byte ends a stored text.
    for (int lead = 0x01; lead <= 0xFF; ++lead) {
        const bool isLead = lead >= 0x81 && lead <= 0xFE;
        // Lead bytes 81 to FE take a second byte and run through 255 trails. For other values the
        // loop runs once and the trail is not used.
        for (int trail = isLead ? 0x01 : 0; trail <= (isLead ? 0xFF : 0); ++trail) {
            std::string bytes(1, static_cast<char>(lead));
            if (isLead) bytes.push_back(static_cast<char>(trail));
            const std::optional<std::string> text = StoredTextUtf8(bytes);
            if (!text) continue;
            ++exact;
            ASSERT_EQ(Utf8ToStoredText(*text), bytes) << HexDigits(bytes);
            // The same character twice, with an A between and zero padding behind: neither its
            // neighbours nor the padding may change whether it is exact or how it decodes.
            ASSERT_EQ(StoredTextUtf8(bytes + "A" + bytes + std::string(3, '\0')),
                      *text + "A" + *text);
        }
    }
    // Without a lower limit the test would also pass if every character were skipped as not exact.
    EXPECT_GT(exact, 13000);
    EXPECT_EQ(StoredTextUtf8(Hex("A4 A4 00 41")), std::nullopt);  // a byte after the zero
    EXPECT_EQ(StoredTextUtf8(Hex("41 A4")), std::nullopt);        // a lead byte at the end
    EXPECT_EQ(StoredTextUtf8(Hex("A2 CC A4 51")), std::nullopt);  // 十 twice: one is not exact
}

TEST(ExchangeTest, ImportUpdatesAppendsAndLeavesTheRestAlone)
{
    const Document doc = Small();
    // Columns may come in any order, fields may be left out, and the label column is read but has
    // no effect. Row 2 updates record 1; rows 3 and 4 append records 2 and 3.
    const std::string csv =
        "技能#4,record,label,姓名,武器\r\n"
        "9,1,ignored,李四,1\r\n"
        "3,2,,王五,0\r\n"
        "4,3,,hex:41,1\r\n";
    const Document out = Imported(doc, kPeople, csv, ExchangeFormat::Csv);
    ASSERT_EQ(out.RecordCounts[kPeople], 4);
    const std::string people =
        ExportRecords(out, kPeople, ExchangeFormat::Csv, TextForm::Traditional);
    // Record 1 keeps its level, place and note, which the file does not mention. The appended
    // records take such fields from record 0: level -1, place 010203 and the same note. The cell
    // hex:41 became the text A, padded with zeros.
    EXPECT_EQ(people,
              "record,label,姓名,等级,武器,技能#3,技能#4,坐标,备注\r\n"
              "0,張三,張三,-1,1,-1,7,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n"
              "1,李四,李四,0,1,0,9,hex:000000,hex:FFFEA4A40000000000000000\r\n"
              "2,王五,王五,-1,0,-1,3,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n"
              "3,A,A,-1,1,-1,4,hex:010203,\"a,\"\"b\"\"\r\nc\"\r\n");
    // A reference may name a record the same import appends.
    const Document self = Imported(doc, kPeople, "record,技能#3\n2,2\n", ExchangeFormat::Csv);
    // The row appends record 2 and points to record 2. That passes because references are checked
    // against the count after the import, 3, and not the 2 records there before.
    EXPECT_EQ(self.RecordCounts[kPeople], 3);
}

TEST(ExchangeTest, ImportFromSimplifiedConvertsAsATypedEdit)
{
    const Document doc = Small();
    const std::string json = R"([{"record": 0, "名称": "干净"}, {"record": 1, "名称": "头发"}])";
    const Document out = Imported(doc, kItems, json, ExchangeFormat::Json, TextForm::Simplified);
    // The first 8 bytes of the block are the name of item 0, the type's one field. 干净 had to
    // become 乾淨, with zeros up to the field's width.
    EXPECT_EQ(std::string(out.TypeBlocks[kItems].begin(), out.TypeBlocks[kItems].begin() + 8),
              Hex("B0 AE B2 62 00 00 00 00"));  // 乾淨
    // 头发 is what a simplified export shows for 頭髮: the bytes stay.
    Document expected = doc;
    // Item 1 is left out on purpose: its cell equals what the export shows, so converting it again
    // and perhaps choosing another character must not happen.
    PutField(expected, kItems, 0, 0, Hex("B0 AE B2 62"));
    EXPECT_TRUE(SameBlocks(out, expected));
}

TEST(ExchangeTest, AnImportIsOneStepOfTheSessionsHistory)
{
    EditSession session;
    session.SetDocument(Small());
    // One row changes a record and the other appends one, so a single undo has to take back both
    // kinds of change.
    const std::string csv = "record,等级,姓名\n0,5,李四\n2,7,王五\n";
    const ImportOutcome outcome =
        PlanImport(session.Doc(), kPeople, csv, ExchangeFormat::Csv, TextForm::Traditional);
    ASSERT_TRUE(outcome.plan);
    // The same import in a separate session gives the document to compare with.
    const Document expected = Imported(Small(), kPeople, csv, ExchangeFormat::Csv);
    const EditOutcome done = ApplyImport(session, *outcome.plan);
    ASSERT_TRUE(done.Done()) << GbkToUtf8(done.message);
    EXPECT_TRUE(SameBlocks(session.Doc(), expected));
    EXPECT_EQ(session.Doc().RecordCounts[kPeople], 3);
    EXPECT_EQ(GbkToUtf8(session.UndoDescription()), "导入 人物");
    ASSERT_TRUE(session.Undo().Done());
    EXPECT_TRUE(SameBlocks(session.Doc(), Small()));
    EXPECT_EQ(session.Doc().RecordCounts[kPeople], 2);
    // Nothing is left to undo, so edits and append went into the history as one step, and
    // SetDocument added none.
    EXPECT_FALSE(session.CanUndo());
}

// One file that must be refused, and what the refusal has to say. Rows count from 1: in CSV the
// header is row 1 and the first record row 2, in JSON the first array element is row 1. Row 0
// stands for the whole file, and an empty column means the row as a whole.
struct BadCell {
    const char* what;
    int type;
    ExchangeFormat format;
    std::string file;
    int row;
    std::string column;
    std::string reason;
    TextForm texts = TextForm::Traditional;
};

// Found by gtest through the argument's namespace; failures and test listings then show the short
// name of the case.
void PrintTo(const BadCell& c, std::ostream* os)
{
    *os << c.what;
}

class BadCellTest : public ::testing::TestWithParam<BadCell> {};

// The reason is compared on its own, without the row and column that Message() puts in front of
// it.
TEST_P(BadCellTest, IsRefusedWithItsRowColumnAndReason)
{
    const BadCell& c = GetParam();
    const ImportOutcome outcome = PlanImport(Small(), c.type, c.file, c.format, c.texts);
    ASSERT_FALSE(outcome.plan);
    EXPECT_EQ(outcome.refusal.row, c.row);
    EXPECT_EQ(outcome.refusal.column, c.column);
    EXPECT_EQ(GbkToUtf8(outcome.refusal.reason), c.reason);
}

constexpr ExchangeFormat kCsv = ExchangeFormat::Csv;
constexpr ExchangeFormat kJson = ExchangeFormat::Json;

// A two-byte field takes -32768 to 65535, signed and unsigned together, so 65536 is the first
// value refused. 張三李四王五 needs 6 × 2 = 12 bytes where the field has 10. 头 fails as traditional text
// because it is converted only when the import is told that texts are simplified. Broken JSON is
// reported for the whole file even after a bad row: that input has 27 bytes, and the error is at
// byte 28, its end.
INSTANTIATE_TEST_SUITE_P(
    Cells, BadCellTest,
    ::testing::Values(
        BadCell{"number too wide", kPeople, kCsv, "record,等级\r\n0,1\r\n1,65536\r\n", 3, "等级",
                "数值超出范围：2字节的字段可取 -32768 ... 65535"},
        BadCell{"one-byte number", kPeople, kCsv, "record,技能#4\n0,-129\n", 2, "技能#4",
                "数值超出范围：1字节的字段可取 -128 ... 255"},
        BadCell{"not a number", kPeople, kCsv, "record,等级\n0,abc\n", 2, "等级", "“abc”不是整数"},
        BadCell{"number as text in JSON", kPeople, kJson, R"([{"record":0,"等级":"5"}])", 1, "等级",
                "“5”不是整数"},
        BadCell{"fraction", kPeople, kJson, R"([{"record":0,"等级":1.5}])", 1, "等级",
                "“1.5”不是整数"},
        BadCell{"no Big5 form", kPeople, kCsv, "record,姓名\n0,头\n", 2, "姓名",
                "Big5 无法保存这些字符：头 (U+5934)"},
        BadCell{"no Big5 form from simplified", kPeople, kCsv, "record,姓名\n0,张😀\n", 2, "姓名",
                "Big5 无法保存这些字符：? (U+1F600)", TextForm::Simplified},
        BadCell{"not UTF-8", kPeople, kCsv, "record,姓名\n0,a\xFF\n", 2, "姓名",
                "“a?”不是有效的 UTF-8 文本"},
        BadCell{"text too long", kPeople, kCsv, "record,姓名\n0,張三李四王五\n", 2, "姓名",
                "文本在 Big5 中占 12 字节，字段只有 10 字节"},
        BadCell{"text as number", kPeople, kJson, R"([{"record":0,"姓名":5}])", 1, "姓名",
                "“5”不是文本"},
        BadCell{"odd hex", kPeople, kCsv, "record,备注\n0,hex:ABC\n", 2, "备注",
                "“hex:”之后的“ABC”不是偶数个十六进制数字"},
        BadCell{"not hex digits", kPeople, kCsv, "record,备注\n0,hex:GG\n", 2, "备注",
                "“hex:”之后的“GG”不全是十六进制数字（0-9、A-F）"},
        BadCell{"hex too long", kItems, kCsv, "record,名称\n0,hex:414141414141414141\n", 2, "名称",
                "hex: 给出 9 字节，文本字段只有 8 字节"},
        BadCell{"hex of another width", kPeople, kCsv, "record,坐标\n0,hex:0102\n", 2, "坐标",
                "hex: 给出 2 字节，字段有 3 字节"},
        BadCell{"number for a hex field", kPeople, kCsv, "record,坐标\n0,5\n", 2, "坐标",
                "“5”不是 hex: 加上字段的 3 个字节"},
        BadCell{"reference past the target", kPeople, kCsv, "record,武器\n0,2\n", 2, "武器",
                "第2类没有第2个项目（-1 表示不指向任何项目）"},
        BadCell{"reference below -1", kPeople, kJson, R"([{"record":0,"武器":{"record":-2}}])", 1,
                "武器", "第2类没有第-2个项目（-1 表示不指向任何项目）"},
        BadCell{"reference to a record not appended", kPeople, kCsv,
                "record,技能#3,等级\n0,3,1\n1,1,1\n2,1,abc\n", 2, "技能#3",
                "第1类没有第3个项目（-1 表示不指向任何项目）"},
        BadCell{"record twice", kPeople, kCsv, "record,等级\n1,1\n0,1\n1,2\n", 4, "record",
                "项目 1 已经有一行了（第 2 行）"},
        BadCell{"gap", kPeople, kCsv, "record,等级\n3,1\n", 2, "record",
                "项目 3 前面有空缺：没有项目 2 的行"},
        BadCell{"gap far past the end", kPeople, kCsv, "record,等级\n2,1\n0,x\n999999,1\n", 3,
                "等级", "“x”不是整数"},
        BadCell{"appending to type 0", kGlobal, kCsv, "record,金币\n1,1\n", 2, "record",
                "类 0 不能增加项目：它没有项目 1"},
        BadCell{"negative record", kPeople, kJson, R"([{"record":-1}])", 1, "record",
                "“-1”不是项目编号"},
        BadCell{"record as text in JSON", kPeople, kJson, R"([{"record":"0"}])", 1, "record",
                "“0”不是项目编号"},
        BadCell{"number past 64 bits", kPeople, kJson,
                R"([{"record":0,"等级":18446744073709551615}])", 1, "等级",
                "“18446744073709551615”不是整数"},
        BadCell{"no record column", kPeople, kCsv, "等级\n1\n", 2, "record", "这一行没有项目编号"},
        BadCell{"unknown column", kPeople, kCsv, "record,技能\n0,1\n", 1, "技能",
                "类 1 没有这个名字的字段"},
        BadCell{"unknown JSON key", kPeople, kJson, R"([{"record":0},{"record":1,"x":1}])", 2, "x",
                "类 1 没有这个名字的字段"},
        BadCell{"column twice", kPeople, kCsv, "record,等级,等级\n0,1,1\n", 1, "等级",
                "这一列出现了两次"},
        BadCell{"JSON key twice", kPeople, kJson, R"([{"record":0},{"record":1,"record":0}])", 2,
                "record", "这个键在这一行出现了两次"},
        BadCell{"short row", kPeople, kCsv, "record,等级\n0\n", 2, "",
                "这一行有 1 个单元格，标题行有 2 个"},
        BadCell{"unclosed quote", kPeople, kCsv, "record,姓名\n0,\"ab\n", 2, "",
                "引号括起的单元格没有结束"},
        BadCell{"text after a quote", kPeople, kCsv, "record,姓名\n0,\"ab\"c\n", 2, "",
                "引号括起的单元格后面在逗号之前还有文字"},
        BadCell{"empty file", kPeople, kCsv, "", 0, "", "文件没有标题行"},
        BadCell{"not JSON", kPeople, kJson, "[{", 0, "", "文件不是有效的 JSON：第 3 个字节处出错"},
        BadCell{"broken JSON after a bad row", kPeople, kJson, R"([{"record":0,"等级":"x"},)", 0,
                "", "文件不是有效的 JSON：第 28 个字节处出错"},
        BadCell{"JSON not an array", kPeople, kJson, R"({"record":0})", 0, "",
                "文件不是项目的 JSON 数组"},
        BadCell{"JSON row not an object", kPeople, kJson, "[[0]]", 1, "", "这一行不是 JSON 对象"},
        BadCell{"JSON cell nested deep", kPeople, kJson,
                "[{\"record\":0},{\"record\":1,\"等级\":" + std::string(100000, '[') +
                    std::string(100000, ']') + "}]",
                2, "", "这一行的值嵌套得太深"}));

// Whatever the kinds of fault, the first bad row in the file is the one named.
TEST(ExchangeTest, TheFirstBadRowInTheFileIsNamed)
{
    struct Case {
        std::string file;
        int row;
    };
    // Gaps can be judged only when the file has been read: with records 3, 0 and 2 in that order,
    // record 3 looks like a gap until row 4 supplies record 2, so the bad cell in row 3 is named.
    // With record 5 the gap remains, and its row 2 comes before the bad cell.
    for (const Case& c : {
             Case{"record,等级\n0,abc\n0,1\n", 2},  // a bad cell before a second row of its record
             Case{"record,等级\n5,1\n0,abc\n", 2},  // a gap before a bad cell
             Case{"record,等级\n3,1\n0,abc\n2,1\n", 3},    // record 3 fills up in row 4
             Case{"record,等级\n0,1\n1,2\n1,abc\n", 4},    // the second row of record 1
             Case{"record,等级\n0,1\n1,1,1\n0,abc\n", 3},  // a short row
             Case{"等级,等级,record\n0,1,1\n5,1,1\n", 1},  // the header, rows read after it
         }) {
        SCOPED_TRACE(c.file);
        const ImportOutcome outcome =
            PlanImport(Small(), kPeople, c.file, ExchangeFormat::Csv, TextForm::Traditional);
        ASSERT_FALSE(outcome.plan);
        EXPECT_EQ(outcome.refusal.row, c.row);
    }
}

// A line ends at CRLF, LF or a lone CR, as spreadsheets have written them.
TEST(ExchangeTest, LinesMayEndInCrAlone)
{
    const Document out = Imported(Small(), kPeople, "record,等级\r0,5\r1,6\r", ExchangeFormat::Csv);
    // The name takes bytes 0 to 9, so byte 10 is the low byte of 等级. Record 1 has it one record
    // size further on.
    EXPECT_EQ(out.TypeBlocks[kPeople][10], 5);
    EXPECT_EQ(out.TypeBlocks[kPeople][out.RecordSizes[kPeople] + 10], 6);
}

TEST(ExchangeTest, ARowOverItsBoundIsRefusedWithItsRow)
{
    // One byte more than 16 MiB, so the cell alone puts its row over the bound. It is also far too
    // long for the 10-byte name, yet the bound is the reason given.
    const std::string big((std::size_t{16} << 20) + 1, 'a');
    for (const auto& [file, format] :
         {std::pair{"record,姓名\n0,1\n1," + big + "\n", ExchangeFormat::Csv},
          std::pair{R"([{"record":0},{"record":1,"姓名":")" + big + "\"}]",
                    ExchangeFormat::Json}}) {
        const ImportOutcome outcome =
            PlanImport(Small(), kPeople, file, format, TextForm::Traditional);
        ASSERT_FALSE(outcome.plan);
        // Both files put the long text in their second record; the CSV header adds one to the row.
        EXPECT_EQ(outcome.refusal.row, format == ExchangeFormat::Csv ? 3 : 2);
        EXPECT_EQ(GbkToUtf8(outcome.refusal.reason), "这一行超过了 16 MiB");
    }
}

// A type without fields exports a header alone, and that imports as no change.
TEST(ExchangeTest, ATypeWithoutFieldsRoundTripsAsNoChange)
{
    Document doc = Small();
    // AddType returns the number of the new type, 3 after the three of Small(), which is the
    // number in the refusal below.
    const int empty = AddType(doc, "empty", {}, 0);
    const std::string file = ExportRecords(doc, empty, ExchangeFormat::Csv, TextForm::Traditional);
    EXPECT_EQ(file, "record,label\r\n");
    for (const ExchangeFormat format : {ExchangeFormat::Csv, ExchangeFormat::Json}) {
        const ImportOutcome same =
            PlanImport(doc, empty, ExportRecords(doc, empty, format, TextForm::Traditional), format,
                       TextForm::Traditional);
        ASSERT_TRUE(same.plan) << GbkToUtf8(same.refusal.Message());
        EXPECT_TRUE(same.plan->Empty());
    }
    // Record 0 would be the next one to append, so there is no gap; the row is refused because a
    // type without fields cannot gain records.
    const ImportOutcome row =
        PlanImport(doc, empty, "record\n0\n", ExchangeFormat::Csv, TextForm::Traditional);
    ASSERT_FALSE(row.plan);
    EXPECT_EQ(GbkToUtf8(row.refusal.Message()), "第 2 行，列 record：类 3 没有字段，不能增加项目");
}

TEST(ExchangeTest, ARefusalNamesRowAndColumn)
{
    const ImportRefusal refusal{3, "等级", "X"};
    EXPECT_EQ(GbkToUtf8(refusal.Message()), "第 3 行，列 等级：X");
    // With row 0 the message speaks of the file and leaves out the column.
    EXPECT_EQ(GbkToUtf8(ImportRefusal{0, "", "Y"}.Message()), "文件：Y");
}

}  // namespace
}  // namespace corbelle

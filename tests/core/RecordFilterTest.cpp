/*
 * Checks the text filter that picks records of one type: parsing, the place and wording of its
 * errors, and selection. Tests on the shared sample run tables of filters twice, in GBK and in
 * UTF-8, and expect the same records or the same error from both. Tests on small documents built
 * in memory cover what the sample lacks, such as numbers of one or four bytes, references to
 * absent records and a block that is too short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Layout.h"
#include "core/RecordFilter.h"
#include "core/SavePair.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::BinDir;
using test::Field;
using test::G;

constexpr int kPeople = 1;  // 人物 in the sample

// Loaded on the first call and shared, since no test changes it. If the pair does not load, the
// document is emptied, so the type count is 0 and the assertion before the selections stops that
// test.
const Document& Sample()
{
    static const Document doc = [] {
        Document d;
        RecordedMessages messages;
        LoadLayout(d, BinDir() / "setting.ini", messages);
        if (!LoadSavePair(d, BinDir() / "R1.GRP", BinDir() / "R1.IDX", messages)) d = Document{};
        return d;
    }();
    return doc;
}

std::string Utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

std::vector<int> Select(const Document& doc, int t, const std::string& text, FilterEncoding e)
{
    const RecordFilter::Parsed parsed = RecordFilter::Parse(doc, t, text, e);
    if (!parsed) {
        ADD_FAILURE() << GbkToUtf8(FilterErrorText(parsed.error));
        return {};
    }
    return parsed.filter->Select(doc);
}

// Record numbers are in ascending order, as Select returns them. The table also fixes precedence:
// 且 binds tighter than 或, so 等级 < 7 或 等级 > 40 AND 武器 = 4 keeps 5, 9 and 36, whose level is below
// 7, and drops 13, which is above 40 but lacks weapon 4. 非 takes only the comparison after it
// unless brackets widen it.
struct Selection {
    const char8_t* filter;
    std::vector<int> records;
};

// The sample's people: 等级, "最大 生命", 武器 (a reference to 物品, whose
// 20 to 24 are 秘银 weapons), 称号 and 姓名 as the generator writes them.
const std::vector<Selection> kSelections = {
    {u8"等级 >= 30", {6, 7, 12, 13, 14, 25, 26, 29, 32, 34, 38}},
    {u8"等级>40", {13}},
    {u8"等级 = $1E", {6, 7, 32, 38}},
    {u8"等级 == 30 且 武器 != 15", {6, 38}},
    {u8"姓名 ~ 艾", {0, 21, 28}},
    {u8"姓名 ~ \"琳\"", {0, 17}},
    {u8"称号 = 见习骑士", {0, 10, 20, 30}},
    {u8"称号 = 見習騎士", {0, 10, 20, 30}},
    {u8"称号 = 骑士", {}},
    {u8"\"称号\" ~ “骑士”", {0, 10, 20, 30}},
    {u8"武器 = 21", {0, 4}},
    {u8"武器 ~ 秘银", {0, 4, 13, 28, 30, 33, 34, 38}},
    {u8"武器 ~ 秘銀", {0, 4, 13, 28, 30, 33, 34, 38}},
    {u8"武器 ~ 祕銀", {0, 4, 13, 28, 30, 33, 34, 38}},
    {u8"\"最大 生命\" > 900", {12, 25, 26, 29}},
    {u8"技能2 = 8", {0, 36}},
    {u8"等级 >= 30 且 武器 ~ 秘银", {13, 34, 38}},
    {u8"等级 < 7 或 等级 > 40", {5, 9, 13, 36}},
    {u8"等级 < 7 or 等级 > 40 AND 武器 = 4", {5, 9, 36}},
    {u8"(等级 < 7 或 等级 > 40) 且 非 姓名 ~ 米", {9, 13, 36}},
    {u8"非 等级 >= 10", {4, 5, 9, 27, 36, 37}},
    {u8"not (等级 >= 10 and 等级 <= 39)", {4, 5, 9, 13, 26, 27, 36, 37}},
    {u8"非 非 等级 > 40", {13}},
    {u8"（等级＞＝40）　或　姓名～艾德", {13, 21, 26}},
};

TEST(RecordFilterTest, SelectsTheRecordsThatMeetIt)
{
    ASSERT_GT(Sample().TypeCount(), kPeople);
    for (const Selection& s : kSelections) {
        SCOPED_TRACE(Utf8(s.filter));
        EXPECT_EQ(Select(Sample(), kPeople, G(s.filter), FilterEncoding::Gbk), s.records);
        EXPECT_EQ(Select(Sample(), kPeople, Utf8(s.filter), FilterEncoding::Utf8), s.records);
    }
}

// Columns count characters from 0, not bytes, so one number holds for both encodings: in 等级 50 the
// two characters and the blank put the failure at 3.
struct Refusal {
    const char8_t* filter;
    std::size_t column;
    const char8_t* message;
};

const std::vector<Refusal> kRefusals = {
    {u8"", 0, u8"缺少字段名"},
    {u8"等级 > 3 且", 8, u8"缺少字段名"},
    {u8"等级 >=", 5, u8"缺少要比较的值"},
    {u8"等级 50", 3, u8"缺少比较符（= != < <= > >= ~）"},
    {u8"魅力 > 3", 0, u8"没有这个字段：魅力"},
    {u8"最大 生命 > 3", 0, u8"没有这个字段：最大"},
    {u8"(等级 > 3", 7, u8"缺少右括号"},
    {u8"等级 > 3)", 6, u8"多余的右括号"},
    {u8"等级 > 3 等级 < 5", 7, u8"这里应是“且”“或”或者结尾"},
    {u8"等级 > abc", 5, u8"'abc' is not a valid integer value"},
    {u8"等级 > 99999999999", 5, u8"'99999999999' is not a valid integer value"},
    {u8"姓名 > 艾", 3, u8"文本只能用 = != ~ 比较"},
    {u8"等级 ~ 3", 3, u8"数只能用 = != < <= > >= 比较"},
    {u8"武器 = 秘银斧", 5, u8"引用按编号比较；按所指记录的名字找请用 ~"},
    {u8"姓名 ~ \"艾", 5, u8"引号没有结束"},
    {u8"等级 ! 3", 3, u8"“!”后应是“=”"},
    {u8"且 等级 > 3", 0, u8"缺少字段名"},
};

TEST(RecordFilterTest, RefusesATextThatDoesNotParseAtThePlaceItFails)
{
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(Utf8(r.filter));
        const auto parsed =
            RecordFilter::Parse(Sample(), kPeople, G(r.filter), FilterEncoding::Gbk);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error.column, r.column);
        EXPECT_EQ(GbkToUtf8(parsed.error.message), Utf8(r.message));
        const auto utf8 =
            RecordFilter::Parse(Sample(), kPeople, Utf8(r.filter), FilterEncoding::Utf8);
        ASSERT_FALSE(utf8);
        EXPECT_EQ(utf8.error.column, r.column);
        // Messages are GBK whichever encoding the filter came in, so they compare without
        // conversion.
        EXPECT_EQ(utf8.error.message, parsed.error.message);
    }
}

TEST(RecordFilterTest, ErrorPlacesCountBytesOfTheTextAsGiven)
{
    const auto gbk = RecordFilter::Parse(Sample(), kPeople, G(u8"等级 50"), FilterEncoding::Gbk);
    const auto utf8 =
        RecordFilter::Parse(Sample(), kPeople, Utf8(u8"等级 50"), FilterEncoding::Utf8);
    ASSERT_FALSE(gbk);
    ASSERT_FALSE(utf8);
    // The same place in bytes: 等级 takes 4 bytes in GBK and 6 in UTF-8, plus one blank. The text
    // shown to the user counts characters from 1, so column 3 becomes 4.
    EXPECT_EQ(gbk.error.byteOffset, 5u);
    EXPECT_EQ(utf8.error.byteOffset, 7u);
    EXPECT_EQ(GbkToUtf8(FilterErrorText(gbk.error)),
              Utf8(u8"第 4 个字符处：缺少比较符（= != < <= > >= ~）"));
}

TEST(RecordFilterTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack)
{
    for (const std::string& prefix : {std::string("("), G(u8"非 ")}) {
        std::string text;
        // Each prefix opens one more level, so a parser that recursed without a limit would go
        // 100000 levels deep. The brackets are not closed either, yet the depth must be the error
        // reported.
        for (int i = 0; i < 100000; ++i) text += prefix;
        text += G(u8"等级 > 3");
        const auto parsed = RecordFilter::Parse(Sample(), kPeople, text, FilterEncoding::Gbk);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(GbkToUtf8(parsed.error.message), Utf8(u8"括号或“非”套得太深"));
    }
    // A long flat chain is no nesting.
    std::string chain = G(u8"等级 > 3");
    for (int i = 0; i < 10000; ++i) chain += G(u8" 且 等级 > 3");
    EXPECT_TRUE(RecordFilter::Parse(Sample(), kPeople, chain, FilterEncoding::Gbk));
}

// Writes at the start of field f in record k: the field's offset plus k whole records. The caller
// must pass no more bytes than the field holds, or what follows it is overwritten.
void PutBytes(Document& doc, int t, int k, int f, const std::string& bytes)
{
    const TInfo& d = doc.FieldTables[t][f];
    std::copy(bytes.begin(), bytes.end(),
              doc.TypeBlocks[t].begin() + d.Offset + doc.RecordSizes[t] * k);
}

TEST(RecordFilterTest, NamesRepeatedFieldsBySlotAndReadsTheirValues)
{
    Document doc;
    // Slot 2 is named by a GBK character whose trail byte is "~".
    const std::string tilde = "\x81\x7E";
    const int t = test::AddType(
        doc, "T", {Field(G(u8"技能"), 2), Field(G(u8"技能"), 1), Field(tilde, 4), Field("T3", 3)},
        3);
    PutBytes(doc, t, 1, 0, "\x05\x00");
    PutBytes(doc, t, 2, 1, "\xFF");  // -1 in one byte
    // The length is given because the value starts with NUL bytes, at which a plain literal would
    // end. Low byte first, 00 00 01 00 is 65536.
    PutBytes(doc, t, 0, 2, std::string("\x00\x00\x01\x00", 4));
    EXPECT_EQ(Select(doc, t, G(u8"技能#0 = 5"), FilterEncoding::Gbk), std::vector<int>{1});
    EXPECT_EQ(Select(doc, t, G(u8"技能#1 < 0"), FilterEncoding::Gbk), std::vector<int>{2});
    EXPECT_EQ(Select(doc, t, tilde + "=65536", FilterEncoding::Gbk), std::vector<int>{0});
    // Two fields share this name, so without # and a number the filter is refused.
    EXPECT_FALSE(RecordFilter::Parse(doc, t, G(u8"技能 = 5"), FilterEncoding::Gbk));
    const auto odd = RecordFilter::Parse(doc, t, "T3 = 0", FilterEncoding::Gbk);
    ASSERT_FALSE(odd);
    EXPECT_EQ(GbkToUtf8(odd.error.message), Utf8(u8"这个字段不是 1、2 或 4 字节的数，不能比较"));
}

TEST(RecordFilterTest, ReferencesToMissingRecordsAndShortBlocksMeetNothing)
{
    Document doc;
    const int target = test::AddType(doc, "W", {Field("N", 4, 1)}, 2);
    doc.FieldTables[target][0].IsLabel = 1;
    PutBytes(doc, target, 1, 0, "\xA4\x40");  // 一 in Big5
    const int t = test::AddType(doc, "P", {Field("R", 2, 0, 0, target), Field("V", 2)}, 3);
    PutBytes(doc, t, 0, 0, "\x01\x00");
    PutBytes(doc, t, 1, 0, "\x07\x00");  // no record 7
    PutBytes(doc, t, 2, 0, "\xFF\xFF");
    EXPECT_EQ(Select(doc, t, G(u8"R ~ 一"), FilterEncoding::Gbk), std::vector<int>{0});
    // A reference to no record makes the comparison false instead of an error, so 非 turns it true
    // for records 1 and 2.
    EXPECT_EQ(Select(doc, t, G(u8"非 R ~ 一"), FilterEncoding::Gbk), (std::vector<int>{1, 2}));
    EXPECT_EQ(Select(doc, t, "R < 0", FilterEncoding::Gbk), std::vector<int>{2});
    // A block shorter than its records says: the last record cannot be read.
    doc.TypeBlocks[t].pop_back();
    // Three records of 4 bytes need 12; with 11 left, V of record 2 lacks its last byte and meets
    // no comparison, while records 0 and 1 still read as 0.
    EXPECT_EQ(Select(doc, t, "V = 0", FilterEncoding::Gbk), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace corbelle

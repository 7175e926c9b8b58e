#include "core/ValueScan.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/FieldCodec.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::AddType;
using test::Big5;
using test::Field;
using test::G;
using test::Hex;

// Type 0: 名字 (8, text, label) 等级 (2) 金钱 (4) 小 (1), then 9 bytes no
// field covers; two records of 24 bytes. Type 1: one record of one 2-byte
// number, right after type 0's block.
Document Fixture()
{
    Document doc;
    AddType(doc, G(u8"甲"),
            {Field(G(u8"名字"), 8, 1, 1), Field(G(u8"等级"), 2), Field(G(u8"金钱"), 4),
             Field(G(u8"小"), 1), Field("gap", 9)},
            2);
    doc.FieldTables[0].pop_back();
    AddType(doc, G(u8"乙"), {Field(G(u8"数"), 2)}, 1);
    auto put = [&doc](int t, int k, int at, const std::string& bytes) {
        std::copy(bytes.begin(), bytes.end(),
                  doc.TypeBlocks[t].data() + k * doc.RecordSizes[t] + at);
    };
    put(0, 0, 0, Hex("A4 A4 A4 41"));  // 中, then a lead byte before "A"
    put(0, 0, 8, Hex("C8 00"));        // 等级 200, 金钱 0: 200 as 1, 2 and 4 bytes
    put(0, 0, 16, Hex("C8 00"));       // 200 outside any field
    put(0, 0, 20, Big5(u8"兰"));       // a text outside any field
    put(0, 1, 0, Big5(u8"罗兰"));
    put(0, 1, 23, Hex("C8"));  // the last byte of the block; the next type's starts with 00
    put(1, 0, 0, Hex("00 01"));
    return doc;
}

using Place = std::tuple<int, int, int, int>;  // type, record, offset, width

std::vector<ScanHit> ScanAll(const Document& doc, const ScanQuery& q)
{
    const ScanLayout layout(doc);
    std::vector<ScanHit> hits;
    for (int t = 0; t < doc.TypeCount(); ++t)
        for (int k = 0; k < doc.RecordCounts[t]; ++k)
            layout.ScanRecord(q, t, k, doc.TypeBlocks[t].data() + k * doc.RecordSizes[t], hits);
    return hits;
}

std::vector<Place> Places(const std::vector<ScanHit>& hits)
{
    std::vector<Place> places;
    for (const ScanHit& h : hits) places.emplace_back(h.type, h.record, h.offset, h.width);
    return places;
}

ScanQuery Number(const char* text, std::optional<int> width = std::nullopt)
{
    std::string error;
    std::optional<ScanQuery> q = ScanQuery::Number(text, width, error);
    EXPECT_TRUE(q) << error;
    return *q;
}

TEST(ValueScan, FindsANumberAtEveryWidthInsideAndOutsideFieldsNeverAcrossRecords)
{
    const Document doc = Fixture();
    // Narrowest first at one offset; 00 C8 at the end of record 0 and the
    // block's last byte C8 give only the 1-byte hit.
    const std::vector<Place> expected{{0, 0, 8, 1},  {0, 0, 8, 2},  {0, 0, 8, 4}, {0, 0, 16, 1},
                                      {0, 0, 16, 2}, {0, 0, 16, 4}, {0, 1, 23, 1}};
    EXPECT_EQ(Places(ScanAll(doc, Number("200"))), expected);
    EXPECT_EQ(Places(ScanAll(doc, Number("$C8", 2))),
              (std::vector<Place>{{0, 0, 8, 2}, {0, 0, 16, 2}}));
    // 256 is 00 01: type 1's number, and the 2 bytes C8 00 of record 0 do not hold it.
    EXPECT_EQ(Places(ScanAll(doc, Number("256", 2))), (std::vector<Place>{{1, 0, 0, 2}}));

    const ScanLayout layout(doc);
    EXPECT_EQ(layout.FieldAt(0, 8), 1);
    EXPECT_EQ(layout.FieldAt(0, 10), 2);
    EXPECT_EQ(layout.FieldAt(0, 16), -1);
}

TEST(ValueScan, ManyRecordsInOnePassFindWhatRecordByRecordFinds)
{
    const Document doc = Fixture();
    const ScanLayout layout(doc);
    for (const char* value : {"200", "0", "-56", "256"})
        for (const std::optional<int> width : {std::optional<int>(), std::optional<int>(1),
                                               std::optional<int>(2), std::optional<int>(4)}) {
            std::string error;
            const std::optional<ScanQuery> q = ScanQuery::Number(value, width, error);
            if (!q) continue;
            SCOPED_TRACE(std::string(value) + " width " + std::to_string(width.value_or(0)));
            std::vector<ScanHit> together;
            for (int t = 0; t < doc.TypeCount(); ++t)
                layout.ScanRecords(*q, t, 0, doc.RecordCounts[t], doc.TypeBlocks[t].data(),
                                   together);
            EXPECT_EQ(together, ScanAll(doc, *q));
        }
}

TEST(ValueScan, RefusesWhatTheWidthsCannotHold)
{
    std::string error;
    EXPECT_FALSE(ScanQuery::Number("300", 1, error));
    EXPECT_EQ(error, G(u8"数值超出范围：1字节的字段可取 -128 ... 255"));
    EXPECT_FALSE(ScanQuery::Number("-40000", 2, error));
    EXPECT_EQ(error, G(u8"数值超出范围：2字节的字段可取 -32768 ... 65535"));
    EXPECT_FALSE(ScanQuery::Number("abc", std::nullopt, error));
    EXPECT_EQ(error, "'abc' is not a valid integer value");
    // With every width, those that hold it.
    EXPECT_EQ(Number("40000").Widths(), (std::vector<int>{2, 4}));
    EXPECT_EQ(Number("-1").Widths(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Number("-200").Widths(), (std::vector<int>{2, 4}));
    EXPECT_FALSE(ScanQuery::Text("", error));
}

TEST(ValueScan, FindsATextOnCharacterBoundariesInEitherForm)
{
    const Document doc = Fixture();
    std::string error;
    for (const char8_t* typed : {u8"兰", u8"蘭"}) {
        SCOPED_TRACE(reinterpret_cast<const char*>(typed));
        const std::optional<ScanQuery> q = ScanQuery::Text(G(typed), error);
        ASSERT_TRUE(q) << error;
        EXPECT_EQ(Places(ScanAll(doc, *q)), (std::vector<Place>{{0, 0, 20, 2}, {0, 1, 2, 2}}));
    }
    const std::optional<ScanQuery> both = ScanQuery::Text(G(u8"罗兰"), error);
    ASSERT_TRUE(both);
    EXPECT_EQ(Places(ScanAll(doc, *both)), (std::vector<Place>{{0, 1, 0, 4}}));
    // 中 is A4 A4: found where a character starts, not one byte into it.
    const std::optional<ScanQuery> middle = ScanQuery::Text(G(u8"中"), error);
    ASSERT_TRUE(middle);
    EXPECT_EQ(Places(ScanAll(doc, *middle)), (std::vector<Place>{{0, 0, 0, 2}}));
}

TEST(ValueScan, NarrowsByEachRuleAcrossTwoVersionsOfThePair)
{
    const Document before = Fixture();
    Document after = Fixture();
    after.TypeBlocks[0][8] = 0x2C;  // 等级 200 -> 300 (2C 01)
    after.TypeBlocks[0][9] = 0x01;
    const std::vector<ScanHit> found = ScanAll(before, Number("200"));
    const ScanLayout layout(after);
    const auto narrowed = [&](NarrowRule rule, const ScanQuery* q) {
        std::vector<Place> kept;
        for (ScanHit h : found) {
            const std::uint8_t* record =
                after.TypeBlocks[h.type].data() + h.record * after.RecordSizes[h.type];
            if (layout.Keep(h, rule, q, record))
                kept.emplace_back(h.type, h.record, h.offset, h.width);
        }
        return kept;
    };
    const ScanQuery now = Number("300");
    EXPECT_EQ(narrowed(NarrowRule::ToValue, &now),
              (std::vector<Place>{{0, 0, 8, 2}, {0, 0, 8, 4}}));
    EXPECT_EQ(narrowed(NarrowRule::Changed, nullptr),
              (std::vector<Place>{{0, 0, 8, 1}, {0, 0, 8, 2}, {0, 0, 8, 4}}));
    EXPECT_EQ(narrowed(NarrowRule::Unchanged, nullptr),
              (std::vector<Place>{{0, 0, 16, 1}, {0, 0, 16, 2}, {0, 0, 16, 4}, {0, 1, 23, 1}}));
    EXPECT_EQ(narrowed(NarrowRule::Increased, nullptr),
              (std::vector<Place>{{0, 0, 8, 2}, {0, 0, 8, 4}}));
    // The low byte went from 200 to 44.
    EXPECT_EQ(narrowed(NarrowRule::Decreased, nullptr), (std::vector<Place>{{0, 0, 8, 1}}));

    // A kept hit takes the value now there, so the next step compares with it.
    ScanHit h = found[1];
    ASSERT_TRUE(layout.Keep(h, NarrowRule::Changed, nullptr, after.TypeBlocks[0].data()));
    EXPECT_EQ(h.value, 300);
    EXPECT_EQ(HitValueText(h, after.TypeBlocks[0].data()), "300");
}

TEST(ValueScan, LayoutChecksumFollowsTheFieldsNotTheData)
{
    Document a = Fixture();
    const std::string sum = LayoutChecksum(a);
    a.TypeBlocks[0][0] = 1;
    EXPECT_EQ(LayoutChecksum(a), sum);
    a.FieldTables[0][1].Size = 1;
    EXPECT_NE(LayoutChecksum(a), sum);
    EXPECT_EQ(sum.size(), 16u);
    static_assert(sizeof(ScanHit) == 16);
}

}  // namespace
}  // namespace corbelle

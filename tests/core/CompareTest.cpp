/*
 * Checks the comparison of two save documents, first in memory and then straight from their files.
 * Tests build a small document, edit a copy of it and flatten the resulting comparison into
 * tuples, so that one equality check covers content and order. The in-memory results are checked
 * against lists written out by hand. They then serve as the reference for the file comparison, on
 * chosen and on random pairs, so a failure in the first group also puts the second in doubt. Pairs
 * that do not fit the layout must give the same messages as loading them does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/ChineseText.h"
#include "core/Compare.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/SavePair.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::AddType;
using test::Field;
using test::G;
using test::Hex;
using test::PutField;

// Adds a zero-filled record. The block must stay record count times record size long, so both
// change together: three people of 20 bytes fill 60 bytes, four fill 80.
void AppendRecord(Document& doc, int t)
{
    doc.TypeBlocks[t].resize(doc.TypeBlocks[t].size() + doc.RecordSizes[t], 0);
    ++doc.RecordCounts[t];
}

// Type indexes, which follow the order of the AddType calls in Base.
enum : int { kPeople = 0, kItems = 1 };
// Field indexes of a person, in the order Base lists the fields. An item's name is its field 0.
enum : int { kName, kLevel, kWeapon, kTitle, kSpare };

// People with a name, a level, a weapon (an item) and a title; a 2-byte gap
// at the end of each record that no field covers; items with a name.
Document Base()
{
    Document doc;
    // The sizes 8, 2, 2, 6 and 2 make a 20-byte record: name at offset 0, level at 8, weapon at
    // 10, title at 12 and the last two bytes at 18. The weapon names the type it refers to, so its
    // value is an item's index.
    AddType(doc, G(u8"人物"),
            {Field(G(u8"姓名"), 8, 1, 1), Field(G(u8"等级"), 2),
             Field(G(u8"武器"), 2, 0, 0, kItems), Field(G(u8"称号"), 6, 1), Field("", 2)},
            3);
    // Removes the field but leaves the record size at 20, so bytes 18 and 19 remain in the record
    // without a field.
    doc.FieldTables[kPeople].pop_back();  // the last two bytes stay uncovered
    AddType(doc, G(u8"物品"), {Field(G(u8"名称"), 8, 1, 1)}, 3);
    // The digit makes the names differ, 张三0 to 张三2, so a label shows which record it came from.
    for (int k = 0; k < 3; ++k)
        PutField(doc, kPeople, k, kName, ToTraditionalBig5(G(u8"张三")) + char('0' + k));
    PutField(doc, kItems, 0, 0, ToTraditionalBig5(G(u8"长剑")));
    PutField(doc, kItems, 1, 0, ToTraditionalBig5(G(u8"短刀")));
    PutField(doc, kItems, 2, 0, ToTraditionalBig5(G(u8"铁锤")));
    return doc;
}

using Line = std::tuple<int, int, int, std::string, std::string, ValueForm>;

// Turns the GBK values into UTF-8 so that they compare with the literals in this file. Labels and
// field names are left out; tests that need them check them separately.
std::vector<Line> Lines(const Comparison& c)
{
    std::vector<Line> lines;
    for (const FieldDifference& d : c.fields)
        lines.emplace_back(d.type, d.record, d.field, GbkToUtf8(d.thisValue),
                           GbkToUtf8(d.otherValue), d.form);
    return lines;
}

TEST(CompareTest, EqualDocumentsHaveNoDifferences)
{
    const Document a = Base();
    EXPECT_TRUE(CompareDocuments(a, a).Equal());
}

TEST(CompareTest, EachKindOfFieldDiffersAsItsLineShowsIt)
{
    const Document a = Base();
    Document b = a;
    // The low byte comes first: 0x2C + 0x01 * 256 = 44 + 256 = 300.
    PutField(b, kPeople, 0, kLevel, Hex("2C 01"));  // 300
    PutField(b, kPeople, 1, kName, ToTraditionalBig5(G(u8"李四")));
    PutField(b, kPeople, 1, kWeapon, Hex("02 00"));  // 铁锤
    PutField(b, kPeople, 2, kTitle, Hex("B5 6F"));   // 發: shown as 发
    // Both sides read as 张三2, as the text ends at the zero byte. The 78 behind it is a difference
    // that only the raw bytes can show.
    PutField(b, kPeople, 2, kName,
             Hex("B1 69 A4 54 32 00 78"));  // 張三2, then a byte after the zero
    // Titles are needed on both sides for this case: 髮 and 發 are different bytes that both
    // simplify to 发.
    Document withTitle = a;
    PutField(withTitle, kPeople, 2, kTitle, Hex("BE 76"));  // 髮: shown as 发 too
    // 2 * 20 + 18 = 58, the first of the two uncovered bytes of record 2.
    b.TypeBlocks[kPeople][2 * 20 + 18] = 7;  // a byte of record 2 that no field covers

    const Comparison c = CompareDocuments(withTitle, b);
    // Lines run by record, then by field, with the uncovered bytes last as field -1. The form is
    // Shown where the displayed values differ, Stored where only the traditional characters do,
    // and Hex where the text is the same and just the bytes tell the sides apart. A weapon is
    // shown with the item's name, so the untouched zero reads as item 0, 长剑. Of the gap, only the
    // byte that differs is listed, at its offset in the record.
    const std::vector<Line> expected = {
        {kPeople, 0, kLevel, "0", "300", ValueForm::Shown},
        {kPeople, 1, kName, "张三1", "李四", ValueForm::Shown},
        {kPeople, 1, kWeapon, "0 长剑", "2 铁锤", ValueForm::Shown},
        {kPeople, 2, kName, "hex:B169A45432000000", "hex:B169A45432007800", ValueForm::Hex},
        {kPeople, 2, kTitle, "髮", "發", ValueForm::Stored},
        {kPeople, 2, -1, "+18 hex:00", "+18 hex:07", ValueForm::Hex},
    };
    EXPECT_EQ(Lines(c), expected);
    EXPECT_TRUE(c.records.empty());
    ASSERT_FALSE(c.fields.empty());
    // The label is the record's index followed by its name on this side, even though the name
    // itself is what differs.
    EXPECT_EQ(GbkToUtf8(c.fields[1].label), "1张三1");
    EXPECT_EQ(GbkToUtf8(c.fields[1].fieldName), "姓名");
}

TEST(CompareTest, RecordsOnlyOneSideHasAreListedWithTheirLabels)
{
    const Document a = Base();
    Document b = a;
    AppendRecord(b, kItems);
    PutField(b, kItems, 3, 0, ToTraditionalBig5(G(u8"弓")));
    // Cuts the last person from b. Block and count must shrink together, or the block would no
    // longer hold count times size bytes.
    b.TypeBlocks[kPeople].resize(2 * b.RecordSizes[kPeople]);
    b.RecordCounts[kPeople] = 2;

    const Comparison c = CompareDocuments(a, b);
    // The records both sides share are equal, so a missing or added record must not show up as
    // field differences.
    EXPECT_TRUE(c.fields.empty());
    ASSERT_EQ(c.records.size(), 2u);
    // Lone records are listed by type, whichever side has them. The label comes from the side that
    // holds the record.
    EXPECT_EQ(c.records[0].type, kPeople);
    EXPECT_EQ(c.records[0].record, 2);
    EXPECT_TRUE(c.records[0].onThisSide);
    EXPECT_EQ(GbkToUtf8(c.records[0].label), "2张三2");
    EXPECT_EQ(c.records[1].type, kItems);
    EXPECT_EQ(c.records[1].record, 3);
    EXPECT_FALSE(c.records[1].onThisSide);
    EXPECT_EQ(GbkToUtf8(c.records[1].label), "3弓");
}

TEST(CompareTest, DifferencesFarApartInALargeTypeAreAllFound)
{
    Document a;
    AddType(a, "n", {Field("a", 2), Field("b", 2)}, 1000000, true);
    Document b = a;
    // Both sides of a run's end (runs of 64 KiB: 16,384 of these records).
    for (const int k : {0, 16383, 16384, 999999}) b.TypeBlocks[0][k * 4 + 2] ^= 1;
    const Comparison c = CompareDocuments(a, b);
    ASSERT_EQ(c.fields.size(), 4u);
    EXPECT_EQ(c.fields[1].record, 16383);
    EXPECT_EQ(c.fields[2].record, 16384);
    EXPECT_EQ(c.fields[3].record, 999999);
    // The flipped byte is at offset 2 of a 4-byte record, which is where the second field begins.
    for (const FieldDifference& d : c.fields) EXPECT_EQ(d.field, 1);
}

TEST(CompareTest, AListAtItsLimitStopsAndSaysSo)
{
    Document a;
    AddType(a, "n", {Field("a", 2), Field("b", 2)}, 10);
    Document b = a;
    // Sets the low byte of the first field, giving ten differing records. The record appended next
    // exists only in b.
    for (int k = 0; k < 10; ++k) b.TypeBlocks[0][k * 4] = 1;
    AppendRecord(b, 0);
    const Comparison c = CompareDocuments(a, b, 3);
    EXPECT_EQ(c.fields.size(), 3u);
    // The limit is used up by field differences, so the lone record is not reached; truncated is
    // what tells the caller that more may exist.
    EXPECT_TRUE(c.records.empty());
    EXPECT_TRUE(c.truncated);
    EXPECT_FALSE(c.Equal());
    const Comparison all = CompareDocuments(a, b);
    EXPECT_EQ(all.fields.size(), 10u);
    EXPECT_EQ(all.records.size(), 1u);
    EXPECT_FALSE(all.truncated);
}

TEST(CompareTest, RecomparingKeepsTheListTrueAfterEdits)
{
    Document a = Base();
    const Document b = [&] {
        Document d = a;
        PutField(d, kPeople, 0, kLevel, Hex("05 00"));
        PutField(d, kItems, 1, 0, ToTraditionalBig5(G(u8"斧")));
        return d;
    }();
    Comparison c = CompareDocuments(a, b);
    ASSERT_EQ(c.fields.size(), 2u);

    // Level 0 becomes 5 as in b, so an existing line must go. The edit after it makes level 9
    // against 0, so a new line must appear.
    PutField(a, kPeople, 0, kLevel, Hex("05 00"));  // now the same as the other side
    PutField(a, kPeople, 1, kLevel, Hex("09 00"));
    RecompareRecord(c, a, b, kPeople, 0);
    RecompareRecord(c, a, b, kPeople, 1);
    AppendRecord(a, kItems);
    // The appended item has no partner in b. The whole type is compared again, which also has to
    // keep the line for item 1, whose name still differs.
    RecompareType(c, a, b, kItems);

    const Comparison fresh = CompareDocuments(a, b);
    // The updated list must match a fresh comparison in order too, not just in content.
    EXPECT_EQ(Lines(c), Lines(fresh));
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(c.records[0].record, 3);
    EXPECT_EQ(c.fields.front().record, 1);
}

TEST(CompareTest, DocumentsOfDifferentLayoutsAreRefused)
{
    const Document a = Base();
    Document b = a;
    // The record size alone differs; names, fields and counts are the same, and that is enough to
    // refuse.
    b.RecordSizes[kItems] = 4;
    EXPECT_THROW(CompareDocuments(a, b), Error);
}

// Everything a comparison holds, for comparing two ways of making one.
using Entry =
    std::tuple<int, int, int, std::string, std::string, std::string, std::string, ValueForm>;
using Lone = std::tuple<int, int, bool, std::string>;
// The defaulted comparison covers all three members, so two results that list the same lines but
// disagree on truncated are unequal.
struct Whole {
    std::vector<Entry> fields;
    std::vector<Lone> records;
    bool truncated;
    bool operator==(const Whole&) const = default;
};

Whole WholeOf(const Comparison& c)
{
    Whole w{{}, {}, c.truncated};
    for (const FieldDifference& d : c.fields)
        w.fields.emplace_back(d.type, d.record, d.field, d.label, d.fieldName, d.thisValue,
                              d.otherValue, d.form);
    for (const LoneRecord& r : c.records)
        w.records.emplace_back(r.type, r.record, r.onThisSide, r.label);
    return w;
}

// The two documents written as pairs and compared from the files.
std::optional<Comparison> FromFiles(const Document& a, const Document& b, std::size_t limit,
                                    RecordedMessages& messages)
{
    const test::TempDir dir;
    const test::PairPaths pa = test::WritePair(dir, "R1", a);
    const test::PairPaths pb = test::WritePair(dir, "R2", b);
    return ComparePairFiles(a, pa.grp, pa.idx, pb.grp, pb.idx, messages, nullptr, limit);
}

// CompareDocuments with the same limit is the reference, so both ways must also stop at the same
// place. A fatal failure here leaves only this helper; the calling test goes on with its next
// case.
void ExpectSameAsDocuments(const Document& a, const Document& b, std::size_t limit)
{
    RecordedMessages messages;
    const std::optional<Comparison> files = FromFiles(a, b, limit, messages);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(WholeOf(*files), WholeOf(CompareDocuments(a, b, limit))) << "limit " << limit;
}

TEST(ComparePairFilesTest, ListsWhatComparingTheReadDocumentsLists)
{
    const Document base = Base();
    Document kinds = base;
    PutField(kinds, kPeople, 0, kLevel, Hex("2C 01"));
    PutField(kinds, kPeople, 1, kWeapon, Hex("02 00"));
    PutField(kinds, kPeople, 1, kName, ToTraditionalBig5(G(u8"李四")));
    PutField(kinds, kPeople, 2, kTitle, Hex("B5 6F"));
    kinds.TypeBlocks[kPeople][2 * 20 + 18] = 7;
    Document titled = base;
    PutField(titled, kPeople, 2, kTitle, Hex("BE 76"));
    Document lone = base;
    AppendRecord(lone, kItems);
    PutField(lone, kItems, 3, 0, ToTraditionalBig5(G(u8"弓")));
    lone.TypeBlocks[kPeople].resize(2 * lone.RecordSizes[kPeople]);
    lone.RecordCounts[kPeople] = 2;
    // Adds a field difference beside the two lone records, so limits 1 and 2 cut the result
    // partway through its three entries.
    PutField(lone, kPeople, 1, kWeapon, Hex("01 00"));
    // Many runs and several chunks of one large type.
    Document large;
    AddType(large, "n", {Field("a", 2), Field("b", 2)}, 2'500'000, true);
    Document largeOther = large;
    // At 4 bytes a record, these fall on both sides of 64 KiB run ends, at 1 MiB and 4 MiB, and on
    // the last record.
    for (const int k : {0, 16383, 16384, 32767, 32768, 262144, 1048576, 2499999})
        largeOther.TypeBlocks[0][k * 4 + 2] ^= 1;
    AppendRecord(largeOther, 0);

    // The pairs with lone records are tried both ways round, as each record then changes sides.
    // Pointers avoid copying the 10 MB documents.
    const std::vector<std::pair<const Document*, const Document*>> cases = {
        {&base, &base}, {&titled, &kinds}, {&kinds, &base},
        {&base, &lone}, {&lone, &base},    {&large, &largeOther}};
    // titled against kinds has five differences, so limit 4 cuts the list and limit 5 just holds
    // it.
    for (const auto& [a, b] : cases)
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2},
                                        std::size_t{4}, std::size_t{5}, kMaxListedDifferences})
            ExpectSameAsDocuments(*a, *b, limit);
}

TEST(ComparePairFilesTest, RandomPairsListWhatTheReadDocumentsList)
{
    // The fixed seed makes a failing round repeat on the same standard library; the distribution
    // may give other numbers on another one.
    std::mt19937 random(13);
    const auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    for (int round = 0; round < 150; ++round) {
        Document a;
        const int types = pick(1, 4);
        for (int t = 0; t < types; ++t) {
            std::vector<TInfo> fields;
            for (int f = pick(0, 5); f > 0; --f) {
                const int kind = pick(0, 3);
                // Text takes 2 to 6 bytes, and references and plain numbers take 1, 2 or 4. Kind 3
                // takes 0 to 5, which brings in sizes such as 0, 3 and 5.
                const int size =
                    kind == 3 ? pick(0, 5) : (kind == 0 ? pick(2, 6) : 1 << pick(0, 2));
                // f % 3 repeats names on purpose of the test data: five fields are called f2, f1,
                // f0, f2, f1. A reference may point to its own type or to one added later.
                fields.push_back(Field("f" + std::to_string(f % 3), size, kind == 0 ? 1 : 0,
                                       kind == 0 && pick(0, 1) ? 1 : 0,
                                       kind == 1 ? pick(0, types - 1) : -1));
            }
            if (fields.empty()) fields.push_back(Field("x", pick(1, 3)));
            AddType(a, "t" + std::to_string(t), fields, pick(0, 40));
            // Now and then a gap that no field covers.
            if (pick(0, 2) == 0) {
                // The extra byte belongs to the record size but to no field, and the block is
                // resized to match.
                a.RecordSizes[t] += 1;
                a.TypeBlocks[t].resize(static_cast<std::size_t>(a.RecordSizes[t]) *
                                       static_cast<std::size_t>(a.RecordCounts[t]));
            }
            // Small numbers, so that references mostly name records that exist.
            for (std::uint8_t& byte : a.TypeBlocks[t])
                byte = static_cast<std::uint8_t>(pick(0, 3) ? pick(0, 3) : pick(0, 255));
        }
        Document b = a;
        for (int t = 0; t < types; ++t) {
            Block& block = b.TypeBlocks[t];
            // XOR with a value from 1 to 255 always changes the byte, though a second hit on the
            // same one can undo it. The empty check keeps the index range valid for types without
            // bytes.
            for (int n = pick(0, 4); n > 0 && !block.empty(); --n)
                block[static_cast<std::size_t>(pick(0, static_cast<int>(block.size()) - 1))] ^=
                    static_cast<std::uint8_t>(pick(1, 255));
            const int change = pick(-2, 2);
            // Up to two records are added or removed, never below zero. The fill value in the
            // resize matters only for added ones.
            const int count = std::max(0, b.RecordCounts[t] + change);
            block.resize(
                static_cast<std::size_t>(count) * static_cast<std::size_t>(b.RecordSizes[t]),
                static_cast<std::uint8_t>(pick(0, 2)));
            b.RecordCounts[t] = count;
        }
        const std::size_t limit =
            pick(0, 1) ? kMaxListedDifferences : static_cast<std::size_t>(pick(0, 6));
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsDocuments(a, b, limit);
        // Swapping the sides turns lone records around and takes labels from the other document.
        ExpectSameAsDocuments(b, a, limit);
    }
}

TEST(ComparePairFilesTest, APairThatDoesNotFitTheLayoutIsRefusedAsReadingItIs)
{
    const Document layout = Base();
    const test::TempDir dir;
    const test::PairPaths good = test::WritePair(dir, "R1", layout);
    const std::string data = test::ReadFile(good.grp);
    const std::string index = test::ReadFile(good.idx);
    // People fill 60 bytes and items 24. In the last case the first block ends at 61, which is no
    // multiple of 20, while the lengths of both files are still right.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {data, index.substr(0, 4)},                             // an index of the wrong length
        {data + "x", index},                                    // a data file of the wrong length
        {data, test::Index({61, std::uint32_t(data.size())})},  // a block of part of a record
    };
    for (const auto& [badData, badIndex] : bad) {
        const test::PairPaths other = test::WritePair(dir, "R2", badData, badIndex);
        // The bad pair is given once as each side, since either one can be refused.
        for (const bool otherFirst : {false, true}) {
            const test::PairPaths& first = otherFirst ? other : good;
            const test::PairPaths& second = otherFirst ? good : other;
            RecordedMessages compared;
            EXPECT_FALSE(
                ComparePairFiles(layout, first.grp, first.idx, second.grp, second.idx, compared)
                    .has_value());
            Document read = layout;
            RecordedMessages loaded;
            EXPECT_FALSE(LoadSavePair(read, other.grp, other.idx, loaded));
            // Both ways must report the same texts for the same bad pair; the next check rules out
            // that both are merely silent.
            EXPECT_EQ(compared.texts, loaded.texts);
            EXPECT_FALSE(compared.texts.empty());
        }
    }
    RecordedMessages missing;
    EXPECT_FALSE(
        ComparePairFiles(layout, good.grp, good.idx, dir / "R3.GRP", dir / "R3.IDX", missing)
            .has_value());
    EXPECT_EQ(missing.texts, std::vector<std::string>{"Failed in Opening Files"});
}

TEST(ComparePairFilesTest, APairComparedWithItselfIsReadUnderOneLock)
{
    const Document layout = Base();
    const test::TempDir dir;
    const test::PairPaths pair = test::WritePair(dir, "R1", layout);
    RecordedMessages messages;
    // Both sides name the same two files, so the comparison must not get in its own way when it
    // opens them.
    const std::optional<Comparison> c =
        ComparePairFiles(layout, pair.grp, pair.idx, pair.grp, pair.idx, messages);
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->Equal());
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
}  // namespace corbelle

/*
 * Tests the operations that change a Document's records in memory: reading and writing single
 * fields, appending, numbering and deleting records, and batch arithmetic. The fixture builds a
 * weapons type and a people type that refers to it, and the small helpers reach a field's bytes by
 * type, record and field index. Tests set bytes through these helpers, run one operation, then
 * compare with a copy taken before or built by hand, so that changes outside the target show too.
 * Refused calls must raise Error and leave blocks and counts as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FieldDisplay.h"
#include "core/LittleEndian.h"
#include "core/Operations.h"
#include "core/RecordNumbering.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::Field;
using test::G;
using test::Hex;

// Records whose bytes are all different, so that any stray write shows.
int AddType(Document& doc, const std::string& name, std::vector<TInfo> fields, int count)
{
    return test::AddType(doc, name, std::move(fields), count, true);
}

const std::uint8_t* At(const Document& doc, int t, int k, int f)
{
    // A field lies at its offset within the record plus k whole records. Nothing is checked here,
    // so t, k and f must exist.
    return doc.TypeBlocks[t].data() + doc.FieldTables[t][f].Offset + doc.RecordSizes[t] * k;
}

std::uint8_t* At(Document& doc, int t, int k, int f)
{
    // Casting const away is valid because the caller's document is not const; the address is
    // worked out in one place only.
    return const_cast<std::uint8_t*>(At(static_cast<const Document&>(doc), t, k, f));
}

void Put(Document& doc, int t, int k, int f, const std::string& bytes)
{
    // Copies just the bytes given, with no zero filling and no look at the field's size, so
    // callers pass at most Size bytes.
    std::copy(bytes.begin(), bytes.end(), At(doc, t, k, f));
}

void Put16(Document& doc, int t, int k, int f, int value)
{
    // Keeps the low 16 bits, so a negative value is stored in two's complement and Get16 reads it
    // back with its sign.
    StoreU16Le(At(doc, t, k, f), static_cast<std::uint16_t>(value));
}

int Get16(const Document& doc, int t, int k, int f)
{
    return LoadI16Le(At(doc, t, k, f));
}

std::string Bytes(const Document& doc, int t, int k, int f)
{
    return std::string(reinterpret_cast<const char*>(At(doc, t, k, f)),
                       static_cast<std::size_t>(doc.FieldTables[t][f].Size));
}

// Indexes into the people type's field table; the order must match the list in SetUp. kSlots is
// the number of fields, and so also the first index past the end.
enum : int { kNumber, kName, kHp, kWeapon, kTiny, kWide, kOdd, kMp, kSlots };

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Weapons must be added before people, whose weapon field needs this index as its
        // referenced type.
        weapons =
            AddType(doc, G(u8"武器"), {Field(G(u8"编号"), 2), Field(G(u8"名称"), 6, 1, 1)}, 5);
        // The sizes add up to a record of 22 bytes. The 1-byte field puts the 4-byte one at offset
        // 13, an odd address, and the 3-byte field has a width that is not read as a number.
        people = AddType(doc, G(u8"人物"),
                         {Field(G(u8"编号"), 2), Field(G(u8"名字"), 6, 1, 1), Field("HP", 2),
                          Field(G(u8"武器"), 2, 0, 0, weapons), Field(G(u8"小"), 1),
                          Field(G(u8"大"), 4), Field(G(u8"怪"), 3), Field("MP", 2)},
                         10);
        // Each record's number equals its index, so numbered records appended later carry the
        // sequence on from 10.
        for (int k = 0; k < 10; ++k) Put16(doc, people, k, kNumber, k);
    }

    // Runs `action`, which must raise Error, and checks that the document is
    // exactly as it was.
    template <typename Action>
    void ExpectRefused(Action action)
    {
        // A full copy, taken before the action, so that a change made ahead of the exception is
        // noticed as well.
        const Document before = doc;
        EXPECT_THROW(action(), Error);
        EXPECT_EQ(doc.TypeBlocks, before.TypeBlocks);
        EXPECT_EQ(doc.RecordCounts, before.RecordCounts);
    }

    Document doc;
    int weapons = 0;
    int people = 0;
};

TEST_F(OperationsTest, ReadsNumbersByWidthAndTextsWhole)
{
    struct Case {
        int f;
        const char* bytes;
        const char* text;
    };
    // Widths 1, 2 and 4 read as signed decimals, while 3 bytes come out as hexadecimal pairs in
    // stored order.
    const Case cases[] = {
        {kTiny, "FF", "-1"},
        {kTiny, "7F", "127"},
        {kHp, "00 80", "-32768"},
        {kHp, "E8 03", "1000"},
        {kWide, "FE FF FF FF", "-2"},
        {kWide, "00 00 00 80", "-2147483648"},
        {kOdd, "0A FF 00", "0A FF 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Put(doc, people, 3, c.f, Hex(c.bytes));
        EXPECT_EQ(ReadFieldText(doc, people, 3, c.f), c.text);
    }
    // The trailing zero bytes belong to the result: a text is returned at its full field size, not
    // cut at the first zero.
    Put(doc, people, 3, kName, Hex("A4 FD 00 00 00 00"));
    EXPECT_EQ(ReadFieldText(doc, people, 3, kName), Hex("A4 FD 00 00 00 00"));
}

TEST_F(OperationsTest, WritesStoredBytesZeroFilledAndLeavesTheNextFieldAlone)
{
    // Receives the same changes through Put, with the zero bytes written out, so comparing whole
    // blocks covers the neighbouring fields too.
    Document expected = doc;
    Put(expected, people, 2, kName, Hex("B1 69 A4 54 00 00"));
    WriteFieldText(doc, people, 2, Hex("B1 69 A4 54"), kName);
    EXPECT_EQ(doc.TypeBlocks, expected.TypeBlocks);

    // A text of exactly Size bytes fills the field with no terminator.
    Put(expected, people, 2, kName, "ABCDEF");
    WriteFieldText(doc, people, 2, "ABCDEF", kName);
    EXPECT_EQ(doc.TypeBlocks, expected.TypeBlocks);

    // A number's bytes, whatever its width.
    Put(expected, people, 2, kWide, Hex("FE FF FF FF"));
    // Writing takes the stored bytes even for a number, whereas ReadFieldText returns decimal
    // text, here -2; the two are not each other's inverse.
    WriteFieldText(doc, people, 2, Hex("FE FF FF FF"), kWide);
    EXPECT_EQ(doc.TypeBlocks, expected.TypeBlocks);
}

TEST_F(OperationsTest, FieldsOutsideTheDocumentAreRefused)
{
    struct Where {
        int t, k, f;
    };
    // One past the end and -1 for record, field and type in turn; the fixture holds types 0 and 1,
    // so 2 is the first missing type.
    const Where outside[] = {{people, 10, kHp}, {people, -1, kHp}, {people, 0, kSlots},
                             {people, 0, -1},   {2, 0, 0},         {-1, 0, 0}};
    for (const Where& w : outside) {
        SCOPED_TRACE(testing::Message() << w.t << "," << w.k << "," << w.f);
        ExpectRefused([&] { WriteFieldText(doc, w.t, w.k, Hex("01 00"), w.f); });
        ExpectRefused([&] { (void)ReadFieldText(doc, w.t, w.k, w.f); });
    }
}

// Group members of differing sizes: the record size counts the first
// member's size only, so the later member runs past the record.
TEST_F(OperationsTest, FieldsPastTheirRecordAreRefused)
{
    const int t = AddType(doc, "G", {Field("a", 2), Field("b", 4)}, 3);
    // With b at offset 2 and 4 bytes long, it ends at 6 in a record of 4. In record 2, which
    // starts at 8, it would end at 14, past the block's 12 bytes.
    doc.RecordSizes[t] = 4;
    doc.RecordCounts[t] = 3;
    doc.TypeBlocks[t].resize(12);
    // Record 0's "b" would still lie inside the block, in record 1.
    ExpectRefused([&] { WriteFieldText(doc, t, 0, Hex("01"), 1); });
    ExpectRefused([&] { (void)ReadFieldText(doc, t, 0, 1); });
    ExpectRefused([&] { WriteFieldText(doc, t, 2, Hex("01"), 1); });
}

TEST_F(OperationsTest, AppendsNumberedCopiesOfTheTemplate)
{
    const Document before = doc;
    // Template record 4, three copies, numbered. The new numbers are the records' own indexes, 10
    // to 12, not a count on from the template's 4.
    AppendRecords(doc, people, 4, 3, true);
    ASSERT_EQ(doc.RecordCounts[people], 13);
    ASSERT_EQ(doc.TypeBlocks[people].size(), 13u * 22);
    EXPECT_TRUE(std::equal(before.TypeBlocks[people].begin(), before.TypeBlocks[people].end(),
                           doc.TypeBlocks[people].begin()));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Get16(doc, people, 10 + i, kNumber), 10 + i);
        // Starts after the number field, the one field that may differ from the template.
        for (int f = kName; f < kSlots; ++f)
            EXPECT_EQ(Bytes(doc, people, 10 + i, f), Bytes(doc, people, 4, f));
    }
    EXPECT_EQ(doc.TypeBlocks[weapons], before.TypeBlocks[weapons]);
}

TEST_F(OperationsTest, AppendsRecordZeroForANegativeTemplateWithoutNumbering)
{
    AppendRecords(doc, people, -1, 2, false);
    ASSERT_EQ(doc.RecordCounts[people], 12);
    for (int k = 10; k < 12; ++k)
        for (int f = 0; f < kSlots; ++f)
            EXPECT_EQ(Bytes(doc, people, k, f), Bytes(doc, people, 0, f));
}

// One record at a time, the block's storage moves a few dozen times over
// twenty thousand appends, never once per append (which copies the block
// each time).
TEST_F(OperationsTest, AppendsOneByOneGrowTheBlockGeometrically)
{
    int growths = 0;
    std::size_t capacity = doc.TypeBlocks[people].capacity();
    for (int i = 0; i < 20'000; ++i) {
        AppendRecords(doc, people, 0, 1, true);
        // A changed capacity means the block was moved to new storage.
        if (doc.TypeBlocks[people].capacity() != capacity) {
            ++growths;
            capacity = doc.TypeBlocks[people].capacity();
        }
    }
    EXPECT_EQ(doc.RecordCounts[people], 20'010);
    EXPECT_EQ(Get16(doc, people, 20'009, kNumber), 20'009);
    // Going from 10 to 20010 records is a growth of about 2000 times: 11 steps when the capacity
    // doubles, about 19 when it grows by half.
    EXPECT_LE(growths, 20);
}

TEST_F(OperationsTest, NumbersTheFirstFieldInItsOwnWidth)
{
    // Records 0 to 299 exist, so the next index, 300 or 0x12C, no longer fits the 1-byte number
    // field.
    const int tiny = AddType(doc, "T", {Field("n", 1), Field("x", 3)}, 300);
    const int wide = AddType(doc, "W", {Field("n", 4), Field("x", 1)}, 2);
    AppendRecords(doc, tiny, 0, 2, true);
    AppendRecords(doc, wide, 1, 1, true);
    EXPECT_EQ(Bytes(doc, tiny, 300, 0), Hex("2C"));  // 300 cut to a byte
    EXPECT_EQ(Bytes(doc, tiny, 301, 0), Hex("2D"));
    EXPECT_EQ(Bytes(doc, tiny, 301, 1), Bytes(doc, tiny, 0, 1));
    EXPECT_EQ(Bytes(doc, wide, 2, 0), Hex("02 00 00 00"));
    EXPECT_EQ(Bytes(doc, wide, 2, 1), Bytes(doc, wide, 1, 1));
}

// Numbering is decided by the first field's kind, not by its width alone: a
// 4-byte text first field gets no binary number written into its text.
TEST_F(OperationsTest, NumberFirstIsDecidedByTheFirstFieldsKind)
{
    struct Case {
        const char* what;
        TInfo first;
        std::string refusal;  // empty: numbered
    };
    const Case cases[] = {
        {"1-byte number", Field("n", 1), ""},
        {"2-byte number", Field("n", 2), ""},
        {"4-byte number", Field("n", 4), ""},
        {"2-byte reference", Field("n", 2, 0, 0, 0), ""},
        {"10-byte text", Field("n", 10, 1, 1), G(u8"第一个字段是文本，不能自动设置第一条目值")},
        {"4-byte text", Field("n", 4, 1), G(u8"第一个字段是文本，不能自动设置第一条目值")},
        {"3-byte number", Field("n", 3),
         G(u8"第一个字段是3字节宽的数字：只有1、2、4字节的数字能自动设置第一条目值")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Types pile up in the document over the cases, so each case works on the index it gets
        // back here.
        const int t = AddType(doc, "T", {c.first, Field("x", 2)}, 2);
        EXPECT_EQ(NumberFirstRefusal(doc, t), c.refusal);
        if (c.refusal.empty()) {
            AppendRecords(doc, t, 0, 1, true);
            // Two records existed, so the appended one has index 2, read back in the field's own
            // width.
            EXPECT_EQ(NumericFieldValue(FieldBytes(doc, t, 2, 0), c.first.Size), 2);
        }
    }
    // A type without fields has no first field to number and gets a refusal of its own.
    EXPECT_EQ(NumberFirstRefusal(doc, AddType(doc, "E", {}, 0)),
              G(u8"这一类没有字段，不能自动设置第一条目值"));
}

TEST_F(OperationsTest, DeletesFromTheEndOnly)
{
    const Document before = doc;
    DeleteLastRecords(doc, people, 2);
    EXPECT_EQ(doc.RecordCounts[people], 8);
    // The remaining block must be the first 8 records of 22 bytes, unchanged.
    EXPECT_EQ(doc.TypeBlocks[people],
              Block(before.TypeBlocks[people].begin(), before.TypeBlocks[people].begin() + 8 * 22));
    DeleteLastRecords(doc, people, 0);
    EXPECT_EQ(doc.RecordCounts[people], 8);
    DeleteLastRecords(doc, people, 8);
    EXPECT_EQ(doc.RecordCounts[people], 0);
    EXPECT_TRUE(doc.TypeBlocks[people].empty());
}

// The fields taking part come as their offsets; only those bytes of the
// records in the range change.
TEST_F(OperationsTest, AssignChangesTheGivenFieldsOfTheRangeOnly)
{
    // Known HP values make the sums easy to follow; MP keeps its filler bytes, so its expected sum
    // below is cut to 16 bits like the real one.
    for (int k = 0; k < 10; ++k) Put16(doc, people, k, kHp, 100 + k);
    const Document before = doc;
    const std::vector<std::int32_t> offsets = {doc.FieldTables[people][kHp].Offset,
                                               doc.FieldTables[people][kMp].Offset};
    // Both ends of the range belong to it: records 2, 3 and 4 change.
    EXPECT_TRUE(AssignChecked(doc, people, 2, 4, 5, BatchOperator::Add, offsets));
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const int add = k >= 2 && k <= 4 ? 5 : 0;
        EXPECT_EQ(Get16(doc, people, k, kHp), 100 + k + add);
        EXPECT_EQ(Get16(doc, people, k, kMp),
                  static_cast<std::int16_t>(Get16(before, people, k, kMp) + add));
        for (int f : {kNumber, kName, kWeapon, kTiny, kWide, kOdd})
            EXPECT_EQ(Bytes(doc, people, k, f), Bytes(before, people, k, f));
    }
    EXPECT_EQ(doc.TypeBlocks[weapons], before.TypeBlocks[weapons]);

    // With a buffer, the old values are kept in record-then-offset order.
    std::vector<std::uint16_t> old(4);
    EXPECT_TRUE(AssignChecked(doc, people, 3, 4, 9, BatchOperator::Assign, offsets, old.data()));
    // Old values are those from just before this call, so they include the 5 added above: HP of
    // record 3 is 103 + 5 = 108.
    EXPECT_EQ(old, (std::vector<std::uint16_t>{
                       108, static_cast<std::uint16_t>(Get16(before, people, 3, kMp) + 5), 109,
                       static_cast<std::uint16_t>(Get16(before, people, 4, kMp) + 5)}));
    EXPECT_EQ(Get16(doc, people, 4, kMp), 9);
    // A reversed range changes nothing.
    const Document assigned = doc;
    (void)AssignChecked(doc, people, 4, 2, 1, BatchOperator::Add, offsets);
    EXPECT_EQ(doc.TypeBlocks, assigned.TypeBlocks);
}

TEST_F(OperationsTest, AssignArithmeticIsCutToSixteenBits)
{
    struct Case {
        BatchOperator op;
        int value, operand, result;
    };
    // Results wrap to 16 bits: 300 * 300 = 90000, less 65536, is 24464. Division cuts towards
    // zero, so -7 / 2 is -3, and -32768 / -1 = 32768 wraps back to -32768. None leaves the value
    // alone.
    const Case cases[] = {
        {BatchOperator::Add, 32767, 1, -32768},
        {BatchOperator::Subtract, -32768, 1, 32767},
        {BatchOperator::Multiply, 300, 300, 24464},
        {BatchOperator::Multiply, -32768, -1, -32768},
        {BatchOperator::Divide, -7, 2, -3},
        {BatchOperator::Divide, 7, -2, -3},
        {BatchOperator::Divide, -32768, -1, -32768},
        {BatchOperator::Assign, 12, -9, -9},
        {BatchOperator::None, 12, 3, 12},
    };
    const std::vector<std::int32_t> hp = {doc.FieldTables[people][kHp].Offset};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.op) << " " << c.value << " " << c.operand);
        // Sets the starting value afresh, so no case depends on the result of the one before.
        Put16(doc, people, 0, kHp, c.value);
        (void)AssignChecked(doc, people, 0, 0, static_cast<std::int16_t>(c.operand), c.op, hp);
        EXPECT_EQ(Get16(doc, people, 0, kHp), c.result);
    }
}

}  // namespace
}  // namespace corbelle

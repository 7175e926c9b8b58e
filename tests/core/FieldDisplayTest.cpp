/*
 * Checks the text a list shows for a field or a record. A field line is the name padded to 16
 * bytes, then the value; a reference adds the label of the record it points to, or a mark when
 * there is no such record. Stored text is Big5 and the lines come out in GBK. FieldLineWidthBound
 * has to give a width no smaller than the line, and lookups that reach past a block or a table
 * must give less text instead of reading outside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/FieldDisplay.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::Field;
using test::G;
using test::Hex;

std::string Blanks(std::size_t n)
{
    return std::string(n, ' ');
}

using test::AddType;

// Writes only the bytes given, at block offset RecordSize * k + field offset; the rest of the
// field keeps its old content, so a shorter value needs the field zeroed first. The record number
// is not checked, so it has to exist. A failed length check leaves this helper but not the test
// that called it.
void Put(Document& doc, int t, int k, int f, const std::string& bytes)
{
    const TInfo& d = doc.FieldTables[t][f];
    ASSERT_LE(bytes.size(), static_cast<std::size_t>(d.Size));
    std::copy(bytes.begin(), bytes.end(),
              doc.TypeBlocks[t].begin() + d.Offset + doc.RecordSizes[t] * k);
}

// Slots of the character type.
enum : int {
    // These values index the field list given to AddType in SetUp, so both must keep the same
    // order.
    kNumber,
    kName,
    kHp,
    kWeapon,
    kUnfilled,
    kPosition,
    kMoney,
    kLevel,
    kSchool,
    kItem,
    kLongName,
    kOddReference,
    kSlotCount
};

// Holds three types that refer to each other by number. The fields of the first type name types 1
// and 2 as fixed numbers, so weapons and schools must be added second and third. The item field
// points to type 7, which does not exist, to exercise the missing mark. Schools have records but
// no label field.
class FieldDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        people = AddType(
            doc, G(u8"角色"),
            {Field(G(u8"编号"), 2), Field(G(u8"名字"), 10, 1, 1), Field("HP", 2),
             Field(G(u8"武器"), 2, 0, 0, 1), TInfo{}, Field(G(u8"坐标"), 3), Field(G(u8"金钱"), 4),
             Field(G(u8"等级"), 1), Field(G(u8"门派"), 2, 0, 0, 2), Field(G(u8"物品"), 2, 0, 0, 7),
             Field(G(u8"一个很长很长的名字"), 2), Field(G(u8"怪引用"), 3, 0, 0, 1)},
            13);
        // Records 0 to 3; record 3 is 长剑 in Big5, the others unnamed.
        weapons =
            AddType(doc, G(u8"武器"), {Field(G(u8"名称"), 6, 1, 1), Field(G(u8"攻击"), 2)}, 4);
        Put(doc, weapons, 3, 0, Hex("AA F8 BC 43"));
        Put(doc, weapons, 1, 0, "Axe");
        // No label field.
        schools = AddType(doc, G(u8"门派"), {Field(G(u8"人数"), 2)}, 2);
    }

    Document doc;
    int people = 0;
    int weapons = 0;
    int schools = 0;
};

// The value starts after 16 bytes, and a reference number is padded to 7 before its label, so "3"
// takes 6 blanks and "32767" takes 2. Weapon 0 exists without a name and shows no mark, while 4 is
// one past the last weapon and does. -1 points at nothing and gets neither. The long name has 9
// characters, 18 bytes in GBK, and is neither cut nor followed by a blank.
TEST_F(FieldDisplayTest, FieldLinesShowEachKindOfField)
{
    const std::string mark = MissingTargetMark();
    struct Case {
        int slot;
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {kHp, Hex("64 00"), "HP" + Blanks(14) + "100"},
        {kHp, Hex("00 80"), "HP" + Blanks(14) + "-32768"},
        {kName, Hex("B1 69 A4 54"), G(u8"名字") + Blanks(12) + G(u8"张三")},
        {kName, "", G(u8"名字") + Blanks(12)},
        {kWeapon, Hex("03 00"), G(u8"武器") + Blanks(12) + "3" + Blanks(6) + G(u8"长剑")},
        {kWeapon, Hex("01 00"), G(u8"武器") + Blanks(12) + "1" + Blanks(6) + "Axe"},
        {kWeapon, Hex("00 00"), G(u8"武器") + Blanks(12) + "0" + Blanks(6)},
        {kWeapon, Hex("FF FF"), G(u8"武器") + Blanks(12) + "-1"},
        {kWeapon, Hex("04 00"), G(u8"武器") + Blanks(12) + "4" + Blanks(6) + mark},
        {kWeapon, Hex("FF 7F"), G(u8"武器") + Blanks(12) + "32767" + Blanks(2) + mark},
        {kSchool, Hex("01 00"), G(u8"门派") + Blanks(12) + "1" + Blanks(6)},
        {kItem, Hex("00 00"), G(u8"物品") + Blanks(12) + "0" + Blanks(6) + mark},
        {kUnfilled, "", Blanks(16)},
        {kPosition, Hex("0A FF 00"), G(u8"坐标") + Blanks(12) + "0A FF 00"},
        {kOddReference, Hex("03 00 00"), G(u8"怪引用") + Blanks(10) + "03 00 00"},
        {kMoney, Hex("60 79 FE FF"), G(u8"金钱") + Blanks(12) + "-100000"},
        {kLevel, Hex("FF"), G(u8"等级") + Blanks(12) + "-1"},
        {kLevel, Hex("7F"), G(u8"等级") + Blanks(12) + "127"},
        {kLongName, Hex("05 00"), G(u8"一个很长很长的名字") + "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + ", bytes " +
                     std::to_string(c.bytes.size()));
        Put(doc, people, 5, c.slot, c.bytes);
        EXPECT_EQ(FieldLine(doc, people, 5, c.slot), c.line);
        // The width a list lays the line out by, found without converting.
        EXPECT_EQ(FieldLineWidthBound(doc, people, 5, c.slot), c.line.size());
        // Zeroes the field for the next case. Without this the empty name would still show the
        // bytes of the name before it.
        Put(doc, people, 5, c.slot,
            std::string(static_cast<std::size_t>(doc.FieldTables[people][c.slot].Size), '\0'));
    }
}

// The reference now points into the type that holds it, which has 13 records: 12 (0C 00) is the
// last and shows its label, 13 (0D 00) gets the mark.
TEST_F(FieldDisplayTest, ReferenceToItsOwnTypeShowsTheTargetLabel)
{
    doc.FieldTables[people][kWeapon].RefType = people;
    Put(doc, people, 12, kName, Hex("B1 69 A4 54"));
    Put(doc, people, 0, kWeapon, Hex("0C 00"));
    EXPECT_EQ(FieldLine(doc, people, 0, kWeapon),
              G(u8"武器") + Blanks(12) + "12" + Blanks(5) + G(u8"张三"));
    Put(doc, people, 0, kWeapon, Hex("0D 00"));
    EXPECT_EQ(FieldLine(doc, people, 0, kWeapon),
              G(u8"武器") + Blanks(12) + "13" + Blanks(5) + MissingTargetMark());
}

// The number and the label are joined without a separator, and a record without a label shows its
// number alone. A type number that does not exist gives an empty list.
TEST_F(FieldDisplayTest, RecordLabelsAreTheNumberAndTheLabelText)
{
    Put(doc, people, 12, kName, Hex("B1 69 A4 54"));
    EXPECT_EQ(RecordLabel(doc, people, 12), "12" + G(u8"张三"));
    EXPECT_EQ(LabelText(doc, people, 12), G(u8"张三"));
    EXPECT_EQ(RecordLabel(doc, people, 0), "0");

    EXPECT_EQ(RecordLabelList(doc, weapons),
              (std::vector<std::string>{"0", "1Axe", "2", "3" + G(u8"长剑")}));
    EXPECT_EQ(RecordLabelList(doc, schools), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(LabelText(doc, schools, 1), "");
    EXPECT_TRUE(RecordLabelList(doc, 9).empty());
}

TEST_F(FieldDisplayTest, NothingIsReadOutsideTheBlock)
{
    // The label field reaches past the record size, as an odd group layout
    // can make it.
    doc.FieldTables[weapons][0].Size = 9;
    // A weapon record is 6 + 2 = 8 bytes, so a label of 9 would run into the next record. The
    // label is dropped, but record 3 still exists, so the reference below shows its number without
    // the missing mark.
    EXPECT_EQ(RecordLabelList(doc, weapons), (std::vector<std::string>{"0", "1", "2", "3"}));
    Put(doc, people, 0, kWeapon, Hex("03 00"));
    EXPECT_EQ(FieldLine(doc, people, 0, kWeapon), G(u8"武器") + Blanks(12) + "3" + Blanks(6));
    EXPECT_EQ(FieldLine(doc, weapons, 3, 0), G(u8"名称") + Blanks(12));

    // A block shorter than its count says: the missing records have no label
    // and their lines no value.
    doc.FieldTables[weapons][0].Size = 6;
    // Two whole records stay in the block, so "Axe" in record 1 keeps its label while 2 and 3 have
    // only their numbers.
    doc.TypeBlocks[weapons].resize(static_cast<std::size_t>(doc.RecordSizes[weapons]) * 2);
    EXPECT_EQ(RecordLabelList(doc, weapons), (std::vector<std::string>{"0", "1Axe", "2", "3"}));
    EXPECT_EQ(FieldLine(doc, weapons, 3, 1), G(u8"攻击") + Blanks(12));
    EXPECT_EQ(FieldLine(doc, people, 13, kHp), "HP" + Blanks(14));
    EXPECT_EQ(FieldLineWidthBound(doc, people, 13, kHp), 16u);
    // 16 for the name and 7 for the padded number; the label adds nothing, as weapon 3 now lies
    // past the end of its block.
    EXPECT_EQ(FieldLineWidthBound(doc, people, 0, kWeapon), 23u);
}

TEST_F(FieldDisplayTest, WidthBoundIsNeverBelowTheLine)
{
    // Bytes that do not decode become one "?" each: fewer, never more.
    for (const std::string& bytes : {Hex("A4"), Hex("A4 A4 FF"), Hex("FF FF FF FF FF FF FF FF"),
                                     Hex("80 41"), Hex("F9 F9 A4 A4")}) {
        SCOPED_TRACE(bytes.size());
        // Clears the full 10 bytes first, or the two bytes "80 41" would be followed by what is
        // left of the eight FF bytes before them.
        Put(doc, people, 6, kName, std::string(10, '\0'));
        Put(doc, people, 6, kName, bytes);
        EXPECT_GE(FieldLineWidthBound(doc, people, 6, kName),
                  FieldLine(doc, people, 6, kName).size());
    }
    // A slot outside the field table has no line, not even a padded name, so its width is 0.
    EXPECT_EQ(FieldLineWidthBound(doc, people, 0, 99), 0u);
}

TEST(Present, NumericFieldsOfOtherWidthsShowTheirBytes)
{
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF, 0x10, 0x80, 0x01};
    EXPECT_EQ(FormatNumericField(bytes, 6), "00 0A FF 10 80 01");
    // Starts at the second byte: 0A FF 10 80 is 0x8010FF0A, which is -2146369782 as a signed
    // number. Width 6 is no number width and shows the bytes in hex instead.
    EXPECT_EQ(FormatNumericField(bytes + 1, 4), "-2146369782");
    EXPECT_EQ(FormatNumericField(bytes, 0), "");
    // The array has only six bytes, so a width of 8 must be turned down before anything is read.
    EXPECT_EQ(NumericFieldValue(bytes, 8), std::nullopt);
}

}  // namespace
}  // namespace corbelle

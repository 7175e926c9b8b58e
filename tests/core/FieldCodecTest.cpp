/*
 * Checks how a number becomes the little-endian bytes of a record field and how those bytes are
 * read back. Kind turns a field descriptor into an empty, text, reference or number kind, and
 * EncodeNumber uses that kind to give either the bytes or a refusal in GBK. The later tests send
 * the same values through the edit session, the paste path and the CSV import and compare bytes
 * and refusals, so a rule changed in one path alone fails here. The last test exports two values
 * and imports the file again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/Exchange.h"
#include "core/FieldCodec.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::Field;
using test::G;
using test::Hex;

// The width is weighed before the text flag, so a text slot of width 0 is Empty. IsText has to be
// positive to make a text, since -1 still gives a number. A RefType of 0 already makes a
// reference, to type 0. Only widths the codec can write, such as 1, 2 and 4 for numbers, are
// editable; a field of 3 or 8 bytes keeps its kind but takes no edit.
TEST(FieldKindTest, EachDescriptorHasOneKind)
{
    struct Case {
        const char* what;
        TInfo d;
        FieldClass kind;
        bool editable;
    };
    const Case cases[] = {
        {"unfilled slot", Field("x", 0), FieldClass::Empty, false},
        {"unfilled text slot", Field("x", 0, 1), FieldClass::Empty, false},
        {"negative width", Field("x", -2), FieldClass::Empty, false},
        {"text", Field("x", 6, 1), FieldClass::Text, false},
        // Text before reference: a text field whose RefType is set is a text.
        {"text with a RefType", Field("x", 2, 1, 0, 3), FieldClass::Text, false},
        {"reference", Field("x", 2, 0, 0, 3), FieldClass::Reference, true},
        {"reference of 3 bytes", Field("x", 3, 0, 0, 0), FieldClass::Reference, false},
        {"number", Field("x", 2), FieldClass::Number, true},
        {"number, IsText negative", Field("x", 1, -1), FieldClass::Number, true},
        {"number of 4 bytes", Field("x", 4), FieldClass::Number, true},
        {"number of 3 bytes", Field("x", 3), FieldClass::Number, false},
        {"number of 8 bytes", Field("x", 8), FieldClass::Number, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FieldKind kind = Kind(c.d);
        EXPECT_EQ(kind.what, c.kind);
        EXPECT_EQ(kind.Editable(), c.editable);
        EXPECT_EQ(kind.width, c.d.Size);
        // Only a reference carries a target. The text case with RefType 3 must still give -1, or a
        // caller could follow a link out of a text field.
        EXPECT_EQ(kind.target, c.kind == FieldClass::Reference ? c.d.RefType : -1);
    }
}

// A reference holds a record number, so adding to it or dividing it has no meaning and only Assign
// is taken. Numbers of 1 or 4 bytes, texts and empty slots are turned down even for Assign.
TEST(FieldKindTest, TheBatchTakesTwoByteNumbersAndReferencesOnlyWhenSet)
{
    const FieldKind number = Kind(Field("n", 2));
    const FieldKind reference = Kind(Field("r", 2, 0, 0, 1));
    for (const BatchOperator op : {BatchOperator::Add, BatchOperator::Divide, BatchOperator::None})
        EXPECT_FALSE(BatchTakes(reference, op));
    EXPECT_TRUE(BatchTakes(reference, BatchOperator::Assign));
    EXPECT_TRUE(BatchTakes(number, BatchOperator::Add));
    for (const TInfo& d : {Field("t", 2, 1), Field("n", 1), Field("n", 4), Field("z", 0)})
        EXPECT_FALSE(BatchTakes(Kind(d), BatchOperator::Assign)) << d.Size;
}

// A number may be given in its signed or its unsigned reading, so the range runs from the signed
// minimum to the unsigned maximum: -128 to 255 in one byte, -32768 to 65535 in two. Four bytes
// stop at the signed maximum, 2147483647. For example 40000 is 0x9C40 and is stored low byte first
// as 40 9C.
TEST(FieldCodecTest, APlainNumberTakesItsWidthsRange)
{
    struct Case {
        int width;
        std::int64_t value;
        std::optional<std::string> bytes;  // nothing: refused
    };
    const Case cases[] = {
        {1, -128, Hex("80")},
        {1, 255, Hex("FF")},
        {1, 256, std::nullopt},
        {1, -129, std::nullopt},
        {2, 40000, Hex("40 9C")},
        {2, 65535, Hex("FF FF")},
        {2, -32768, Hex("00 80")},
        {2, 65536, std::nullopt},
        {4, -2147483648LL, Hex("00 00 00 80")},
        {4, 2147483647, Hex("FF FF FF 7F")},
        {4, 2147483648LL, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.value);
        const Encoded encoded = EncodeNumber(Kind(Field("n", c.width)), c.value, 0);
        ASSERT_EQ(encoded.bytes.has_value(), c.bytes.has_value()) << GbkToUtf8(encoded.refusal);
        if (c.bytes) {
            EXPECT_EQ(std::string(encoded.bytes->begin(), encoded.bytes->end()), *c.bytes);
        } else {
            // The expected refusal is built from PlainNumberRange, so the limits in the message
            // have to be the ones the encoder enforces. For width 1 it ends in "-128 ... 255".
            const NumberRange range = PlainNumberRange(c.width);
            EXPECT_EQ(encoded.refusal, G(u8"数值超出范围：") + std::to_string(c.width) +
                                           G(u8"字节的字段可取 ") + std::to_string(range.low) +
                                           " ... " + std::to_string(range.high));
        }
    }
}

// The last argument of EncodeNumber is the number of records in the target type. With 5 records
// the valid numbers are 0 to 4, so 4 is taken and 5 refused. The value -1 points at nothing and is
// taken even when the target type has no records.
TEST(FieldCodecTest, AReferenceIsMinusOneOrAnExistingRecordItsWidthHolds)
{
    const FieldKind two = Kind(Field("r", 2, 0, 0, 3));
    EXPECT_TRUE(EncodeNumber(two, -1, 0));
    EXPECT_TRUE(EncodeNumber(two, 4, 5));
    EXPECT_EQ(EncodeNumber(two, 5, 5).refusal, G(u8"第3类没有第5个项目（-1 表示不指向任何项目）"));
    EXPECT_EQ(EncodeNumber(two, -2, 5).refusal,
              G(u8"第3类没有第-2个项目（-1 表示不指向任何项目）"));
    // Read back as a signed value, 200 in one byte would be -56.
    const FieldKind one = Kind(Field("r", 1, 0, 0, 3));
    // Record 200 exists among the 300, so this refusal comes from the width of the field and not
    // from the record count.
    EXPECT_EQ(EncodeNumber(one, 200, 300).refusal, G(u8"这个引用只有1字节，存不下项目编号 200"));
}

// The digits may be in either case, and no digits at all decode to no bytes, which is a success.
// "GG" has an even length and fails on its digits, while "ABC" has good digits and fails on its
// length, so each refusal is reached on its own.
TEST(FieldCodecTest, HexIsRefusedForWhatIsWrongWithIt)
{
    std::string why;
    EXPECT_EQ(DecodeHex("0aFF", &why), Hex("0A FF"));
    EXPECT_EQ(DecodeHex("", &why), std::string());
    EXPECT_FALSE(DecodeHex("GG", &why));
    EXPECT_EQ(why, G(u8"“hex:”之后的“GG”不全是十六进制数字（0-9、A-F）"));
    EXPECT_FALSE(DecodeHex("ABC", &why));
    EXPECT_EQ(why, G(u8"“hex:”之后的“ABC”不是偶数个十六进制数字"));
}

// A typed edit (the window's input box, corbelle-cli set), a pasted cell and
// an imported one answer "may this number go here" alike, with the same
// bytes or the same refusal.
TEST(FieldCodecTest, SetPasteAndImportTakeTheSameNumbers)
{
    Document doc;
    test::AddType(doc, "G", {Field("a", 2)}, 1);
    // Type P has one field of each editable number width and two records, so that record 1 exists
    // for the edit and for the import row.
    const int t =
        test::AddType(doc, "P", {Field("small", 1), Field("wide", 2), Field("long", 4)}, 2);
    struct Case {
        int f;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {0, "255", true},         {0, "-128", true},    {0, "256", false},
        {0, "-129", false},       {1, "40000", true},   {1, "65535", true},
        {1, "65536", false},      {1, "-32769", false}, {2, "-2147483648", true},
        {2, "4294967295", false},
    };
    const char* names[] = {"small", "wide", "long"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[c.f] << " " << c.value);
        // A new session for each case keeps an earlier value from standing in for one that was
        // refused.
        EditSession typed;
        typed.SetDocument(doc);
        const EditOutcome set = typed.SetField(t, 1, c.f, c.value);

        Block pasted;
        const EditOutcome paste = typed.TypedFieldBytes(t, 0, c.f, c.value, pasted);

        // The file has a header naming the record column and one field, then a single row for
        // record 1, the same record the typed edit changes.
        const std::string csv = std::string("record,") + names[c.f] + "\n1," + c.value + "\n";
        const ImportOutcome import =
            PlanImport(doc, t, csv, ExchangeFormat::Csv, TextForm::Traditional);

        EXPECT_EQ(set.Done(), c.taken) << GbkToUtf8(set.message);
        EXPECT_EQ(paste.Done(), c.taken) << GbkToUtf8(paste.message);
        EXPECT_EQ(import.plan.has_value(), c.taken) << GbkToUtf8(import.refusal.Message());
        if (c.taken) {
            // One row with one field must plan exactly one write, so the plan's whole byte buffer
            // can be compared with the single pasted field.
            ASSERT_EQ(import.plan->Writes(), 1u);
            const Block& imported = import.plan->writes.bytes;
            EXPECT_EQ(pasted, imported);
            EXPECT_TRUE(
                std::equal(imported.begin(), imported.end(), FieldBytes(typed.Doc(), t, 1, c.f)));
        } else {
            EXPECT_EQ(paste.message, set.message);
            // The same range refusal; a number past 32 bits is not read as one at all.
            if (set.status == EditStatus::Refused) {
                EXPECT_EQ(import.refusal.reason, set.message);
            }
        }
    }
}

// What export writes for a number is what the field line shows, and it
// imports back to the same bytes, 255 in one byte included (shown as -1).
TEST(FieldCodecTest, AnExportedNumberImportsBackToItsBytes)
{
    Document doc;
    test::AddType(doc, "G", {Field("a", 2)}, 1);
    const int t = test::AddType(doc, "P", {Field("small", 1), Field("wide", 2)}, 1);
    // 255 is stored as FF and reads back signed as -1; 40 9C is 40000 unsigned and reads back as
    // 40000 - 65536 = -25536.
    test::PutField(doc, t, 0, 0, Hex("FF"));
    test::PutField(doc, t, 0, 1, Hex("40 9C"));
    EXPECT_EQ(ShownValue(doc, t, 0, 0), "-1");
    EXPECT_EQ(ShownValue(doc, t, 0, 1), "-25536");
    const std::string file = ExportRecords(doc, t, ExchangeFormat::Csv, TextForm::Traditional);
    EXPECT_NE(file.find(",-1,-25536"), std::string::npos) << file;
    // The import runs against a copy whose two fields are zero, so the expected bytes differ from
    // what the document already holds and have to come from the file.
    Document zeroed = doc;
    test::PutField(zeroed, t, 0, 0, Hex("00"));
    test::PutField(zeroed, t, 0, 1, Hex("00 00"));
    const ImportOutcome back =
        PlanImport(zeroed, t, file, ExchangeFormat::Csv, TextForm::Traditional);
    ASSERT_TRUE(back.plan);
    ASSERT_EQ(back.plan->Writes(), 2u);
    // The plan keeps the bytes of its writes one after another in a single buffer: the one byte of
    // the first field, then the two of the second.
    EXPECT_EQ(back.plan->writes.bytes, (Block{0xFF, 0x40, 0x9C}));
}

}  // namespace
}  // namespace corbelle

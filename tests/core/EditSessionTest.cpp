/*
 * Drives an EditSession through its edits in memory and checks three things after them: the bytes
 * of the document, the outcome returned, and the undo history. The fixture gives each test a
 * session holding the same patterned document, and snapshots of blocks and counts taken before an
 * edit are compared with those after it or after its undo. Tables of cases pair an input with the
 * status and message expected. One test writes a pair to disk and reads it back, and the last runs
 * random edits against a simple model of the history.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ChineseText.h"
#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/LittleEndian.h"
#include "core/SavePair.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::Field;
using test::G;
using test::Hex;

// Slots of the people type.
enum : int { kNumber, kName, kHp, kWeapon, kTiny, kWide, kOdd, kMp };

// Type 0 of one record, weapons of 5 records, people of 10, and a type with
// no records; every block patterned so that a stray write shows.
Document MakeDocument()
{
    Document doc;
    test::AddType(doc, G(u8"存档"), {Field("a", 2), Field("b", 2)}, 1, true);
    // Five weapons, so a reference to this type may hold 0 to 4, or -1 for none.
    test::AddType(doc, G(u8"武器"), {Field(G(u8"编号"), 2), Field(G(u8"名称"), 6, 1, 1)}, 5, true);
    // The slots lie one after another without padding: number at 0, name at 2, HP at 8, the weapon
    // reference at 10, the 1-byte number at 12, the 4-byte one at 13, the 3-byte one at 17 and MP
    // at 20. A record is therefore 22 bytes. The tests that write bytes by offset depend on this,
    // so a slot added or resized here moves their offsets. The last argument of the reference is
    // the type it points to.
    test::AddType(doc, G(u8"人物"),
                  {Field(G(u8"编号"), 2), Field(G(u8"名字"), 6, 1, 1), Field("HP", 2),
                   Field(G(u8"武器"), 2, 0, 0, 1), Field(G(u8"小"), 1), Field(G(u8"大"), 4),
                   Field(G(u8"怪"), 3), Field("MP", 2)},
                  10, true);
    test::AddType(doc, G(u8"空"), {Field("x", 2)}, 0);
    return doc;
}
// These are the positions of the AddType calls in MakeDocument, and the type numbers in the
// expected messages follow them as well. Reordering the calls means changing all of these
// together.
constexpr int kWeapons = 1;
constexpr int kPeople = 2;
constexpr int kEmpty = 3;

// Copies the whole width of the field, padding zeros included, so an expected value must give
// every byte. A slot that is not there makes FieldBytes throw, which fails the test.
std::string FieldBytesOf(const Document& doc, int t, int k, int f)
{
    const std::uint8_t* p = FieldBytes(doc, t, k, f);
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(doc.FieldTables[t][f].Size));
}

// Reads the field as signed, so stored bytes FF FF come back as -1 and not 65535. Use it on 2-byte
// fields.
int Value16(const Document& doc, int t, int k, int f)
{
    return LoadI16Le(FieldBytes(doc, t, k, f));
}

// What a document is, byte for byte, as the history must restore it.
struct Snapshot {
    // Only the bytes and the record counts are kept: the edits tried here leave the names and
    // field tables alone, so a change to those would not show in a comparison.
    std::vector<Block> blocks;
    std::vector<std::int32_t> counts;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Snap(const Document& doc)
{
    return {doc.TypeBlocks, doc.RecordCounts};
}

// Setting a document leaves the session with no steps and not modified. The tests count on that
// start, and some set a document of their own over this one.
class EditSessionTest : public ::testing::Test {
protected:
    void SetUp() override { session.SetDocument(MakeDocument()); }

    const Document& doc() const { return session.Doc(); }

    // The outcome must be the refusal or failure given, with nothing changed.
    void ExpectUnchanged(const EditOutcome& outcome, const Snapshot& before, EditStatus status,
                         const std::string& message)
    {
        EXPECT_EQ(outcome.status, status);
        EXPECT_EQ(outcome.message, message);
        EXPECT_FALSE(outcome.changed);
        EXPECT_EQ(Snap(doc()), before);
        // These two lines need a session without earlier recorded edits. After an edit that made a
        // step they would fail even if the refused one had changed nothing, which is why some
        // tests compare the snapshots themselves.
        EXPECT_FALSE(session.CanUndo());
        EXPECT_FALSE(session.IsModified());
    }

    EditSession session;
};

TEST_F(EditSessionTest, SetFieldStoresByTheFieldsKind)
{
    struct Case {
        int f;
        std::string text;
        std::string bytes;
    };
    // Numbers are stored low byte first: 300 is 0x012C, so 2C 01. A leading $ marks hexadecimal
    // and a leading blank is accepted. Text is stored in Big5 and filled up with zeros to the 6
    // bytes of the field. Six letters fill it completely, with no zero after them.
    const Case cases[] = {
        {kHp, "300", Hex("2C 01")},
        // From the signed minimum to the unsigned maximum of the width.
        {kHp, "65535", Hex("FF FF")},
        {kHp, "-32768", Hex("00 80")},
        {kTiny, "255", Hex("FF")},
        {kTiny, "-128", Hex("80")},
        {kWide, "$FFFFFFFF", Hex("FF FF FF FF")},
        {kHp, " -1", Hex("FF FF")},
        {kHp, "$7FFF", Hex("FF 7F")},
        {kTiny, "-2", Hex("FE")},
        {kWide, "-2147483648", Hex("00 00 00 80")},
        {kWeapon, "4", Hex("04 00")},
        {kWeapon, "-1", Hex("FF FF")},
        {kName, "刀", Hex("A4 4D 00 00 00 00")},
        {kName, "龙刀", Hex("C0 73 A4 4D 00 00")},  // stored traditional
        {kName, "abcdef", "abcdef"},
    };
    // Each case is undone at its end, so the next one starts from the patterned document again. A
    // value equal to the pattern would make no step and fail the case, so new cases must differ
    // from what record 3 holds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Snapshot before = Snap(doc());
        const EditOutcome outcome = session.SetField(kPeople, 3, c.f, c.text);
        ASSERT_TRUE(outcome) << outcome.message;
        EXPECT_EQ(FieldBytesOf(doc(), kPeople, 3, c.f), c.bytes);
        EXPECT_TRUE(outcome.changed);
        EXPECT_EQ(outcome.change.type, kPeople);
        EXPECT_EQ(outcome.change.firstRecord, 3);
        EXPECT_EQ(outcome.change.lastRecord, 3);
        EXPECT_EQ(outcome.change.fields, std::vector<int>{c.f});
        // The name slot is the one whose text serves as a label, so only its edit tells the caller
        // that labels may need to be drawn again.
        EXPECT_EQ(outcome.change.labels, c.f == kName);
        // Only the field changed: undo gives every byte back.
        ASSERT_TRUE(session.Undo());
        EXPECT_EQ(Snap(doc()), before);
    }
}

TEST_F(EditSessionTest, SetFieldRefusalsAndErrorsChangeNothing)
{
    struct Case {
        int t, k, f;
        std::string text;
        EditStatus status;
        std::string message;
    };
    // Failed stands for text that is not a number and for a type, record or slot that does not
    // exist. Refused stands for a rule on a readable value or on the field itself. The weapon
    // reference takes -1 or an existing record, so 5 is just past the last of the five weapons,
    // and -2 is not taken as another way to say none.
    const Case cases[] = {
        {kPeople, 3, kHp, "abc", EditStatus::Failed, "'abc' is not a valid integer value"},
        {kPeople, 3, kHp, "", EditStatus::Failed, "'' is not a valid integer value"},
        {kPeople, 3, kHp, "1 2", EditStatus::Failed, "'1 2' is not a valid integer value"},
        {kPeople, 3, kWeapon, "5", EditStatus::Refused,
         G(u8"第1类没有第5个项目（-1 表示不指向任何项目）")},
        {kPeople, 3, kWeapon, "-2", EditStatus::Refused,
         G(u8"第1类没有第-2个项目（-1 表示不指向任何项目）")},
        // Three characters of GBK are 6 bytes; a fourth passes the field.
        {kPeople, 3, kName, "一二三四", EditStatus::Refused, "Error of string length"},
        {kPeople, 3, kName, "abcdefg", EditStatus::Refused, "Error of string length"},
        // Fits in GBK (6 bytes) but not in Big5: the euro sign becomes two bytes.
        {kPeople, 3, kName, "abcde€", EditStatus::Refused, "Error of string length"},
        {kPeople, 3, kName, "刀😀", EditStatus::Refused, Utf8ToGbk(Big5LacksMessage({0x1F600}))},
        // A number the width cannot hold is refused with the range it takes.
        {kPeople, 3, kHp, "70000", EditStatus::Refused,
         G(u8"数值超出范围：2字节的字段可取 -32768 ... 65535")},
        {kPeople, 3, kHp, "-32769", EditStatus::Refused,
         G(u8"数值超出范围：2字节的字段可取 -32768 ... 65535")},
        {kPeople, 3, kTiny, "256", EditStatus::Refused,
         G(u8"数值超出范围：1字节的字段可取 -128 ... 255")},
        {kPeople, 3, kTiny, "-129", EditStatus::Refused,
         G(u8"数值超出范围：1字节的字段可取 -128 ... 255")},
        {kPeople, 3, kOdd, "1", EditStatus::Refused,
         G(u8"第6项是3字节宽的数字：这种宽度的字段只显示，不能编辑")},
        {kPeople, 10, kHp, "1", EditStatus::Failed, G(u8"第2类没有第10个项目")},
        {kPeople, 3, 8, "1", EditStatus::Failed, G(u8"第2类没有第8项")},
        {7, 0, 0, "1", EditStatus::Failed, G(u8"没有第7类")},
    };
    // All cases run on one session without a reset, which works because none of them may leave a
    // step or a changed byte behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Snapshot before = Snap(doc());
        ExpectUnchanged(session.SetField(c.t, c.k, c.f, c.text), before, c.status, c.message);
    }
    // The characters Big5 lacks are named in UTF-8, whether or not GBK has them.
    EXPECT_EQ(session.SetField(kPeople, 3, kName, "😀").MessageUtf8(), Big5LacksMessage({0x1F600}));
    EXPECT_EQ(session.SetField(kPeople, 3, kName, "abcdefg").MessageUtf8(),
              "Error of string length");
    // The width is refused before any value is asked for.
    EXPECT_EQ(session.CheckSetField(kPeople, 3, kOdd).status, EditStatus::Refused);
    // The check made before a value is known already finds a missing record, with the same message
    // the edit itself would give.
    EXPECT_EQ(session.CheckSetField(kPeople, 10, kHp).message, G(u8"第2类没有第10个项目"));
    EXPECT_TRUE(session.CheckSetField(kPeople, 3, kName));
}

TEST_F(EditSessionTest, AReferenceMustFitItsField)
{
    // The reference is pointed at a type with 40,000 records, so that record 32768 exists and only
    // the width of the field can stand in the way.
    Document d = MakeDocument();
    const int many = test::AddType(d, "many", {Field("n", 2)}, 40000);
    d.FieldTables[kPeople][kWeapon].RefType = many;
    session.SetDocument(std::move(d));
    // 32767 is the largest record number a signed 2-byte reference can hold. 32768 would be stored
    // as 00 80 and read back as -32768, so it is refused, although a plain number of the same
    // width takes values up to 65535.
    EXPECT_TRUE(session.SetField(kPeople, 0, kWeapon, "32767"));
    const Snapshot before = Snap(doc());
    const EditOutcome outcome = session.SetField(kPeople, 0, kWeapon, "32768");
    EXPECT_EQ(outcome.status, EditStatus::Refused);
    EXPECT_EQ(outcome.message, G(u8"这个引用只有2字节，存不下项目编号 32768"));
    // The accepted edit above has left a step, so ExpectUnchanged cannot be used here and the
    // snapshots are compared directly.
    EXPECT_EQ(Snap(doc()), before);
}

TEST_F(EditSessionTest, AnUnchangedFieldMakesNoStep)
{
    // The present value is given back as text. The stored bytes come out the same, so the edit
    // counts as done, but it leaves no step for the user to undo and does not ask for a save.
    const std::string hp = std::to_string(Value16(doc(), kPeople, 2, kHp));
    const EditOutcome outcome = session.SetField(kPeople, 2, kHp, hp);
    EXPECT_TRUE(outcome);
    EXPECT_FALSE(outcome.changed);
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.IsModified());
}

// A text given exactly as it is shown keeps its bytes, though the way to
// simplified and back is not the identity: 乾 shows as 干, which alone would go
// back as 幹.
TEST_F(EditSessionTest, ATextAsItIsShownKeepsItsCharacters)
{
    ASSERT_TRUE(session.SetField(kPeople, 2, kName, reinterpret_cast<const char*>(u8"乾")));
    ASSERT_EQ(FieldBytesOf(doc(), kPeople, 2, kName), Hex("B0 AE 00 00 00 00"));
    const Snapshot before = Snap(doc());
    const EditOutcome outcome =
        session.SetField(kPeople, 2, kName, reinterpret_cast<const char*>(u8"干"));
    EXPECT_TRUE(outcome);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(Snap(doc()), before);
    // Typed afresh, the same text goes through both conversions.
    ASSERT_TRUE(session.SetField(kPeople, 2, kName, reinterpret_cast<const char*>(u8"干部")));
    // The text given is no longer the one shown, so the old characters are not kept: 干 now becomes
    // 幹 (B7 46), and 部 follows as B3 A1.
    EXPECT_EQ(FieldBytesOf(doc(), kPeople, 2, kName), Hex("B7 46 B3 A1 00 00"));
}

// Builds a request on one record of the people type, record 3 unless told otherwise. The operand
// stays text, because reading it as a number, and failing on it, is part of what Assign does.
AssignRequest Batch(BatchOperator op, std::string operand, std::vector<int> fields, int record = 3)
{
    AssignRequest r;
    r.type = kPeople;
    r.op = op;
    r.operand = std::move(operand);
    r.record = record;
    r.fields = std::move(fields);
    return r;
}

// Builds on Batch with no single record and turns the range on. Both bounds belong to the range,
// so "2" to "4" means three records. They are text as well, which lets a test hand in a bound that
// is not a number.
AssignRequest RangeBatch(BatchOperator op, std::string operand, std::string from, std::string to,
                         std::vector<int> fields)
{
    AssignRequest r = Batch(op, std::move(operand), std::move(fields), -1);
    r.range = true;
    r.from = std::move(from);
    r.to = std::move(to);
    return r;
}

TEST_F(EditSessionTest, AssignComputesCheckedPlainNumbersOnly)
{
    struct Case {
        const char* name;
        BatchOperator op;
        int start;
        const char* operand;
        int hp;      // HP afterwards
        int weapon;  // the reference afterwards (-99: unchanged)
    };
    // Results are kept to 16 bits: 32767 + 1 gives -32768, and 70000 becomes 70000 - 65536 = 4464.
    // Dividing -32768 by -1 gives 32768, which wraps back to the value it started from. The
    // reference changes with Assign alone. It then takes the number without the record check of
    // SetField, so 4464 is stored although there are five weapons.
    const Case cases[] = {
        {"add", BatchOperator::Add, 100, "5", 105, -99},
        {"subtract", BatchOperator::Subtract, 100, "5", 95, -99},
        {"multiply", BatchOperator::Multiply, 100, "2", 200, -99},
        {"divide rounds toward zero", BatchOperator::Divide, -7, "2", -3, -99},
        {"-32768 / -1", BatchOperator::Divide, -32768, "-1", -32768, -99},
        {"wraps", BatchOperator::Add, 32767, "1", -32768, -99},
        {"operand cut to 16 bits", BatchOperator::Assign, 0, "70000", 4464, 4464},
        {"assign sets references", BatchOperator::Assign, 0, "2", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.SetDocument(MakeDocument());
        Document d = MakeDocument();
        // The starting HP is written into the document before the session gets it, not through an
        // edit. The history is then empty, and the undo below can only take back the batch.
        StoreU16Le(FieldBytes(d, kPeople, 3, kHp), static_cast<std::uint16_t>(c.start));
        session.SetDocument(d);
        const int weapon = Value16(doc(), kPeople, 3, kWeapon);
        const std::string name = FieldBytesOf(doc(), kPeople, 3, kName);
        const int tiny = FieldBytes(doc(), kPeople, 3, kTiny)[0];
        const EditOutcome outcome =
            session.Assign(Batch(c.op, c.operand, {kHp, kWeapon, kName, kTiny}));
        ASSERT_TRUE(outcome) << outcome.message;
        EXPECT_EQ(outcome.message, G(u8"赋值完成"));
        EXPECT_EQ(Value16(doc(), kPeople, 3, kHp), c.hp);
        EXPECT_EQ(Value16(doc(), kPeople, 3, kWeapon), c.weapon == -99 ? weapon : c.weapon);
        EXPECT_EQ(FieldBytesOf(doc(), kPeople, 3, kName), name);
        EXPECT_EQ(FieldBytes(doc(), kPeople, 3, kTiny)[0], tiny);
        // Nothing outside record 3 moved; a batch that changed no value made no step.
        EXPECT_EQ(outcome.changed, session.CanUndo());
        // The division of -32768 by -1 ends at the value it began with, so it has no step to undo,
        // and the comparison below holds as it stands.
        if (outcome.changed) {
            ASSERT_TRUE(session.Undo());
        }
        EXPECT_EQ(Snap(doc()), Snap(d));
    }
}

TEST_F(EditSessionTest, AssignOverARangeTouchesThoseRecordsOnly)
{
    const Snapshot before = Snap(doc());
    const EditOutcome outcome =
        session.Assign(RangeBatch(BatchOperator::Add, "5", "2", "4", {kHp, kMp}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.change.firstRecord, 2);
    EXPECT_EQ(outcome.change.lastRecord, 4);
    EXPECT_EQ(outcome.change.fields, (std::vector<int>{kHp, kMp}));
    // Three records times two fields makes the 6 in the description: it counts fields, not
    // records.
    EXPECT_EQ(session.UndoDescription(), G(u8"赋值 6 个字段"));
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        // MakeDocument gives the same pattern on every call, so a fresh document supplies the
        // values from before the batch.
        Document d = MakeDocument();
        const int delta = k >= 2 && k <= 4 ? 5 : 0;
        // The sum is cut to 16 bits as in the batch, since a patterned value near 32767 would wrap
        // when 5 is added.
        EXPECT_EQ(Value16(doc(), kPeople, k, kHp),
                  static_cast<std::int16_t>(Value16(d, kPeople, k, kHp) + delta));
        EXPECT_EQ(Value16(doc(), kPeople, k, kMp),
                  static_cast<std::int16_t>(Value16(d, kPeople, k, kMp) + delta));
    }
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(Snap(doc()), before);
}

TEST_F(EditSessionTest, AssignRefusalsAndErrorsChangeNothing)
{
    struct Case {
        const char* name;
        AssignRequest request;
        EditStatus status;
        std::string message;
    };
    const std::string range = G(u8"范围错误");
    // The order of the checks matters for the message. From is tested before To is even read, and
    // a reversed range is reported before a division by zero. The divisor is tested after it has
    // been cut to 16 bits: 65536 becomes 0. In the last case a valid slot stands before the
    // missing one, so a batch that wrote as it went would leave HP changed.
    const Case cases[] = {
        {"To at the count", RangeBatch(BatchOperator::Add, "1", "0", "10", {kHp}),
         EditStatus::Refused, range},
        {"From below 0", RangeBatch(BatchOperator::Add, "1", "-1", "2", {kHp}), EditStatus::Refused,
         range},
        {"From is checked before To is read", RangeBatch(BatchOperator::Add, "1", "-1", "x", {kHp}),
         EditStatus::Refused, range},
        {"To not a number", RangeBatch(BatchOperator::Add, "1", "0", "x", {kHp}),
         EditStatus::Failed, "'x' is not a valid integer value"},
        {"operand not a number", Batch(BatchOperator::Add, "y", {kHp}), EditStatus::Failed,
         "'y' is not a valid integer value"},
        // Refused before the confirmation, as a bound outside the records is.
        {"reversed range", RangeBatch(BatchOperator::Add, "1", "5", "2", {kHp}),
         EditStatus::Refused, range},
        {"reversed range with nothing to divide",
         RangeBatch(BatchOperator::Divide, "0", "5", "2", {kHp}), EditStatus::Refused, range},
        {"division by zero", RangeBatch(BatchOperator::Divide, "0", "0", "9", {kHp}),
         EditStatus::Refused, "Division by zero"},
        {"division by an operand cut to zero", Batch(BatchOperator::Divide, "65536", {kHp}),
         EditStatus::Refused, "Division by zero"},
        {"no operator the box knows", Batch(BatchOperator::None, "1", {kHp}), EditStatus::Refused,
         G(u8"运算符错误：只能是 ＋ － × ÷ =，或 + - x * /")},
        {"no such slot", Batch(BatchOperator::Add, "1", {kHp, 8}), EditStatus::Failed,
         G(u8"第2类没有第8项")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = Snap(doc());
        const EditOutcome checked = session.CheckAssign(c.request);
        // CheckAssign finds the refusals and the texts that are not numbers, so a dialog can
        // report them before asking for confirmation. The missing slot is the exception: it is
        // Failed with another message and passes the check.
        if (c.status == EditStatus::Refused ||
            c.message.find("valid integer") != std::string::npos) {
            EXPECT_EQ(checked.status, c.status);
            EXPECT_EQ(checked.message, c.message);
        } else {
            EXPECT_TRUE(checked);  // found only when the batch runs
        }
        ExpectUnchanged(session.Assign(c.request), before, c.status, c.message);
    }
}

TEST_F(EditSessionTest, AssignThatChangesNothingIsDoneWithoutAStep)
{
    const Snapshot before = Snap(doc());
    const AssignRequest cases[] = {
        Batch(BatchOperator::Add, "0", {kHp}),                 // values as they were
        Batch(BatchOperator::Add, "1", {kName, kTiny, kOdd}),  // no qualifying field
        Batch(BatchOperator::Add, "1", {kWeapon}),             // a reference is only set
    };
    for (const AssignRequest& request : cases) {
        const EditOutcome outcome = session.Assign(request);
        EXPECT_TRUE(outcome);
        // The message is the same as for a batch that changed values, so a caller who needs to
        // know must look at the changed flag.
        EXPECT_EQ(outcome.message, G(u8"赋值完成"));
        EXPECT_FALSE(outcome.changed);
    }
    EXPECT_EQ(Snap(doc()), before);
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.IsModified());
}

TEST_F(EditSessionTest, AppendCopiesATemplateAndNumbersTheFirstField)
{
    const Snapshot before = Snap(doc());
    // The arguments after the type are the template record, the number of records as text, and
    // whether the first field gets the new record's own index. Three records after ten become 10,
    // 11 and 12.
    const EditOutcome outcome = session.Append(kPeople, 4, "3", true);
    ASSERT_TRUE(outcome) << outcome.message;
    EXPECT_EQ(outcome.message, G(u8"类：人物增加项目：3"));
    EXPECT_TRUE(outcome.change.recordCount);
    EXPECT_EQ(outcome.change.firstRecord, 10);
    EXPECT_EQ(outcome.change.lastRecord, 12);
    ASSERT_EQ(doc().RecordCounts[kPeople], 13);
    for (int k = 10; k < 13; ++k) {
        EXPECT_EQ(Value16(doc(), kPeople, k, kNumber), k);
        // Starts after the number slot, since that is the one field that does not come from
        // template 4.
        for (int f = kName; f <= kMp; ++f)
            EXPECT_EQ(FieldBytesOf(doc(), kPeople, k, f), FieldBytesOf(doc(), kPeople, 4, f));
    }
    EXPECT_EQ(session.UndoDescription(), G(u8"增加 3 个项目"));

    ASSERT_TRUE(session.Append(kPeople, -1, "2", false));  // record 0 is the template
    // Without numbering, the first field is copied like the others: records 13 and 14 both carry
    // the number of record 0.
    EXPECT_EQ(FieldBytesOf(doc(), kPeople, 14, kNumber), FieldBytesOf(doc(), kPeople, 0, kNumber));

    const EditOutcome undone = session.Undo();
    EXPECT_EQ(undone.shownRecord, 12);  // the first appended is gone: the last that stays
    // Takes back the first append as well, so that the redo below repeats that one and shows its
    // first new record, 10.
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(Snap(doc()), before);
    EXPECT_EQ(session.Redo().shownRecord, 10);
}

TEST_F(EditSessionTest, AppendRefusalsAndErrorsChangeNothing)
{
    struct Case {
        int t, templ;
        const char* count;
        bool numberFirst;
        EditStatus status;
        std::string message;
    };
    // The count must be at least 1. A template must exist: record 10 is one past the end of ten,
    // and the empty type has not even the record 0 that -1 stands for, so both end in the same
    // error. The last count is far too large: 2147483647 records of 22 bytes pass the limit on the
    // size of a save, and this must be found before any block grows.
    const Case cases[] = {
        {kPeople, -1, "0", false, EditStatus::Refused, "Wrong Number"},
        {kPeople, -1, "-3", false, EditStatus::Refused, "Wrong Number"},
        {kPeople, -1, "zz", false, EditStatus::Failed, "'zz' is not a valid integer value"},
        {0, -1, "1", false, EditStatus::Refused, G(u8"第0类的项目不能增加，也不能删除")},
        {kPeople, 10, "1", false, EditStatus::Failed, "Stream read error"},
        {kEmpty, -1, "1", false, EditStatus::Failed, "Stream read error"},
        {kPeople, -1, "2147483647", false, EditStatus::Failed,
         G(u8"不能增加 2147483647 个项目：存档会超过 2147483647 字节")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Snapshot before = Snap(doc());
        ExpectUnchanged(session.Append(c.t, c.templ, c.count, c.numberFirst), before, c.status,
                        c.message);
    }
}

TEST_F(EditSessionTest, DeleteKeepsOneRecord)
{
    struct Case {
        int t;
        const char* count;
        EditStatus status;
        std::string message;
    };
    // A delete must leave at least one record, so the allowed counts run from 1 to one less than
    // the records there are: 1 to 9 for people, 1 to 4 for weapons. A type without records gets a
    // message of its own instead of the one for a wrong count.
    const Case cases[] = {
        {kPeople, "0", EditStatus::Refused, "Wrong Number"},
        {kPeople, "10", EditStatus::Refused, "Wrong Number"},
        {kPeople, "-1", EditStatus::Refused, "Wrong Number"},
        {kPeople, "x", EditStatus::Failed, "'x' is not a valid integer value"},
        {kWeapons, "5", EditStatus::Refused, "Wrong Number"},
        {kEmpty, "1", EditStatus::Refused, "No Items of type3"},
        {0, "1", EditStatus::Refused, G(u8"第0类的项目不能增加，也不能删除")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Snapshot before = Snap(doc());
        ExpectUnchanged(session.Delete(c.t, c.count), before, c.status, c.message);
    }
    EXPECT_EQ(session.CheckDelete(kEmpty).message, "No Items of type3");
    EXPECT_EQ(session.CheckAppend(0).status, EditStatus::Refused);
    // This check looks at the type and not at a template. An empty type passes it, though an
    // append from record 0 of that type fails later.
    EXPECT_TRUE(session.CheckAppend(kEmpty));
    EXPECT_EQ(session.CheckDelete(0).status, EditStatus::Refused);
    EXPECT_TRUE(session.CheckDelete(kPeople));

    const Document start = MakeDocument();
    const EditOutcome outcome = session.Delete(kPeople, "3");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.message, G(u8"类：人物删除项目：3"));
    EXPECT_EQ(doc().RecordCounts[kPeople], 7);
    // Records are taken from the end. The comparison runs over the shortened block, so it proves
    // that the first seven records kept their bytes.
    EXPECT_TRUE(std::equal(doc().TypeBlocks[kPeople].begin(), doc().TypeBlocks[kPeople].end(),
                           start.TypeBlocks[kPeople].begin()));
    EXPECT_EQ(session.UndoDescription(), G(u8"删除 3 个项目"));
    // Record 6 is the last of the seven left by the delete. Undo and redo both show it, because it
    // exists on either side of the step.
    EXPECT_EQ(session.Undo().shownRecord, 6);
    EXPECT_EQ(Snap(doc()), Snap(start));
    EXPECT_EQ(session.Redo().shownRecord, 6);
}

TEST_F(EditSessionTest, WriteFieldsIsOneStepAndChecksEveryWriteFirst)
{
    const Snapshot before = Snap(doc());
    const std::vector<FieldBytesWrite> writes = {
        {1, kHp, Block{1, 0}}, {10, kHp, Block{2, 0}}, {11, kName, Block(6, 'a')}};
    // Two records are appended along with the writes, so 10 and 11 are valid targets although the
    // type had ten records. The append and the writes form one step, under the description given.
    const EditOutcome outcome = session.WriteFields(kPeople, 2, writes, G(u8"导入 人物"));
    ASSERT_TRUE(outcome) << outcome.message;
    EXPECT_EQ(doc().RecordCounts[kPeople], 12);
    EXPECT_EQ(Value16(doc(), kPeople, 10, kHp), 2);
    EXPECT_EQ(FieldBytesOf(doc(), kPeople, 11, kName), "aaaaaa");
    // Fields of an appended record that no write names hold what record 0 holds.
    EXPECT_EQ(FieldBytesOf(doc(), kPeople, 11, kMp), FieldBytesOf(doc(), kPeople, 0, kMp));
    // The changed slots are listed once each and in slot order: the name comes first although HP
    // was written before it.
    EXPECT_EQ(outcome.change.fields, (std::vector<int>{kName, kHp}));
    EXPECT_EQ(session.UndoDescription(), G(u8"导入 人物"));
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(Snap(doc()), before);

    struct Case {
        int t, appended;
        std::vector<FieldBytesWrite> writes;
        std::string message;
    };
    // In the first two cases a good write stands before the bad one, so a session that wrote
    // before it had checked them all would leave a changed byte. With one record appended the last
    // valid record is 10, which makes 11 the first that is missing.
    const Case cases[] = {
        {kPeople,
         0,
         {{1, kHp, Block{1, 0}}, {1, kHp, Block{1}}},
         G(u8"第2类的第2项占 2 字节，不是 1 字节")},
        {kPeople, 1, {{1, kHp, Block{1, 0}}, {11, kHp, Block{1, 0}}}, G(u8"第2类没有第11个项目")},
        {kPeople, 0, {{1, 9, Block{1, 0}}}, G(u8"第2类没有第9项")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        session.SetDocument(MakeDocument());
        ExpectUnchanged(session.WriteFields(c.t, c.appended, c.writes, "x"), before,
                        EditStatus::Failed, c.message);
    }
    // Records appended to a type with none start as zeros.
    ASSERT_TRUE(session.WriteFields(kEmpty, 2, {}, "x"));
    // With no record 0 to copy, the two new records of 2 bytes come out as 4 zero bytes.
    EXPECT_EQ(doc().TypeBlocks[kEmpty], Block(4, 0));
}

TEST_F(EditSessionTest, BytesTypedInARunAreOneStep)
{
    const Snapshot before = Snap(doc());
    const std::string hpAndWeapon =
        FieldBytesOf(doc(), kPeople, 3, kHp) + FieldBytesOf(doc(), kPeople, 3, kWeapon);
    // HP's two bytes and the first of 武器, typed one after another.
    ASSERT_TRUE(session.WriteBytes(kPeople, 3, 8, Block{0x11}));
    // The last argument asks to join the step before. Offset 9 follows directly on the byte at 8,
    // so the two writes become one step.
    ASSERT_TRUE(session.WriteBytes(kPeople, 3, 9, Block{0x22}, true));
    const EditOutcome third = session.WriteBytes(kPeople, 3, 10, Block{0x33}, true);
    ASSERT_TRUE(third) << third.message;
    // The outcome tells of the whole run and not just the last byte: bytes 8 and 9 are HP and byte
    // 10 is the first of the weapon reference.
    EXPECT_EQ(third.change.fields, (std::vector<int>{kHp, kWeapon}));
    EXPECT_FALSE(third.change.labels);
    EXPECT_EQ(FieldBytesOf(doc(), kPeople, 3, kHp), Hex("11 22"));
    EXPECT_EQ(session.UndoDescription(), G(u8"修改 3 个字节"));
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(Snap(doc()), before);
    EXPECT_FALSE(session.CanUndo());
    ASSERT_TRUE(session.Redo());
    EXPECT_EQ(FieldBytesOf(doc(), kPeople, 3, kHp) + FieldBytesOf(doc(), kPeople, 3, kWeapon)[0],
              Hex("11 22 33"));
    // Guards the test itself: had the pattern already held these bytes, the comparisons above
    // would prove nothing.
    EXPECT_NE(hpAndWeapon.substr(0, 3), Hex("11 22 33"));

    // A byte away from the run, another record, or a run not asked to go on
    // is a step of its own; so is a write after an undo.
    ASSERT_TRUE(session.WriteBytes(kPeople, 3, 15, Block{0x44}, true));
    // Offset 16 would follow on the byte at 15, but that one was written in record 3.
    ASSERT_TRUE(session.WriteBytes(kPeople, 4, 16, Block{0x55}, true));
    ASSERT_TRUE(session.WriteBytes(kPeople, 4, 17, Block{0x66}));
    ASSERT_TRUE(session.Undo());
    // Offset 17 follows on 16 in the same record and asks to join, yet it must stand alone,
    // because an undo came in between.
    ASSERT_TRUE(session.WriteBytes(kPeople, 4, 17, Block{0x77}, true));
    int steps = 0;
    while (session.CanUndo()) {
        ASSERT_TRUE(session.Undo());
        ++steps;
    }
    // The run of three bytes, the byte at 15, the one at 16 and the last one at 17 make four. The
    // first write at 17 had been undone and was replaced, so it does not count.
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(Snap(doc()), before);

    // A label's bytes say that labels may read differently.
    const EditOutcome label = session.WriteBytes(kPeople, 0, 2, Block{'X', 'Y'});
    // Offset 2 is where the name begins, so two bytes there touch that slot alone.
    ASSERT_TRUE(label);
    EXPECT_TRUE(label.change.labels);
    EXPECT_EQ(label.change.fields, (std::vector<int>{kName}));
}

TEST_F(EditSessionTest, BytesOutsideTheRecordAreRefused)
{
    const Snapshot before = Snap(doc());
    struct Case {
        int k, offset;
        Block bytes;
        EditStatus status;
        std::string message;
    } const cases[] = {
        {0, 21, Block{1, 2}, EditStatus::Refused,
         G(u8"从偏移 21 起的 2 个字节不在第2类的项目之内")},
        {0, -1, Block{1}, EditStatus::Refused, G(u8"从偏移 -1 起的 1 个字节不在第2类的项目之内")},
        {0, 0, Block{}, EditStatus::Refused, G(u8"从偏移 0 起的 0 个字节不在第2类的项目之内")},
        {10, 0, Block{1}, EditStatus::Failed, G(u8"第2类没有第10个项目")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectUnchanged(session.WriteBytes(kPeople, c.k, c.offset, c.bytes), before, c.status,
                        c.message);
    }
}

TEST_F(EditSessionTest, APlusOrMinusBatchKeepsNoValues)
{
    // Two slots on the same bytes: undo must take the operand away from each in turn.
    Document d = MakeDocument();
    // The copy keeps the offset and size of HP and becomes slot 8, a second way to the same two
    // bytes.
    TInfo twin = d.FieldTables[kPeople][kHp];
    twin.Name = "HP2";
    d.FieldTables[kPeople].push_back(twin);
    session.SetDocument(std::move(d));
    const Snapshot before = Snap(doc());
    // Each record's HP gets 30000 twice, once through each slot, so the sum wraps in 16 bits.
    // Subtracting the same operand just as often, wrapping too, gives the old value back exactly,
    // and that is why the step need not store old values.
    const AssignRequest plus = RangeBatch(BatchOperator::Add, "30000", "0", "9", {kHp, kMp, 8});
    ASSERT_TRUE(session.Assign(plus));
    const std::size_t plusBytes = session.History().Bytes();
    ASSERT_TRUE(session.Assign(RangeBatch(BatchOperator::Subtract, "-7", "0", "9", {kHp, 8})));
    ASSERT_TRUE(session.Undo());
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(Snap(doc()), before);
    ASSERT_TRUE(session.Redo());
    // One redo brings back the first batch alone: twice 30000, with the second batch still undone.
    EXPECT_EQ(Value16(doc(), kPeople, 4, kHp),
              static_cast<std::int16_t>(Value16(MakeDocument(), kPeople, 4, kHp) + 60000));
    // An assignment over the same fields keeps two bytes a field.
    ASSERT_TRUE(session.Assign(RangeBatch(BatchOperator::Assign, "1", "0", "9", {kHp, kMp, 8})));
    // Three slots in ten records are 30 fields of 2 bytes, so the assignment must keep at least 60
    // bytes. An old value cannot be worked out from the value assigned. The undone subtraction was
    // discarded by this new edit, so it adds nothing to the difference.
    EXPECT_GE(session.History().Bytes() - plusBytes, 30 * sizeof(std::uint16_t));
    // The allowance of 400 bytes is for the step's own bookkeeping, whatever the number of fields.
    EXPECT_LT(plusBytes, 30 * sizeof(std::uint16_t) + 400);
}

TEST_F(EditSessionTest, FieldsOfNoBytesAreWrittenAsNothing)
{
    Document d = MakeDocument();
    // Slot 0 has no width and slot 1 has two bytes, so the records still have a size and the type
    // can be appended to.
    const int t = test::AddType(d, "zero", {Field("none", 0, 1), Field("n", 2)}, 2);
    session.SetDocument(std::move(d));
    const Snapshot before = Snap(doc());
    // An unfilled slot holds nothing to edit, whatever its IsText says.
    EXPECT_EQ(session.SetField(t, 0, 0, "").status, EditStatus::Refused);
    // An empty block matches the field's size of 0, so the write is accepted. It changes no byte
    // and therefore makes no step.
    EXPECT_TRUE(session.WriteFields(t, 0, {{1, 0, Block()}}, "x"));
    EXPECT_EQ(Snap(doc()), before);
    EXPECT_FALSE(session.CanUndo());
    // With records appended, the step is made and taken back.
    ASSERT_TRUE(session.WriteFields(t, 1, {{2, 0, Block()}}, "x"));
    // The appended record is what the step holds, and undo removes it although its only write had
    // no bytes.
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(Snap(doc()), before);
}

TEST_F(EditSessionTest, StepsAreNamedForTheMenu)
{
    ASSERT_TRUE(session.SetField(kPeople, 0, kWeapon, "1"));
    EXPECT_EQ(session.UndoDescription(), G(u8"修改 武器"));
    // With nothing to redo the description is empty instead of an error, so a menu may ask at any
    // time.
    EXPECT_EQ(session.RedoDescription(), "");
    ASSERT_TRUE(
        session.Assign(RangeBatch(BatchOperator::Assign, "7", "0", "7", {kHp, kWeapon, kMp})));
    // Records 0 to 7 are eight, times three slots gives 24. The reference counts too, because this
    // batch is an assignment.
    EXPECT_EQ(session.UndoDescription(), G(u8"赋值 24 个字段"));
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.UndoDescription(), G(u8"修改 武器"));
    EXPECT_EQ(session.RedoDescription(), G(u8"赋值 24 个字段"));
}

TEST_F(EditSessionTest, ModifiedFollowsTheSavedPosition)
{
    EXPECT_FALSE(session.IsModified());
    ASSERT_TRUE(session.SetField(kPeople, 0, kHp, "1"));
    EXPECT_TRUE(session.IsModified());
    ASSERT_TRUE(session.Undo());
    EXPECT_FALSE(session.IsModified());  // back where the pair was read
    ASSERT_TRUE(session.Redo());
    // From here the saved position is the state after the first edit, no longer the one the
    // session started with.
    session.MarkSaved();
    EXPECT_FALSE(session.IsModified());
    ASSERT_TRUE(session.Undo());
    EXPECT_TRUE(session.IsModified());  // before the save
    ASSERT_TRUE(session.Redo());
    EXPECT_FALSE(session.IsModified());

    // A new edit after an undo discards the saved position with the redo.
    ASSERT_TRUE(session.Undo());
    ASSERT_TRUE(session.SetField(kPeople, 0, kHp, "2"));
    EXPECT_FALSE(session.CanRedo());
    ASSERT_TRUE(session.Undo());
    // This is the state the document was set with, but the save came later, and the step leading
    // to the saved state is gone. No undo or redo can reach it any more.
    EXPECT_TRUE(session.IsModified());
    EXPECT_FALSE(session.Undo());  // nothing left: refused, nothing changed
}

TEST_F(EditSessionTest, TheBoundDropsTheOldestSteps)
{
    ASSERT_TRUE(session.Delete(kPeople, "1"));
    // The cost of a step is measured here instead of being written down as a number, so the test
    // does not depend on how the history lays out its data.
    const std::size_t deleteStep = session.History().Bytes();
    ASSERT_TRUE(session.Delete(kPeople, "1"));
    const std::size_t two = session.History().Bytes();
    // Room for two deletes, not three: the first goes, and with it the saved position.
    EXPECT_EQ(session.SetHistoryBound(two + deleteStep / 2), 0);
    // Three deletes of about equal size need more than the room for two and a half, so one step
    // has to go to make place for this one.
    const EditOutcome third = session.Delete(kPeople, "1");
    ASSERT_TRUE(third);
    EXPECT_EQ(third.droppedSteps, 1);
    EXPECT_TRUE(session.History().Dropped());
    EXPECT_EQ(session.History().StepCount(), 2u);
    ASSERT_TRUE(session.Undo());
    ASSERT_TRUE(session.Undo());
    EXPECT_FALSE(session.CanUndo());
    // Three records were deleted and two deletes undone: 10 - 3 + 2 = 9. The record taken by the
    // dropped step stays gone.
    EXPECT_EQ(doc().RecordCounts[kPeople], 9);
    EXPECT_TRUE(session.IsModified());  // the read state cannot come back
    session.MarkSaved();
    EXPECT_FALSE(session.IsModified());
}

TEST_F(EditSessionTest, AStepLargerThanTheBoundIsAskedAbout)
{
    ASSERT_TRUE(session.SetField(kPeople, 0, kHp, "1"));
    ASSERT_TRUE(session.Append(kPeople, -1, "1000", false));
    // No step is dropped, so the edit and the append of 1000 records fit into 1000 bytes together.
    // The append does not keep the 22,000 bytes it added.
    ASSERT_EQ(session.SetHistoryBound(1000), 0);
    std::vector<std::size_t> asked;
    bool goOn = false;
    // The answer is read from a variable captured by reference, so the test can change it later
    // without setting another question.
    session.SetOversizeQuestion([&](std::size_t bytes, std::size_t bound) {
        asked.push_back(bytes);
        EXPECT_EQ(bound, 1000u);
        return goOn;
    });
    const Snapshot before = Snap(doc());
    // Ten records and the thousand appended make 1010, so 1009 is the last. Two fields of 2 bytes
    // in each come to 4040 bytes of old values, four times the bound.
    const AssignRequest all = RangeBatch(BatchOperator::Assign, "9", "0", "1009", {kHp, kMp});
    const EditOutcome stopped = session.Assign(all);
    EXPECT_EQ(stopped.status, EditStatus::Cancelled);
    EXPECT_EQ(Snap(doc()), before);
    // Stopping must cost nothing: the earlier steps are still there, as the question comes before
    // the history gives up any of them.
    EXPECT_TRUE(session.CanUndo());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_GT(asked[0], 4040u);

    goOn = true;
    const EditOutcome done = session.Assign(all);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done.changed);
    // The edit is made but leaves no step, and the outcome says so, which lets the caller tell the
    // user that it cannot be undone.
    EXPECT_TRUE(done.unrecorded);
    EXPECT_EQ(Value16(doc(), kPeople, 5, kMp), 9);
    EXPECT_FALSE(session.CanUndo());  // the earlier edit cannot be undone past it
    EXPECT_TRUE(session.IsModified());
    // Small steps are still recorded, without a question.
    const EditOutcome small = session.SetField(kPeople, 0, kHp, "5");
    ASSERT_TRUE(small.changed);
    EXPECT_EQ(asked.size(), 2u);  // once for each try of the batch
    EXPECT_TRUE(session.CanUndo());
    ASSERT_TRUE(session.Undo());
    // Undoing the small step leads back to the state after the unrecorded batch, which is not the
    // one last read or saved.
    EXPECT_TRUE(session.IsModified());
}

TEST_F(EditSessionTest, ReadingAPairStartsTheHistoryAfresh)
{
    test::TempDir dir;
    (void)WriteSavePair(doc(), dir / "R1.GRP", dir / "R1.IDX");
    // Made after the files were written, so the pair on disk holds the document without this edit
    // and reading it must make the edit vanish.
    ASSERT_TRUE(session.SetField(kPeople, 0, kHp, "1"));
    RecordedMessages messages;
    ASSERT_TRUE(session.ReadPair(dir / "R1.GRP", dir / "R1.IDX", messages));
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.IsModified());
    EXPECT_EQ(Snap(doc()), Snap(MakeDocument()));

    // A pair that cannot be read keeps the document and its history.
    ASSERT_TRUE(session.SetField(kPeople, 0, kHp, "1"));
    EXPECT_FALSE(session.ReadPair(dir / "none.GRP", dir / "none.IDX", messages));
    EXPECT_TRUE(session.CanUndo());
}

// Random edits of every kind. Undoing every step gives the document read at
// the start, redoing every step the document at the end, and undo and redo
// interleaved at random match a model: the states in order and a position.
TEST(EditSessionProperty, UndoAndRedoMatchAModel)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed repeats the same edits on each run of one build, so a failure can be looked
        // at again. The draws inside the arguments of one call have no set order in C++, so
        // another compiler may make other edits from the same seed.
        std::mt19937 random(seed);
        // Gives 0 to n - 1. The argument must be greater than 0, because it is a divisor.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        EditSession session;
        session.SetDocument(MakeDocument());
        // The states hold the document after each step in order, starting with the untouched one,
        // and position is the one the session should be in. Undo moves it down and redo moves it
        // up.
        std::vector<Snapshot> states{Snap(session.Doc())};
        std::size_t position = 0;
        for (int i = 0; i < 60; ++i) {
            const Document& d = session.Doc();
            // Weapons or people. Type 0 refuses appends and deletes, and the empty type would make
            // the picks below divide by 0. These two types keep at least one record, because a
            // delete cannot take the last.
            const int t = 1 + pick(2);
            const int count = d.RecordCounts[t];
            EditOutcome outcome;
            switch (pick(7)) {
                case 0:
                    // The reference is picked from -1 to 5, so it can miss the existing weapons
                    // and be refused. The other branch gives "x" or a number from -35000 to 34999
                    // to the number or the name. Some of these are valid and some are not, and the
                    // model must hold for both.
                    if (t == kPeople && pick(2) == 0)
                        outcome =
                            session.SetField(t, pick(count), kWeapon, std::to_string(pick(7) - 1));
                    else
                        outcome = session.SetField(
                            t, pick(count), pick(2) == 0 ? 0 : 1,
                            pick(3) == 0 ? "x" : std::to_string(pick(70000) - 35000));
                    break;
                case 1: {
                    AssignRequest r;
                    r.type = t;
                    r.op = BatchOperatorAt(pick(6));
                    r.operand = std::to_string(pick(200) - 100);
                    r.range = pick(2) == 0;
                    r.record = pick(count);
                    // The two bounds are picked apart from each other, so some ranges are
                    // reversed. Those are refused and must leave the state as it was.
                    r.from = std::to_string(pick(count));
                    r.to = std::to_string(pick(count));
                    for (int f = 0; f < static_cast<int>(d.FieldTables[t].size()); ++f)
                        if (pick(2) == 0) r.fields.push_back(f);
                    outcome = session.Assign(r);
                    break;
                }
                case 2:
                    // The template runs from -1 to the last record. A count of 0 is among the
                    // picks and is refused.
                    outcome = session.Append(t, pick(count + 1) - 1, std::to_string(pick(4)),
                                             pick(2) == 0);
                    break;
                case 3:
                    // Picks 0 up to one less than the count: 0 is refused, and the rest leave at
                    // least one record.
                    outcome = session.Delete(t, std::to_string(pick(count)));
                    break;
                case 4: {
                    std::vector<FieldBytesWrite> writes;
                    const int appended = pick(3);
                    for (int w = pick(4); w > 0; --w) {
                        // The record may be one of those about to be appended. Two writes may also
                        // meet in the same field, which undo has to take back correctly.
                        FieldBytesWrite write{pick(count + appended), pick(2), {}};
                        // The block must match the width of its field or the whole call fails, so
                        // the size is taken from the field table.
                        write.bytes.resize(
                            static_cast<std::size_t>(d.FieldTables[t][write.field].Size),
                            static_cast<std::uint8_t>(pick(256)));
                        writes.push_back(std::move(write));
                    }
                    outcome = session.WriteFields(t, appended, writes, "w");
                    break;
                }
                case 5:
                    if (session.CanUndo()) {
                        ASSERT_TRUE(session.Undo());
                        --position;
                        ASSERT_EQ(Snap(session.Doc()), states[position]);
                    }
                    // Goes straight to the next round: an undo makes no new state, so the
                    // bookkeeping below must not run for it.
                    continue;
                case 6:
                    if (session.CanRedo()) {
                        ASSERT_TRUE(session.Redo());
                        ++position;
                        ASSERT_EQ(Snap(session.Doc()), states[position]);
                    }
                    continue;
            }
            if (outcome.changed) {
                // Cuts off the states that redo could still have reached, as the session does on a
                // new edit. With five states and position 2, three stay and the new one becomes
                // the fourth.
                states.resize(position + 1);
                states.push_back(Snap(session.Doc()));
                ++position;
            } else {
                // A refused or failed edit, or one that changed nothing, must leave the document
                // in the state the model is in.
                ASSERT_EQ(Snap(session.Doc()), states[position]);
            }
            // The history counts the steps open to redo as well as those open to undo, so it is
            // one less than the states. A step dropped or left unrecorded would break this.
            ASSERT_EQ(session.History().StepCount(), states.size() - 1);
        }
        while (session.CanUndo()) ASSERT_TRUE(session.Undo());
        EXPECT_EQ(Snap(session.Doc()), states.front());
        // No save was marked on the way, so the first state is still the one that counts as saved.
        EXPECT_EQ(session.IsModified(), false);
        while (session.CanRedo()) ASSERT_TRUE(session.Redo());
        EXPECT_EQ(Snap(session.Doc()), states.back());
    }
}

}  // namespace
}  // namespace corbelle

/*
 * Builds the GBK texts an edit is refused with, reports back or names its undo step by. Fixed
 * texts are made once, on first use, and handed out by reference, while texts that carry numbers
 * or names are put together anew on each call and returned by value. Literals with Chinese
 * characters pass through GbkLiteral; purely ASCII ones are used directly, because GBK encodes
 * ASCII unchanged. The helpers at the top phrase a type, a field, a record and a count, so that
 * the functions sharing them word these alike.
 */
#include "core/EditMessages.h"

#include "core/Encoding.h"

namespace corbelle::edit_text {

namespace {

std::string N(std::int64_t n)
{
    return std::to_string(n);
}

std::string Type(int t)
{
    return GbkLiteral(u8"第") + N(t) + GbkLiteral(u8"类");
}

std::string Field(int f)
{
    return GbkLiteral(u8"第") + N(f) + GbkLiteral(u8"项");
}

// Takes 64 bits because the target of a reference arrives here as a 64-bit number, through
// NoTarget.
std::string Record(std::int64_t k)
{
    return GbkLiteral(u8"第") + N(k) + GbkLiteral(u8"个项目");
}

// The number stands between two spaces: AppendStep(3) gives "增加 3 个项目".
std::string Counted(const char8_t* verb, std::int64_t n, const char8_t* unit)
{
    return GbkLiteral(verb) + " " + N(n) + " " + GbkLiteral(unit);
}

// Indexes TypeNames without a check, so t must be a type of the document. The name is joined in as
// it stands and therefore has to be GBK already, like the text around it.
std::string TypeText(const Document& doc, int t, const char8_t* what, int n)
{
    static const std::string type = GbkLiteral(u8"类：");
    return type + doc.TypeNames[t] + GbkLiteral(what) + N(n);
}

}  // namespace

const std::string& WrongNumber()
{
    // A function-local static is initialised on the first call, even with several threads, and
    // lives on until the program ends, so callers may keep the reference.
    static const std::string text = "Wrong Number";
    return text;
}

const std::string& RangeError()
{
    static const std::string text = GbkLiteral(u8"范围错误");
    return text;
}

const std::string& OperatorError()
{
    static const std::string text = GbkLiteral(u8"运算符错误：只能是 ＋ － × ÷ =，或 + - x * /");
    return text;
}

const std::string& DivisionByZero()
{
    static const std::string text = "Division by zero";
    return text;
}

const std::string& StreamReadError()
{
    static const std::string text = "Stream read error";
    return text;
}

const std::string& StringLength()
{
    static const std::string text = "Error of string length";
    return text;
}

std::string NoItems(int t)
{
    return "No Items of type" + N(t);
}

std::string TypeZeroKept()
{
    return GbkLiteral(u8"第0类的项目不能增加，也不能删除");
}

std::string PairWouldPass(std::int64_t records)
{
    // The limit is only spelled out here, as part of the text. The callers decide with PairHolds,
    // so a changed limit has to be changed in both places.
    return GbkLiteral(u8"不能增加 ") + N(records) +
           GbkLiteral(u8" 个项目：存档会超过 2147483647 字节");
}

std::string NegativeAppend(int records)
{
    return GbkLiteral(u8"不能增加 ") + N(records) + GbkLiteral(u8" 个项目");
}

std::string NoRecords(int t, int first, int last)
{
    return Type(t) + GbkLiteral(u8"没有第") + N(first) + GbkLiteral(u8"到第") + N(last) +
           GbkLiteral(u8"个项目");
}

std::string WrongWriteLength(int t, int f, int size, std::size_t given)
{
    return Type(t) + GbkLiteral(u8"的") + Field(f) + GbkLiteral(u8"占 ") + N(size) +
           GbkLiteral(u8" 字节，不是 ") + N(static_cast<std::int64_t>(given)) +
           GbkLiteral(u8" 字节");
}

std::string RecordsOutsideBlock(int t)
{
    return Type(t) + GbkLiteral(u8"的项目不在它的数据块之内");
}

std::string NoType(int t)
{
    return GbkLiteral(u8"没有") + Type(t);
}

std::string NoField(int t, int f)
{
    return Type(t) + GbkLiteral(u8"没有") + Field(f);
}

std::string NoRecord(int t, int k)
{
    return Type(t) + GbkLiteral(u8"没有") + Record(k);
}

std::string FieldOutsideRecord(int t, int f)
{
    return Type(t) + GbkLiteral(u8"的") + Field(f) + GbkLiteral(u8"不在项目之内");
}

std::string FieldOutsideBlock(int t, int k, int f)
{
    return Type(t) + Record(k) + GbkLiteral(u8"的") + Field(f) +
           GbkLiteral(u8"不在这一类的数据块之内");
}

std::string BytesOutsideRecord(int t, std::int64_t offset, std::size_t count)
{
    return GbkLiteral(u8"从偏移 ") + N(offset) + GbkLiteral(u8" 起的 ") +
           N(static_cast<std::int64_t>(count)) + GbkLiteral(u8" 个字节不在") + Type(t) +
           GbkLiteral(u8"的项目之内");
}

std::string NumberRange(int width, std::int64_t low, std::int64_t high)
{
    return GbkLiteral(u8"数值超出范围：") + N(width) + GbkLiteral(u8"字节的字段可取 ") + N(low) +
           " ... " + N(high);
}

std::string NoTarget(std::int64_t record, int type)
{
    return Type(type) + GbkLiteral(u8"没有") + Record(record) +
           GbkLiteral(u8"（-1 表示不指向任何项目）");
}

std::string TargetTooFar(std::int64_t record, int width)
{
    return GbkLiteral(u8"这个引用只有") + N(width) + GbkLiteral(u8"字节，存不下项目编号 ") +
           N(record);
}

std::string EmptySlot(int f)
{
    // The parentheses are needed: + binds tighter than ?:, so without them the ending would be
    // joined to the unnamed wording alone and a named field would lose it.
    return (f >= 0 ? Field(f) : GbkLiteral(u8"这个字段")) +
           GbkLiteral(u8"是空的字段（0字节）：没有可以编辑的内容");
}

std::string OtherWidth(int f, int width)
{
    return (f >= 0 ? Field(f) : GbkLiteral(u8"这个字段")) + GbkLiteral(u8"是") + N(width) +
           GbkLiteral(u8"字节宽的数字：这种宽度的字段只显示，不能编辑");
}

std::string NotHexDigits(const std::string& gbkDigits)
{
    // gbkDigits goes in unconverted, so the caller must pass GBK; UTF-8 bytes here would make a
    // text of mixed encodings.
    return GbkLiteral(u8"“hex:”之后的“") + gbkDigits +
           GbkLiteral(u8"”不全是十六进制数字（0-9、A-F）");
}

std::string OddHexDigits(const std::string& gbkDigits)
{
    return GbkLiteral(u8"“hex:”之后的“") + gbkDigits + GbkLiteral(u8"”不是偶数个十六进制数字");
}

const std::string& AssignDone()
{
    static const std::string text = GbkLiteral(u8"赋值完成");
    return text;
}

std::string Added(const Document& doc, int t, int n)
{
    return TypeText(doc, t, u8"增加项目：", n);
}

std::string Deleted(const Document& doc, int t, int n)
{
    return TypeText(doc, t, u8"删除项目：", n);
}

std::string FieldStep(const std::string& fieldName)
{
    // The trailing space separates the verb from the field name that follows.
    static const std::string edit = GbkLiteral(u8"修改 ");
    return edit + fieldName;
}

std::string AssignStep(std::int64_t fields)
{
    return Counted(u8"赋值", fields, u8"个字段");
}

std::string AppendStep(int n)
{
    return Counted(u8"增加", n, u8"个项目");
}

std::string DeleteStep(int n)
{
    return Counted(u8"删除", n, u8"个项目");
}

std::string BytesStep(std::size_t n)
{
    return Counted(u8"修改", static_cast<std::int64_t>(n), u8"个字节");
}

}  // namespace corbelle::edit_text

/*
 * Turns what the user enters into the bytes a field stores, and stored bytes back into the text
 * the user edits. A descriptor is first reduced to a FieldKind, and the choice of encoding follows
 * from that. EncodeTyped sends a text to EncodeTypedText, and a number or reference through the
 * integer parser to EncodeNumber. Input that does not fit comes back as a refusal, while a field
 * that cannot be edited at all raises Error. The document is only read; storing the returned bytes
 * is left to the caller.
 */
#include "core/FieldCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ChineseText.h"
#include "core/EditMessages.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/LittleEndian.h"
#include "core/StoredText.h"

namespace corbelle {

namespace {

Encoded Refusal(std::string gbk)
{
    // bytes stays unset, which is what makes the result test false.
    Encoded out;
    out.refusal = std::move(gbk);
    return out;
}

Encoded Bytes(Block bytes)
{
    Encoded out;
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace

FieldKind Kind(const TInfo& d)
{
    FieldKind kind;
    kind.width = d.Size;
    // Size is tested before the flags, so a slot of width 0 with IsText 1 is Empty. target stays
    // -1 for everything but a reference.
    if (d.Size <= 0)
        kind.what = FieldClass::Empty;
    else if (d.IsText > 0)
        kind.what = FieldClass::Text;
    else if (d.RefType >= 0) {
        kind.what = FieldClass::Reference;
        kind.target = d.RefType;
    } else
        kind.what = FieldClass::Number;
    return kind;
}

bool BatchTakes(const FieldKind& kind, BatchOperator op)
{
    if (!kind.IsNumeric() || kind.width != 2) return false;
    return kind.IsNumber() || op == BatchOperator::Assign;
}

NumberRange PlainNumberRange(int width)
{
    // Width 1 gives -128 to 255, width 2 gives -32768 to 65535.
    if (width == 1 || width == 2)
        return {-(std::int64_t{1} << (8 * width - 1)), (std::int64_t{1} << (8 * width)) - 1};
    if (width == 4)
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    // The default range runs from 0 to -1, so Holds refuses every value for another width.
    return {};
}

Encoded EncodeNumber(const FieldKind& kind, std::int64_t value, std::int64_t targetCount)
{
    if (!kind.Editable()) throw Error(NotEditableText(kind, -1));
    Block bytes(static_cast<std::size_t>(kind.width), 0);
    if (kind.IsNumber()) {
        const NumberRange range = PlainNumberRange(kind.width);
        // A number the width cannot hold is refused, never cut to its low bytes.
        if (!range.Holds(value))
            return Refusal(edit_text::NumberRange(kind.width, range.low, range.high));
        // In one byte 255 and -1 both become FF, and NumericFieldValue reads either back as -1.
        StoreLe(bytes.data(), kind.width, static_cast<std::uint64_t>(value));
        return Bytes(std::move(bytes));
    }
    // With a targetCount of 0 only -1 gets past this test.
    if (value != -1 && (value < 0 || value >= targetCount))
        return Refusal(edit_text::NoTarget(value, kind.target));
    // A reference is read back as a signed value: it must come back the same.
    StoreLe(bytes.data(), kind.width, static_cast<std::uint64_t>(value));
    // In one byte, record 200 would be stored as C8 and read back as -56, so 127 is the highest
    // record such a field can name.
    if (NumericFieldValue(bytes.data(), kind.width) != value)
        return Refusal(edit_text::TargetTooFar(value, kind.width));
    return Bytes(std::move(bytes));
}

Encoded EncodeTypedText(const FieldKind& kind, std::string_view utf8)
{
    const auto size = static_cast<std::size_t>(std::max(kind.width, 0));
    // Checked as typed, before GBK loses what it cannot hold.
    const TraditionalText traditional = ToTraditionalBig5FromUtf8(utf8);
    if (!traditional.unheld.empty()) {
        Encoded refused = Refusal(Utf8ToGbk(Big5LacksMessage(traditional.unheld)));
        refused.utf8Refusal = Big5LacksMessage(traditional.unheld);
        return refused;
    }
    // Both forms must fit: a text can grow on its way to Big5.
    if (Utf8ToGbk(utf8).size() > size || traditional.big5.size() > size)
        return Refusal(edit_text::StringLength());
    // The zeros end a short text: 4 bytes of Big5 in a field of 8 leave four of them. A text that
    // fills the field has none, so readers must stop at Size.
    Block bytes(size, 0);
    std::copy(traditional.big5.begin(), traditional.big5.end(), bytes.begin());
    return Bytes(std::move(bytes));
}

Encoded EncodeTyped(const Document& doc, int t, int k, int f, std::string_view utf8)
{
    const std::uint8_t* current = FieldBytes(doc, t, k, f);
    const TInfo& d = doc.FieldTables[t][f];
    const FieldKind kind = Kind(d);
    const std::string notEditable = NotEditableText(kind, f);
    if (!notEditable.empty()) throw Error(notEditable);
    if (kind.IsText()) {
        // The text exactly as it is shown: the field keeps its bytes, since
        // the way to simplified and back need not give the same characters.
        const std::string_view stored(reinterpret_cast<const char*>(current),
                                      static_cast<std::size_t>(d.Size));
        // Keeping the bytes also preserves what lies after the first zero, which a new encoding
        // would clear.
        if (GbkToUtf8(ToSimplifiedGbk(stored)) == utf8)
            return Bytes(Block(current, current + d.Size));
        return EncodeTypedText(kind, utf8);
    }
    const std::int32_t value = ParseInteger(Utf8ToGbk(utf8));
    // A reference to a type the document lacks gets a count of 0, which leaves -1 as its one valid
    // value. A plain number ignores the count.
    const std::int64_t targets =
        kind.IsReference() && doc.HasType(kind.target) ? doc.RecordCounts[kind.target] : 0;
    return EncodeNumber(kind, value, targets);
}

std::optional<std::string> DecodeHex(std::string_view digits, std::string* refusal)
{
    // Testing the characters first tells the two failures apart: "0G" is reported for its
    // character, "ABC" for its odd length.
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    std::optional<std::string> bytes = allHex ? FromHexDigits(digits) : std::nullopt;
    if (!bytes && refusal != nullptr)
        *refusal = allHex ? edit_text::OddHexDigits(Utf8ToGbk(digits))
                          : edit_text::NotHexDigits(Utf8ToGbk(digits));
    return bytes;
}

std::string ShownValue(const Document& doc, int t, int k, int f)
{
    const std::uint8_t* bytes = FieldBytes(doc, t, k, f);
    const TInfo& d = doc.FieldTables[t][f];
    // EncodeTyped compares its input with this same conversion, so both must change together or
    // unchanged text would be encoded anew.
    if (Kind(d).IsText())
        return ToSimplifiedGbk(std::string_view(reinterpret_cast<const char*>(bytes),
                                                static_cast<std::size_t>(d.Size)));
    return FormatNumericField(bytes, d.Size);
}

std::string NotEditableText(const FieldKind& kind, int f)
{
    // Editable() is false for a text, so texts have to be let through separately.
    if (kind.IsText() || kind.Editable()) return {};
    if (kind.IsEmpty()) return edit_text::EmptySlot(f);
    return edit_text::OtherWidth(f, kind.width);
}

}  // namespace corbelle

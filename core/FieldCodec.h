#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/BatchArithmetic.h"
#include "core/Document.h"

namespace corbelle {

// What a field holds, decided once from its descriptor. An unfilled slot
// (Size 0) holds nothing; a field whose IsText is above 0 is a text whatever
// its RefType says; otherwise a RefType of 0 or more makes it a reference to
// a record of that type, and anything else is a plain number.
enum class FieldClass { Empty, Text, Reference, Number };

struct FieldKind {
    FieldClass what = FieldClass::Empty;
    int width = 0;    // the field's Size in bytes
    int target = -1;  // a reference's type

    [[nodiscard]] bool IsEmpty() const { return what == FieldClass::Empty; }
    [[nodiscard]] bool IsText() const { return what == FieldClass::Text; }
    [[nodiscard]] bool IsReference() const { return what == FieldClass::Reference; }
    [[nodiscard]] bool IsNumber() const { return what == FieldClass::Number; }
    // A plain number or a reference.
    [[nodiscard]] bool IsNumeric() const { return IsNumber() || IsReference(); }
    // A number (plain or reference) of 1, 2 or 4 bytes: read as a signed
    // value and edited. Numbers of other widths are shown as their bytes and
    // never written.
    [[nodiscard]] bool Editable() const
    {
        return IsNumeric() && (width == 1 || width == 2 || width == 4);
    }
};

[[nodiscard]] FieldKind Kind(const TInfo& d);

// Whether the batch changes a field of this kind under op: a 2-byte number,
// a reference only when it is set ("="), never a text.
[[nodiscard]] bool BatchTakes(const FieldKind& kind, BatchOperator op);

// The values a plain number of `width` bytes takes, the same for every path
// (typed, pasted, imported, corbelle-cli set): for 1 and 2 bytes from the
// signed minimum to the unsigned maximum, so that a field thought of as
// unsigned still takes 255 or 65535; for 4 bytes what the integer rule reads.
struct NumberRange {
    std::int64_t low = 0;
    std::int64_t high = -1;
    [[nodiscard]] bool Holds(std::int64_t value) const { return value >= low && value <= high; }
};
[[nodiscard]] NumberRange PlainNumberRange(int width);

// A field's new bytes (its whole Size), or why it cannot take what was given.
struct [[nodiscard]] Encoded {
    std::optional<Block> bytes;
    std::string refusal;      // GBK, when refused
    std::string utf8Refusal;  // the same in UTF-8 when it names a character GBK may lack
    explicit operator bool() const { return bytes.has_value(); }
};

// A whole number into a numeric field of an editable kind (raises Error for
// another kind): a plain number
// within PlainNumberRange; a reference -1 or one of the targetCount records
// of its type that its width holds.
[[nodiscard]] Encoded EncodeNumber(const FieldKind& kind, std::int64_t value,
                                   std::int64_t targetCount);

// Text as the user typed it (UTF-8, simplified or traditional) into a text
// field: every character Big5 holds in its traditional or typed form, and it
// fits the field in GBK as typed and in Big5 as stored. Zero-filled to Size.
[[nodiscard]] Encoded EncodeTypedText(const FieldKind& kind, std::string_view utf8);

// What field f of record k takes for text the user typed or pasted (UTF-8):
// a text by EncodeTypedText, except that the text exactly as it is shown
// keeps the stored bytes; a number or reference by the integer rule and
// EncodeNumber. Raises Error for a field that cannot be reached or edited and
// for a number the integer rule rejects.
[[nodiscard]] Encoded EncodeTyped(const Document& doc, int t, int k, int f, std::string_view utf8);

// The bytes "hex:" digits give, or why they cannot (GBK): a character that
// is not a hex digit, or an odd number of them.
[[nodiscard]] std::optional<std::string> DecodeHex(std::string_view digits, std::string* refusal);

// Field f of record k as the user edits it (GBK): a text in its simplified
// form up to its first zero, a number in decimal, a number of another width
// as its bytes in hex. Raises Error for a field that cannot be reached.
[[nodiscard]] std::string ShownValue(const Document& doc, int t, int k, int f);

// Why field f (of this kind) cannot be edited at all, empty when it can
// (GBK): an unfilled slot, or a number of a width other than 1, 2 or 4.
[[nodiscard]] std::string NotEditableText(const FieldKind& kind, int f);

}  // namespace corbelle

/*
 * Builds the GBK lines and labels by which records and their fields are shown, and measures a line
 * without building it. FieldLine chooses the form by the field's kind: converted text, a number,
 * or a reference followed by its target's label. FieldLineWidthBound goes through the same cases
 * with byte counts in place of conversions, so a change to one must be matched in the other or the
 * bound may fall short. Where field bytes cannot be found, the value or label is left out and no
 * error is raised here.
 */
#include "core/FieldDisplay.h"
#include "core/FieldCodec.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"

namespace corbelle {

namespace {

constexpr std::size_t kNameWidth = 16;
// Used by both AppendReference and FieldLineWidthBound, which must pad alike.
constexpr std::size_t kReferenceWidth = 7;

// "%-Ns": blanks up to `width` bytes; a longer text stays whole.
void AppendPadded(std::string& out, std::string_view text, std::size_t width)
{
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// Label field a of record k, converted; empty when it cannot be read.
std::string LabelTextOf(const Document& doc, int t, int a, int k)
{
    // A negative a means the type has no label field, so it must not reach the FieldTables index
    // below.
    if (a < 0) return {};
    const std::uint8_t* bytes = FindFieldBytes(doc, t, k, a);
    if (!bytes) return {};
    return ToSimplifiedGbk(std::string_view(reinterpret_cast<const char*>(bytes),
                                            static_cast<std::size_t>(doc.FieldTables[t][a].Size)));
}

// Takes the label field from the caller, so that RecordLabelList looks it up once and not again
// for each record.
std::string RecordLabelOf(const Document& doc, int t, int a, int k)
{
    return std::to_string(k) + LabelTextOf(doc, t, a, k);
}

void AppendReference(std::string& line, const Document& doc, int target, std::int32_t v)
{
    // A negative reference names no record, so it gets neither padding nor a lookup: -1 adds just
    // "-1".
    if (v < 0) {
        line += std::to_string(v);
        return;
    }
    // 12 becomes "12" and five blanks, so labels line up for numbers of up to seven digits.
    AppendPadded(line, std::to_string(v), kReferenceWidth);
    if (!doc.HasRecord(target, v)) {
        line += MissingTargetMark();
        return;
    }
    line += LabelTextOf(doc, target, FindLabelField(doc, target), v);
}

// The bytes of a text field up to its first zero: no more than its GBK form has.
std::size_t TextBytes(const std::uint8_t* bytes, int size)
{
    // Without a zero, find returns the end of the field and the whole size counts.
    const auto* end = std::find(bytes, bytes + size, std::uint8_t{0});
    return static_cast<std::size_t>(end - bytes);
}

}  // namespace

std::optional<std::int32_t> NumericFieldValue(const std::uint8_t* bytes, int size)
{
    switch (size) {
        case 1:
            // The signed cast makes C8 read as -56, not 200. EncodeNumber relies on this to catch
            // a record number too large for its width.
            return static_cast<std::int8_t>(bytes[0]);
        case 2:
            return LoadI16Le(bytes);
        case 4:
            return LoadI32Le(bytes);
        default:
            return std::nullopt;
    }
}

std::string FormatNumericField(const std::uint8_t* bytes, int size)
{
    if (const std::optional<std::int32_t> value = NumericFieldValue(bytes, size))
        return std::to_string(*value);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Bytes appear in stored order, high digit first, so 3 bytes give 8 characters. A size of 0
    // gives an empty string.
    for (int i = 0; i < size; ++i) {
        if (i > 0) out.push_back(' ');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

const std::string& MissingTargetMark()
{
    // Converted once, on the first call; the returned reference stays valid afterwards.
    static const std::string mark = GbkLiteral(u8"<无此项>");
    return mark;
}

std::string LabelText(const Document& doc, int t, int k)
{
    return LabelTextOf(doc, t, FindLabelField(doc, t), k);
}

std::string RecordLabel(const Document& doc, int t, int k)
{
    return RecordLabelOf(doc, t, FindLabelField(doc, t), k);
}

std::vector<std::string> RecordLabelList(const Document& doc, int t)
{
    std::vector<std::string> labels;
    if (!doc.HasType(t)) return labels;
    const int a = FindLabelField(doc, t);
    const int count = doc.RecordCounts[t];
    // A negative count cast to size_t would ask for an enormous reserve; the loop below simply
    // does not run for it.
    if (count > 0) labels.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) labels.push_back(RecordLabelOf(doc, t, a, k));
    return labels;
}

std::string FieldLine(const Document& doc, int t, int k, int f)
{
    if (!doc.HasField(t, f)) return {};
    const TInfo& d = doc.FieldTables[t][f];
    std::string line;
    AppendPadded(line, d.Name, kNameWidth);

    // An unfilled slot (Size 0), or a field that does not lie in the block,
    // has no value to show.
    const std::uint8_t* bytes = d.Size > 0 ? FindFieldBytes(doc, t, k, f) : nullptr;
    if (!bytes) return line;

    const FieldKind kind = Kind(d);
    if (kind.IsText()) {
        line += ToSimplifiedGbk(std::string_view(reinterpret_cast<const char*>(bytes),
                                                 static_cast<std::size_t>(d.Size)));
        return line;
    }
    const std::optional<std::int32_t> value = NumericFieldValue(bytes, d.Size);
    // A reference of, say, 3 bytes has no value to look up, so it falls through to the hex form.
    if (kind.IsReference() && value)
        AppendReference(line, doc, kind.target, *value);
    else
        line += FormatNumericField(bytes, d.Size);
    return line;
}

std::size_t FieldLineWidthBound(const Document& doc, int t, int k, int f)
{
    if (!doc.HasField(t, f)) return 0;
    const TInfo& d = doc.FieldTables[t][f];
    // This is the length AppendPadded produces: 16 for a short name, the full size for a longer
    // one.
    std::size_t width = std::max(d.Name.size(), kNameWidth);
    const std::uint8_t* bytes = d.Size > 0 ? FindFieldBytes(doc, t, k, f) : nullptr;
    if (!bytes) return width;
    const FieldKind kind = Kind(d);
    if (kind.IsText()) return width + TextBytes(bytes, d.Size);

    const std::optional<std::int32_t> value = NumericFieldValue(bytes, d.Size);
    if (!kind.IsReference() || !value) return width + FormatNumericField(bytes, d.Size).size();
    const std::size_t number = std::to_string(*value).size();
    if (*value < 0) return width + number;
    // Reference 12 counts as 7 bytes, because its line is padded to that width.
    width += std::max(number, kReferenceWidth);
    if (!doc.HasRecord(kind.target, *value)) return width + MissingTargetMark().size();
    const int a = FindLabelField(doc, kind.target);
    const std::uint8_t* label = a >= 0 ? FindFieldBytes(doc, kind.target, *value, a) : nullptr;
    // An unreadable label adds nothing to the line, so the width is already complete.
    return label ? width + TextBytes(label, doc.FieldTables[kind.target][a].Size) : width;
}

}  // namespace corbelle

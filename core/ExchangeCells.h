#pragma once

// What export and import share about cells: the exchange's own header, not a
// part of the core's interface.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ChineseText.h"
#include "core/Document.h"
#include "core/Encoding.h"
#include "core/Exchange.h"
#include "core/StoredText.h"

namespace corbelle::exchange {

inline constexpr std::string_view kHexMark = "hex:";
inline constexpr std::string_view kRecordColumn = "record";
inline constexpr std::string_view kLabelColumn = "label";

inline bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline std::string_view FieldBytesOf(const Document& doc, int t, int k, const TInfo& d)
{
    const std::size_t at =
        static_cast<std::size_t>(doc.RecordSizes[t]) * static_cast<std::size_t>(k) +
        static_cast<std::size_t>(d.Offset);
    return {reinterpret_cast<const char*>(doc.TypeBlocks[t].data()) + at,
            static_cast<std::size_t>(d.Size)};
}

// A field the exchange can carry: inside its record, of non-zero size.
inline bool Carried(const Document& doc, int t, const TInfo& d)
{
    return d.Size > 0 && d.Offset >= 0 && std::int64_t{d.Offset} + d.Size <= doc.RecordSizes[t];
}

// A text field's cell, decoded once: its characters when they come back as
// the same bytes (simplified for a reading copy), "hex:" and its bytes
// otherwise, and also when the text itself would read as hex. With `label`,
// also what a label shows for these bytes: the same characters where they are
// exact, else the text as the window shows it.
inline void TextCell(std::string_view bytes, TextForm texts, std::string& cell,
                     std::string* label = nullptr)
{
    std::optional<std::string> text = StoredTextUtf8(bytes);
    if (text && texts == TextForm::Simplified) text = GbkToUtf8(ToSimplifiedGbk(bytes));
    if (label) *label = text ? *text : GbkToUtf8(ToSimplifiedGbk(bytes));
    if (!text || StartsWith(*text, kHexMark)) {
        cell.assign(kHexMark);
        cell += HexDigits(bytes);
        return;
    }
    cell = std::move(*text);
}

}  // namespace corbelle::exchange

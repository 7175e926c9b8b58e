#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Document.h"

namespace corbelle {

// A numeric field's value when its width is 1, 2 or 4 bytes (signed,
// little-endian); nothing for any other width.
[[nodiscard]] std::optional<std::int32_t> NumericFieldValue(const std::uint8_t* bytes, int size);
// A numeric field as the user sees it: NumericFieldValue in decimal, or for
// another width its bytes in hex ("0A FF 00"). Shared by the field lines and
// the field editor, so that both show a number alike.
[[nodiscard]] std::string FormatNumericField(const std::uint8_t* bytes, int size);

// What a reference line shows after its padded number when the target record
// does not exist (GBK).
[[nodiscard]] const std::string& MissingTargetMark();

// Record k's number, followed by its label field's text when the type has one.
[[nodiscard]] std::string RecordLabel(const Document& doc, int t, int k);
// The label field's text of record k alone (empty when the type has none).
[[nodiscard]] std::string LabelText(const Document& doc, int t, int k);
// RecordLabel for every record of type t, in order.
[[nodiscard]] std::vector<std::string> RecordLabelList(const Document& doc, int t);

// The line of field f of record k, its name padded to 16 bytes of GBK.
[[nodiscard]] std::string FieldLine(const Document& doc, int t, int k, int f);

// At least as many bytes as FieldLine(doc, t, k, f) has, found without
// converting any text (a Big5 text never grows on its way to GBK), so that a
// list can lay out lines it has not built yet.
[[nodiscard]] std::size_t FieldLineWidthBound(const Document& doc, int t, int k, int f);

}  // namespace corbelle

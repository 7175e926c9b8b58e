#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Document.h"
#include "core/Messages.h"

namespace corbelle {

// Batch operator codes, in the operator box's order.
enum Operator : int { kAdd = 0, kSubtract = 1, kMultiply = 2, kDivide = 3, kAssign = 4 };

// Field f of record k as text: a number in decimal (1, 2 and 4-byte fields as
// signed little-endian), another numeric width as hex bytes, a text field's
// Size bytes as they stand (zero padding included).
[[nodiscard]] std::string ReadFieldText(const Document& doc, int t, int k, int f);

// Stores text into field f of record k: a number by the integer rule, cut to
// the field's width; a text zero-filled to Size ("Error of string length" when
// longer). Raises Error and changes nothing when the field cannot take it.
void WriteFieldText(Document& doc, int t, int k, std::string_view text, int f);

// Appends n copies of record `templ` (record 0 when negative) to type t; with
// numberFirst the first field of each new record holds its own index.
void AppendRecords(Document& doc, int t, int templ, int n, bool numberFirst, Messages& messages);

// Removes the last n records of type t.
void DeleteLastRecords(Document& doc, int t, int n, Messages& messages);

// Applies op and operand to every checked 2-byte numeric field of records
// first..last of type t (references only with kAssign).
void AssignChecked(Document& doc, int t, int first, int last, std::int16_t operand, int op,
                   const std::function<bool(int)>& isChecked, Messages& messages);

}  // namespace corbelle

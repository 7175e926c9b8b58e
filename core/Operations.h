#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/BatchArithmetic.h"
#include "core/Document.h"

namespace corbelle {

// The field and record operations as plain mechanism: they move bytes and
// nothing else. They check no rule and show no message; the edit session
// checks everything first (EditSession) and its steps call these, so every
// precondition below is one of the session's checks.

// Field f of record k as it is stored: a number in decimal (1, 2 and 4-byte
// fields as signed little-endian), another numeric width as hex bytes, a text
// field's Size bytes as they stand (zero padding included). Raises Error when
// the field does not lie in its record and block.
[[nodiscard]] std::string ReadFieldText(const Document& doc, int t, int k, int f);

// Stores `stored` (the field's bytes, at most Size of them: a number's
// little-endian bytes, a text's Big5) into field f of record k, zero-filled to
// Size. Raises Error, changing nothing, when the field does not lie in its
// record and block.
void WriteFieldText(Document& doc, int t, int k, std::string_view stored, int f);

// Appends n copies of record `templ` (record 0 when negative) to type t; with
// numberFirst the first field of each new record holds its own index, cut to
// the field's width. Needs n of 1 or more, a record size above 0, the
// template inside the block, and with numberFirst a first field of 1, 2 or 4
// bytes inside the record.
void AppendRecords(Document& doc, int t, int templ, int n, bool numberFirst);

// Removes the last n records of type t; needs 0 ≤ n ≤ the record count.
void DeleteLastRecords(Document& doc, int t, int n);

// Applies op and operand to the 2-byte value at each of `offsets` (the fields
// that take part) in records first..last of type t; see ApplyBatchArithmetic
// for `old` and the result. Needs the records to exist, the offsets to lie in
// the record, and no division by zero.
bool AssignChecked(Document& doc, int t, int first, int last, std::int16_t operand,
                   BatchOperator op, const std::vector<std::int32_t>& offsets,
                   std::uint16_t* old = nullptr);

}  // namespace corbelle

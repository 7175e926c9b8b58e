#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corbelle {

// The batch operators, in the operator box's order.
enum class BatchOperator { Add, Subtract, Multiply, Divide, Assign, None };

// Applies op with operand to the 16-bit value at each of offsets in every
// record first..last of the records at base, recordSize bytes apart; values
// are signed and the result is cut back to 16 bits. The caller has checked
// the range, the offsets and the operand (no division by zero). With old,
// each value is kept there before it changes, in record-then-offset order,
// and the result says whether any value changed; without, it is true (None
// changes nothing and gives false).
bool ApplyBatchArithmetic(std::uint8_t* base, std::size_t recordSize, int first, int last,
                          const std::vector<std::int32_t>& offsets, BatchOperator op,
                          std::int16_t operand, std::uint16_t* old);

}  // namespace corbelle

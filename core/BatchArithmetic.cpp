#include "core/BatchArithmetic.h"

#include "core/LittleEndian.h"

namespace corbelle {

namespace {

// The batch with the operator fixed at compile time so that the inner loop is
// plain arithmetic on bytes. Whether any value changed is the bits of the
// differences, ORed: cheaper than counting them; without `Keep`, which runs
// where nothing is compared (a redo, a batch too large to record), true.
template <bool Keep, typename Compute>
bool ApplyBatch(std::uint8_t* base, std::size_t recordSize, int first, int last,
                const std::vector<std::int32_t>& offsets, Compute compute, std::uint16_t* old)
{
    std::uint32_t changed = 0;
    const std::int32_t* begin = offsets.data();
    const std::int32_t* end = begin + offsets.size();
    std::uint8_t* record = base + static_cast<std::size_t>(first) * recordSize;
    for (int k = first; k <= last; ++k, record += recordSize) {
        for (const std::int32_t* o = begin; o != end; ++o) {
            std::uint8_t* p = record + *o;
            const std::uint16_t before = LoadU16Le(p);
            const auto after = static_cast<std::uint16_t>(
                compute(std::int32_t{static_cast<std::int16_t>(before)}));
            if constexpr (Keep) *old++ = before;
            StoreU16Le(p, after);
            if constexpr (Keep) changed |= static_cast<std::uint32_t>(before ^ after);
        }
    }
    return !Keep || changed != 0;
}

template <bool Keep>
bool ApplyAs(std::uint8_t* base, std::size_t size, int first, int last,
             const std::vector<std::int32_t>& offsets, BatchOperator op, std::int16_t operand,
             std::uint16_t* old)
{
    const std::int32_t o = operand;
    switch (op) {
        case BatchOperator::Add:
            return ApplyBatch<Keep>(
                base, size, first, last, offsets, [o](std::int32_t v) { return v + o; }, old);
        case BatchOperator::Subtract:
            return ApplyBatch<Keep>(
                base, size, first, last, offsets, [o](std::int32_t v) { return v - o; }, old);
        case BatchOperator::Multiply:
            return ApplyBatch<Keep>(
                base, size, first, last, offsets, [o](std::int32_t v) { return v * o; }, old);
        case BatchOperator::Divide:
            // Both sides are 16-bit, so -32768 / -1 is 32768 here and cuts
            // back to -32768.
            return ApplyBatch<Keep>(
                base, size, first, last, offsets, [o](std::int32_t v) { return v / o; }, old);
        case BatchOperator::Assign:
            return ApplyBatch<Keep>(
                base, size, first, last, offsets, [o](std::int32_t) { return o; }, old);
        case BatchOperator::None:
            break;
    }
    return false;
}

}  // namespace

bool ApplyBatchArithmetic(std::uint8_t* base, std::size_t recordSize, int first, int last,
                          const std::vector<std::int32_t>& offsets, BatchOperator op,
                          std::int16_t operand, std::uint16_t* old)
{
    return old != nullptr
               ? ApplyAs<true>(base, recordSize, first, last, offsets, op, operand, old)
               : ApplyAs<false>(base, recordSize, first, last, offsets, op, operand, nullptr);
}

}  // namespace corbelle

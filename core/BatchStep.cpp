/*
 * An edit step that applies one operator to 16-bit fields over a run of records and can take it
 * back. Add and Subtract are undone by the opposite operator. For the others, Apply fills m_old,
 * which Undo reads, so Apply has to come first.
 */
#include <algorithm>
#include <new>

#include "core/EditSteps.h"
#include "core/LittleEndian.h"
#include "core/Operations.h"
#include "core/Platform.h"

namespace corbelle {

// m_mapped remembers which allocator gave the memory, because the destructor must return it to the
// same one.
ValueBuffer::ValueBuffer(std::size_t values) : m_bytes(values * sizeof(std::uint16_t))
{
    if (m_bytes >= kMapped) {
        void* p = AllocatePages(m_bytes);
        if (!p) throw std::bad_alloc();
        m_data = static_cast<std::uint16_t*>(p);
        m_mapped = true;
    } else {
        // Left uninitialised: the first run writes every value before any is read.
        m_data = new std::uint16_t[values];
    }
}

ValueBuffer::~ValueBuffer()
{
    if (m_mapped)
        FreePages(m_data, m_bytes);
    else
        delete[] m_data;
}

// m_reversed and m_values read m_offsets after the move, and m_old is sized by m_values, so the
// members must be declared in that order.
BatchStep::BatchStep(int t, int first, int last, std::vector<std::int32_t> offsets,
                     BatchOperator op, std::int16_t operand)
    : m_type(t),
      m_first(first),
      m_last(last),
      m_offsets(std::move(offsets)),
      m_reversed(m_offsets.rbegin(), m_offsets.rend()),
      m_op(op),
      m_operand(operand),
      m_values(Invertible(op) ? 0 : Values(first, last, m_offsets)),
      m_old(m_values)
{
}

bool BatchStep::Invertible(BatchOperator op)
{
    // Sums wrap at 16 bits without losing anything: 32767 + 1 gives -32768, and subtracting 1
    // gives 32767 again. A product does lose bits: 16384 * 4 is cut to 0.
    return op == BatchOperator::Add || op == BatchOperator::Subtract;
}

std::size_t BatchStep::Values(int first, int last, const std::vector<std::int32_t>& offsets)
{
    // Widened before subtracting, so the count cannot overflow an int. Records 2..4 with 3 offsets
    // give 9 values.
    return static_cast<std::size_t>(std::int64_t{last} - first + 1) * offsets.size();
}

std::size_t BatchStep::EstimatedBytes(int first, int last, const std::vector<std::int32_t>& offsets,
                                      BatchOperator op)
{
    return sizeof(BatchStep) +
           (Invertible(op) ? 0 : Values(first, last, offsets) * sizeof(std::uint16_t)) +
           2 * offsets.size() * sizeof(std::int32_t);
}

bool BatchStep::Apply(Document& doc)
{
    if (Invertible(m_op)) {
        (void)AssignChecked(doc, m_type, m_first, m_last, m_operand, m_op, m_offsets);
        // A 16-bit operand other than 0 is no multiple of 65536, so adding or subtracting it
        // changes the value.
        return m_operand != 0;
    }
    return AssignChecked(doc, m_type, m_first, m_last, m_operand, m_op, m_offsets, m_old.get());
}

void BatchStep::Undo(Document& doc) const
{
    if (Invertible(m_op)) {
        // The offsets run in reverse, because fields that share a byte must be taken back last one
        // first.
        const BatchOperator inverse =
            m_op == BatchOperator::Add ? BatchOperator::Subtract : BatchOperator::Add;
        (void)AssignChecked(doc, m_type, m_first, m_last, m_operand, inverse, m_reversed);
        return;
    }
    // Backwards, the last value kept first: where two fields overlap, the
    // bytes the batch found are the ones left.
    const auto size = static_cast<std::size_t>(std::max(doc.RecordSizes[m_type], 0));
    std::uint8_t* base = doc.TypeBlocks[m_type].data();
    // Starts one past the last kept value; `--old` steps back before each read.
    const std::uint16_t* old = m_old.get() + m_values;
    for (int k = m_last; k >= m_first; --k) {
        std::uint8_t* record = base + static_cast<std::size_t>(k) * size;
        for (const std::int32_t o : m_reversed) StoreU16Le(record + o, *--old);
    }
}

// Keeps nothing again: Undo only reads m_old, so the values from Apply are still there.
void BatchStep::Redo(Document& doc) const
{
    (void)AssignChecked(doc, m_type, m_first, m_last, m_operand, m_op, m_offsets);
}

std::size_t BatchStep::Bytes() const
{
    return sizeof(*this) + m_values * sizeof(std::uint16_t) +
           (m_offsets.capacity() + m_reversed.capacity()) * sizeof(std::int32_t) +
           DescriptionBytes();
}

}  // namespace corbelle

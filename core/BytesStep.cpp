/*
 * Holds one stretch of a record as it was and as it becomes, and copies either one into place. The
 * constructor saves the old bytes but writes nothing, so it must run before the new ones are
 * stored.
 */
#include <algorithm>

#include "core/EditSteps.h"

namespace corbelle {

BytesStep::BytesStep(const Document& doc, int t, int k, int offset, Block bytes)
    : m_type(t), m_record(k), m_offset(offset), m_new(std::move(bytes))
{
    const std::uint8_t* at =
        doc.TypeBlocks[t].data() +
        std::size_t{static_cast<std::size_t>(k)} * static_cast<std::size_t>(doc.RecordSizes[t]) +
        static_cast<std::size_t>(offset);
    // The length comes from m_new, since `bytes` has been moved from.
    m_old.assign(at, at + m_new.size());
}

std::uint8_t* BytesStep::At(Document& doc) const
{
    // Worked out at each call, not kept as a pointer that a reallocated block would leave
    // dangling.
    return doc.TypeBlocks[m_type].data() +
           static_cast<std::size_t>(m_record) * static_cast<std::size_t>(doc.RecordSizes[m_type]) +
           static_cast<std::size_t>(m_offset);
}

void BytesStep::Undo(Document& doc) const
{
    std::copy(m_old.begin(), m_old.end(), At(doc));
}

void BytesStep::Redo(Document& doc) const
{
    std::copy(m_new.begin(), m_new.end(), At(doc));
}

std::size_t BytesStep::Bytes() const
{
    return sizeof(*this) + m_old.capacity() + m_new.capacity() + DescriptionBytes();
}

}  // namespace corbelle

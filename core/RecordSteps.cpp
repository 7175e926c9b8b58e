/*
 * Undoes and redoes adding or removing records at the end of one type's block. A step must be
 * built before its change: an append notes the old count and size to cut back to, a delete copies
 * the bytes about to go. Undo and Redo each expect the document as the other left it.
 */
#include <algorithm>

#include "core/EditSteps.h"
#include "core/Operations.h"

namespace corbelle {

AppendStep::AppendStep(const Document& doc, int t, int templ, int n, bool numberFirst)
    : m_type(t),
      m_template(templ),
      m_n(n),
      m_numberFirst(numberFirst),
      m_countBefore(doc.RecordCounts[t]),
      m_sizeBefore(doc.TypeBlocks[t].size())
{
}

void AppendStep::Undo(Document& doc) const
{
    doc.TypeBlocks[m_type].resize(m_sizeBefore);
    doc.RecordCounts[m_type] = m_countBefore;
}

void AppendStep::Redo(Document& doc) const
{
    AppendRecords(doc, m_type, m_template, m_n, m_numberFirst);
}

std::size_t AppendStep::Bytes() const
{
    return sizeof(*this) + DescriptionBytes();
}

DeleteStep::DeleteStep(const Document& doc, int t, int n) : m_type(t), m_n(n)
{
    const Block& block = doc.TypeBlocks[t];
    // With 10 records of 8 bytes and n = 3, keep is 56 and the bytes from there on are copied; n
    // must not exceed the count.
    const std::size_t keep = static_cast<std::size_t>(doc.RecordCounts[t] - n) *
                             static_cast<std::size_t>(std::max(doc.RecordSizes[t], 0));
    m_cut.assign(block.begin() + static_cast<std::ptrdiff_t>(keep), block.end());
}

void DeleteStep::Undo(Document& doc) const
{
    Block& block = doc.TypeBlocks[m_type];
    block.insert(block.end(), m_cut.begin(), m_cut.end());
    doc.RecordCounts[m_type] += m_n;
}

void DeleteStep::Redo(Document& doc) const
{
    DeleteLastRecords(doc, m_type, m_n);
}

std::size_t DeleteStep::Bytes() const
{
    return sizeof(*this) + m_cut.capacity() + DescriptionBytes();
}

// Needs no step, so the cost is known before any bytes are copied; the description is left out.
std::size_t DeleteStep::EstimatedBytes(int n, std::size_t recordSize)
{
    return sizeof(DeleteStep) + static_cast<std::size_t>(n) * recordSize;
}

}  // namespace corbelle

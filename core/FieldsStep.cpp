/*
 * Carries out and reverses one edit that overwrites fields of a record type and may append records
 * to it. The constructor saves the old bytes, so it must run while the document is still unedited.
 * Old and new bytes are each packed end to end in the order of the writes. Undo and Redo find the
 * pieces again by taking lengths from the field descriptors, so those sizes must not change during
 * the life of the step.
 */
#include "core/EditSteps.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/Operations.h"

namespace corbelle {

namespace {

std::size_t RecordSize(const Document& doc, int t)
{
    // A negative record size counts as 0, so the cast cannot turn it into a huge offset.
    return static_cast<std::size_t>(std::max(doc.RecordSizes[t], 0));
}

}  // namespace

FieldsStep::FieldsStep(const Document& doc, int t, int appended, Block templ, FieldWrites writes)
    : m_type(t),
      m_countBefore(doc.RecordCounts[t]),
      m_sizeBefore(doc.TypeBlocks[t].size()),
      m_appended(appended),
      m_template(std::move(templ)),
      m_writes(std::move(writes.places)),
      m_new(std::move(writes.bytes))
{
    const std::size_t recordSize = RecordSize(doc, t);
    const Block& block = doc.TypeBlocks[t];
    // Each write replaces a field with as many bytes as it had, so the old bytes need the same
    // room as the new.
    m_old.reserve(m_new.size());
    // With records of 10 bytes, a field at offset 4 of existing record 2 is saved from byte 24 of
    // the block; if the type had only 2 records before, it is saved from byte 4 of the template.
    for (const FieldWrites::Place& write : m_writes) {
        const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(write.field)];
        const auto offset = static_cast<std::ptrdiff_t>(d.Offset);
        const auto size = static_cast<std::ptrdiff_t>(d.Size);
        // A record appended by this step starts as the template.
        const auto from = write.record < m_countBefore
                              ? block.begin() +
                                    static_cast<std::ptrdiff_t>(
                                        static_cast<std::size_t>(write.record) * recordSize) +
                                    offset
                              : m_template.begin() + offset;
        m_old.insert(m_old.end(), from, from + size);
    }
}

// Joins the separately held bytes into one block. No lengths are kept, so each write must bring
// exactly its field's Size, or every later piece would be read from the wrong place.
FieldWrites HeldOnce(const std::vector<FieldBytesWrite>& writes)
{
    FieldWrites held;
    held.places.reserve(writes.size());
    for (const FieldBytesWrite& write : writes) {
        held.places.push_back({write.record, write.field});
        held.bytes.insert(held.bytes.end(), write.bytes.begin(), write.bytes.end());
    }
    return held;
}

FieldsStep::FieldsStep(const Document& doc, int t, int appended, Block templ,
                       const std::vector<FieldBytesWrite>& writes)
    : FieldsStep(doc, t, appended, std::move(templ), HeldOnce(writes))
{
}

std::size_t FieldsStep::Length(const Document& doc, const FieldWrites::Place& w) const
{
    return static_cast<std::size_t>(
        doc.FieldTables[m_type][static_cast<std::size_t>(w.field)].Size);
}

void FieldsStep::Undo(Document& doc) const
{
    // Starts past the last piece and steps back by each length, since only the lengths are known.
    std::size_t end = m_old.size();
    for (std::size_t i = m_writes.size(); i-- > 0;) {
        const FieldWrites::Place& w = m_writes[i];
        const std::size_t length = Length(doc, w);
        end -= length;
        WriteFieldText(doc, m_type, w.record,
                       {reinterpret_cast<const char*>(m_old.data()) + end, length}, w.field);
    }
    // The records are cut off last, because the writes above may name appended records that must
    // still be in the block.
    if (m_appended > 0) {
        doc.TypeBlocks[m_type].resize(m_sizeBefore);
        doc.RecordCounts[m_type] = m_countBefore;
    }
}

void FieldsStep::Redo(Document& doc) const
{
    // Appending comes first, since the writes below may go to the new records.
    if (m_appended > 0) {
        Block& block = doc.TypeBlocks[m_type];
        const std::size_t start = block.size();
        const std::size_t size = m_template.size();
        // A block of 20 bytes with a template of 10 and 2 records appended grows to 40, with
        // copies at 20 and 30. data() is taken only after this, as resizing may move the block.
        block.resize(start + size * static_cast<std::size_t>(m_appended));
        // An empty template has no bytes to copy, but the record count below still grows.
        if (size > 0)
            for (int i = 0; i < m_appended; ++i)
                std::memcpy(block.data() + start + static_cast<std::size_t>(i) * size,
                            m_template.data(), size);
        doc.RecordCounts[m_type] = m_countBefore + m_appended;
    }
    std::size_t from = 0;
    for (const FieldWrites::Place& w : m_writes) {
        const std::size_t length = Length(doc, w);
        WriteFieldText(doc, m_type, w.record,
                       {reinterpret_cast<const char*>(m_new.data()) + from, length}, w.field);
        from += length;
    }
}

std::size_t FieldsStep::Bytes() const
{
    // Capacities are summed, not sizes, because they are what the vectors really occupy.
    return sizeof(*this) + m_template.capacity() + m_old.capacity() + m_new.capacity() +
           m_writes.capacity() * sizeof(FieldWrites::Place) + DescriptionBytes();
}

}  // namespace corbelle

/*
 * Turns a type, record and slot into a place in that type's block. One bounds check serves both
 * lookups: the throwing one maps each fault to its message, the quiet one maps them all to null.
 * Pointer arithmetic runs only after that check passes, in 64 bits, while the stored form of an
 * offset is cut to 32. The rest copies a layout without its data and tests whether the blocks may
 * grow.
 */
#include "core/Document.h"

#include <limits>
#include <string>

#include "core/EditMessages.h"
#include "core/Error.h"

namespace corbelle {

namespace {

enum class FieldFault { None, NoType, NoSlot, NoRecord, OutsideRecord, OutsideBlock };

// Why field f of record k cannot be reached, checked in the order the user
// would look: the type, the slot, the record, then the bytes.
FieldFault CheckField(const Document& doc, int t, int k, int f) noexcept
{
    if (!doc.HasType(t)) return FieldFault::NoType;
    if (!doc.HasField(t, f)) return FieldFault::NoSlot;
    if (!doc.HasRecord(t, k)) return FieldFault::NoRecord;
    const TInfo& field = doc.FieldTables[t][f];
    const std::int64_t recordSize = doc.RecordSizes[t];
    // Widened before adding, so a large Offset plus Size cannot overflow 32 bits and slip past the
    // test.
    if (field.Size < 0 || field.Offset < 0 || std::int64_t{field.Offset} + field.Size > recordSize)
        return FieldFault::OutsideRecord;
    // RecordCounts and the block are separate tables, so an existing record may still lack bytes.
    // With 10-byte records, k = 2, Offset 4 and Size 4, the field needs 28 bytes; a 27-byte block
    // fails.
    const std::int64_t position = std::int64_t{field.Offset} + recordSize * k;
    if (position + field.Size > static_cast<std::int64_t>(doc.TypeBlocks[t].size()))
        return FieldFault::OutsideBlock;
    return FieldFault::None;
}

// Unchecked: call only after CheckField returned None.
const std::uint8_t* FieldStart(const Document& doc, int t, int k, int f) noexcept
{
    const std::int64_t position =
        std::int64_t{doc.FieldTables[t][f].Offset} + std::int64_t{doc.RecordSizes[t]} * k;
    return doc.TypeBlocks[t].data() + position;
}

}  // namespace

std::int32_t FieldPosition(const Document& doc, int t, int k, int f)
{
    const std::int64_t position =
        std::int64_t{doc.FieldTables[t][f].Offset} + std::int64_t{doc.RecordSizes[t]} * k;
    // Going through unsigned keeps the low 32 bits: 2147483648 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position));
}

const std::uint8_t* FieldBytes(const Document& doc, int t, int k, int f)
{
    switch (CheckField(doc, t, k, f)) {
        case FieldFault::None:
            return FieldStart(doc, t, k, f);
        case FieldFault::NoType:
            throw Error(edit_text::NoType(t));
        case FieldFault::NoSlot:
            throw Error(edit_text::NoField(t, f));
        case FieldFault::NoRecord:
            throw Error(edit_text::NoRecord(t, k));
        case FieldFault::OutsideRecord:
            throw Error(edit_text::FieldOutsideRecord(t, f));
        case FieldFault::OutsideBlock:
            break;
    }
    throw Error(edit_text::FieldOutsideBlock(t, k, f));
}

std::uint8_t* FieldBytes(Document& doc, int t, int k, int f)
{
    // The cast to const selects the other overload; without it this would call itself forever.
    // Removing const afterwards is valid because doc itself is mutable.
    return const_cast<std::uint8_t*>(FieldBytes(static_cast<const Document&>(doc), t, k, f));
}

Document LayoutOnly(const Document& doc)
{
    Document out;
    out.TypeNames = doc.TypeNames;
    out.FieldTables = doc.FieldTables;
    out.RecordSizes = doc.RecordSizes;
    // Counts and blocks still get one entry per type, since the tables are indexed in parallel.
    out.RecordCounts.assign(doc.TypeNames.size(), 0);
    out.TypeBlocks.resize(doc.TypeNames.size());
    return out;
}

bool PairHolds(const Document& doc, std::int64_t added)
{
    std::int64_t total = added;
    for (const Block& block : doc.TypeBlocks) total += static_cast<std::int64_t>(block.size());
    return total <= std::numeric_limits<std::int32_t>::max();
}

const std::uint8_t* FindFieldBytes(const Document& doc, int t, int k, int f) noexcept
{
    return CheckField(doc, t, k, f) == FieldFault::None ? FieldStart(doc, t, k, f) : nullptr;
}

}  // namespace corbelle

/*
 * Works on the bytes of a Document's per-type blocks, where the records of type t lie end to end,
 * RecordSizes[t] bytes each. Single fields are reached through FieldBytes, while whole records
 * come and go only at the block's end, so existing indexes stay valid. Append and delete change
 * TypeBlocks[t] and RecordCounts[t] together, keeping the count equal to block length over record
 * size.
 */
#include "core/Operations.h"
#include "core/FieldCodec.h"

#include <algorithm>
#include <cstring>

#include "core/FieldDisplay.h"
#include "core/LittleEndian.h"

namespace corbelle {

std::string ReadFieldText(const Document& doc, int t, int k, int f)
{
    const std::uint8_t* bytes = FieldBytes(doc, t, k, f);
    const TInfo& field = doc.FieldTables[t][f];
    if (Kind(field).IsText())
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(field.Size));
    return FormatNumericField(bytes, field.Size);
}

void WriteFieldText(Document& doc, int t, int k, std::string_view stored, int f)
{
    std::uint8_t* bytes = FieldBytes(doc, t, k, f);
    const auto size = static_cast<std::size_t>(doc.FieldTables[t][f].Size);
    // Three bytes stored into a field of Size 5 copy 3 and clear 2, so nothing of a longer old
    // value survives.
    const std::size_t n = std::min(stored.size(), size);
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(bytes, stored.data(), n);
    std::memset(bytes + n, 0, size - n);
}

void AppendRecords(Document& doc, int t, int templ, int n, bool numberFirst)
{
    const auto recordSize = static_cast<std::size_t>(doc.RecordSizes[t]);
    Block& block = doc.TypeBlocks[t];
    const std::size_t start = static_cast<std::size_t>(std::max(templ, 0)) * recordSize;
    // Copied out first because the resize below may move the block and invalidate pointers into
    // it.
    const Block scratch(block.begin() + static_cast<std::ptrdiff_t>(start),
                        block.begin() + static_cast<std::ptrdiff_t>(start + recordSize));
    // Taken before the block grows: with 5 records and n of 2, the new ones are numbered 5 and 6.
    const std::int32_t c = doc.RecordCounts[t];
    const std::size_t oldSize = block.size();
    // The block grows by doubling through realloc, so an append copies neither
    // the block nor, for a large one, its pages.
    block.resize(oldSize + recordSize * static_cast<std::size_t>(n));
    const TInfo* first = numberFirst ? &doc.FieldTables[t][0] : nullptr;
    for (int i = 0; i < n; ++i) {
        std::uint8_t* record = block.data() + oldSize + static_cast<std::size_t>(i) * recordSize;
        std::memcpy(record, scratch.data(), recordSize);
        if (first != nullptr)
            StoreLe(record + first->Offset, first->Size,
                    static_cast<std::uint64_t>(std::int64_t{c} + i));
    }
    // The division relies on a nonzero record size; 70 bytes of 10-byte records give 7.
    doc.RecordCounts[t] = static_cast<std::int32_t>(block.size() / recordSize);
}

void DeleteLastRecords(Document& doc, int t, int n)
{
    const std::int32_t count = doc.RecordCounts[t] - n;
    doc.TypeBlocks[t].resize(static_cast<std::size_t>(doc.RecordSizes[t]) *
                             static_cast<std::size_t>(count));
    doc.RecordCounts[t] = count;
}

bool AssignChecked(Document& doc, int t, int first, int last, std::int16_t operand,
                   BatchOperator op, const std::vector<std::int32_t>& offsets, std::uint16_t* old)
{
    // The callee gets a base address and a stride but no record count, so first and last must
    // already fit the block.
    return ApplyBatchArithmetic(doc.TypeBlocks[t].data(),
                                static_cast<std::size_t>(doc.RecordSizes[t]), first, last, offsets,
                                op, operand, old);
}

}  // namespace corbelle

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBlock.h"

namespace corbelle {

// A field descriptor, members in the order the layout gives them.
struct TInfo {
    std::int32_t Size = 0;
    std::int32_t IsText = 0;
    std::int32_t IsLabel = 0;
    std::int32_t RefType = 0;
    std::string Name;         // GBK
    std::string Description;  // GBK
    std::int32_t Offset = 0;
};

using Block = ByteBlock;

// The layout and the save pair as parallel tables indexed by type. The editor
// owns one; every test builds its own.
struct Document {
    std::vector<std::string> TypeNames;           // GBK
    std::vector<std::vector<TInfo>> FieldTables;  // slot f of type t
    std::vector<std::int32_t> RecordSizes;
    std::vector<std::int32_t> RecordCounts;
    std::vector<Block> TypeBlocks;

    int TypeCount() const { return static_cast<int>(TypeNames.size()); }
    bool HasType(int t) const { return t >= 0 && t < TypeCount(); }
    bool HasRecord(int t, int k) const { return HasType(t) && k >= 0 && k < RecordCounts[t]; }
    bool HasField(int t, int f) const
    {
        return HasType(t) && f >= 0 && f < static_cast<int>(FieldTables[t].size());
    }
};

// Block offset of field f of record k: Offset + RecordSizes[t] * k, wrapped to
// 32 bits like every offset the save pair stores. Type t and slot f must
// exist; callers check bounds with FieldBytes.
[[nodiscard]] std::int32_t FieldPosition(const Document& doc, int t, int k, int f);

// The bytes of field f of record k, checked to lie wholly inside the record
// and the type's block; raises Error naming what is missing otherwise. Never
// reads or grows past the block.
[[nodiscard]] std::uint8_t* FieldBytes(Document& doc, int t, int k, int f);
[[nodiscard]] const std::uint8_t* FieldBytes(const Document& doc, int t, int k, int f);

// The same bounds as FieldBytes without raising: null when the type, record or
// slot does not exist or the field does not lie wholly inside its record and
// the block. For the paths where nothing may throw (painting, labels), so that
// one odd field of a layout cannot stop a whole list from showing.
[[nodiscard]] const std::uint8_t* FindFieldBytes(const Document& doc, int t, int k, int f) noexcept;

// The same layout with no records: doc's names, field tables and record
// sizes, every type's block empty.
[[nodiscard]] Document LayoutOnly(const Document& doc);

// Whether the blocks can grow by `added` bytes and still be written as a
// pair: the index file holds 32-bit end offsets, so all blocks together stay
// within 2147483647 bytes.
[[nodiscard]] bool PairHolds(const Document& doc, std::int64_t added);

}  // namespace corbelle

/*
 * Checks a type's first field in stages, each with its own GBK message: that it exists, since the
 * later stages read it, then its kind and width, then its place in the record.
 */
#include "core/RecordNumbering.h"
#include "core/FieldCodec.h"

#include "core/Encoding.h"

namespace corbelle {

std::string NumberFirstRefusal(const Document& doc, int t)
{
    if (!doc.HasType(t) || doc.FieldTables[t].empty())
        return GbkLiteral(u8"这一类没有字段，不能自动设置第一条目值");
    const TInfo& first = doc.FieldTables[t][0];
    const FieldKind kind = Kind(first);
    if (kind.IsText()) return GbkLiteral(u8"第一个字段是文本，不能自动设置第一条目值");
    if (!kind.Editable())
        return GbkLiteral(u8"第一个字段是") + std::to_string(first.Size) +
               GbkLiteral(u8"字节宽的数字：只有1、2、4字节的数字能自动设置第一条目值");
    // Added in 64 bits, so a large offset cannot overflow the sum.
    if (first.Offset < 0 || std::int64_t{first.Offset} + first.Size > doc.RecordSizes[t])
        return GbkLiteral(u8"第一个字段不在记录之内，不能自动设置第一条目值");
    return {};
}

}  // namespace corbelle

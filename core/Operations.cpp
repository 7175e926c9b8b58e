#include "core/Operations.h"

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/BatchArithmetic.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/LittleEndian.h"
#include "core/RecordNumbering.h"
#include "core/SavePair.h"

namespace corbelle {

namespace {

const std::string& WrongNumber()
{
    static const std::string text = "Wrong Number";
    return text;
}

void CheckType(const Document& doc, int t)
{
    if (!doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
}

// The index file holds 32-bit end offsets, so the blocks of all types
// together must stay within the signed 32-bit range.
std::int64_t TotalBlockBytes(const Document& doc)
{
    std::int64_t total = 0;
    for (const Block& block : doc.TypeBlocks) total += static_cast<std::int64_t>(block.size());
    return total;
}

bool IsIntegerWidth(int size)
{
    return size == 1 || size == 2 || size == 4;
}

// The low `size` bytes of value, little-endian.
void StoreInteger(std::uint8_t* bytes, int size, std::int64_t value)
{
    StoreLe(bytes, size, static_cast<std::uint64_t>(value));
}

}  // namespace

std::string ReadFieldText(const Document& doc, int t, int k, int f)
{
    const std::uint8_t* bytes = FieldBytes(doc, t, k, f);
    const TInfo& field = doc.FieldTables[t][f];
    if (field.IsText > 0)
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(field.Size));
    return FormatNumericField(bytes, field.Size);
}

void WriteFieldText(Document& doc, int t, int k, std::string_view text, int f)
{
    std::uint8_t* bytes = FieldBytes(doc, t, k, f);
    const TInfo& field = doc.FieldTables[t][f];
    const auto size = static_cast<std::size_t>(field.Size);
    if (field.IsText > 0) {
        if (text.size() > size) throw Error("Error of string length");
        std::memset(bytes, 0, size);
        std::memcpy(bytes, text.data(), text.size());
        return;
    }
    if (!IsIntegerWidth(field.Size))
        throw Error("Field " + std::to_string(f) + " is a number of " + std::to_string(field.Size) +
                    " bytes, which cannot be edited");
    StoreInteger(bytes, field.Size, ParseInteger(text));
}

void AppendRecords(Document& doc, int t, int templ, int n, bool numberFirst, Messages& messages)
{
    CheckType(doc, t);
    if (n < 1) {
        messages.Show(WrongNumber());
        return;
    }
    // A type the layout refused has no record size; its count would divide by zero.
    const std::int64_t recordSize = doc.RecordSizes[t];
    if (recordSize <= 0) throw Error("Division by zero");
    Block& block = doc.TypeBlocks[t];
    const std::int64_t start = (templ < 0 ? 0 : std::int64_t{templ}) * recordSize;
    if (start + recordSize > static_cast<std::int64_t>(block.size()))
        throw Error("Stream read error");

    // The first field's width, checked before anything is appended.
    int numberSize = 0;
    std::int64_t numberOffset = 0;
    if (numberFirst) {
        // Decided by the first field's kind: a text never gets a number written into it.
        const std::string refusal = NumberFirstRefusal(doc, t);
        if (!refusal.empty()) throw Error(refusal);
        const TInfo& first = doc.FieldTables[t][0];
        numberSize = first.Size;
        numberOffset = first.Offset;
    }

    const std::int64_t added = recordSize * n;
    if (TotalBlockBytes(doc) + added > std::numeric_limits<std::int32_t>::max())
        throw Error("Cannot add " + std::to_string(n) +
                    " records: the save pair would pass 2147483647 bytes");

    const std::int32_t c = doc.RecordCounts[t];
    const std::size_t oldSize = block.size();
    const Block scratch(block.begin() + start, block.begin() + start + recordSize);
    // The block grows by doubling through realloc, so an append copies neither
    // the block nor, for a large one, its pages.
    block.resize(oldSize + static_cast<std::size_t>(added));
    for (int i = 0; i < n; ++i) {
        std::uint8_t* record =
            block.data() + oldSize + static_cast<std::size_t>(i) * scratch.size();
        std::memcpy(record, scratch.data(), scratch.size());
        if (numberFirst) StoreInteger(record + numberOffset, numberSize, std::int64_t{c} + i);
    }
    doc.RecordCounts[t] =
        static_cast<std::int32_t>(static_cast<std::int64_t>(block.size()) / recordSize);

    static const std::string typeText = GbkLiteral(u8"类：");
    static const std::string addedText = GbkLiteral(u8"增加项目：");
    messages.Show(typeText + doc.TypeNames[t] + addedText + std::to_string(n));
}

void DeleteLastRecords(Document& doc, int t, int n, Messages& messages)
{
    CheckType(doc, t);
    const std::int32_t count = doc.RecordCounts[t];
    if (n < 0 || n > count)
        throw Error("Cannot delete " + std::to_string(n) + " records of type " + std::to_string(t) +
                    ", which has " + std::to_string(count));
    const std::int64_t recordSize = doc.RecordSizes[t];
    doc.TypeBlocks[t].resize(static_cast<std::size_t>(recordSize * (count - n)));
    doc.RecordCounts[t] = count - n;

    static const std::string typeText = GbkLiteral(u8"类：");
    static const std::string deletedText = GbkLiteral(u8"删除项目：");
    messages.Show(typeText + doc.TypeNames[t] + deletedText + std::to_string(n));
}

void AssignChecked(Document& doc, int t, int first, int last, std::int16_t operand, int op,
                   const std::function<bool(int)>& isChecked, Messages& messages)
{
    CheckType(doc, t);
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    const std::int64_t recordSize = doc.RecordSizes[t];

    // Which fields take part is the same for every record: decide it once.
    std::vector<std::int32_t> offsets;
    for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
        const TInfo& field = fields[static_cast<std::size_t>(f)];
        if (!isChecked(f)) continue;
        if (field.IsText > 0 || field.Size != 2) continue;
        if (field.RefType >= 0 && op != kAssign) continue;
        if (field.Offset < 0 || std::int64_t{field.Offset} + 2 > recordSize)
            throw Error("Field " + std::to_string(f) + " of type " + std::to_string(t) +
                        " lies outside its record");
        offsets.push_back(field.Offset);
    }

    // Everything is checked before the first byte changes.
    if (first <= last && !offsets.empty()) {
        const Block& block = doc.TypeBlocks[t];
        if (first < 0 || last >= doc.RecordCounts[t] ||
            (std::int64_t{last} + 1) * recordSize > static_cast<std::int64_t>(block.size()))
            throw Error("Records " + std::to_string(first) + " to " + std::to_string(last) +
                        " do not exist in type " + std::to_string(t));
        if (op == kDivide && operand == 0) throw Error("Division by zero");

        // Operator codes are the box's order, as BatchOperator is; any other
        // code is no operator chosen, and every value stays.
        static_assert(static_cast<int>(BatchOperator::Assign) == kAssign);
        const BatchOperator batchOp =
            op >= kAdd && op <= kAssign ? static_cast<BatchOperator>(op) : BatchOperator::None;
        (void)ApplyBatchArithmetic(doc.TypeBlocks[t].data(), static_cast<std::size_t>(recordSize),
                                   first, last, offsets, batchOp, operand, nullptr);
    }

    static const std::string done = GbkLiteral(u8"赋值完成");
    messages.Show(done);
}

}  // namespace corbelle

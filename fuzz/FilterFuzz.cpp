// The record filter: the first byte says how the rest is encoded (even: GBK,
// odd: UTF-8), the rest is the filter's text, over a small document of every
// kind of field, one record's bytes cut short.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"
#include "core/Encoding.h"
#include "core/RecordFilter.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

namespace {

TInfo Field(const std::string& name, int size, int isText, int isLabel, int refType, int offset)
{
    TInfo d;
    d.Size = size;
    d.IsText = isText;
    d.IsLabel = isLabel;
    d.RefType = refType;
    d.Name = name;
    d.Offset = offset;
    return d;
}

const Document& Sample()
{
    static const Document doc = [] {
        Document d;
        // Type 0: 名称 (text label), 等级 (1), 技能 twice (2 and 4), 武器 (a
        // reference to itself), "最大 生命" (3 bytes), an unfilled slot.
        d.TypeNames = {GbkLiteral(u8"人物")};
        d.FieldTables = {{Field(GbkLiteral(u8"名称"), 6, 1, 1, -1, 0),
                          Field(GbkLiteral(u8"等级"), 1, 0, 0, -1, 6),
                          Field(GbkLiteral(u8"技能"), 2, 0, 0, -1, 7),
                          Field(GbkLiteral(u8"技能"), 4, 0, 0, -1, 9),
                          Field(GbkLiteral(u8"武器"), 2, 0, 0, 0, 13),
                          Field(GbkLiteral(u8"最大 生命"), 3, 0, 0, -1, 15), TInfo{}}};
        d.RecordSizes = {18};
        d.RecordCounts = {5};
        Block block(18 * 5 - 7);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 37 % 251);
        // Big5 names for records 0 and 1.
        // The length is given: the bytes hold zeros, which would end a C string.
        const std::string names("\xAA\xF8\xBC\x43\x00\x00\xA4\x40\x00\x00\x00\x00", 12);
        std::copy(names.begin(), names.begin() + 6, block.begin());
        std::copy(names.begin() + 6, names.end(), block.begin() + 18);
        d.TypeBlocks = {std::move(block)};
        return d;
    }();
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const FilterEncoding encoding = data[0] % 2 == 0 ? FilterEncoding::Gbk : FilterEncoding::Utf8;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Document& doc = Sample();
    const RecordFilter::Parsed parsed = RecordFilter::Parse(doc, 0, text, encoding);
    if (!parsed) {
        if (parsed.error.byteOffset > text.size()) fuzz::Fail("error place past the text");
        if (parsed.error.column > parsed.error.byteOffset) fuzz::Fail("more characters than bytes");
        if (parsed.error.message.empty()) fuzz::Fail("an error without a message");
        (void)FilterErrorText(parsed.error);
        return 0;
    }
    const std::vector<int> records = parsed.filter->Select(doc);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i] < 0 || records[i] >= doc.RecordCounts[0]) fuzz::Fail("no such record");
        if (i > 0 && records[i] <= records[i - 1]) fuzz::Fail("records out of order");
    }
    return 0;
}

// Writes a large synthetic layout and save pair for the benchmarks: eight
// types making up a 256 MiB pair, among them a type of ten million records, a
// type of a million, a type of 100,000 records labelled in Big5 and a record
// of 2,000 fields. The output is
// the same on every run; the layout is read back with the editor's own reader
// so that the pair always fits it.
//
// With --scale it writes instead one small layout of three labelled types that
// name each other's records, and pairs of it whose item type holds 1,000,
// 1,000,000 and 10,000,000 records: what a command costs as a pair grows.
//
// Usage: corbelle_make_large DIR   (writes DIR/setting.ini, DIR/R1.GRP, DIR/R1.IDX)
//        corbelle_make_large --layout-only DIR   (DIR/setting.ini alone)
//        corbelle_make_large --scale DIR   (DIR/setting.ini, and DIR/1k, DIR/1m and
//                                           DIR/10m, each with R1.GRP, R1.IDX and
//                                           R2.GRP, R2.IDX differing in one record)

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/LargeData.h"
#include "core/Document.h"
#include "core/Encoding.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/Platform.h"
#include "core/SavePair.h"

namespace {

namespace fs = std::filesystem;
using namespace corbelle::bench;
using corbelle::Document;

// The record layouts, in bytes. Types 1 and 2 share one, so that choosing
// either costs the same apart from the record count.
constexpr int kPersonSize = 12 + 6 * 2 + 8;
constexpr int kNumberSize = kNumberFields * 2;
constexpr int kWideNotes = 100;
// With 2,000 fields this is (2000 - 1 - 100) / 3 = 633 triples. The division must be exact, which
// the assertion below enforces: a remainder would leave the layout short of kWideFields.
constexpr int kWideTriples = (kWideFields - 1 - kWideNotes) / 3;
// One 12-byte name, the 8-byte notes, then three 2-byte numbers a triple: 12 + 800 + 3798 = 4610
// bytes. FillBlocks walks a record in this same order.
constexpr int kWideSize = 12 + kWideNotes * 8 + kWideTriples * 3 * 2;
constexpr int kGlobalBase = 12 + 2 + 2;
static_assert(1 + kWideNotes + 3 * kWideTriples == kWideFields);

// The two lengths that are worked out rather than fixed: how many filler records there are, and
// how many bytes pad the single global record, so that the pair comes to exactly kPairBytes.
struct Sizes {
    std::int64_t fillerCount = 0;
    int globalPad = 0;
};

// Subtracts the types of fixed size from kPairBytes, gives the remainder to whole filler records
// and leaves what is over to the global record's pad. The fixed part has to stay below kPairBytes,
// or the counts turn negative.
Sizes ComputeSizes()
{
    const std::int64_t fixed = std::int64_t{kSmallCount + kLargeCount} * kPersonSize +
                               std::int64_t{kNumberCount} * kNumberSize +
                               std::int64_t{kWideCount} * kWideSize + kGlobalBase +
                               std::int64_t{kFewCompactCount + kHugeCount} * kCompactSize;
    const std::int64_t rest = kPairBytes - fixed;
    Sizes sizes;
    // The -1 keeps the pad between 1 and kFillerRecordSize, never 0, so its layout line always has
    // a length. If a filler record were 100 bytes, a rest of 200 would give 1 record and a pad of
    // 100, and a rest of 201 would give 2 records and a pad of 1.
    sizes.fillerCount = (rest - 1) / kFillerRecordSize;
    sizes.globalPad = static_cast<int>(rest - sizes.fillerCount * kFillerRecordSize);
    return sizes;
}

// xorshift64: the same numbers everywhere, unlike the standard distributions.
class Random {
public:
    // The seed must not be zero: shifts and xors of zero give zero, so the generator would return
    // nothing else.
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Both ends are included, and low may be negative: Range(-1, 5) takes the draw modulo 7 and
    // yields -1 to 5. Uses exactly one draw whatever the bounds; high must not be below low.
    int Range(int low, int high)
    {
        return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }

private:
    std::uint64_t m_state;
};

// A Big5 character of the first level (A440 to C5FE), all of which are
// assigned; many have a different simplified form.
void PutBig5Char(Random& random, std::uint8_t* out)
{
    // The 157 trail bytes lie in two runs: 0 to 62 map to 0x40 to 0x7E, and 63 to 156 map to 0xA1
    // to 0xFE. The trail is drawn before the lead, and swapping the two would change all the text
    // generated.
    const int trail = random.Range(0, 156);
    out[0] = static_cast<std::uint8_t>(random.Range(0xA4, 0xC5));
    out[1] = static_cast<std::uint8_t>(trail < 63 ? 0x40 + trail : 0xA1 + trail - 63);
}

// A text of `low` to `high` Big5 characters, zero-padded to `size` bytes.
void PutBig5Text(Random& random, std::uint8_t* field, int size, int low, int high)
{
    std::memset(field, 0, static_cast<std::size_t>(size));
    const int count = random.Range(low, high);
    // Stops while at least one byte is still free, so the text stays zero-terminated: a 12-byte
    // field takes at most 5 characters and an 8-byte field at most 3, whatever `high` asks for.
    for (int i = 0; i < count && 2 * i + 2 < size; ++i) PutBig5Char(random, field + 2 * i);
}

// Negative values keep their two's complement form, so -1 is stored as FF FF.
void Put16(std::uint8_t* at, int value)
{
    corbelle::StoreU16Le(at, static_cast<std::uint16_t>(value));
}

// One field line and one type's heading of a layout file, with its line ends.
std::string LayoutLine(int t, int k, const std::string& value)
{
    return "data(" + std::to_string(t) + "," + std::to_string(k) + ")=" + value + "\r\n";
}

// `lines` must equal the number of LayoutLine entries that follow for the type. A repeated line
// counts once: the number type declares 1 line however many fields that line expands to.
std::string LayoutType(int t, const char* name, int lines)
{
    return "\r\nTypeName" + std::to_string(t) + "=" + name + "\r\nTypeDataItem" +
           std::to_string(t) + "=" + std::to_string(lines) + "\r\n";
}

// Builds the layout whose record sizes CheckLayout compares and whose offsets FillBlocks writes
// to, so a changed line needs the matching change in both. In a field line the third number is the
// length in bytes and the sixth is the type referred to, or -1 for none.
std::string LayoutText(const Sizes& sizes)
{
    const auto line = LayoutLine;
    const auto type = LayoutType;
    const std::string person = std::to_string(kLargeLabelled);
    std::string text = "; 基准测试用的大型合成布局，由 corbelle_make_large 生成\r\n[R_Modify]\r\n";
    text += "TypeNumber=" + std::to_string(kLargeTypeCount) + "\r\n";

    text += type(kGlobalType, "全局", 4);
    text += line(0, 0, "1 1 12 1 1 -1 名称 存档的名称");
    text += line(0, 1, "1 1 2 0 0 -1 金币 持有的金币");
    text += line(0, 2, "1 1 2 0 0 -1 天数 经过的天数");
    // The pad brings the global record to 16 + globalPad bytes. FillBlocks leaves it zero.
    text += line(0, 3, "1 1 " + std::to_string(sizes.globalPad) + " 1 0 -1 填充 补足长度");

    for (const int t : {int{kSmallLabelled}, int{kLargeLabelled}}) {
        text += type(t, t == kSmallLabelled ? "少数人物" : "众多人物", 8);
        text += line(t, 0, "1 1 12 1 1 -1 名称 人物的名字");
        text += line(t, 1, "1 1 2 0 0 -1 编号 人物的编号");
        text += line(t, 2, "1 1 2 0 0 -1 等级 人物的等级");
        text += line(t, 3, "1 1 2 0 0 -1 生命 当前的生命");
        text += line(t, 4, "1 1 2 0 0 -1 攻击 攻击的力量");
        text += line(t, 5, "1 1 2 0 0 -1 防御 防御的力量");
        text += line(t, 6, "1 1 2 0 0 " + person + " 同伴 同行的人物");
        text += line(t, 7, "1 1 8 1 0 -1 称号 人物的称号");
    }

    text += type(kNumbers, "数值表", 1);
    // A single line stands for all kNumberFields fields, since its first number is the repeat
    // count.
    text += line(kNumbers, 0, std::to_string(kNumberFields) + " 1 2 0 0 -1 值 可计算的数值");

    text += type(kWide, "宽记录", 5);
    text += line(kWide, 0, "1 1 12 1 1 -1 名称 记录的名称");
    text += line(kWide, 1, std::to_string(kWideNotes) + " 1 8 1 0 -1 备注 附加的文字");
    // Repeats a group of three 2-byte fields 633 times. The group's other two members are the next
    // two lines, which carry 0 0 in place of counts of their own.
    text += line(kWide, 2, std::to_string(kWideTriples) + " 3 2 0 0 -1 数值 普通的数值");
    text += line(kWide, 3, "0 0 2 0 0 -1 上限 数值的上限");
    text += line(kWide, 4, "0 0 2 0 0 " + person + " 同伴 指向人物的引用");

    // Types 6 and 7 share a compact layout of 16 bytes, labelled, so that one
    // of 100 records is the baseline of one of ten million.
    const std::string huge = std::to_string(kHugeCompact);
    for (const int t : {int{kFewCompact}, int{kHugeCompact}}) {
        text += type(t, t == kFewCompact ? "少数物品" : "海量物品", 5);
        text += line(t, 0, "1 1 8 1 1 -1 名称 物品的名称");
        text += line(t, 1, "1 1 2 0 0 -1 编号 物品的编号");
        text += line(t, 2, "1 1 2 0 0 -1 数量 持有的数量");
        text += line(t, 3, "1 1 2 0 0 " + huge + " 来源 来自的物品");
        text += line(t, 4, "1 1 2 0 0 -1 价格 物品的价格");
    }

    text += type(kFiller, "填充", 2);
    text += line(kFiller, 0, "1 1 2 0 0 -1 编号 块的编号");
    text +=
        line(kFiller, 1, "1 1 " + std::to_string(kFillerRecordSize - 2) + " 1 0 -1 数据 块的内容");
    // The literals are UTF-8 while the layout file is GBK, so the conversion is made once, over
    // the finished text.
    return corbelle::Utf8ToGbk(text);
}

// A failed check throws, which main turns into a message and exit status 1. `what` is built by the
// caller even when the condition holds, so this belongs outside the per-record loops.
void Check(bool condition, const std::string& what)
{
    if (!condition) throw std::runtime_error(what);
}

// Runs before any record is filled, because FillBlocks writes at fixed offsets and would run over
// a record that had been read back shorter.
void CheckLayout(const Document& doc, const Sizes& sizes)
{
    Check(doc.TypeCount() == kLargeTypeCount, "wrong type count");
    // Indexed by type number, so the entries must stay in the order of the type constants.
    const int expected[kLargeTypeCount] = {kGlobalBase + sizes.globalPad,
                                           kPersonSize,
                                           kPersonSize,
                                           kNumberSize,
                                           kWideSize,
                                           kCompactSize,
                                           kCompactSize,
                                           kFillerRecordSize};
    for (int t = 0; t < kLargeTypeCount; ++t)
        Check(doc.RecordSizes[t] == expected[t], "type " + std::to_string(t) + " has record size " +
                                                     std::to_string(doc.RecordSizes[t]) + ", not " +
                                                     std::to_string(expected[t]));
    // The size alone would not show a different split into fields: the same 4610 bytes could be
    // cut up in another way.
    Check(doc.FieldTables[kWide].size() == static_cast<std::size_t>(kWideFields),
          "wrong field count of the wide type");
    Check(doc.FieldTables[kNumbers].size() == static_cast<std::size_t>(kNumberFields),
          "wrong field count of the number type");
}

// Sizes the type's block and zeroes it; the fillers rely on those zeros for padding and final
// bytes. The 64-bit count keeps the product from overflowing an int. Pointers obtained from Record
// for this type are invalid afterwards.
void SetCount(Document& doc, int t, std::int64_t count)
{
    doc.RecordCounts[t] = static_cast<std::int32_t>(count);
    doc.TypeBlocks[t].assign(static_cast<std::size_t>(count * doc.RecordSizes[t]), 0);
}

// Needs SetCount to have run for the type, and k within its count; neither is checked. In a type
// of 16-byte records, record 3 starts at byte 48.
std::uint8_t* Record(Document& doc, int t, int k)
{
    return doc.TypeBlocks[t].data() + static_cast<std::size_t>(k) * doc.RecordSizes[t];
}

// A single generator runs through all the types in turn, so adding, removing or reordering one
// draw changes every random value after it. The offsets are those of the field lines in
// LayoutText.
void FillBlocks(Document& doc, const Sizes& sizes)
{
    Random random(0x5EEDC0DE2024ULL);

    SetCount(doc, kGlobalType, 1);
    PutBig5Text(random, Record(doc, kGlobalType, 0), 12, 2, 4);
    Put16(Record(doc, kGlobalType, 0) + 12, 12345);
    Put16(Record(doc, kGlobalType, 0) + 14, 99);

    for (const int t : {int{kSmallLabelled}, int{kLargeLabelled}}) {
        const int count = t == kSmallLabelled ? kSmallCount : kLargeCount;
        SetCount(doc, t, count);
        for (int k = 0; k < count; ++k) {
            std::uint8_t* r = Record(doc, t, k);
            PutBig5Text(random, r, 12, 2, 5);
            // The mask keeps the number within 0 to 32767, so it stays positive as a signed 16-bit
            // value. Record 32768 starts again at 0, and record 99,999 holds 1695.
            Put16(r + 12, k & 0x7FFF);
            Put16(r + 14, random.Range(1, 99));
            Put16(r + 16, random.Range(1, 30000));
            Put16(r + 18, random.Range(1, 9999));
            Put16(r + 20, random.Range(1, 9999));
            Put16(r + 22, random.Range(-1, kLargeCount - 1));
            PutBig5Text(random, r + 24, 8, 1, 3);
        }
    }

    SetCount(doc, kNumbers, kNumberCount);
    for (int k = 0; k < kNumberCount; ++k) {
        std::uint8_t* r = Record(doc, kNumbers, k);
        for (int f = 0; f < kNumberFields; ++f) Put16(r + 2 * f, random.Range(-10000, 10000));
    }

    SetCount(doc, kWide, kWideCount);
    for (int k = 0; k < kWideCount; ++k) {
        std::uint8_t* r = Record(doc, kWide, k);
        PutBig5Text(random, r, 12, 2, 5);
        // p moves past the name, the notes and the triples in turn and ends exactly at kWideSize.
        std::uint8_t* p = r + 12;
        for (int i = 0; i < kWideNotes; ++i, p += 8) PutBig5Text(random, p, 8, 1, 3);
        for (int i = 0; i < kWideTriples; ++i, p += 6) {
            Put16(p, random.Range(-1000, 1000));
            Put16(p + 2, random.Range(0, 30000));
            Put16(p + 4, random.Range(-1, kLargeCount - 1));
        }
    }

    for (const int t : {int{kFewCompact}, int{kHugeCompact}}) {
        const int count = t == kFewCompact ? kFewCompactCount : kHugeCount;
        SetCount(doc, t, count);
        for (int k = 0; k < count; ++k) {
            std::uint8_t* r = Record(doc, t, k);
            PutBig5Text(random, r, 8, 1, 3);
            Put16(r + 8, k & 0x7FFF);
            Put16(r + 10, random.Range(1, 999));
            // The upper bound stays below 32767, so a 2-byte field can hold each reference,
            // although the type referred to has ten million records.
            Put16(r + 12, random.Range(-1, 32000));
            Put16(r + 14, random.Range(1, 9999));
        }
    }

    SetCount(doc, kFiller, sizes.fillerCount);
    for (std::int64_t k = 0; k < sizes.fillerCount; ++k) {
        std::uint8_t* r = Record(doc, kFiller, static_cast<int>(k));
        Put16(r, static_cast<int>(k & 0x7FFF));
        // Printable ASCII up to one zero byte at the end.
        for (int i = 2; i < kFillerRecordSize - 1; i += 8) {
            // One 64-bit draw supplies up to eight bytes, each made from the low six bits of one
            // of its bytes, giving 0x21 to 0x60. The inner bound cuts the last group short, so the
            // final byte keeps the zero from SetCount.
            std::uint64_t bits = random.Next();
            for (int j = 0; j < 8 && i + j < kFillerRecordSize - 1; ++j, bits >>= 8)
                r[i + j] = static_cast<std::uint8_t>(0x21 + (bits & 0x3F));
        }
    }
}

// Removing a path that does not exist is not an error, so a first run passes; other failures
// throw. += appends to the name itself, giving R1.GRP.bak, where / would make a path below it.
void RemoveOld(const fs::path& path)
{
    fs::remove(path);
    fs::path backup = path;
    backup += ".bak";
    fs::remove(backup);
}

// The scale layout: a record of globals, 100 people and the items, every type
// labelled by a Big5 name, with 4-byte references so that an item can name
// any of ten million.
constexpr int kScaleGlobalSize = 12 + 4 + 4;
constexpr int kScalePersonSize = 12 + 2 + 2 + 4;
// The terms follow the eight item lines of ScaleLayoutText in order, so FillScale's offsets 12,
// 16, 18, 20, 22, 24 and 28 are their running sums.
static_assert(kScaleItemSize == 12 + 4 + 2 + 2 + 2 + 2 + 4 + 4);

// The third numbers of each type's lines must add up to the sizes FillScale checks: 20 bytes for
// the globals, 20 for a person and 32 for an item.
std::string ScaleLayoutText()
{
    const auto line = LayoutLine;
    const auto type = LayoutType;
    const std::string people = std::to_string(kScalePeople);
    const std::string items = std::to_string(kScaleItems);
    std::string text =
        "; 规模基准用的合成布局，由 corbelle_make_large --scale 生成\r\n[R_Modify]\r\n";
    text += "TypeNumber=" + std::to_string(kScaleTypeCount) + "\r\n";

    text += type(kScaleGlobal, "全局", 3);
    text += line(kScaleGlobal, 0, "1 1 12 1 1 -1 名称 存档的名称");
    text += line(kScaleGlobal, 1, "1 1 4 0 0 -1 金币 持有的金币");
    text += line(kScaleGlobal, 2, "1 1 4 0 0 " + people + " 首领 队伍的首领");

    text += type(kScalePeople, "人物", 4);
    text += line(kScalePeople, 0, "1 1 12 1 1 -1 名称 人物的名字");
    text += line(kScalePeople, 1, "1 1 2 0 0 -1 等级 人物的等级");
    text += line(kScalePeople, 2, "1 1 2 0 0 -1 生命 当前的生命");
    text += line(kScalePeople, 3, "1 1 4 0 0 " + items + " 武器 手持的物品");

    text += type(kScaleItems, "物品", 8);
    text += line(kScaleItems, 0, "1 1 12 1 1 -1 名称 物品的名称");
    text += line(kScaleItems, 1, "1 1 4 0 0 -1 编号 物品的编号");
    text += line(kScaleItems, 2, "1 1 2 0 0 -1 数量 持有的数量");
    text += line(kScaleItems, 3, "1 1 2 0 0 -1 价格 物品的价格");
    text += line(kScaleItems, 4, "1 1 2 0 0 -1 重量 物品的重量");
    text += line(kScaleItems, 5, "1 1 2 0 0 -1 品级 物品的品级");
    text += line(kScaleItems, 6, "1 1 4 0 0 " + items + " 来源 来自的物品");
    text += line(kScaleItems, 7, "1 1 4 0 0 " + people + " 主人 持有的人物");
    return corbelle::Utf8ToGbk(text);
}

// The wide parameter takes record numbers and -1 alike; -1 is stored as FF FF FF FF.
void Put32(std::uint8_t* at, std::int64_t value)
{
    corbelle::StoreU32Le(at, static_cast<std::uint32_t>(value));
}

// The seed is the same for each item count, and the number of draws per record does not depend on
// `items`. Records present in several pairs therefore agree, apart from the references to items,
// which are taken modulo `items`.
void FillScale(Document& doc, std::int32_t items)
{
    Check(doc.TypeCount() == kScaleTypeCount && doc.RecordSizes[kScaleGlobal] == kScaleGlobalSize &&
              doc.RecordSizes[kScalePeople] == kScalePersonSize &&
              doc.RecordSizes[kScaleItems] == kScaleItemSize,
          "the scale layout did not read back as written");
    Random random(0x5CA1E0F1D2024ULL);

    SetCount(doc, kScaleGlobal, 1);
    PutBig5Text(random, Record(doc, kScaleGlobal, 0), 12, 2, 4);
    Put32(Record(doc, kScaleGlobal, 0) + 12, 1234567);
    Put32(Record(doc, kScaleGlobal, 0) + 16, kScalePeopleCount / 2);

    SetCount(doc, kScalePeople, kScalePeopleCount);
    for (int k = 0; k < kScalePeopleCount; ++k) {
        std::uint8_t* r = Record(doc, kScalePeople, k);
        PutBig5Text(random, r, 12, 2, 5);
        Put16(r + 12, random.Range(1, 99));
        Put16(r + 14, random.Range(1, 30000));
        // The weapon always names an existing item, 0 to items - 1, so `items` must be positive.
        Put32(r + 16, static_cast<std::int64_t>(random.Next() % static_cast<std::uint64_t>(items)));
    }

    SetCount(doc, kScaleItems, items);
    for (std::int32_t k = 0; k < items; ++k) {
        std::uint8_t* r = Record(doc, kScaleItems, k);
        PutBig5Text(random, r, 12, 2, 5);
        Put32(r + 12, k);
        Put16(r + 16, random.Range(0, 999));
        Put16(r + 18, random.Range(1, 9999));
        Put16(r + 20, random.Range(1, 500));
        Put16(r + 22, random.Range(1, 9));
        // Every tenth item comes from nowhere and belongs to nobody.
        const bool none = k % 10 == 9;
        // Items 9, 19, 29 and so on store -1 here and in the owner below, and take no draws for
        // either.
        Put32(r + 24,
              none ? -1
                   : static_cast<std::int64_t>(random.Next() % static_cast<std::uint64_t>(items)));
        Put32(r + 28, none ? -1 : random.Range(0, kScalePeopleCount - 1));
    }
}

void WriteLayout(const fs::path& path, const std::string& layout)
{
    // Binary mode keeps the \r\n already in the text; text mode on Windows would write \r\r\n.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(layout.data(), static_cast<std::streamsize>(layout.size()));
    // Flushing before the check brings out errors, such as a full disk, that the stream's
    // destructor would swallow.
    Check(static_cast<bool>(out.flush()), "cannot write " + path.string());
}

// Messages are recorded instead of shown, and a single one counts as failure, so a layout the
// reader merely remarks on is rejected too.
void ReadLayoutBack(Document& doc, const fs::path& path)
{
    corbelle::RecordedMessages messages;
    corbelle::LoadLayout(doc, path, messages);
    Check(messages.texts.empty(), "the layout reader complained");
}

// Returns the bytes of the blocks in memory, not the size of the file on disk. Warnings from the
// writer go to stderr and do not stop the run.
std::int64_t WritePair(const Document& doc, const fs::path& data, const fs::path& index)
{
    RemoveOld(data);
    RemoveOld(index);
    for (const std::string& warning : corbelle::WriteSavePair(doc, data, index).warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    std::int64_t total = 0;
    for (const auto& block : doc.TypeBlocks) total += static_cast<std::int64_t>(block.size());
    std::printf("wrote %s and %s (%lld bytes)\n", corbelle::Utf8FromPath(data).c_str(),
                corbelle::Utf8FromPath(index).c_str(), static_cast<long long>(total));
    return total;
}

// The order matters: the layout has to be on disk before it can be read back, and doc needs its
// record sizes before blocks can be allocated.
void WriteLarge(const fs::path& dir, bool layoutOnly)
{
    const Sizes sizes = ComputeSizes();
    const fs::path layoutPath = dir / kLayoutName;
    WriteLayout(layoutPath, LayoutText(sizes));
    if (layoutOnly) return;

    Document doc;
    ReadLayoutBack(doc, layoutPath);
    CheckLayout(doc, sizes);
    FillBlocks(doc, sizes);
    const std::int64_t total = WritePair(doc, dir / kDataName, dir / kIndexName);
    // Confirms the arithmetic of ComputeSizes from the blocks themselves. The files are already
    // written by then, so a failure here leaves them in place.
    Check(total == kPairBytes, "the pair holds " + std::to_string(total) + " bytes");
}

void WriteScale(const fs::path& dir)
{
    const fs::path layoutPath = dir / kLayoutName;
    WriteLayout(layoutPath, ScaleLayoutText());
    for (const ScalePair& scale : kScalePairs) {
        const fs::path folder = dir / scale.folder;
        fs::create_directories(folder);
        Document doc;
        ReadLayoutBack(doc, layoutPath);
        FillScale(doc, scale.items);
        WritePair(doc, folder / kDataName, folder / kIndexName);
        // The second pair: one item holds another count and comes from
        // another item.
        std::uint8_t* changed = Record(doc, kScaleItems, ScaleChangedRecord(scale.items));
        // FillScale draws counts of 0 to 999, so 1000 is sure to differ. The record is altered in
        // place after the first pair was written, which leaves everything else in the second pair
        // equal.
        Put16(changed + 16, 1000);
        Put32(changed + 24, scale.items - 1);
        WritePair(doc, folder / kOtherDataName, folder / kOtherIndexName);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Only a call with two arguments has an option. With more, it stays empty and the count test
    // below prints the usage and returns 2.
    const std::string option = argc == 3 ? argv[1] : "";
    if (argc != 2 && option != "--layout-only" && option != "--scale") {
        std::fprintf(stderr, "usage: corbelle_make_large [--layout-only | --scale] DIR\n");
        return 2;
    }
    try {
        // DIR is the last argument in both accepted forms.
        const fs::path dir = argv[argc - 1];
        fs::create_directories(dir);
        if (option == "--scale")
            WriteScale(dir);
        else
            WriteLarge(dir, option == "--layout-only");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corbelle_make_large: %s\n", e.what());
        return 1;
    }
}

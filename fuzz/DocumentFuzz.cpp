// Record labels, field lines, the field and record operations and the text
// conversions on a random document. The first byte chooses how the document
// is made: bit 0 a setting.ini read by LoadLayout (else tables filled directly,
// with odd widths, offsets past the record and references to missing types),
// bit 1 a save pair read by LoadSavePair (else blocks of whole records put in
// place). The rest of the input is a sequence of operations. After each one the
// tables must still agree, a refused operation must have changed nothing, and
// one that went through must have changed exactly what it says. With bit 2 of
// the first byte the input drives an edit session over the document instead:
// its edits, undo and redo, with a small history bound at times, against a
// model of the states the history must lead back and forth through byte for byte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ChineseText.h"
#include "core/Document.h"
#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/Operations.h"
#include "core/SavePair.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

namespace {

// Keeps every iteration small: the blocks of all types together, also after
// appends, and the records one label list may hold.
constexpr std::int64_t kMaxBlockBytes = 1 << 18;
// A type that holds more records than this is passed over by CheckLabelList, which would otherwise
// build a string for each of its records.
constexpr int kMaxListedRecords = 1024;
constexpr int kMaxOperations = 64;
// The highest count asked of one append. CheckAppend draws from -2 up to this and SessionEdit from
// -1, so refused counts come up as well, and one input byte is enough for either draw.
constexpr int kMaxAppend = 64;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Callers dereference an optional or index a table right after checking it here, so they count on
// fuzz::Fail not returning.
void Check(bool condition, const char* what)
{
    if (!condition) fuzz::Fail(what);
}

// Reads the input from the front; past its end every read gives zeros.
class Input {
public:
    // Keeps the pointer and copies nothing, so the buffer must outlive this object.
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }

    // Past the end the position stays where it is and the answer is 0, so an operation begun near
    // the end of the input still gets all its operands.
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // Low byte first: the input bytes 34 12 read as two bytes give 0x1234. `bytes` may be 4 at
    // most, since a further shift would reach the width of the result.
    std::uint32_t Bits(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint32_t{Byte()} << (8 * i);
        return v;
    }

    // A value in lo..hi, from one, two or four bytes as the span needs.
    std::int64_t Range(std::int64_t lo, std::int64_t hi)
    {
        // A span of one value takes no input, so picking among a single type leaves the bytes
        // after it where they were.
        if (hi <= lo) return lo;
        const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
        // The width follows the span: 0..8 has 9 values and takes one byte, and a byte of 200
        // gives 200 % 9 = 2. Once the input has ended the remainder is 0 and the result is lo.
        const int bytes = span <= 0x100 ? 1 : span <= 0x10000 ? 2 : 4;
        return lo + static_cast<std::int64_t>(Bits(bytes) % span);
    }

    // Up to n bytes, fewer when the input ends first.
    std::string Bytes(std::size_t n)
    {
        // `take` never exceeds what is left, so m_pos stays at or below m_size. A caller that
        // needs a fixed length has to pad the result itself, as FillBlocks and SessionEdit do.
        const std::size_t take = std::min(n, m_size - std::min(m_pos, m_size));
        std::string out(reinterpret_cast<const char*>(m_data) + m_pos, take);
        m_pos += take;
        return out;
    }

    // An index of a table of `limit` entries: mostly -1..limit, sometimes far out.
    int Index(std::int64_t limit)
    {
        static constexpr std::array<std::int32_t, 8> kFar = {
            kMin, kMin + 1, -2, kMax, kMax - 1, 1 << 16, 1 << 30, -(1 << 16)};
        // The selector is spent on this choice alone: 0xF8 to 0xFF pick one of the eight far
        // values, and anything lower draws a near index from further bytes. Once the input has
        // ended the selector is 0 and the index is -1.
        const std::uint8_t selector = Byte();
        if (selector >= 0xF8) return kFar[selector - 0xF8];
        // Both ends are missing entries: a table of 3 gives -1, 0, 1, 2 or 3, of which 0 to 2
        // exist. The inner min keeps the upper end within an int.
        return static_cast<int>(Range(-1, std::min<std::int64_t>(limit, kMax - 1)));
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Callers subtract this from kMaxBlockBytes, or add the planned growth to it, before they ask for
// new records.
std::int64_t TotalBytes(const Document& doc)
{
    std::int64_t total = 0;
    for (const Block& block : doc.TypeBlocks) total += static_cast<std::int64_t>(block.size());
    return total;
}

// For sums made in 64 bits that must go into a 32-bit field: 2147483647 + 2 becomes kMax instead
// of wrapping to a negative number.
std::int32_t Clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, kMin, kMax));
}

// Tables filled as no layout reader would: widths of 0, negative, odd or
// huge, offsets before and past the record, references to missing types.
void FillTables(Document& doc, Input& in)
{
    // At least one type, also when the input has ended, so the later picks of a type from 0 to
    // TypeCount() - 1 have something to choose.
    const int types = static_cast<int>(in.Range(1, 6));
    // The five tables get one length together, which CheckTables demands from here on. Counts and
    // blocks stay empty until FillBlocks.
    doc.TypeNames.assign(types, {});
    doc.FieldTables.assign(types, {});
    doc.RecordSizes.assign(types, 0);
    doc.RecordCounts.assign(types, 0);
    doc.TypeBlocks.assign(types, {});
    // Width 2 fills five of the sixteen places. It is the one width that a batch assignment
    // changes, so the fields CheckAssign needs are common.
    static constexpr std::array<std::int32_t, 16> kWidths = {0, 1, 2, 2,  2,  2,  4, 4,
                                                             3, 5, 8, 10, 12, 16, 1, 2};
    for (int t = 0; t < types; ++t) {
        doc.TypeNames[t] = in.Bytes(static_cast<std::size_t>(in.Range(0, 8)));
        // Codes below 0xF8 give a size of 0 to 48, and 0xF8 to 0xFE give the seven odd sizes in
        // turn. 0xFF takes the last of them, 3, for the time being; the odd widths and offsets
        // below are built on that 3 before the size is replaced after the loop.
        const std::uint8_t sizeCode = in.Byte();
        static constexpr std::array<std::int32_t, 7> kOddSizes = {-1, -8, 64, 255, 1024, 0, 3};
        std::int32_t recordSize =
            sizeCode < 0xF8 ? sizeCode % 49 : kOddSizes[std::min(sizeCode - 0xF8, 6)];
        const int fields = static_cast<int>(in.Range(0, 8));
        auto& table = doc.FieldTables[t];
        table.resize(static_cast<std::size_t>(fields));
        // Kept in 64 bits because several fields of width kMax would overflow 32.
        std::int64_t running = 0;
        for (TInfo& field : table) {
            const std::uint8_t width = in.Byte();
            // Built anew for each field, as two of the entries depend on this type's record size.
            // A width byte of 0xE6 picks entry 6, a field as wide as the whole record.
            const std::array<std::int32_t, 8> oddWidths = {
                -1, -2, kMin, kMax, kMax - 1, 1 << 20, recordSize, recordSize + 1};
            field.Size = width < 0xE0 ? kWidths[width % 16] : oddWidths[width % 8];
            // Both flags range past 0 and 1 on purpose of sign: KindOf takes 1 and 2 as a text,
            // and 0 and -1 as none.
            field.IsText = static_cast<std::int32_t>(in.Range(-1, 2));
            field.IsLabel = static_cast<std::int32_t>(in.Range(-1, 2));
            // Negative values mean no reference. The upper end, `types`, is one past the last
            // type, so it makes a reference to a type that does not exist.
            field.RefType = static_cast<std::int32_t>(in.Range(-2, types));
            const std::uint8_t place = in.Byte();
            const std::array<std::int32_t, 8> oddOffsets = {
                kMin, kMax, kMax - 1, -1, recordSize, recordSize - 1, recordSize + 1, 1 << 24};
            // Half of the codes place the field right after those before it. Codes 0x80 to 0xEF
            // give offsets -2 to 109, which may overlap other fields or leave the record, and the
            // last sixteen take the odd offsets.
            if (place < 0x80)
                field.Offset = Clamp32(running);
            else if (place < 0xF0)
                field.Offset = place - 0x80 - 2;
            else
                field.Offset = oddOffsets[place % 8];
            // Advances by the width wherever the field was really put, and a negative width takes
            // it back. It can therefore be below zero when the record size is taken from it.
            running += field.Size;
            // Up to 20 bytes, so that names fall on both sides of the 16 to which CheckFieldLine
            // expects them to be padded.
            field.Name = in.Bytes(static_cast<std::size_t>(in.Range(0, 20)));
        }
        // The record exactly as long as its fields, as a sound layout has it.
        if (sizeCode == 0xFF) recordSize = running >= 0 && running <= 4096 ? Clamp32(running) : 0;
        // Stored after the loop because code 0xFF settles the size only there: widths 2, 4 and 6
        // give 12, while a sum below 0 or above 4096 gives 0 and so a type without records.
        doc.RecordSizes[t] = recordSize;
    }
}

// Two bytes give the length of the setting.ini text, at most 65535, and the text follows them.
// What comes after is left for the blocks and the operations. Returns whether there is at least
// one type to work on.
bool ReadLayoutFile(Document& doc, Input& in)
{
    static const auto iniPath = fuzz::ScratchDir() / "setting.ini";
    fuzz::WriteBytes(iniPath, in.Bytes(in.Bits(2)));
    RecordedMessages messages;
    try {
        LoadLayout(doc, iniPath, messages);
    } catch (const Error&) {
        // A malformed data line: the tables read so far stay, as in the editor.
    }
    // The tables decide, not LoadLayout's answer: a file that failed halfway is still used if it
    // gave a type.
    return doc.TypeCount() > 0;
}

// Blocks of whole records for every type, within the budget; put in place
// directly, or written as a pair (sometimes spoilt) and read back.
void FillBlocks(Document& doc, Input& in, bool throughFiles)
{
    // One block for each type. Those whose record size is 0 or less are skipped below and keep an
    // empty block, as CheckTables requires of them.
    std::vector<Block> blocks(static_cast<std::size_t>(doc.TypeCount()));
    std::int64_t budget = kMaxBlockBytes;
    for (int t = 0; t < doc.TypeCount(); ++t) {
        const std::int64_t size = doc.RecordSizes[t];
        if (size <= 0) continue;
        // At most 8 records, and fewer when the budget is short: a size of 100000 leaves room for
        // 262144 / 100000 = 2. A size above the budget gives none.
        const std::int64_t count = std::min(in.Range(0, 8), budget / size);
        const auto length = static_cast<std::size_t>(count * size);
        const std::string bytes = in.Bytes(length);
        Block& block = blocks[static_cast<std::size_t>(t)];
        block.resize(length);
        // When the input ends early the rest gets a pattern that differs from byte to byte (11,
        // 48, 85 and so on), so records copied to or from the wrong place can be told apart.
        for (std::size_t i = 0; i < length; ++i)
            block[i] = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i])
                                        : static_cast<std::uint8_t>(i * 37 + 11);
        budget -= static_cast<std::int64_t>(length);
    }

    if (!throughFiles) {
        // The counts come from the block lengths, so the two agree. This has to run before the
        // blocks are moved away below, and a size of 0 must not reach the division.
        for (int t = 0; t < doc.TypeCount(); ++t) {
            const std::int64_t size = doc.RecordSizes[t];
            doc.RecordCounts[t] =
                size > 0
                    ? static_cast<std::int32_t>(static_cast<std::int64_t>(blocks[t].size()) / size)
                    : 0;
        }
        doc.TypeBlocks = std::move(blocks);
        return;
    }

    // The pair's two parts: the blocks joined in type order, and for each type the place where its
    // block ends. Blocks of 4, 0 and 6 bytes give the ends 4, 4 and 10.
    std::string grp;
    std::vector<std::int32_t> ends;
    for (const Block& block : blocks) {
        grp.append(block.begin(), block.end());
        ends.push_back(static_cast<std::int32_t>(grp.size()));
    }
    // Of four cases, 0 leaves the pair sound, 1 moves one type's end, 2 drops the last byte of the
    // data and 3 adds a byte to it.
    const std::uint8_t spoil = in.Byte();
    if (spoil % 4 == 1) {
        const auto t = static_cast<std::size_t>(in.Range(0, doc.TypeCount() - 1));
        // The byte is read as signed, so an end moves by -128 to 127 and can fall below the end
        // before it or below zero. A negative end is written as its 32-bit pattern: -1 becomes FF
        // FF FF FF.
        ends[t] += static_cast<std::int8_t>(in.Byte());
    } else if (spoil % 4 == 2 && !grp.empty()) {
        grp.pop_back();
    } else if (spoil % 4 == 3) {
        grp.push_back('\x5A');
    }
    std::string idx;
    for (const std::int32_t end : ends) AppendU32Le(idx, static_cast<std::uint32_t>(end));

    const auto& dir = fuzz::ScratchDir();
    fuzz::WriteBytes(dir / "D1.GRP", grp);
    fuzz::WriteBytes(dir / "D1.IDX", idx);
    RecordedMessages messages;
    // Copied first, because LoadSavePair works on `doc` itself and a refused pair must leave these
    // counts as they were.
    const std::vector<std::int32_t> countsBefore = doc.RecordCounts;
    bool read = false;
    try {
        read = LoadSavePair(doc, dir / "D1.GRP", dir / "D1.IDX", messages);
    } catch (const Error&) {
    }
    // Only the unspoilt pair has a known answer. A spoilt one may still read, for example when the
    // end was moved by 0, so for the other cases nothing is asked of a pair that was accepted.
    if (spoil % 4 == 0)
        Check(read && doc.TypeBlocks == blocks, "a sound pair did not read as written");
    if (!read) Check(doc.RecordCounts == countsBefore, "a refused pair changed the counts");
}

// What must hold between any two operations.
void CheckTables(const Document& doc, const std::vector<std::int32_t>& recordSizes,
                 const std::vector<std::size_t>& fieldCounts)
{
    const std::size_t n = doc.TypeNames.size();
    // Has to come first: the loop below indexes all five tables with one t.
    Check(doc.FieldTables.size() == n && doc.RecordSizes.size() == n &&
              doc.RecordCounts.size() == n && doc.TypeBlocks.size() == n,
          "the five tables differ in length");
    // The caller noted the sizes and the field counts before the first operation. Edits may change
    // the bytes and the number of records, never the layout.
    Check(doc.RecordSizes == recordSizes, "an operation changed a record size");
    for (std::size_t t = 0; t < n; ++t) {
        Check(doc.FieldTables[t].size() == fieldCounts[t], "an operation changed a field table");
        const std::int64_t size = doc.RecordSizes[t];
        const auto blockSize = static_cast<std::int64_t>(doc.TypeBlocks[t].size());
        // A record size of 12 with a block of 36 bytes must go with a count of 3, and a block of
        // 30 bytes is wrong with any count. Sizes of 0 or less take the other branch, so nothing
        // is divided by them.
        if (size > 0)
            Check(blockSize % size == 0 && doc.RecordCounts[t] == blockSize / size,
                  "record count differs from the block");
        else
            Check(doc.RecordCounts[t] == 0 && blockSize == 0,
                  "a type without a record size holds records");
    }
}

// Can give a type that does not exist, so a result must pass HasType before it indexes a table.
int PickType(const Document& doc, Input& in)
{
    return in.Index(doc.TypeCount());
}

// For a missing type the index is drawn as if it had 2 records, so calls with a bad type still
// vary in their record. PickField does the same.
int PickRecord(const Document& doc, int t, Input& in)
{
    return in.Index(doc.HasType(t) ? doc.RecordCounts[t] : 2);
}

int PickField(const Document& doc, int t, Input& in)
{
    return in.Index(doc.HasType(t) ? static_cast<std::int64_t>(doc.FieldTables[t].size()) : 2);
}

// Where field f of record k lies in its block, when it lies wholly inside.
std::optional<std::size_t> FieldStart(const Document& doc, int t, int k, int f)
{
    // No value means that the model expects reads and writes of the place to be refused. Callers
    // work this out before they ask the session.
    if (!doc.HasField(t, f) || !doc.HasRecord(t, k)) return std::nullopt;
    const TInfo& field = doc.FieldTables[t][f];
    const std::int64_t size = doc.RecordSizes[t];
    // Offset and Size can each be close to the 32-bit maximum, so they are added in 64 bits. A
    // width of 0 passes here; such a field is sorted out by KindOf.
    if (field.Size < 0 || field.Offset < 0 || std::int64_t{field.Offset} + field.Size > size)
        return std::nullopt;
    // With records of 12 bytes, a field at offset 6 of record 2 starts at 6 + 12 * 2 = 30.
    const std::int64_t start = field.Offset + size * k;
    if (start + field.Size > static_cast<std::int64_t>(doc.TypeBlocks[t].size()))
        return std::nullopt;
    return static_cast<std::size_t>(start);
}

void CheckLabels(const Document& doc, Input& in)
{
    const int t = PickType(doc, in);
    const int k = PickRecord(doc, t, in);
    const std::string label = RecordLabel(doc, t, k);
    const std::string text = LabelText(doc, t, k);
    // Record 3 with the label text AB must read 3AB. Missing records are held to the same rule, so
    // record -1 still shows its number.
    Check(label == std::to_string(k) + text, "a record label is not its number and label text");
    Check(text.find('\0') == std::string::npos, "a label text holds a zero byte");
    if (FindLabelField(doc, t) < 0) Check(text.empty(), "a label text without a label field");
}

void CheckLabelList(const Document& doc, Input& in)
{
    const int t = PickType(doc, in);
    // The type is drawn before the way out, so the input moves on even when the list is not built.
    if (doc.HasType(t) && doc.RecordCounts[t] > kMaxListedRecords) return;
    const std::vector<std::string> labels = RecordLabelList(doc, t);
    const std::size_t expected = doc.HasType(t) ? static_cast<std::size_t>(doc.RecordCounts[t]) : 0;
    Check(labels.size() == expected, "the label list does not hold one label a record");
    // Only the first and the last entry are compared with RecordLabel, which is enough to show a
    // list that is shifted or built from another type.
    if (!labels.empty()) {
        const int last = static_cast<int>(labels.size()) - 1;
        Check(
            labels.front() == RecordLabel(doc, t, 0) && labels.back() == RecordLabel(doc, t, last),
            "the label list differs from the record labels");
    }
}

void CheckFieldLine(const Document& doc, Input& in)
{
    const int t = PickType(doc, in);
    const int k = PickRecord(doc, t, in);
    const int f = PickField(doc, t, in);
    const std::string line = FieldLine(doc, t, k, f);
    // A missing field is the one case that must give an empty line. A missing record with an
    // existing field goes on and must still show the field's name.
    if (!doc.HasField(t, f)) {
        Check(line.empty(), "a line for a missing field");
        return;
    }
    // The name is padded to 16 bytes but not cut: a name of 3 bytes is followed by 13 spaces, and
    // one of 20 stands whole. A line shorter than that fails the compare too.
    std::string name = doc.FieldTables[t][f].Name;
    if (name.size() < 16) name.append(16 - name.size(), ' ');
    Check(line.compare(0, name.size(), name) == 0, "a field line does not start with its name");
}

// The model's own reading of a descriptor, written out plainly from the
// layout's rules rather than taken from the product: an unfilled slot, a text
// (IsText above 0 whatever RefType says), a reference, or a plain number.
enum class ModelKind { Empty, Text, Reference, Number };

ModelKind KindOf(const TInfo& d)
{
    // The order settles slots that fit more than one kind: a text flag on a slot of width 0 still
    // gives Empty, and a reference to a type that does not exist is still a Reference.
    if (d.Size <= 0) return ModelKind::Empty;
    if (d.IsText > 0) return ModelKind::Text;
    return d.RefType >= 0 ? ModelKind::Reference : ModelKind::Number;
}

bool IsIntegerWidth(std::int32_t size)
{
    return size == 1 || size == 2 || size == 4;
}

// References are edited by their record number, so they count here beside plain numbers. A number
// 3 or 8 bytes wide is no text either, and nothing can be typed into it.
bool IsEditableNumber(const TInfo& d)
{
    const ModelKind kind = KindOf(d);
    return (kind == ModelKind::Number || kind == ModelKind::Reference) && IsIntegerWidth(d.Size);
}

// Checks that only type t's block may have changed, and that to `expected`.
void CheckOnly(const Document& doc, const std::vector<Block>& before, int t, const Block& expected,
               const char* what)
{
    // `before` has to be a copy made ahead of the edit. The blocks of the other types are compared
    // as well, so a write that lands in a wrong type is noticed.
    for (int u = 0; u < doc.TypeCount(); ++u)
        Check(u == t ? doc.TypeBlocks[u] == expected : doc.TypeBlocks[u] == before[u], what);
}

void CheckUnchanged(const Document& doc, const std::vector<Block>& blocks,
                    const std::vector<std::int32_t>& counts, const EditOutcome& outcome,
                    const char* what)
{
    // The outcome's own claim is checked together with the data, so an edit that reports a change
    // without making one fails as well.
    Check(!outcome.changed && doc.TypeBlocks == blocks && doc.RecordCounts == counts, what);
}

// A field typed exactly as it is shown keeps every byte; it is taken unless
// the field cannot be edited or is a reference to a record that is not there.
void CheckReadBack(EditSession& session, Input& in)
{
    // This is the session's live document, not a copy: after an edit it shows the new state.
    // Whatever is to be compared later must be copied before the call.
    const Document& doc = session.Doc();
    const int t = PickType(doc, in);
    const int k = PickRecord(doc, t, in);
    const int f = PickField(doc, t, in);
    const std::optional<std::size_t> start = FieldStart(doc, t, k, f);
    std::string shown;
    // ShownValue has to throw exactly when FieldStart found no place: the catch checks one
    // direction, and the check after it the other.
    try {
        shown = ShownValue(doc, t, k, f);
    } catch (const Error&) {
        Check(!start, "a field inside its block did not read");
        return;
    }
    Check(start.has_value(), "a field outside its block read");
    const std::string stored = ReadFieldText(doc, t, k, f);
    const TInfo field = doc.FieldTables[t][f];
    if (KindOf(field) == ModelKind::Text)
        Check(stored.size() == static_cast<std::size_t>(field.Size),
              "a text field did not read as Size bytes");
    const std::vector<Block> blocks = doc.TypeBlocks;
    const std::vector<std::int32_t> counts = doc.RecordCounts;
    // ShownValue gives GBK and SetField takes UTF-8, so the text is converted in between.
    const EditOutcome outcome = session.SetField(t, k, f, GbkToUtf8(shown));
    CheckUnchanged(doc, blocks, counts, outcome, "a field typed as it shows changed");
    bool takes = KindOf(field) == ModelKind::Text || IsEditableNumber(field);
    // A stored reference may point at a record that is not there. Typing it back is then refused
    // although the bytes would stay the same; -1 is taken as no record.
    if (takes && KindOf(field) == ModelKind::Reference) {
        const std::optional<std::int32_t> v =
            NumericFieldValue(doc.TypeBlocks[t].data() + *start, field.Size);
        takes = *v == -1 || doc.HasRecord(field.RefType, *v);
    }
    // Done and changed are separate answers: a value equal to the stored one is accepted, yet
    // changes nothing.
    Check(outcome.Done() == takes, "a field typed as it shows was answered against its kind");
}

// Makes texts that a number box might receive: decimal, too large, hexadecimal, signed, with a
// stray byte at the end, or arbitrary bytes. Many of them are meant to be refused.
std::string NumberText(Input& in)
{
    static const char* kHexPrefixes[] = {"$", "x", "X", "0x", "0X"};
    switch (in.Byte() % 6) {
        case 0:
            return std::to_string(static_cast<std::int32_t>(in.Bits(4)));
        case 1:  // past the 32-bit range
            // Widened to 64 bits before the multiplication, so that it cannot overflow: a drawn 0
            // gives 8589934592.
            return std::to_string(std::int64_t{static_cast<std::int32_t>(in.Bits(4))} * 7 +
                                  (std::int64_t{1} << 33));
        case 2: {
            // Eight hexadecimal digits hold any 32-bit value, and the ninth place is for the
            // closing zero.
            char hex[9];
            std::snprintf(hex, sizeof hex, "%X", in.Bits(4));
            return std::string(kHexPrefixes[in.Byte() % 5]) + hex;
        }
        case 3:
            return std::string(in.Byte() % 3, ' ') + (in.Byte() % 2 ? "-" : "+") +
                   std::to_string(in.Bits(2));
        case 4:
            return std::to_string(in.Bits(2)) + std::string(1, static_cast<char>(in.Byte()));
        default:
            return in.Bytes(static_cast<std::size_t>(in.Range(0, 12)));
    }
}

std::string FieldText(Input& in)
{
    std::string text = in.Bytes(static_cast<std::size_t>(in.Range(0, 24)));
    // As the editor stores a typed text: converted to Big5 first.
    if (in.Byte() % 2) text = ToTraditionalBig5(text);
    return text;
}

// What a typed number leaves in a numeric field of 1, 2 or 4 bytes, or
// nothing when it is refused: a plain number from the signed minimum to the
// unsigned maximum of 1 and 2 bytes, any 32-bit value in 4; a reference -1 or
// an existing record of its type that reads back as itself.
std::optional<Block> TypedNumber(const Document& doc, const TInfo& field, std::string_view utf8)
{
    // Starts from the same UTF-8 text that SetField is given. A text that is no integer has no
    // bytes to store.
    const std::optional<std::int32_t> value = TryParseInteger(Utf8ToGbk(utf8));
    if (!value) return std::nullopt;
    Block bytes(static_cast<std::size_t>(field.Size), 0);
    // Keeps just the low bytes: 300 in a field of one byte leaves 44. Whether the value may be
    // stored at all is decided below.
    StoreLe(bytes.data(), field.Size, static_cast<std::uint32_t>(*value));
    if (KindOf(field) == ModelKind::Number) {
        // One byte takes -128 to 255 and two bytes -32768 to 65535, so 200 and -56 are both
        // accepted and store the same byte, C8. A 4-byte field is left out, as each 32-bit value
        // fits it and the shift would overflow an int.
        if (field.Size < 4 && (*value < -(1 << (8 * field.Size - 1)) ||
                               *value >= (std::int64_t{1} << (8 * field.Size))))
            return std::nullopt;
        return bytes;
    }
    if (*value != -1 && !doc.HasRecord(field.RefType, *value)) return std::nullopt;
    // Needed for narrow references: 65541 stored in 2 bytes leaves 5, which would name another
    // record even though record 65541 exists.
    if (NumericFieldValue(bytes.data(), field.Size) != *value) return std::nullopt;
    return bytes;
}

void CheckWrite(EditSession& session, Input& in, bool number)
{
    const Document& doc = session.Doc();
    const int t = PickType(doc, in);
    const int k = PickRecord(doc, t, in);
    const int f = PickField(doc, t, in);
    const std::string typed = number ? NumberText(in) : FieldText(in);
    // SetField expects UTF-8. Bytes that are not valid as such are taken as GBK and converted.
    const std::string utf8 = IsValidUtf8(typed) ? typed : GbkToUtf8(typed);

    const std::optional<std::size_t> start = FieldStart(doc, t, k, f);
    const std::vector<Block> before = doc.TypeBlocks;
    const std::vector<std::int32_t> counts = doc.RecordCounts;
    const EditOutcome outcome = session.SetField(t, k, f, utf8);
    // A refusal is held against the model for numbers inside their block, where TypedNumber knows
    // the answer. For a text it is enough that nothing changed.
    if (!outcome.Done()) {
        CheckUnchanged(doc, before, counts, outcome, "a refused write changed the document");
        if (start && IsEditableNumber(doc.FieldTables[t][f]))
            Check(!TypedNumber(doc, doc.FieldTables[t][f], utf8),
                  "a number its field takes was refused");
        return;
    }
    Check(start.has_value(), "a field outside its block took a value");
    const TInfo& field = doc.FieldTables[t][f];
    const auto size = static_cast<std::size_t>(field.Size);
    // Starts as the old block and receives the bytes the write may touch, so the comparison of
    // whole blocks also covers the bytes around the field.
    Block expected = before[t];
    if (IsEditableNumber(field)) {
        const std::optional<Block> bytes = TypedNumber(doc, field, utf8);
        Check(bytes.has_value(), "a number its field cannot take was stored");
        std::copy(bytes->begin(), bytes->end(), expected.begin() + *start);
        CheckOnly(doc, before, t, expected, "a number write changed other bytes than its own");
        return;
    }
    Check(KindOf(field) == ModelKind::Text, "a field that cannot be edited took a value");
    // The limit is counted in GBK bytes, not in characters or UTF-8 bytes: a field of 6 bytes
    // takes three Chinese characters of two bytes each.
    Check(Utf8ToGbk(utf8).size() <= size, "a text longer than its field in GBK was stored");
    // Big5 up to the first zero, zeros after it, and nothing outside the field;
    // a text typed as it is shown keeps the bytes it had, whatever follows
    // their first zero.
    const Block& now = doc.TypeBlocks[t];
    const auto field0 = now.begin() + static_cast<std::ptrdiff_t>(*start);
    // A text that fills its field has no zero. `zero` is then the field's end, and the check for
    // zeros passes over an empty range.
    const auto zero = std::find(field0, field0 + static_cast<std::ptrdiff_t>(size), 0);
    const bool kept = std::equal(field0, field0 + static_cast<std::ptrdiff_t>(size),
                                 before[t].begin() + static_cast<std::ptrdiff_t>(*start));
    Check(kept || std::all_of(zero, field0 + static_cast<std::ptrdiff_t>(size),
                              [](std::uint8_t b) { return b == 0; }),
          "a stored text is not zero-filled to its end");
    // The field's bytes are taken from the result itself, so the comparison after this tests what
    // lies outside the field. Its content is covered by the checks above.
    std::copy(field0, field0 + static_cast<std::ptrdiff_t>(size),
              expected.begin() + static_cast<std::ptrdiff_t>(*start));
    CheckOnly(doc, before, t, expected, "a text write changed other bytes than its own");
}

// The message in GBK, as the session reports it: three records added to a type named S give
// 类：S增加项目：3.
std::string CountedText(const Document& doc, int t, const char8_t* what, int n)
{
    return GbkLiteral(u8"类：") + doc.TypeNames[t] + GbkLiteral(what) + std::to_string(n);
}

// An append is taken when type t is not type 0, the count is 1 or more, the
// template record lies in the block, and with numbering the first field is a
// number or a reference (never a text) of 1, 2 or 4 bytes inside the record.
void CheckAppend(EditSession& session, Input& in)
{
    const Document& doc = session.Doc();
    const int t = PickType(doc, in);
    const int templ = PickRecord(doc, t, in);
    int n = static_cast<int>(in.Range(-2, kMaxAppend));
    const bool numberFirst = in.Byte() % 2;
    // Cuts the count to what the byte budget still allows. With no room left it becomes 0, which
    // is then tested as a refused count.
    if (n > 0 && doc.HasType(t) && doc.RecordSizes[t] > 0)
        n = static_cast<int>(
            std::min<std::int64_t>(n, (kMaxBlockBytes - TotalBytes(doc)) / doc.RecordSizes[t]));

    bool fits = doc.HasType(t) && t != 0 && n >= 1 && doc.RecordSizes[t] > 0;
    std::int64_t size = 0, from = 0;
    const TInfo* first = nullptr;
    if (fits) {
        size = doc.RecordSizes[t];
        // A negative template stands for record 0. In a type of 12-byte records, template 2 starts
        // at byte 24, and a template past the last record, or an empty block, fails the next line.
        from = (templ < 0 ? 0 : std::int64_t{templ}) * size;
        fits = from + size <= static_cast<std::int64_t>(doc.TypeBlocks[t].size());
        if (numberFirst) {
            first = doc.FieldTables[t].empty() ? nullptr : &doc.FieldTables[t][0];
            fits = fits && first && IsEditableNumber(*first) && first->Offset >= 0 &&
                   std::int64_t{first->Offset} + first->Size <= size;
        }
    }

    const std::vector<Block> before = doc.TypeBlocks;
    const std::vector<std::int32_t> counts = doc.RecordCounts;
    const EditOutcome outcome = session.Append(t, templ, std::to_string(n), numberFirst);
    if (!outcome.Done()) {
        Check(!fits, "an append that fits was refused");
        CheckUnchanged(doc, before, counts, outcome, "a refused append changed the document");
        // Asked whatever the template and the numbering are, so the count has to be judged before
        // them.
        if (doc.HasType(t) && t != 0 && n < 1)
            Check(outcome.message == "Wrong Number", "an append of no records without its message");
        return;
    }
    Check(fits, "an append that does not fit went through");
    Check(outcome.message == CountedText(doc, t, u8"增加项目：", n),
          "an append did not say what it added");
    const std::int32_t count = counts[t];
    Check(doc.RecordCounts[t] == count + n, "an append did not add n records");
    Block expected = before[t];
    // Each new record is a copy of the template as it was before the append. With numbering its
    // first field gets its own index: after 6 records, three new ones get 6, 7 and 8, cut to the
    // field's width.
    for (int i = 0; i < n; ++i) {
        Block record(before[t].begin() + from, before[t].begin() + from + size);
        if (first)
            StoreLe(record.data() + first->Offset, first->Size,
                    static_cast<std::uint32_t>(count + i));
        expected.insert(expected.end(), record.begin(), record.end());
    }
    CheckOnly(doc, before, t, expected, "an append is not copies of its template");
}

// A delete is taken when type t is not type 0 and keeps at least one record.
void CheckDelete(EditSession& session, Input& in)
{
    const Document& doc = session.Doc();
    const int t = PickType(doc, in);
    // The pick can already be the record count, and adding 1 goes one past it, so deletes on both
    // sides of the limit are tried. The sum is made in 64 bits because the pick can be kMax.
    const int n = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{PickRecord(doc, t, in)} + in.Range(0, 1), kMax));
    const std::int32_t count = doc.HasType(t) ? doc.RecordCounts[t] : 0;
    // One record must stay: of 6 records, 1 to 5 can go.
    const bool fits = doc.HasType(t) && t != 0 && n >= 1 && n <= count - 1;

    const std::vector<Block> before = doc.TypeBlocks;
    const std::vector<std::int32_t> counts = doc.RecordCounts;
    const EditOutcome outcome = session.Delete(t, std::to_string(n));
    if (!outcome.Done()) {
        Check(!fits, "a delete that fits was refused");
        CheckUnchanged(doc, before, counts, outcome, "a refused delete changed the document");
        return;
    }
    Check(fits, "a delete that does not fit went through");
    Check(outcome.message == CountedText(doc, t, u8"删除项目：", n),
          "a delete did not say what it removed");
    Check(doc.RecordCounts[t] == count - n, "a delete did not remove n records");
    // Records go from the end: with 12-byte records, 2 deleted out of 6 must leave the first 48
    // bytes as they were.
    const Block expected(before[t].begin(),
                         before[t].begin() + static_cast<std::ptrdiff_t>(
                                                 static_cast<std::size_t>(doc.RecordSizes[t]) *
                                                 static_cast<std::size_t>(count - n)));
    CheckOnly(doc, before, t, expected, "a delete changed the records it kept");
}

// One value under the batch's operator, before it is cut to 16 bits.
std::int32_t Operated(BatchOperator op, std::int16_t v, std::int16_t operand)
{
    // The 16-bit operands are widened to int, which holds every result, even -32768 * -32768 and
    // -32768 / -1. Division drops the fraction, so -7 / 2 gives -3, and a divisor of 0 must be
    // ruled out by the caller.
    switch (op) {
        case BatchOperator::Add:
            return v + operand;
        case BatchOperator::Subtract:
            return v - operand;
        case BatchOperator::Multiply:
            return v * operand;
        case BatchOperator::Divide:
            return v / operand;
        case BatchOperator::Assign:
            return operand;
        case BatchOperator::None:
            break;
    }
    return v;
}

// The batch worked out field by field on a copy, as plainly as it reads:
// refused without an operator, with a range outside the records or reversed,
// and for ÷ 0; then every checked 2-byte number (references only with "=").
void CheckAssign(EditSession& session, Input& in)
{
    const Document& doc = session.Doc();
    AssignRequest request;
    request.type = PickType(doc, in);
    const int t = request.type;
    request.range = in.Byte() % 2 != 0;
    request.record = PickRecord(doc, t, in);
    // Drawn also when no range is asked for. The request then carries bounds that the session has
    // to ignore in favour of its single record.
    const int from = PickRecord(doc, t, in);
    const int to = PickRecord(doc, t, in);
    request.from = std::to_string(from);
    request.to = std::to_string(to);
    static constexpr std::array<std::int16_t, 6> kOperands = {0, 1, -1, 32767, -32768, 2};
    // Three codes in four take the operand from the input. The rest pick 0, which division must
    // refuse, or values at the edge of 16 bits, where results have to wrap.
    const std::uint8_t operandCode = in.Byte();
    const std::int16_t operand =
        operandCode < 0xC0 ? static_cast<std::int16_t>(in.Bits(2)) : kOperands[operandCode % 6];
    // At times typed past 16 bits: only the low 16 count.
    request.operand = std::to_string(operand + (in.Byte() % 4 == 0 ? 65536 : 0));
    request.op = BatchOperatorAt(static_cast<int>(in.Range(-1, 5)));
    const BatchOperator op = request.op;
    // Bits 0 to 62 choose the fields by their slot, and bit 63 adds the slot just past the last
    // one.
    const std::uint64_t mask = std::uint64_t{in.Bits(4)} | std::uint64_t{in.Bits(4)} << 32;
    const int slots = doc.HasType(t) ? static_cast<int>(doc.FieldTables[t].size()) : 0;
    for (int f = 0; f < std::min(slots, 63); ++f)
        if ((mask >> f) & 1) request.fields.push_back(f);
    if (mask >> 63) request.fields.push_back(slots);  // a slot that does not exist

    bool fits = doc.HasType(t) && op != BatchOperator::None;
    // Without a range the batch covers one record. Whether that record exists is not asked here
    // but further down, once it is known that a field will change.
    int first = request.record, last = request.record;
    if (fits && request.range) {
        first = from;
        last = to;
        fits = from >= 0 && to < doc.RecordCounts[t] && to >= from;
    }
    fits = fits && !(op == BatchOperator::Divide && operand == 0);
    std::vector<std::int32_t> offsets;
    if (fits) {
        const std::int64_t size = doc.RecordSizes[t];
        for (const int f : request.fields) {
            // One missing slot refuses the whole batch, unlike a field of the wrong kind or width,
            // which is skipped without a word.
            if (!doc.HasField(t, f)) {
                fits = false;
                break;
            }
            const TInfo& field = doc.FieldTables[t][static_cast<std::size_t>(f)];
            const ModelKind kind = KindOf(field);
            if (field.Size != 2 || kind == ModelKind::Text || kind == ModelKind::Empty) continue;
            if (kind == ModelKind::Reference && op != BatchOperator::Assign) continue;
            // The offset is still added after this, but with `fits` false the list is not used.
            if (field.Offset < 0 || std::int64_t{field.Offset} + 2 > size) fits = false;
            offsets.push_back(field.Offset);
        }
        // A batch in which no chosen field qualifies goes through and changes nothing, even for a
        // single record that does not exist.
        if (fits && first <= last && !offsets.empty())
            fits = first >= 0 && last < doc.RecordCounts[t];
    }

    const std::vector<Block> before = doc.TypeBlocks;
    const std::vector<std::int32_t> counts = doc.RecordCounts;
    std::vector<Block> expected = before;
    if (fits && first <= last && !offsets.empty()) {
        Block& block = expected[t];
        const std::size_t size = static_cast<std::size_t>(doc.RecordSizes[t]);
        for (int k = first; k <= last; ++k) {
            // Fields may overlap, so their order counts: with two fields at one offset, adding 1
            // raises the value there by 2, as the second reads what the first wrote.
            for (const std::int32_t offset : offsets) {
                std::uint8_t* p = block.data() + size * static_cast<std::size_t>(k) +
                                  static_cast<std::size_t>(offset);
                // Cut to 16 bits here: 32767 + 1 is stored as 0x8000 and reads back as -32768.
                StoreU16Le(p, static_cast<std::uint16_t>(Operated(op, LoadI16Le(p), operand)));
            }
        }
    }

    const EditOutcome outcome = session.Assign(request);
    if (!outcome.Done()) {
        Check(!fits, "a batch that fits was refused");
        CheckUnchanged(doc, before, counts, outcome, "a refused batch changed the document");
        return;
    }
    Check(fits, "a batch that does not fit went through");
    static const std::string done = GbkLiteral(u8"赋值完成");
    Check(outcome.message == done, "a batch did not say that it is done");
    Check(doc.TypeBlocks == expected, "a batch gave other values than its operator's");
}

void CheckConversions(Input& in)
{
    const std::string bytes = in.Bytes(static_cast<std::size_t>(in.Range(0, 64)));
    // The text up to its first zero byte, or all of it when there is none, as find then gives the
    // largest size and min brings it down. AB, a zero and C leave AB.
    const std::string_view cut(bytes.data(), std::min(bytes.find('\0'), bytes.size()));
    const bool ascii = std::all_of(cut.begin(), cut.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    for (const bool simplified : {true, false}) {
        auto convert = simplified ? ToSimplifiedGbk : ToTraditionalBig5;
        const std::string out = convert(bytes);
        Check(out.find('\0') == std::string::npos, "a converted text holds a zero byte");
        // Whatever follows the zero must not influence the result, so the full bytes and the cut
        // text have to convert alike.
        if (cut.size() < bytes.size()) Check(convert(cut) == out, "a text went on past its zero");
        if (ascii) Check(out == cut, "an ASCII text did not pass unchanged");
    }
}

// The document after an import, made as the programs make it: one step of
// an edit session.
Document Imported(const Document& doc, const ImportPlan& plan)
{
    // A session of its own, so the document passed in keeps its state. The result is copied out
    // before the session ends.
    EditSession session;
    session.SetDocument(doc);
    Check(ApplyImport(session, plan).Done(), "a planned import was refused");
    return session.Doc();
}

// Export and import: a type exported and imported unchanged plans nothing; a
// copy whose block was overwritten takes the file back to the same carried
// bytes, and exports the same file again.
void CheckExchange(const Document& doc, Input& in)
{
    // Each type is exported and imported several times in both formats below, so types with blocks
    // above 32 KiB are passed over.
    constexpr std::size_t kMaxExchangedBytes = 1 << 15;
    const auto fill = static_cast<std::uint8_t>(in.Byte());
    // What is left of the input, as a file to import: refused, or planned
    // within the document's bounds.
    if (doc.TypeCount() > 0) {
        const int t = static_cast<int>(in.Range(0, doc.TypeCount() - 1));
        const ExchangeFormat format = in.Byte() & 1 ? ExchangeFormat::Json : ExchangeFormat::Csv;
        const std::string file = in.Bytes(4096);
        if (doc.RecordSizes[t] > 0) {
            // The file is arbitrary bytes, so a refusal is a proper answer. If a plan comes back,
            // it must apply and leave whole records.
            const ImportOutcome outcome = PlanImport(doc, t, file, format, TextForm::Traditional);
            if (outcome.plan) {
                const Document copy = Imported(doc, *outcome.plan);
                Check(
                    copy.TypeBlocks[t].size() == static_cast<std::size_t>(copy.RecordSizes[t]) *
                                                     static_cast<std::size_t>(copy.RecordCounts[t]),
                    "an import left a block that is not its records");
            }
        }
    }
    for (int t = 0; t < doc.TypeCount(); ++t) {
        if (doc.RecordSizes[t] <= 0 || doc.TypeBlocks[t].size() > kMaxExchangedBytes) continue;
        for (const ExchangeFormat format : {ExchangeFormat::Csv, ExchangeFormat::Json}) {
            const std::string file = ExportRecords(doc, t, format, TextForm::Traditional);
            const ImportOutcome same = PlanImport(doc, t, file, format, TextForm::Traditional);
            Check(same.plan.has_value(), "an exported type was refused on import");
            // Importing what was just exported must find each field equal to what is there, so the
            // plan holds no change at all.
            Check(same.plan->Empty(), "importing an unchanged export changed something");

            // The copy keeps its layout and record counts, but this type's bytes are overwritten
            // with a pattern. Whatever matches the original after the import was therefore carried
            // by the file.
            Document copy = doc;
            for (std::size_t i = 0; i < copy.TypeBlocks[t].size(); ++i)
                copy.TypeBlocks[t][i] = static_cast<std::uint8_t>(fill + i * 7);
            // A reference to a record that does not exist travels only where
            // the field holds it already: put those fields back.
            for (const ExchangeColumn& column : ExchangeColumns(doc, t)) {
                const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(column.field)];
                if (KindOf(d) != ModelKind::Reference) continue;
                for (int k = 0; k < doc.RecordCounts[t]; ++k) {
                    const std::uint8_t* bytes = FindFieldBytes(doc, t, k, column.field);
                    const std::optional<std::int32_t> v = NumericFieldValue(bytes, d.Size);
                    // An example is a field that holds 9 while the type it refers to has 4
                    // records: the import would refuse the 9 as a new value, but lets it stand
                    // where it is already stored.
                    if (v && *v != -1 && !doc.HasRecord(d.RefType, *v))
                        std::copy_n(bytes, d.Size, FieldBytes(copy, t, k, column.field));
                }
            }
            const ImportOutcome into = PlanImport(copy, t, file, format, TextForm::Traditional);
            Check(into.plan.has_value(), "an export was refused on import into a copy");
            copy = Imported(copy, *into.plan);
            Check(copy.RecordCounts[t] == doc.RecordCounts[t],
                  "an import changed the record count");
            // The file is compared first, then the bytes, since two different byte patterns could
            // export as the same text.
            Check(ExportRecords(copy, t, format, TextForm::Traditional) == file,
                  "an imported copy exported another file");
            // Goes column by column rather than over the whole block: bytes that no exported
            // column covers are not in the file and still hold the pattern.
            for (const ExchangeColumn& column : ExchangeColumns(doc, t)) {
                for (int k = 0; k < doc.RecordCounts[t]; ++k) {
                    const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(column.field)];
                    const std::size_t at =
                        static_cast<std::size_t>(doc.RecordSizes[t]) * static_cast<std::size_t>(k) +
                        static_cast<std::size_t>(d.Offset);
                    Check(std::equal(doc.TypeBlocks[t].begin() + at,
                                     doc.TypeBlocks[t].begin() + at + d.Size,
                                     copy.TypeBlocks[t].begin() + at),
                          "an import did not bring a field's bytes back");
                }
            }
        }
    }
}

// The part of a document that edits change and that undo has to restore. The layout tables are
// left out, as CheckTables watches them.
struct SessionState {
    std::vector<Block> blocks;
    std::vector<std::int32_t> counts;
    bool operator==(const SessionState&) const = default;
};

SessionState StateOf(const Document& doc)
{
    return {doc.TypeBlocks, doc.RecordCounts};
}

// Makes one random edit and returns the session's answer without predicting it. CheckSession
// judges it by comparing the document with the states it has kept.
EditOutcome SessionEdit(EditSession& session, Input& in)
{
    const Document& doc = session.Doc();
    const int t = PickType(doc, in);
    const std::int64_t recordSize = doc.HasType(t) ? doc.RecordSizes[t] : 0;
    switch (in.Byte() % 5) {
        case 0: {
            const int k = PickRecord(doc, t, in);
            const int f = PickField(doc, t, in);
            // Typed text is UTF-8: sometimes the GBK bytes a fuzzer makes, sometimes valid text.
            std::string text = in.Byte() % 2 ? NumberText(in) : FieldText(in);
            if (in.Byte() % 2) text = GbkToUtf8(text);
            return session.SetField(t, k, f, text);
        }
        case 1: {
            AssignRequest request;
            request.type = t;
            request.op = BatchOperatorAt(static_cast<int>(in.Range(-1, 5)));
            request.operand = NumberText(in);
            request.range = in.Byte() % 2 != 0;
            request.record = PickRecord(doc, t, in);
            request.from = std::to_string(PickRecord(doc, t, in));
            request.to = in.Byte() % 4 ? std::to_string(PickRecord(doc, t, in)) : NumberText(in);
            // Slots may repeat here or be missing, in an order of their own, which the mask in
            // CheckAssign does not produce.
            for (int n = static_cast<int>(in.Range(0, 6)); n > 0; --n)
                request.fields.push_back(PickField(doc, t, in));
            return session.Assign(request);
        }
        case 2: {
            const std::int64_t n = in.Range(-1, kMaxAppend);
            // An append that would pass the byte budget is replaced by one of no records. The max
            // keeps a negative record size from counting as room gained.
            if (TotalBytes(doc) + std::max<std::int64_t>(recordSize, 0) * n > kMaxBlockBytes)
                return session.Append(t, 0, "0", false);
            return session.Append(t, PickRecord(doc, t, in), std::to_string(n), in.Byte() % 2 != 0);
        }
        case 3:
            return session.Delete(
                t, in.Byte() % 4 ? std::to_string(PickRecord(doc, t, in)) : NumberText(in));
        default: {
            // This edit can add records and write fields in one step, so undo has to take back
            // both together.
            int appended = static_cast<int>(in.Range(0, 3));
            if (TotalBytes(doc) + std::max<std::int64_t>(recordSize, 0) * appended > kMaxBlockBytes)
                appended = 0;
            std::vector<FieldBytesWrite> writes;
            for (int n = static_cast<int>(in.Range(0, 4)); n > 0; --n) {
                FieldBytesWrite write;
                // Half of the writes are moved up by the number of new records, to reach them:
                // with 4 records and 2 added, a pick of 3 becomes 5, the last new one. The sum is
                // clamped because the pick can be near kMax.
                write.record =
                    Clamp32(std::int64_t{PickRecord(doc, t, in)} + (in.Byte() % 2 ? appended : 0));
                write.field = PickField(doc, t, in);
                const std::int32_t size =
                    doc.HasField(t, write.field) ? doc.FieldTables[t][write.field].Size : 2;
                // Mostly the field's own width, at times one off.
                const std::int64_t length = std::clamp<std::int64_t>(
                    std::int64_t{size} + in.Range(-1, 1) * (in.Byte() % 8 == 0), 0, 64);
                const std::string bytes = in.Bytes(static_cast<std::size_t>(length));
                write.bytes.assign(bytes.begin(), bytes.end());
                // Fills up with zeros when the input ran short, so the length stays the one chosen
                // above.
                write.bytes.resize(static_cast<std::size_t>(length));
                writes.push_back(std::move(write));
            }
            return session.WriteFields(t, appended, writes, "w");
        }
    }
}

void CheckSession(const Document& start, Input& in, const std::vector<std::int32_t>& recordSizes,
                  const std::vector<std::size_t>& fieldCounts)
{
    EditSession session;
    session.SetDocument(start);
    // A small bound drops old steps and runs large ones unrecorded.
    if (in.Byte() % 4 == 0)
        (void)session.SetHistoryBound(static_cast<std::size_t>(in.Range(0, 4096)));
    // states[position] is the document now, those before it are reached by undo and those after it
    // by redo. The history therefore holds one step fewer than there are states.
    std::vector<SessionState> states{StateOf(session.Doc())};
    std::size_t position = 0;
    for (int i = 0; i < kMaxOperations && !in.Empty(); ++i) {
        const std::uint8_t what = in.Byte() % 8;
        if (what == 6 || what == 7) {
            const bool undo = what == 6;
            const bool possible = undo ? session.CanUndo() : session.CanRedo();
            Check(possible == (undo ? position > 0 : position + 1 < states.size()),
                  "the history's steps differ from the model");
            const EditOutcome outcome = undo ? session.Undo() : session.Redo();
            Check(outcome.Done() == possible, "undo or redo answered against what it could do");
            if (possible) position = undo ? position - 1 : position + 1;
            // Compared also when there was nothing to undo or redo: `position` has not moved then,
            // and the document must not have either.
            Check(StateOf(session.Doc()) == states[position],
                  "undo or redo did not give the document back byte for byte");
        } else {
            const EditOutcome outcome = SessionEdit(session, in);
            // An edit without a change makes no step and leaves the redo states standing. The step
            // count below would show it if the history had dropped them.
            if (!outcome.changed) {
                Check(StateOf(session.Doc()) == states[position],
                      "an edit that changed nothing changed the document");
                Check(outcome.status != EditStatus::Done || outcome.message.size() < 4096,
                      "an edit's message is out of bounds");
            } else if (outcome.unrecorded) {
                // A change too large for the bound is made without a step and clears the history,
                // so the model starts again from the present state.
                states.assign(1, StateOf(session.Doc()));
                position = 0;
            } else {
                // A new edit ends what could be redone: with four states and position 1, the last
                // two go, the new one becomes the third, and position is 2.
                states.resize(position + 1);
                states.push_back(StateOf(session.Doc()));
                ++position;
                const auto dropped = static_cast<std::size_t>(outcome.droppedSteps);
                // Also keeps the erase below inside the vector, so that the present state remains.
                Check(dropped < states.size(), "the history dropped the step just made");
                states.erase(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(dropped));
                // The oldest states go, so the index moves down with them: of three states at
                // position 2, one dropped leaves two at position 1.
                position -= dropped;
            }
            Check(outcome.changed || !outcome.unrecorded, "an unchanged edit claims a change");
        }
        CheckTables(session.Doc(), recordSizes, fieldCounts);
        Check(session.History().StepCount() == states.size() - 1,
              "the history holds other steps than the model");
        Check(session.History().Bytes() <= session.History().Bound(),
              "the history passed its bound");
    }
    // All the way back, then all the way forth.
    while (session.CanUndo()) Check(session.Undo().Done(), "an undo failed");
    // The front is the oldest state still reachable. After steps were dropped or an edit went
    // unrecorded, it is no longer the starting document.
    Check(StateOf(session.Doc()) == states.front(), "undoing every step did not lead back");
    while (session.CanRedo()) Check(session.Redo().Done(), "a redo failed");
    Check(StateOf(session.Doc()) == states.back(), "redoing every step did not lead forth");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t mode = in.Byte();
    Document doc;
    if (mode & 1) {
        // Without a type there is nothing to fill or edit, so the run ends here.
        if (!ReadLayoutFile(doc, in)) return 0;
    } else {
        FillTables(doc, in);
    }
    // Needs the record sizes, so it comes after the tables are made, whichever way that was.
    FillBlocks(doc, in, (mode & 2) != 0);

    // Noted before the first edit as the measure for the CheckTables calls to come.
    const std::vector<std::int32_t> recordSizes = doc.RecordSizes;
    std::vector<std::size_t> fieldCounts;
    for (const auto& table : doc.FieldTables) fieldCounts.push_back(table.size());
    CheckTables(doc, recordSizes, fieldCounts);
    // Bit 2: the rest of the input drives an edit session over the document.
    if (mode & 4) {
        // Takes the rest of the input, so the single checks and the exchange below do not run in
        // this mode.
        CheckSession(doc, in, recordSizes, fieldCounts);
        return 0;
    }

    // The field and record edits as the programs make them: through a
    // session, against a model of what it must refuse.
    EditSession session;
    // From here on edits go to the session's document. `doc` keeps the starting state, and the
    // checks read session.Doc() instead.
    session.SetDocument(doc);
    for (int i = 0; i < kMaxOperations && !in.Empty(); ++i) {
        const Document& now = session.Doc();
        // Each check draws its own operands after this byte. A pass takes at least one byte, so
        // the loop ends with the input if not at kMaxOperations.
        switch (in.Byte() % 10) {
            case 0:
                CheckLabels(now, in);
                break;
            case 1:
                CheckLabelList(now, in);
                break;
            case 2:
                CheckFieldLine(now, in);
                break;
            case 3:
                CheckReadBack(session, in);
                break;
            case 4:
                CheckWrite(session, in, true);
                break;
            case 5:
                CheckWrite(session, in, false);
                break;
            case 6:
                CheckAppend(session, in);
                break;
            case 7:
                CheckDelete(session, in);
                break;
            case 8:
                CheckAssign(session, in);
                break;
            default:
                CheckConversions(in);
                break;
        }
        CheckTables(session.Doc(), recordSizes, fieldCounts);
    }
    // Runs on the document as the edits left it. It can use input that remains after
    // kMaxOperations passes; otherwise the file it tries to import is empty.
    CheckExchange(session.Doc(), in);
    return 0;
}

#include "core/Compare.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/FieldNames.h"
#include "core/Layout.h"
#include "core/SavePair.h"
#include "core/StoredText.h"

namespace corbelle {

namespace {

// Records compared by one memcmp before looking closer: large enough that
// equal blocks cost no more than the memcmp itself.
constexpr std::size_t kRunBytes = std::size_t{64} << 10;
// Uncovered bytes shown of one record at most.
constexpr std::size_t kUncoveredShown = 32;

const std::uint8_t* RecordStart(const Document& doc, int t, int k)
{
    return doc.TypeBlocks[t].data() +
           static_cast<std::size_t>(doc.RecordSizes[t]) * static_cast<std::size_t>(k);
}

bool Readable(const Document& doc, int t)
{
    const std::int64_t recordSize = doc.RecordSizes[t];
    return recordSize > 0 &&
           recordSize * doc.RecordCounts[t] <= static_cast<std::int64_t>(doc.TypeBlocks[t].size());
}

std::string HexValue(std::string_view bytes)
{
    return "hex:" + HexDigits(bytes);
}

// What a layout says about a type, worked out once per comparison of it.
struct TypeShape {
    std::vector<int> fields;         // slots that lie inside the record
    std::vector<std::string> names;  // every slot's unique name
    std::vector<bool> covered;       // record bytes some field covers; filled on first need
};

TypeShape ShapeOf(const Document& doc, int t)
{
    TypeShape shape;
    shape.names = UniqueFieldNames(doc.FieldTables[t]);
    const std::int64_t recordSize = doc.RecordSizes[t];
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
        const TInfo& d = fields[static_cast<std::size_t>(f)];
        if (d.Size > 0 && d.Offset >= 0 && std::int64_t{d.Offset} + d.Size <= recordSize)
            shape.fields.push_back(f);
    }
    return shape;
}

const std::vector<bool>& Covered(TypeShape& shape, const Document& doc, int t)
{
    if (shape.covered.empty()) {
        shape.covered.assign(static_cast<std::size_t>(doc.RecordSizes[t]), false);
        for (const int f : shape.fields) {
            const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(f)];
            std::fill_n(shape.covered.begin() + d.Offset, d.Size, true);
        }
    }
    return shape.covered;
}

FieldDifference TextDifference(FieldDifference difference, std::string_view a, std::string_view b)
{
    difference.thisValue = ToSimplifiedGbk(a);
    difference.otherValue = ToSimplifiedGbk(b);
    if (difference.thisValue != difference.otherValue) return difference;
    const std::optional<std::string> storedA = StoredTextGbk(a);
    const std::optional<std::string> storedB = StoredTextGbk(b);
    if (storedA && storedB && *storedA != *storedB) {
        difference.thisValue = *storedA;
        difference.otherValue = *storedB;
        difference.form = ValueForm::Stored;
        return difference;
    }
    difference.thisValue = HexValue(a);
    difference.otherValue = HexValue(b);
    difference.form = ValueForm::Hex;
    return difference;
}

void AppendRecordDifferences(std::vector<FieldDifference>& out, TypeShape& shape,
                             const Document& self, const Document& other, int t, int k)
{
    const std::size_t recordSize = static_cast<std::size_t>(self.RecordSizes[t]);
    const std::uint8_t* a = RecordStart(self, t, k);
    const std::uint8_t* b = RecordStart(other, t, k);
    if (std::memcmp(a, b, recordSize) == 0) return;

    const std::string label = RecordLabel(self, t, k);
    for (const int f : shape.fields) {
        const TInfo& d = self.FieldTables[t][static_cast<std::size_t>(f)];
        const std::string_view va(reinterpret_cast<const char*>(a) + d.Offset,
                                  static_cast<std::size_t>(d.Size));
        const std::string_view vb(reinterpret_cast<const char*>(b) + d.Offset,
                                  static_cast<std::size_t>(d.Size));
        if (va == vb) continue;
        FieldDifference difference{
            t, k, f, label, shape.names[static_cast<std::size_t>(f)], {}, {}, ValueForm::Shown};
        if (Kind(d).IsText()) {
            out.push_back(TextDifference(std::move(difference), va, vb));
            continue;
        }
        difference.thisValue = FieldValueText(self, t, k, f);
        difference.otherValue = FieldValueText(other, t, k, f);
        if (difference.thisValue == difference.otherValue) {
            difference.thisValue = HexValue(va);
            difference.otherValue = HexValue(vb);
            difference.form = ValueForm::Hex;
        }
        out.push_back(std::move(difference));
    }

    // Bytes that no field covers count too: a pair that differs only there is
    // still not the same pair.
    const std::vector<bool>& covered = Covered(shape, self, t);
    std::size_t first = recordSize;
    std::size_t last = 0;
    for (std::size_t i = 0; i < recordSize; ++i) {
        if (covered[i] || a[i] == b[i]) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first == recordSize) return;
    const std::size_t shown = std::min(last - first + 1, kUncoveredShown);
    const std::string_view ua(reinterpret_cast<const char*>(a) + first, shown);
    const std::string_view ub(reinterpret_cast<const char*>(b) + first, shown);
    const std::string more = shown < last - first + 1 ? "..." : "";
    FieldDifference difference{t, k, -1, label, {}, {}, {}, ValueForm::Hex};
    difference.thisValue = "+" + std::to_string(first) + " " + HexValue(ua) + more;
    difference.otherValue = "+" + std::to_string(first) + " " + HexValue(ub) + more;
    out.push_back(std::move(difference));
}

// Adds type t's differences while fields and records together stay below
// `limit`; false when the limit stopped it.
bool CompareTypeInto(const Document& self, const Document& other, int t,
                     std::vector<FieldDifference>& fields, std::vector<LoneRecord>& records,
                     std::size_t limit)
{
    if (!Readable(self, t) || !Readable(other, t)) return true;
    const auto full = [&] { return fields.size() + records.size() >= limit; };
    const int countA = self.RecordCounts[t];
    const int countB = other.RecordCounts[t];
    const int common = std::min(countA, countB);
    const std::size_t recordSize = static_cast<std::size_t>(self.RecordSizes[t]);
    const std::size_t perRun = std::max<std::size_t>(1, kRunBytes / recordSize);

    TypeShape shape = ShapeOf(self, t);
    const std::uint8_t* a = self.TypeBlocks[t].data();
    const std::uint8_t* b = other.TypeBlocks[t].data();
    for (std::size_t k = 0; k < static_cast<std::size_t>(common); k += perRun) {
        const std::size_t n = std::min(perRun, static_cast<std::size_t>(common) - k);
        if (std::memcmp(a + k * recordSize, b + k * recordSize, n * recordSize) == 0) continue;
        for (std::size_t i = k; i < k + n; ++i) {
            if (full()) return false;
            AppendRecordDifferences(fields, shape, self, other, t, static_cast<int>(i));
        }
    }
    for (int k = common; k < countA; ++k) {
        if (full()) return false;
        records.push_back({t, k, true, RecordLabel(self, t, k)});
    }
    for (int k = common; k < countB; ++k) {
        if (full()) return false;
        records.push_back({t, k, false, RecordLabel(other, t, k)});
    }
    return true;
}

void CheckSameLayout(const Document& self, const Document& other)
{
    bool same = self.TypeCount() == other.TypeCount();
    for (int t = 0; same && t < self.TypeCount(); ++t)
        same = self.RecordSizes[t] == other.RecordSizes[t] &&
               self.FieldTables[t].size() == other.FieldTables[t].size();
    if (!same) throw Error(GbkLiteral(u8"两个存档不是用同一个布局读出的"));
}

// One pair of a comparison of pair files: its reader, and a document of the
// layout whose blocks are zeros from the system except the records loaded,
// so that only those cost memory.
struct Side {
    PairReader reader;
    Document doc;
    std::vector<std::vector<bool>> loaded;  // by type and record

    bool Open(const Document& layout, const std::filesystem::path& data,
              const std::filesystem::path& index, Messages& messages, const ReadOptions& options)
    {
        if (!reader.Open(layout, data, index, messages, options)) return false;
        doc = LayoutOnly(layout);
        const int types = layout.TypeCount();
        loaded.resize(static_cast<std::size_t>(types));
        for (int t = 0; t < types; ++t) {
            const auto span = static_cast<std::size_t>(reader.End(t) - reader.Start(t));
            doc.TypeBlocks[t] = Block::Zeroed(span);
            if (doc.RecordSizes[t] > 0)
                doc.RecordCounts[t] = static_cast<std::int32_t>(span / doc.RecordSizes[t]);
            loaded[t].assign(static_cast<std::size_t>(doc.RecordCounts[t]), false);
        }
        return true;
    }

    std::size_t RecordSize(int t) const { return static_cast<std::size_t>(doc.RecordSizes[t]); }

    // Records [k, k + n) of type t, read into `buffer` and kept.
    void Keep(int t, std::size_t k, std::size_t n, const std::uint8_t* bytes)
    {
        std::memcpy(doc.TypeBlocks[t].data() + k * RecordSize(t), bytes, n * RecordSize(t));
        std::fill_n(loaded[t].begin() + static_cast<std::ptrdiff_t>(k), n, true);
    }
    void Load(int t, int k)
    {
        if (!doc.HasRecord(t, k) || loaded[t][static_cast<std::size_t>(k)]) return;
        const std::size_t size = RecordSize(t);
        reader.Read(
            doc.TypeBlocks[t].data() + static_cast<std::size_t>(k) * size, size,
            static_cast<std::uint64_t>(reader.Start(t)) + static_cast<std::size_t>(k) * size);
        loaded[t][static_cast<std::size_t>(k)] = true;
    }
    // The records that record k of type t refers to, for their labels.
    void LoadTargets(int t, int k)
    {
        const std::uint8_t* record = RecordStart(doc, t, k);
        for (const TInfo& d : doc.FieldTables[t]) {
            if (!Kind(d).IsReference() || d.Offset < 0 ||
                std::int64_t{d.Offset} + d.Size > doc.RecordSizes[t])
                continue;
            const std::optional<std::int32_t> value = NumericFieldValue(record + d.Offset, d.Size);
            if (value && *value >= 0) Load(Kind(d).target, *value);
        }
    }
};

// Bytes read from each data file at a time: small enough that both chunks
// are still in the processor's cache when memcmp reads them (chunks of
// megabytes made the comparison of two large files a quarter slower).
constexpr std::size_t kChunkBytes = std::size_t{128} << 10;
// The conversion that labels and texts are shown through (the simplified
// mapping's dictionaries and the table built from them) takes a few
// milliseconds to build, as long as reading some tens of megabytes. Once the
// first difference is found it is built on a thread of its own while the rest
// of the type is read, and waited for before the first label is made; nothing
// else touches it meanwhile. Two equal pairs never build it. Where building
// fails, the first label made raises the failure again.
class LabelConversion {
public:
    LabelConversion() = default;
    LabelConversion(const LabelConversion&) = delete;
    LabelConversion& operator=(const LabelConversion&) = delete;
    ~LabelConversion() { Ready(); }

    // Starts building it, once.
    void Prepare()
    {
        if (m_started) return;
        m_started = true;
        try {
            m_built = std::async(std::launch::async, [] {
                try {
                    (void)ToSimplifiedGbk("\xA4\x40");
                } catch (...) {
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the first label builds it.
        }
    }
    void Ready()
    {
        if (m_built.valid()) m_built.wait();
    }

private:
    bool m_started = false;
    std::future<void> m_built;
};

// Reads type t's common records from both pairs chunk by chunk and keeps the
// runs (of kRunBytes, as CompareTypeInto takes them) that differ, while fewer
// than `wanted` differing records are kept. Returns the first records of the
// runs kept, and sets `stopped` when a differing run was left unread because
// enough were kept.
std::vector<std::size_t> KeepDifferingRuns(Side& a, Side& b, int t, std::size_t wanted,
                                           std::vector<std::uint8_t>& bufferA,
                                           std::vector<std::uint8_t>& bufferB, bool& stopped,
                                           LabelConversion& labels)
{
    stopped = false;
    std::vector<std::size_t> runs;
    const std::size_t recordSize = a.RecordSize(t);
    const auto common =
        static_cast<std::size_t>(std::min(a.doc.RecordCounts[t], b.doc.RecordCounts[t]));
    const std::size_t perRun = std::max<std::size_t>(1, kRunBytes / recordSize);
    const std::size_t perChunk =
        perRun * std::max<std::size_t>(1, kChunkBytes / (perRun * recordSize));
    bufferA.resize(std::max(bufferA.size(), std::min(perChunk, common) * recordSize));
    bufferB.resize(bufferA.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < common; k += perChunk) {
        const std::size_t n = std::min(perChunk, common - k);
        a.reader.Read(bufferA.data(), n * recordSize,
                      static_cast<std::uint64_t>(a.reader.Start(t)) + k * recordSize);
        b.reader.Read(bufferB.data(), n * recordSize,
                      static_cast<std::uint64_t>(b.reader.Start(t)) + k * recordSize);
        for (std::size_t r = 0; r < n; r += perRun) {
            const std::size_t m = std::min(perRun, n - r);
            const std::uint8_t* ra = bufferA.data() + r * recordSize;
            const std::uint8_t* rb = bufferB.data() + r * recordSize;
            if (std::memcmp(ra, rb, m * recordSize) == 0) continue;
            if (differing >= wanted) {
                stopped = true;
                return runs;
            }
            labels.Prepare();
            a.Keep(t, k + r, m, ra);
            b.Keep(t, k + r, m, rb);
            runs.push_back(k + r);
            for (std::size_t i = 0; i < m; ++i)
                if (std::memcmp(ra + i * recordSize, rb + i * recordSize, recordSize) != 0)
                    ++differing;
        }
    }
    return runs;
}

// The label fields of records [from, from + wanted) of type t on one side (as
// far as it has them), read chunk by chunk: all that a lone record shows.
void KeepLoneLabels(Side& side, int t, std::size_t from, std::size_t wanted,
                    std::vector<std::uint8_t>& buffer)
{
    const int a = FindLabelField(side.doc, t);
    if (a < 0) return;
    const TInfo& d = side.doc.FieldTables[t][static_cast<std::size_t>(a)];
    if (d.Size <= 0 || d.Offset < 0 || std::int64_t{d.Offset} + d.Size > side.doc.RecordSizes[t])
        return;
    const std::size_t recordSize = side.RecordSize(t);
    const auto count = static_cast<std::size_t>(side.doc.RecordCounts[t]);
    const std::size_t to = from + std::min(wanted, count - std::min(count, from));
    const std::size_t perChunk = std::max<std::size_t>(1, kChunkBytes / recordSize);
    if (to > from)
        buffer.resize(std::max(buffer.size(), std::min(perChunk, to - from) * recordSize));
    std::uint8_t* block = side.doc.TypeBlocks[t].data();
    for (std::size_t k = from; k < to; k += perChunk) {
        const std::size_t n = std::min(perChunk, to - k);
        side.reader.Read(buffer.data(), n * recordSize,
                         static_cast<std::uint64_t>(side.reader.Start(t)) + k * recordSize);
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(block + (k + i) * recordSize + static_cast<std::size_t>(d.Offset),
                        buffer.data() + i * recordSize + static_cast<std::size_t>(d.Offset),
                        static_cast<std::size_t>(d.Size));
    }
}

// Type t's differences from the runs kept and its lone records, in the order
// and with the limit of CompareTypeInto; false when the limit stopped it.
bool CompareKeptInto(Side& a, Side& b, int t, const std::vector<std::size_t>& runs,
                     Comparison& into, std::size_t limit, std::vector<std::uint8_t>& buffer)
{
    const Document& self = a.doc;
    const Document& other = b.doc;
    const auto full = [&] { return into.fields.size() + into.records.size() >= limit; };
    const int common = std::min(self.RecordCounts[t], other.RecordCounts[t]);
    const std::size_t recordSize = a.RecordSize(t);
    const std::size_t perRun = std::max<std::size_t>(1, kRunBytes / recordSize);
    TypeShape shape = ShapeOf(self, t);
    for (const std::size_t k : runs) {
        const std::size_t n = std::min(perRun, static_cast<std::size_t>(common) - k);
        for (std::size_t i = k; i < k + n; ++i) {
            if (full()) return false;
            const int record = static_cast<int>(i);
            if (std::memcmp(RecordStart(self, t, record), RecordStart(other, t, record),
                            recordSize) != 0) {
                a.LoadTargets(t, record);
                b.LoadTargets(t, record);
            }
            AppendRecordDifferences(into.fields, shape, self, other, t, record);
        }
    }
    for (Side* side : {&a, &b}) {
        const std::size_t used = into.fields.size() + into.records.size();
        KeepLoneLabels(*side, t, static_cast<std::size_t>(common), limit > used ? limit - used : 0,
                       buffer);
        for (int k = common; k < side->doc.RecordCounts[t]; ++k) {
            if (full()) return false;
            into.records.push_back({t, k, side == &a, RecordLabel(side->doc, t, k)});
        }
    }
    return true;
}

template <typename T>
auto TypeRange(std::vector<T>& items, int t)
{
    const auto begin = std::lower_bound(items.begin(), items.end(), t,
                                        [](const T& item, int type) { return item.type < type; });
    const auto end = std::upper_bound(begin, items.end(), t,
                                      [](int type, const T& item) { return type < item.type; });
    return std::pair{begin, end};
}

}  // namespace

std::string FieldValueText(const Document& doc, int t, int k, int f)
{
    const std::uint8_t* raw = FindFieldBytes(doc, t, k, f);
    if (!raw) return {};
    const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(f)];
    const FieldKind kind = Kind(d);
    if (kind.IsEmpty()) return {};
    if (kind.IsText())
        return ToSimplifiedGbk(
            std::string_view(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(d.Size)));
    const std::optional<std::int32_t> value = NumericFieldValue(raw, d.Size);
    if (!kind.IsReference() || !value || *value < 0) return FormatNumericField(raw, d.Size);
    if (!doc.HasRecord(kind.target, *value))
        return std::to_string(*value) + " " + MissingTargetMark();
    const std::string label = LabelText(doc, kind.target, *value);
    return label.empty() ? std::to_string(*value) : std::to_string(*value) + " " + label;
}

Comparison CompareDocuments(const Document& self, const Document& other, std::size_t limit)
{
    CheckSameLayout(self, other);
    Comparison comparison;
    for (int t = 0; t < self.TypeCount() && !comparison.truncated; ++t)
        comparison.truncated =
            !CompareTypeInto(self, other, t, comparison.fields, comparison.records, limit);
    return comparison;
}

std::optional<Comparison> ComparePairFiles(const Document& layout,
                                           const std::filesystem::path& thisData,
                                           const std::filesystem::path& thisIndex,
                                           const std::filesystem::path& otherData,
                                           const std::filesystem::path& otherIndex,
                                           Messages& messages, FileSystem* files, std::size_t limit)
{
    // Both pairs' locks in one order, so that two comparisons of the same
    // pairs crosswise wait for each other; a pair compared with itself is
    // read under the one lock.
    std::pair<PairLock, PairLock> locks;
    try {
        locks = PairLock::TakeTwo(thisData, false, otherData, false, files);
    } catch (const Error& e) {
        messages.Show(e.Text());
        return std::nullopt;
    }
    Side a;
    Side b;
    ReadOptions options;
    options.files = files;
    options.lock = &locks.first;
    if (!a.Open(layout, thisData, thisIndex, messages, options)) return std::nullopt;
    options.lock = locks.second.Held() ? &locks.second : &a.reader.Lock();
    if (!b.Open(layout, otherData, otherIndex, messages, options)) return std::nullopt;

    LabelConversion labels;
    Comparison comparison;
    std::vector<std::uint8_t> bufferA;
    std::vector<std::uint8_t> bufferB;
    for (int t = 0; t < layout.TypeCount(); ++t) {
        if (!Readable(a.doc, t) || !Readable(b.doc, t)) continue;
        const std::size_t used = comparison.fields.size() + comparison.records.size();
        bool stopped = false;
        const bool lone = a.doc.RecordCounts[t] != b.doc.RecordCounts[t];
        if (lone) labels.Prepare();
        const std::vector<std::size_t> runs = KeepDifferingRuns(
            a, b, t, limit > used ? limit - used : 0, bufferA, bufferB, stopped, labels);
        if (!runs.empty() || lone) labels.Ready();
        if (!CompareKeptInto(a, b, t, runs, comparison, limit, bufferA) || stopped) {
            comparison.truncated = true;
            break;
        }
    }
    return comparison;
}

void RecompareType(Comparison& comparison, const Document& self, const Document& other, int t,
                   std::size_t limit)
{
    CheckSameLayout(self, other);
    std::vector<FieldDifference> fields;
    std::vector<LoneRecord> records;
    // The other types keep their share of the limit. A list that stopped
    // before stays marked as stopped: the types after it were never compared.
    std::size_t others = comparison.fields.size() + comparison.records.size();
    for (const FieldDifference& d : comparison.fields) others -= d.type == t ? 1 : 0;
    for (const LoneRecord& r : comparison.records) others -= r.type == t ? 1 : 0;
    if (!CompareTypeInto(self, other, t, fields, records, limit > others ? limit - others : 0))
        comparison.truncated = true;
    const auto [fieldsBegin, fieldsEnd] = TypeRange(comparison.fields, t);
    const auto fieldsAt = comparison.fields.erase(fieldsBegin, fieldsEnd);
    comparison.fields.insert(fieldsAt, std::make_move_iterator(fields.begin()),
                             std::make_move_iterator(fields.end()));
    const auto [recordsBegin, recordsEnd] = TypeRange(comparison.records, t);
    const auto recordsAt = comparison.records.erase(recordsBegin, recordsEnd);
    comparison.records.insert(recordsAt, std::make_move_iterator(records.begin()),
                              std::make_move_iterator(records.end()));
}

void RecompareRecord(Comparison& comparison, const Document& self, const Document& other, int t,
                     int k)
{
    CheckSameLayout(self, other);
    std::vector<FieldDifference> fields;
    if (self.HasRecord(t, k) && other.HasRecord(t, k) && Readable(self, t) && Readable(other, t)) {
        TypeShape shape = ShapeOf(self, t);
        AppendRecordDifferences(fields, shape, self, other, t, k);
    }
    auto before = [](const FieldDifference& d, std::pair<int, int> key) {
        return std::pair{d.type, d.record} < key;
    };
    auto after = [](std::pair<int, int> key, const FieldDifference& d) {
        return key < std::pair{d.type, d.record};
    };
    const auto begin = std::lower_bound(comparison.fields.begin(), comparison.fields.end(),
                                        std::pair{t, k}, before);
    const auto end = std::upper_bound(begin, comparison.fields.end(), std::pair{t, k}, after);
    const auto at = comparison.fields.erase(begin, end);
    comparison.fields.insert(at, std::make_move_iterator(fields.begin()),
                             std::make_move_iterator(fields.end()));
}

std::string NoBackupText()
{
    return GbkLiteral(u8"这个存档还没有备份（.bak）：第一次保存时才会生成");
}

}  // namespace corbelle

// Import: the rows of a file checked cell by cell against the stored bytes,
// in file order, into a plan that holds only the bytes that change.

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/ExchangeCells.h"
#include "core/ExchangeRows.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"

namespace corbelle {

namespace {

using namespace exchange;

const std::string& G(const char8_t* utf8)
{
    return GbkLiteralOnce(utf8);
}

bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > text.size()) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t j = 1; j < n; ++j) {
            const auto d = static_cast<unsigned char>(text[i + j]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// A cell as the refusal quotes it (GBK).
std::string Quoted(const CellIn& cell)
{
    std::string shown;
    switch (cell.kind) {
        case CellIn::Text:
            shown = std::string(cell.text);
            break;
        case CellIn::Integer:
            shown = cell.tooLarge ? std::to_string(static_cast<std::uint64_t>(cell.integer))
                                  : std::to_string(cell.integer);
            break;
        case CellIn::Other:
            shown = cell.other->dump(-1, ' ', false, Json::error_handler_t::replace);
            break;
    }
    return G(u8"“") + Utf8ToGbk(shown) + G(u8"”");
}

class Planner : public RowSink {
public:
    // `fileSize` bounds how many rows the file can have, so how far past the
    // last record an appended record can be without leaving a gap.
    Planner(const Document& doc, int t, TextForm texts, bool csv, std::size_t fileSize)
        : m_doc(doc),
          m_t(t),
          m_texts(texts),
          m_csv(csv),
          m_count(std::max(doc.RecordCounts[t], 0)),
          m_recordSize(doc.RecordSizes[t]),
          m_maxAppended(fileSize / 2 + 1),
          m_rowOfRecord(static_cast<std::size_t>(m_count), 0)
    {
        m_plan.type = t;
        // Room for every place the file can ask for, taken now so that the
        // list never moves as it grows: the room no place reaches is
        // address space, never written, so it costs no memory.
        const std::size_t carried = ExchangeColumns(doc, t).size();
        const std::size_t cells = std::min<std::size_t>(
            fileSize / 2 + 1, (static_cast<std::size_t>(m_count) + fileSize / 2 + 1) * carried);
        m_plan.writes.places.reserve(std::min<std::size_t>(cells, std::size_t{1} << 26));
        for (const ExchangeColumn& column : ExchangeColumns(doc, t))
            m_fieldOf.emplace(column.name, column.field);
        if (m_recordSize > 0) m_zeros.assign(static_cast<std::size_t>(m_recordSize), 0);
    }

    void Header(const std::vector<std::string_view>& names) override
    {
        // Every column gets its meaning, also after a fault: the rows that
        // follow are still read for their records.
        std::unordered_set<std::string_view> seen;
        seen.reserve(names.size());
        for (const std::string_view name : names) {
            if (m_fault) {
                // Only the record column counts now: no name is kept.
                m_meaning.push_back(name == kRecordColumn ? kRecord : kUnknown);
                m_names.emplace_back();
                continue;
            }
            const int column = Add(name);
            if (!seen.insert(name).second)
                Fault({1, std::string(name), G(u8"这一列出现了两次")});
            else if (m_meaning[static_cast<std::size_t>(column)] == kUnknown)
                Fault({1, std::string(name), NoSuchField()});
        }
    }

    int Column(std::string_view key, int row) override
    {
        const auto it = m_columnOf.find(std::string(key));
        if (it != m_columnOf.end()) return it->second;
        const std::string name(key);
        const auto field = m_fieldOf.find(name);
        if (key != kRecordColumn && key != kLabelColumn && field == m_fieldOf.end()) {
            // Refused where it stands; later rows count only for their records.
            if (!m_fault) Fault({row, name, NoSuchField()});
            return -1;
        }
        return Add(key);
    }

    void Row(int number, const std::vector<RowCell>& cells) override
    {
        if (m_fault) return RecordOnly(number, cells);
        try {
            Check(number, cells);
        } catch (Refused& fault) {
            Fault(std::move(fault));
        }
    }

    void RowFault(Refused fault) override
    {
        if (!m_fault) Fault(std::move(fault));
    }

    ImportOutcome Finish()
    {
        std::size_t appended = 0;
        while (appended < m_rowOfAppended.size() && m_rowOfAppended[appended] != 0) ++appended;
        const int finalCount = m_count + static_cast<int>(appended);
        const int stop = m_fault ? m_fault->row : std::numeric_limits<int>::max();
        std::optional<Refused> first = m_fault;
        auto consider = [&](int row, Refused fault) {
            if (row < stop && (!first || row <= first->row)) first = std::move(fault);
        };
        // The records that leave a gap, and references to records that the
        // import does not append after all: known only once every row is read.
        for (const DeferredReference& d : m_references)
            if (d.value >= finalCount)
                consider(d.row, {d.row, m_names[static_cast<std::size_t>(d.column)],
                                 NoRecord(*d.field, d.value, finalCount)});
        auto gap = [&](std::int64_t record, int row) {
            consider(row, {row, std::string(kRecordColumn),
                           G(u8"项目 ") + std::to_string(record) + G(u8" 前面有空缺：没有项目 ") +
                               std::to_string(finalCount) + G(u8" 的行")});
        };
        for (std::size_t i = appended; i < m_rowOfAppended.size(); ++i)
            if (m_rowOfAppended[i] != 0)
                gap(m_count + static_cast<std::int64_t>(i), m_rowOfAppended[i]);
        if (m_farRow != 0) gap(m_farRecord, m_farRow);
        ImportOutcome outcome;
        if (first) {
            outcome.refusal = {first->row, std::move(first->column), std::move(first->reason)};
            return outcome;
        }
        std::int64_t total = 0;
        for (const Block& block : m_doc.TypeBlocks)
            total += static_cast<std::int64_t>(block.size());
        if (total + m_recordSize * (finalCount - m_count) >
            std::numeric_limits<std::int32_t>::max()) {
            outcome.refusal = {0, {}, G(u8"存档会超过 2147483647 字节")};
            return outcome;
        }
        m_plan.appended = finalCount - m_count;
        outcome.plan = std::move(m_plan);
        return outcome;
    }

private:
    static constexpr int kRecord = -1;
    static constexpr int kLabel = -2;
    static constexpr int kUnknown = -3;

    struct DeferredReference {
        int row;
        int column;
        const TInfo* field;
        std::int64_t value;
    };

    int Add(std::string_view name)
    {
        const int column = static_cast<int>(m_names.size());
        const std::string key(name);
        m_columnOf.emplace(key, column);
        const auto field = m_fieldOf.find(key);
        m_meaning.push_back(name == kRecordColumn      ? kRecord
                            : name == kLabelColumn     ? kLabel
                            : field != m_fieldOf.end() ? field->second
                                                       : kUnknown);
        m_names.push_back(key);
        return column;
    }

    void Fault(Refused fault) { m_fault = std::move(fault); }

    std::string NoSuchField() const
    {
        return G(u8"类 ") + std::to_string(m_t) + G(u8" 没有这个名字的字段");
    }

    // The codec's refusal of a reference to a record past the type's last.
    std::string NoRecord(const TInfo& d, std::int64_t value, std::int64_t count) const
    {
        return EncodeNumber(Kind(d), value, count).refusal;
    }

    const CellIn* RecordCell(const std::vector<RowCell>& cells) const
    {
        for (const RowCell& c : cells)
            if (m_meaning[static_cast<std::size_t>(c.column)] == kRecord) return &c.cell;
        return nullptr;
    }

    // A JSON record number is a number; in CSV every cell is text.
    std::optional<int> RecordNumber(const CellIn& cell) const
    {
        const std::optional<std::int64_t> k =
            m_csv || cell.kind != CellIn::Text ? Number(cell) : std::nullopt;
        if (!k || *k < 0 || *k > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        return static_cast<int>(*k);
    }

    // After the first fault only the records of later rows count: they
    // decide whether an earlier row left a gap.
    void RecordOnly(int number, const std::vector<RowCell>& cells)
    {
        const CellIn* cell = RecordCell(cells);
        if (!cell) return;
        if (const std::optional<int> k = RecordNumber(*cell); k && *k >= m_count)
            (void)Appended(*k, number);
    }

    void Check(int number, const std::vector<RowCell>& cells)
    {
        for (const RowCell& c : cells)
            if (m_meaning[static_cast<std::size_t>(c.column)] == kUnknown)
                throw Refused{number, m_names[static_cast<std::size_t>(c.column)], NoSuchField()};
        const CellIn* cell = RecordCell(cells);
        if (!cell) throw Refused{number, std::string(kRecordColumn), G(u8"这一行没有项目编号")};
        const std::optional<int> k = RecordNumber(*cell);
        if (!k)
            throw Refused{number, std::string(kRecordColumn), Quoted(*cell) + G(u8"不是项目编号")};
        if (*k < m_count) {
            std::int32_t& row = m_rowOfRecord[static_cast<std::size_t>(*k)];
            if (row != 0) throw Refused{number, std::string(kRecordColumn), Twice(*k, row)};
            row = number;
        } else {
            if (m_t == 0)
                throw Refused{number, std::string(kRecordColumn),
                              G(u8"类 0 不能增加项目：它没有项目 ") + std::to_string(*k)};
            if (m_recordSize <= 0)
                throw Refused{number, std::string(kRecordColumn),
                              G(u8"类 ") + std::to_string(m_t) + G(u8" 没有字段，不能增加项目")};
            if (const int before = Appended(*k, number))
                throw Refused{number, std::string(kRecordColumn), Twice(*k, before)};
        }
        // An appended record starts as a copy of record 0.
        const int source = *k < m_count ? *k : 0;
        for (const RowCell& c : cells) {
            const int f = m_meaning[static_cast<std::size_t>(c.column)];
            if (f < 0) continue;
            const TInfo& d = m_doc.FieldTables[m_t][static_cast<std::size_t>(f)];
            const std::string_view current =
                m_count > 0
                    ? FieldBytesOf(m_doc, m_t, source, d)
                    : std::string_view(reinterpret_cast<const char*>(m_zeros.data()) + d.Offset,
                                       static_cast<std::size_t>(d.Size));
            if (Planned(d, current, c.cell, number, c.column))
                m_plan.writes.places.push_back({*k, f});
        }
    }

    // Notes the row of a record past the last one; the row it had already, or 0.
    // A record too far past the end for the file to reach it leaves a gap
    // whatever comes: the first such row is all that is kept of them.
    int Appended(int k, int row)
    {
        const auto i = static_cast<std::size_t>(k - m_count);
        if (i >= m_maxAppended) {
            if (m_farRow == 0) {
                m_farRow = row;
                m_farRecord = k;
            }
            return 0;
        }
        if (i >= m_rowOfAppended.size()) m_rowOfAppended.resize(i + 1, 0);
        std::int32_t& at = m_rowOfAppended[i];
        if (at != 0) return at;
        at = row;
        return 0;
    }

    std::string Twice(int k, int row) const
    {
        return G(u8"项目 ") + std::to_string(k) + G(u8" 已经有一行了（第 ") + std::to_string(row) +
               G(u8" 行）");
    }

    static std::optional<std::int64_t> Number(const CellIn& cell)
    {
        if (cell.kind == CellIn::Integer) {
            if (cell.tooLarge) return std::nullopt;
            return cell.integer;
        }
        if (cell.kind == CellIn::Text && cell.other == nullptr)
            if (const std::optional<std::int32_t> v = TryParseInteger(cell.text)) return *v;
        return std::nullopt;
    }

    // Appends the bytes the cell asks field d to hold to the plan; false,
    // with nothing appended, when they are the bytes it holds.
    bool Planned(const TInfo& d, std::string_view current, const CellIn& cell, int row, int column)
    {
        const auto size = static_cast<std::size_t>(d.Size);
        auto refuse = [&](const std::string& reason) -> bool {
            throw Refused{row, m_names[static_cast<std::size_t>(column)], reason};
        };
        std::string& bytes = m_scratch;
        const FieldKind kind = Kind(d);
        if (kind.IsText()) {
            if (cell.kind != CellIn::Text || (!m_csv && cell.other))
                refuse(Quoted(cell) + G(u8"不是文本"));
            const std::string_view text = cell.text;
            if (StartsWith(text, kHexMark)) {
                bytes = Hex(text, refuse);
                if (bytes.size() > size)
                    refuse(G(u8"hex: 给出 ") + std::to_string(bytes.size()) +
                           G(u8" 字节，文本字段只有 ") + std::to_string(size) + G(u8" 字节"));
            } else if (!ValidUtf8(text)) {
                refuse(Quoted(cell) + G(u8"不是有效的 UTF-8 文本"));
            } else if (m_texts == TextForm::Traditional) {
                std::optional<std::string> big5 = Utf8ToStoredText(text);
                if (!big5) refuse(Unheld(text));
                bytes = std::move(*big5);
            } else {
                // A reading copy shows the simplified text: as shown, the bytes stay.
                TextCell(current, m_texts, m_cell);
                if (text == m_cell) return false;
                if (text.find('\0') != std::string_view::npos) refuse(G(u8"文本中有零字符"));
                TraditionalText converted = ToTraditionalBig5FromUtf8(text);
                if (!converted.unheld.empty())
                    refuse(Utf8ToGbk(Big5LacksMessage(converted.unheld)));
                bytes = std::move(converted.big5);
            }
            if (bytes.size() > size)
                refuse(G(u8"文本在 Big5 中占 ") + std::to_string(bytes.size()) +
                       G(u8" 字节，字段只有 ") + std::to_string(size) + G(u8" 字节"));
            bytes.resize(size, '\0');
            return Keep(bytes, current);
        }

        if (!kind.Editable()) {
            if (cell.kind != CellIn::Text || !StartsWith(cell.text, kHexMark))
                refuse(Quoted(cell) + G(u8"不是 hex: 加上字段的 ") + std::to_string(size) +
                       G(u8" 个字节"));
            bytes = Hex(cell.text, refuse);
            if (bytes.size() != size)
                refuse(G(u8"hex: 给出 ") + std::to_string(bytes.size()) + G(u8" 字节，字段有 ") +
                       std::to_string(size) + G(u8" 字节"));
            return Keep(bytes, current);
        }

        const CellIn* numberCell = &cell;
        CellIn inner;
        if (kind.IsReference() && cell.kind == CellIn::Other && cell.other->is_object()) {
            const auto it = cell.other->find(std::string(kRecordColumn));
            if (it != cell.other->end() && it->is_number_integer()) {
                inner.kind = CellIn::Integer;
                inner.tooLarge =
                    it->is_number_unsigned() &&
                    it->get<std::uint64_t>() >
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                if (!inner.tooLarge) inner.integer = it->get<std::int64_t>();
                numberCell = &inner;
            }
        }
        const std::optional<std::int64_t> value =
            m_csv || numberCell->kind != CellIn::Text ? Number(*numberCell) : std::nullopt;
        if (!value) refuse(Quoted(cell) + G(u8"不是整数"));
        // The value the field holds now leaves it alone, even a reference
        // whose target is gone.
        if (NumericFieldValue(reinterpret_cast<const std::uint8_t*>(current.data()), d.Size) ==
            *value)
            return false;
        // A reference to a record this import may append is checked once
        // every row is read; here only against what its width holds.
        const bool appendedTarget = kind.IsReference() && kind.target == m_t && *value >= m_count;
        const std::int64_t targetCount = appendedTarget ? std::numeric_limits<std::int64_t>::max()
                                         : m_doc.HasType(kind.target)
                                             ? m_doc.RecordCounts[kind.target]
                                             : 0;
        Encoded encoded = EncodeNumber(kind, *value, targetCount);
        if (!encoded) refuse(encoded.refusal);
        if (appendedTarget && *value > m_farthestReference) {
            // One to a record no further than an earlier one's fails only
            // where that one does, and later in the file.
            m_farthestReference = *value;
            m_references.push_back({row, column, &d, *value});
        }
        bytes.assign(reinterpret_cast<const char*>(encoded.bytes->data()), encoded.bytes->size());
        return Keep(bytes, current);
    }

    template <typename Refuse>
    std::string Hex(std::string_view text, Refuse refuse)
    {
        std::string reason;
        std::optional<std::string> bytes = DecodeHex(text.substr(kHexMark.size()), &reason);
        if (!bytes) refuse(reason);
        return std::move(*bytes);
    }

    // The characters of `text` that Big5 has no exact form for, named.
    static std::string Unheld(std::string_view text)
    {
        std::vector<char32_t> unheld;
        std::u32string characters;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
                ++n;
            const std::string_view one = text.substr(i, n);
            if (!Utf8ToStoredText(one)) {
                char32_t c = static_cast<unsigned char>(one[0]) & (n == 1 ? 0x7F : 0xFF >> (n + 1));
                for (std::size_t j = 1; j < n; ++j)
                    c = c << 6 | (static_cast<unsigned char>(one[j]) & 0x3F);
                if (std::find(unheld.begin(), unheld.end(), c) == unheld.end()) unheld.push_back(c);
            }
            i += n;
        }
        return Utf8ToGbk(Big5LacksMessage(unheld));
    }

    bool Keep(const std::string& bytes, std::string_view current)
    {
        if (bytes == current) return false;
        m_plan.writes.bytes.insert(m_plan.writes.bytes.end(), bytes.begin(), bytes.end());
        return true;
    }

    const Document& m_doc;
    int m_t;
    TextForm m_texts;
    bool m_csv;
    int m_count;
    std::int64_t m_recordSize;
    std::unordered_map<std::string, int> m_fieldOf;
    std::unordered_map<std::string, int> m_columnOf;
    std::vector<int> m_meaning;
    std::vector<std::string> m_names;  // UTF-8
    std::size_t m_maxAppended;
    std::vector<std::int32_t> m_rowOfRecord;    // each record's row, 0 for none
    std::vector<std::int32_t> m_rowOfAppended;  // likewise for records past the last
    int m_farRow = 0;
    int m_farRecord = 0;
    std::vector<DeferredReference> m_references;
    std::int64_t m_farthestReference = -1;
    std::optional<Refused> m_fault;
    Block m_zeros;
    ImportPlan m_plan;
    std::string m_scratch;
    std::string m_cell;
};

}  // namespace

ImportOutcome PlanImport(const Document& doc, int t, std::string_view file, ExchangeFormat format,
                         TextForm texts)
{
    if (!doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
    ImportOutcome outcome;
    if (file.size() > kMaxImportBytes) {
        outcome.refusal = {0, {}, ImportBoundText(kMaxImportBytes)};
        return outcome;
    }
    const bool csv = format == ExchangeFormat::Csv;
    Planner planner(doc, t, texts, csv, file.size());
    try {
        if (csv)
            ReadCsvRows(file, planner);
        else
            ReadJsonRows(file, planner);
    } catch (const Refused& refused) {
        outcome.refusal = {refused.row, refused.column, refused.reason};
        return outcome;
    }
    return planner.Finish();
}

}  // namespace corbelle

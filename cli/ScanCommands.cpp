// The command that finds where a value lives: scan, and scan --within to
// narrow an earlier result against the pair as it is now.

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/ScanFile.h"
#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/SavePair.h"
#include "core/ValueScan.h"

namespace corbelle::cli {

namespace {

// How much of a block is read at once: whole records, about this many bytes.
constexpr std::int64_t kChunkBytes = std::int64_t{4} << 20;

// Prints hits as they are found: tab-separated lines, or the one JSON object
// whose "hits" array grows a line at a time.
class HitPrinter {
public:
    // Keeps references only, so the command, the layout and the reader must outlive the printer.
    // The calls go Head once, Hit for each hit, then Tail once.
    HitPrinter(const Command& c, const ScanLayout& layout, const PairReader& reader)
        : m_c(c), m_layout(layout), m_reader(reader)
    {
    }

    // The query as JSON, for the head of a --json result.
    static Json QueryJson(const ScanQuery& query)
    {
        Json q = Json::object();
        if (query.IsText())
            q["value"] = GbkToUtf8(query.Typed());
        else
            q["value"] = query.Value();
        // A text query has no widths, so its list is empty. ResultReader reads "text" and the sign
        // of "value" back from this object when the result is narrowed.
        q["widths"] = query.IsText() ? std::vector<int>{} : query.Widths();
        q["text"] = query.IsText();
        return q;
    }

    // Leaves the "hits" array open for Hit to fill and Tail to close. Layout and query are written
    // ahead of the hits, which lets ResultReader check them first and pass hits on without storing
    // them. The text form has no head.
    void Head(const Json& query)
    {
        if (!m_c.Out().IsJson()) return;
        const Document& doc = m_c.Doc();
        Json layout = Json::object();
        // These three members are what ResultReader compares with the layout in use, so the names
        // and values here must stay in step with its Head.
        layout["types"] = doc.TypeCount();
        layout["recordSizes"] = doc.RecordSizes;
        layout["checksum"] = LayoutChecksum(doc);
        m_c.Out().Raw("{\"layout\": " + layout.dump() + ", \"query\": " + query.dump() +
                      ", \"hits\": [");
    }

    // The record pointer is the first byte of the whole record, not of the hit, because the label
    // is taken from the same bytes.
    void Hit(const ScanHit& h, const std::uint8_t* record)
    {
        const Document& doc = m_c.Doc();
        const int f = m_layout.FieldAt(h.type, h.offset);
        const std::string label = LabelOfRecord(h.type, record);
        // Start of the type, plus the records before this one, plus the offset within it: start
        // 1000, record 3 of 50 bytes, offset 8 gives 1158. The record number is widened first so
        // that the product is computed in 64 bits.
        const std::int64_t fileOffset =
            m_reader.Start(h.type) + std::int64_t{h.record} * doc.RecordSizes[h.type] + h.offset;
        const std::string value = HitValueText(h, record);
        if (m_c.Out().IsJson()) {
            Json j = Json::object();
            j["type"] = h.type;
            j["record"] = h.record;
            j["label"] = GbkToUtf8(label);
            j["offset"] = h.offset;
            j["fileOffset"] = fileOffset;
            j["width"] = h.width;
            j["field"] = f < 0 ? Json(nullptr) : Json(f);
            // Narrow later compares a text hit by this shown value, so it has to be the
            // HitValueText result and not the raw bytes.
            if (h.IsText())
                j["value"] = GbkToUtf8(value);
            else
                j["value"] = h.value;
            // The comma goes before each hit but the first, so no trailing comma is left whichever
            // hit turns out to be the last.
            m_c.Out().Raw(std::string(m_count == 0 ? "\n" : ",\n") + j.dump());
        } else {
            const std::string field =
                f < 0 ? GbkLiteral(u8"（无字段）") : doc.FieldTables[h.type][f].Name;
            m_c.Out().Line(std::to_string(h.type) + '\t' + std::to_string(h.record) + '\t' + label +
                           '\t' + std::to_string(h.offset) + '\t' + std::to_string(fileOffset) +
                           '\t' + std::to_string(h.width) + '\t' + field + '\t' + value);
        }
        ++m_count;
    }

    void Tail()
    {
        // With no hits the array closes on the line that opened it, as "[]}"; otherwise the
        // bracket gets a line of its own.
        if (m_c.Out().IsJson()) m_c.Out().Raw(std::string(m_count == 0 ? "" : "\n") + "]}\n");
        m_c.Out().Warning(GbkLiteral(u8"找到 ") + std::to_string(m_count) + GbkLiteral(u8" 处"));
    }

private:
    std::string LabelOfRecord(int t, const std::uint8_t* record) const
    {
        const Document& doc = m_c.Doc();
        const int a = FindLabelField(doc, t);
        if (a < 0) return {};
        const TInfo& d = doc.FieldTables[t][a];
        // The label field must lie wholly inside the record, as the caller's buffer holds no more
        // than that. In a 50-byte record, offset 45 with size 10 would end at 55, so the label is
        // left empty.
        if (d.Size <= 0 || d.Offset < 0 || d.Offset + d.Size > doc.RecordSizes[t]) return {};
        return ToSimplifiedGbk(
            std::string_view(reinterpret_cast<const char*>(record + d.Offset), d.Size));
    }

    const Command& m_c;
    const ScanLayout& m_layout;
    const PairReader& m_reader;
    std::int64_t m_count = 0;
};

// Nothing means every type. A number that does not parse and a type the layout lacks are both
// errors.
std::optional<int> TypeOption(const Command& c)
{
    if (!c.Given().scanType) return std::nullopt;
    const std::string& text = *c.Given().scanType;
    const std::optional<std::int32_t> t = TryParseInteger(text);
    if (!t) throw Error("'" + text + "' is not a valid integer value");
    if (!c.Doc().HasType(*t)) throw Error("Type " + std::to_string(*t) + " does not exist");
    return *t;
}

// A text is converted from the terminal's encoding before it is searched for; a number takes
// --width's value, where nothing means any width. A query that cannot be made is refused with the
// reason it gave.
ScanQuery QueryOf(const Command& c, const std::string& arg)
{
    std::string error;
    std::optional<ScanQuery> query = c.Given().text
                                         ? ScanQuery::Text(c.Out().FromArgument(arg), error)
                                         : ScanQuery::Number(arg, c.Given().scanWidth, error);
    if (!query) throw Refusal{error};
    return *std::move(query);
}

PairReader OpenPair(Command& c)
{
    // Dereferenced unchecked: the command must have been given a pair before this is called.
    const PairPaths& pair = *c.Given().pair;
    PairReader reader;
    if (!reader.Open(c.Doc(), pair.data, pair.index, c.ReadMessages()))
        throw Refusal{GbkLiteral(u8"存档读不出来，没有查找")};
    return reader;
}

int Find(Command& c, const ScanQuery& query)
{
    PairReader reader = OpenPair(c);
    const ScanLayout layout(c.Doc());
    HitPrinter printer(c, layout, reader);
    printer.Head(HitPrinter::QueryJson(query));
    const std::optional<int> only = TypeOption(c);
    std::vector<std::uint8_t> chunk;
    std::vector<ScanHit> hits;
    for (int t = 0; t < c.Doc().TypeCount(); ++t) {
        if (only && t != *only) continue;
        const std::int64_t size = layout.RecordSize(t);
        // Also keeps the two divisions below from dividing by zero.
        if (size <= 0) continue;
        // Rounds down, so a partial record at the end of a type is not scanned: 1030 bytes of
        // 100-byte records count as 10.
        const std::int64_t count = (reader.End(t) - reader.Start(t)) / size;
        // Records of 1000 bytes go 4194 to a chunk. A record larger than the chunk size still gets
        // a chunk of its own, since a step of 0 would never end the loop.
        const std::int64_t perChunk = std::max<std::int64_t>(1, kChunkBytes / size);
        for (std::int64_t first = 0; first < count; first += perChunk) {
            const std::int64_t n = std::min(perChunk, count - first);
            chunk.resize(static_cast<std::size_t>(n * size));
            reader.Read(chunk.data(), chunk.size(),
                        static_cast<std::uint64_t>(reader.Start(t) + first * size));
            // Hits of the last chunk must not stay: their records are no longer in the buffer.
            hits.clear();
            layout.ScanRecords(query, t, static_cast<int>(first), static_cast<int>(n), chunk.data(),
                               hits);
            // Hits carry the record number within the type, the buffer starts at record `first`.
            // With first 4194 and 1000-byte records, record 4200 lies at byte 6000.
            for (const ScanHit& h : hits) printer.Hit(h, chunk.data() + (h.record - first) * size);
        }
    }
    printer.Tail();
    return kDone;
}

// Filters an earlier result in one pass: the head callback prepares the query and prints the new
// head, then the hit callback reads each hit's record from the pair and prints the hit if the rule
// keeps it. A new value comes with ToValue; the other rules come without one.
int Narrow(Command& c, NarrowRule rule, const std::optional<std::string>& newValue)
{
    // Filled in by the head callback, because only the file tells whether the new value is a text
    // or a number.
    std::optional<ScanQuery> query;
    PairReader reader = OpenPair(c);
    const ScanLayout layout(c.Doc());
    HitPrinter printer(c, layout, reader);
    std::vector<std::uint8_t> record;
    // The record now in the buffer. Find prints the hits of one record together, so a record with
    // several hits is read once. No hit has type or record -1, so the first one always loads.
    int loaded = -1, loadedType = -1;
    std::int64_t gone = 0;
    bool text = false;
    ReadScanResult(
        *c.Given().within, c.Doc(),
        [&](const ScanResultHead& head) {
            text = head.text;
            if (newValue) {
                // The new value is read as the first one was: a text, or a
                // number at any width (each hit keeps its own).
                std::string error;
                query = text ? ScanQuery::Text(c.Out().FromArgument(*newValue), error)
                             : ScanQuery::Number(*newValue, std::nullopt, error);
                if (!query) throw Refusal{error};
            }
            if (text && (rule == NarrowRule::Increased || rule == NarrowRule::Decreased))
                throw Refusal{
                    GbkLiteral(u8"文本没有大小：只能按新值、--changed 或 --unchanged 筛选")};
            // The next step narrows by the query first asked, with the values now.
            printer.Head(head.query);
        },
        [&](ScanHit h, const std::string& shownGbk) {
            const std::int64_t size = layout.RecordSize(h.type);
            const std::int64_t count = (reader.End(h.type) - reader.Start(h.type)) / size;
            // The pair may hold fewer records than when the result was made. With 10 records now,
            // a hit in record 10 is counted as gone and not read.
            if (h.record >= count) {
                ++gone;
                return;
            }
            if (h.record != loaded || h.type != loadedType) {
                record.resize(static_cast<std::size_t>(size));
                reader.Read(record.data(), record.size(),
                            static_cast<std::uint64_t>(reader.Start(h.type) + h.record * size));
                loaded = h.record;
                loadedType = h.type;
            }
            bool keep = false;
            if (h.IsText() && rule != NarrowRule::ToValue) {
                // A text hit remembers the text it showed, not its bytes.
                const bool same = HitValueText(h, record.data()) == shownGbk;
                // Increased and Decreased never get here with a text, as the head callback refused
                // them; they would keep nothing.
                keep = rule == NarrowRule::Changed ? !same : rule == NarrowRule::Unchanged && same;
            } else {
                // The query is null for the rules that compare with the old value held in the hit.
                keep = layout.Keep(h, rule, query ? &*query : nullptr, record.data());
            }
            if (keep) printer.Hit(h, record.data());
        });
    printer.Tail();
    if (gone > 0)
        c.Out().Warning(GbkLiteral(u8"有 ") + std::to_string(gone) +
                        GbkLiteral(u8" 处所在的记录已不存在"));
    return kDone;
}

}  // namespace

// Makes sure of what Scan relies on: one value without --within, and with it either one value or
// one rule, never both.
void CheckScanUsage(const Options& o, const std::vector<std::string>& args)
{
    // ToValue does not count as a rule option here, since it is asked for by giving a value.
    const bool rule = o.narrow.has_value() && *o.narrow != NarrowRule::ToValue;
    if (!o.within) {
        if (rule) throw UsageError("--changed 等只能与 --within 一起用");
        if (args.size() != 1) throw UsageError("scan 要一个要找的值");
        return;
    }
    // Equal sides mean both or neither were given: --changed with a value is true == true, and no
    // rule with no value is false == false. Two values and no rule pass that test, so the count is
    // checked as well.
    if (rule == (args.size() == 1) || args.size() > 1)
        throw UsageError(
            "scan --within 要一个新值，或 --changed、--unchanged、--increased、--decreased 之一");
}

int Scan(Command& c)
{
    if (!c.Given().within) return Find(c, QueryOf(c, c.Arg(0)));
    if (c.ArgCount() == 1) return Narrow(c, NarrowRule::ToValue, c.Arg(0));
    // With no argument, CheckScanUsage has made sure that a rule is set, so the dereference holds.
    return Narrow(c, *c.Given().narrow, std::nullopt);
}

}  // namespace corbelle::cli

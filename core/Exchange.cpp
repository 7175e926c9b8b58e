#include "core/Exchange.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/ExchangeCells.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/FieldNames.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/StoredText.h"

namespace corbelle {

namespace {

using Json = nlohmann::ordered_json;

using namespace exchange;

const std::string kRecordKey(kRecordColumn);

std::string TextCell(std::string_view bytes, TextForm texts)
{
    std::string cell;
    exchange::TextCell(bytes, texts, cell);
    return cell;
}

// ---- reading files ---------------------------------------------------------

struct Row {
    int number = 0;                                   // as the refusal names it
    std::vector<std::pair<std::size_t, Json>> cells;  // column, cell
};

struct Rows {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    int headerRow = 0;  // where a column's own problem is named; 0: the first row using it
};

struct Refused {
    ImportRefusal refusal;
};

[[noreturn]] void Refuse(int row, std::string column, const std::string& reason)
{
    throw Refused{{row, std::move(column), reason}};
}

std::string_view WithoutBom(std::string_view file)
{
    return StartsWith(file, "\xEF\xBB\xBF") ? file.substr(3) : file;
}

// RFC 4180 records; a line end is CRLF or LF, and empty lines are skipped.
std::vector<std::vector<std::string>> CsvRecords(std::string_view file)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    bool quoted = false;     // inside a quoted cell
    bool wasQuoted = false;  // the current cell was quoted and has closed
    bool lineHasText = false;
    std::size_t i = 0;
    auto endCell = [&] {
        record.push_back(std::move(cell));
        cell.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        if (lineHasText) {
            endCell();
            records.push_back(std::move(record));
        }
        record.clear();
        cell.clear();
        wasQuoted = false;
        lineHasText = false;
    };
    while (i < file.size()) {
        const char c = file[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < file.size() && file[i + 1] == '"') {
                    cell.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = false;
                wasQuoted = true;
            } else {
                cell.push_back(c);
            }
            ++i;
            continue;
        }
        if (c == ',') {
            lineHasText = true;
            endCell();
        } else if (c == '\n' || (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) {
            endRecord();
            if (c == '\r') ++i;
        } else if (c == '"' && cell.empty() && !wasQuoted) {
            quoted = true;
            lineHasText = true;
        } else if (wasQuoted) {
            Refuse(static_cast<int>(records.size()) + 1, {},
                   "A quoted cell is followed by text before its comma");
        } else {
            cell.push_back(c);
            lineHasText = true;
        }
        ++i;
    }
    if (quoted) Refuse(static_cast<int>(records.size()) + 1, {}, "A quoted cell is not closed");
    endRecord();
    return records;
}

Rows CsvRows(std::string_view file)
{
    std::vector<std::vector<std::string>> records = CsvRecords(WithoutBom(file));
    if (records.empty()) Refuse(0, {}, "The file has no header row");
    Rows out{std::move(records.front()), {}, 1};
    const std::size_t width = out.columns.size();
    for (std::size_t c = 0; c < width; ++c)
        if (std::find(out.columns.begin(), out.columns.begin() + static_cast<std::ptrdiff_t>(c),
                      out.columns[c]) != out.columns.begin() + static_cast<std::ptrdiff_t>(c))
            Refuse(1, out.columns[c], "The column appears twice");
    out.rows.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const int number = static_cast<int>(r) + 1;
        if (records[r].size() != width)
            Refuse(number, {},
                   "The row has " + std::to_string(records[r].size()) + " cells, the header " +
                       std::to_string(width));
        Row row{number, {}};
        row.cells.reserve(width);
        for (std::size_t c = 0; c < width; ++c)
            row.cells.emplace_back(c, Json(std::move(records[r][c])));
        out.rows.push_back(std::move(row));
    }
    return out;
}

Rows JsonRows(std::string_view file)
{
    Json document;
    try {
        document = Json::parse(WithoutBom(file));
    } catch (const Json::exception& e) {
        Refuse(0, {}, std::string("The file is not valid JSON: ") + e.what());
    }
    if (!document.is_array()) Refuse(0, {}, "The file is not a JSON array of records");
    Rows out;
    std::unordered_map<std::string, std::size_t> columnOf;
    out.rows.reserve(document.size());
    int number = 0;
    for (Json& element : document) {
        ++number;
        if (!element.is_object()) Refuse(number, {}, "The row is not a JSON object");
        Row row{number, {}};
        row.cells.reserve(element.size());
        for (auto& [key, value] : element.items()) {
            const auto [at, fresh] = columnOf.emplace(key, out.columns.size());
            if (fresh) out.columns.push_back(key);
            row.cells.emplace_back(at->second, std::move(value));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// ---- checking cells --------------------------------------------------------

std::string Quoted(const Json& cell)
{
    return "'" + Utf8ToGbk(cell.is_string() ? cell.get<std::string>() : cell.dump()) + "'";
}

// A whole number from a cell: a JSON integer, or in CSV a text by the
// integer rule.
std::optional<std::int64_t> WholeNumber(const Json& cell, bool textCells)
{
    if (cell.is_number_integer()) {
        if (cell.is_number_unsigned() &&
            cell.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return cell.get<std::int64_t>();
    }
    if (textCells && cell.is_string()) {
        if (const std::optional<std::int32_t> v = TryParseInteger(cell.get<std::string>()))
            return *v;
    }
    return std::nullopt;
}

struct ImportContext {
    const Document& doc;
    int t;
    TextForm texts;
    bool textCells;  // CSV: every cell is a text
    int finalCount;  // records of type t after the import
};

Block Padded(std::string_view bytes, std::size_t size)
{
    Block out(size, 0);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The bytes a cell asks field d to hold, or nothing when it leaves them alone.
// `current` is what the field holds before the import (record 0's bytes for
// an appended record).
std::optional<Block> CellBytes(const ImportContext& c, const TInfo& d, std::string_view current,
                               const Json& cell, int row, const std::string& column)
{
    const auto size = static_cast<std::size_t>(d.Size);
    auto refuse = [&](const std::string& reason) { Refuse(row, column, reason); };
    auto hexBytes = [&](const std::string& text) -> std::string {
        std::string reason;
        const std::optional<std::string> bytes =
            DecodeHex(std::string_view(text).substr(kHexMark.size()), &reason);
        if (!bytes) refuse(reason);
        return *bytes;
    };

    const FieldKind kind = Kind(d);
    if (kind.IsText()) {
        if (!cell.is_string()) refuse(Quoted(cell) + " is not a text");
        const std::string text = cell.get<std::string>();
        if (text == TextCell(current, c.texts)) return std::nullopt;
        std::string bytes;
        if (StartsWith(text, kHexMark)) {
            bytes = hexBytes(text);
            if (bytes.size() > size)
                refuse("The hex gives " + std::to_string(bytes.size()) +
                       " bytes; the text field holds " + std::to_string(size));
        } else if (c.texts == TextForm::Traditional) {
            const std::optional<std::string> big5 = Utf8ToStoredText(text);
            if (!big5) refuse(Quoted(cell) + " has a character with no Big5 form");
            bytes = *big5;
        } else {
            if (text.find('\0') != std::string::npos) refuse("The text holds a zero character");
            const TraditionalText converted = ToTraditionalBig5FromUtf8(text);
            if (!converted.unheld.empty()) refuse(Utf8ToGbk(Big5LacksMessage(converted.unheld)));
            bytes = converted.big5;
        }
        if (bytes.size() > size)
            refuse("The text takes " + std::to_string(bytes.size()) +
                   " bytes in Big5; the field holds " + std::to_string(size));
        Block out = Padded(bytes, size);
        if (std::memcmp(out.data(), current.data(), size) == 0) return std::nullopt;
        return out;
    }

    if (!kind.Editable()) {
        if (!cell.is_string() || !StartsWith(cell.get<std::string>(), kHexMark))
            refuse(Quoted(cell) + " is not \"hex:\" and the field's " + std::to_string(size) +
                   " bytes");
        const std::string bytes = hexBytes(cell.get<std::string>());
        if (bytes.size() != size)
            refuse("The hex gives " + std::to_string(bytes.size()) + " bytes; the field has " +
                   std::to_string(size));
        if (bytes == current) return std::nullopt;
        return Padded(bytes, size);
    }

    const Json& numberCell = kind.IsReference() && cell.is_object() && cell.contains(kRecordKey)
                                 ? cell[kRecordKey]
                                 : cell;
    const std::optional<std::int64_t> value = WholeNumber(numberCell, c.textCells);
    if (!value) refuse(Quoted(cell) + " is not a whole number");
    // The value the field holds now leaves it alone, even a reference whose
    // target is gone.
    const auto* now = reinterpret_cast<const std::uint8_t*>(current.data());
    if (NumericFieldValue(now, d.Size) == *value) return std::nullopt;
    const std::int64_t targetCount = kind.target == c.t           ? c.finalCount
                                     : c.doc.HasType(kind.target) ? c.doc.RecordCounts[kind.target]
                                                                  : 0;
    Encoded encoded = EncodeNumber(kind, *value, targetCount);
    if (!encoded) refuse(encoded.refusal);
    if (std::memcmp(encoded.bytes->data(), current.data(), size) == 0) return std::nullopt;
    return std::move(*encoded.bytes);
}

ImportPlan Plan(const Document& doc, int t, const Rows& file, TextForm texts, bool textCells)
{
    // What each column of the file stands for: a field's slot, or one of these.
    constexpr int kRecord = -1;
    constexpr int kLabel = -2;
    constexpr int kUnknown = -3;
    std::unordered_map<std::string, int> fieldOf;
    for (const ExchangeColumn& column : ExchangeColumns(doc, t))
        fieldOf.emplace(column.name, column.field);
    std::vector<int> meaning;
    meaning.reserve(file.columns.size());
    for (const std::string& name : file.columns) {
        const auto it = fieldOf.find(name);
        meaning.push_back(name == kRecordColumn  ? kRecord
                          : name == kLabelColumn ? kLabel
                          : it != fieldOf.end()  ? it->second
                                                 : kUnknown);
        if (meaning.back() == kUnknown && file.headerRow > 0)
            Refuse(file.headerRow, name,
                   "Type " + std::to_string(t) + " has no field of this name");
    }

    // Each row's record, and the records appended: first, so that a
    // reference to an appended record of the same type can be checked.
    const std::vector<Row>& rows = file.rows;
    const int count = doc.RecordCounts[t];
    std::vector<int> recordOf(rows.size(), -1);
    std::map<int, int> rowOfRecord;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const Json* recordCell = nullptr;
        for (const auto& [column, cell] : row.cells) {
            if (meaning[column] == kRecord)
                recordCell = &cell;
            else if (meaning[column] == kUnknown)
                Refuse(row.number, file.columns[column],
                       "Type " + std::to_string(t) + " has no field of this name");
        }
        if (!recordCell) Refuse(row.number, kRecordKey, "The row has no record number");
        const std::optional<std::int64_t> k = WholeNumber(*recordCell, textCells);
        if (!k || *k < 0 || *k > std::numeric_limits<std::int32_t>::max())
            Refuse(row.number, kRecordKey, Quoted(*recordCell) + " is not a record number");
        const auto [at, fresh] = rowOfRecord.emplace(static_cast<int>(*k), row.number);
        if (!fresh)
            Refuse(row.number, kRecordKey,
                   "Record " + std::to_string(*k) + " has a row already (row " +
                       std::to_string(at->second) + ")");
        recordOf[r] = static_cast<int>(*k);
    }
    int finalCount = count;
    for (auto it = rowOfRecord.lower_bound(count); it != rowOfRecord.end(); ++it) {
        if (t == 0)
            Refuse(it->second, kRecordKey,
                   "Type 0 keeps its records: it has no record " + std::to_string(it->first));
        if (it->first != finalCount)
            Refuse(it->second, kRecordKey,
                   "Record " + std::to_string(it->first) + " leaves a gap: no row for record " +
                       std::to_string(finalCount));
        ++finalCount;
    }
    const std::int64_t recordSize = doc.RecordSizes[t];
    if (!PairHolds(doc, recordSize * (finalCount - count)))
        Refuse(0, {}, "The save pair would pass 2147483647 bytes");

    ImportPlan plan{t, finalCount - count, {}};
    const ImportContext context{doc, t, texts, textCells, finalCount};
    const Block zeros(static_cast<std::size_t>(recordSize), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int k = recordOf[r];
        // An appended record starts as a copy of record 0.
        const int source = k < count ? k : 0;
        for (const auto& [column, cell] : rows[r].cells) {
            const int f = meaning[column];
            if (f < 0) continue;
            const std::string& name = file.columns[column];
            const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(f)];
            const std::string_view current =
                count > 0 ? FieldBytesOf(doc, t, source, d)
                          : std::string_view(reinterpret_cast<const char*>(zeros.data()) + d.Offset,
                                             static_cast<std::size_t>(d.Size));
            if (std::optional<Block> bytes =
                    CellBytes(context, d, current, cell, rows[r].number, name))
                plan.writes.push_back({k, f, std::move(*bytes)});
        }
    }
    return plan;
}

}  // namespace

std::vector<ExchangeColumn> ExchangeColumns(const Document& doc, int t)
{
    std::vector<ExchangeColumn> columns;
    if (!doc.HasType(t)) return columns;
    const std::vector<std::string> names = UniqueFieldNames(doc.FieldTables[t]);
    for (std::size_t f = 0; f < names.size(); ++f)
        if (Carried(doc, t, doc.FieldTables[t][f]))
            columns.push_back({static_cast<int>(f), GbkToUtf8(names[f])});
    // Names must also stay apart from "record" and "label", and from each
    // other after conversion (GBK that does not decode becomes "?").
    for (int round = 0; round < 8; ++round) {
        std::unordered_map<std::string, int> uses{{std::string(kRecordColumn), 1},
                                                  {std::string(kLabelColumn), 1}};
        for (const ExchangeColumn& column : columns) ++uses[column.name];
        bool clash = false;
        for (ExchangeColumn& column : columns) {
            if (uses[column.name] > 1) {
                column.name += "#" + std::to_string(column.field);
                clash = true;
            }
        }
        if (!clash) break;
    }
    return columns;
}

std::string ImportBoundText(std::size_t bound)
{
    return "The file is larger than " + std::to_string(bound >> 20) + " MiB";
}

std::string ImportRefusal::Message() const
{
    std::string where = row > 0 ? "Row " + std::to_string(row) : std::string("The file");
    if (!column.empty()) where += ", column " + Utf8ToGbk(column);
    return where + ": " + reason;
}

ImportOutcome PlanImport(const Document& doc, int t, std::string_view file, ExchangeFormat format,
                         TextForm texts)
{
    if (!doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
    if (doc.RecordSizes[t] <= 0)
        throw Error("Type " + std::to_string(t) + " has no fields in the layout");
    ImportOutcome outcome;
    if (file.size() > kMaxImportBytes) {
        outcome.refusal = {0, {}, ImportBoundText(kMaxImportBytes)};
        return outcome;
    }
    try {
        const bool csv = format == ExchangeFormat::Csv;
        outcome.plan = Plan(doc, t, csv ? CsvRows(file) : JsonRows(file), texts, csv);
    } catch (const Refused& refused) {
        outcome.refusal = refused.refusal;
    }
    return outcome;
}

EditOutcome ApplyImport(EditSession& session, const ImportPlan& plan)
{
    static const std::string importText = GbkLiteral(u8"导入 ");
    const Document& doc = session.Doc();
    return session.WriteFields(
        plan.type, plan.appended, plan.writes,
        importText + (doc.HasType(plan.type) ? doc.TypeNames[plan.type] : ""));
}

}  // namespace corbelle

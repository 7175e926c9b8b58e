// Export: a type's records as CSV or JSON, written row by row into a buffer
// that goes to the caller's sink a megabyte at a time.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Exchange.h"
#include "core/ExchangeCells.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"

namespace corbelle {

namespace {

using namespace exchange;

// A row is never split between parts: the size is tested only when a row ends. A part can
// therefore run past this by up to one row, and the last one may be shorter.
constexpr std::size_t kPart = std::size_t{1} << 20;

// Collects the bytes of an export and passes them to the sink. Putting text never sends anything;
// only EndRow, once the buffer is full enough, and Flush do, so whoever uses it must end with
// Flush or lose the tail.
class Output {
public:
    // `sink` must outlive the output.
    explicit Output(const ExportSink& sink) : m_sink(sink) { m_buffer.reserve(kPart + 4096); }

    void Put(std::string_view text) { m_buffer.append(text); }
    void Put(char c) { m_buffer.push_back(c); }
    void Number(std::int64_t value)
    {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
        // always fits and its error code needs no check.
        char digits[24];
        m_buffer.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    // RFC 4180: quoted where it holds a comma, a quote or a line end.
    void CsvText(std::string_view text)
    {
        // A quote inside a quoted cell is doubled, so a"b goes out as "a""b". Text without any of
        // the four characters is copied as it stands.
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) return Put(text);
        Put('"');
        for (const char c : text) {
            if (c == '"') Put('"');
            Put(c);
        }
        Put('"');
    }
    // A JSON string of UTF-8 text, escaped as JSON requires and nothing more.
    void JsonText(std::string_view text)
    {
        static const char* hex = "0123456789abcdef";
        Put('"');
        for (const char ch : text) {
            // Where char is signed, the bytes of a multi-byte UTF-8 character are negative.
            // Without the cast they would pass the test for control characters below and give a
            // negative index into the hex digits.
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
                case '"':
                    Put("\\\"");
                    break;
                case '\\':
                    Put("\\\\");
                    break;
                case '\b':
                    Put("\\b");
                    break;
                case '\f':
                    Put("\\f");
                    break;
                case '\n':
                    Put("\\n");
                    break;
                case '\r':
                    Put("\\r");
                    break;
                case '\t':
                    Put("\\t");
                    break;
                default:
                    if (c < 0x20) {
                        Put("\\u00");
                        Put(hex[c >> 4]);
                        Put(hex[c & 15]);
                    } else {
                        Put(ch);
                    }
            }
        }
        Put('"');
    }
    void EndRow()
    {
        if (m_buffer.size() >= kPart) Flush();
    }
    void Flush()
    {
        // The sink is never called with an empty part. The view it gets points into this buffer,
        // which is cleared right after, so a sink that needs the bytes later has to copy them.
        if (!m_buffer.empty()) m_sink(m_buffer);
        m_buffer.clear();
    }

private:
    const ExportSink& m_sink;
    std::string m_buffer;
};

// The labels of records, a reference's target or the exported record itself:
// each type's label field found once.
class Labels {
public:
    Labels(const Document& doc, TextForm texts)
        : m_doc(doc), m_texts(texts), m_field(static_cast<std::size_t>(doc.TypeCount()), -2)
    {
    }

    // The label field of type t, or -1 when it has none the exchange can read.
    int FieldOf(int t)
    {
        // Indexes without a check, so t must be an existing type: Of tests that first, and the
        // Exporter is built only after CheckRecords has passed.
        int& a = m_field[static_cast<std::size_t>(t)];
        if (a == -2) {
            a = FindLabelField(m_doc, t);
            if (a >= 0 && !Carried(m_doc, t, m_doc.FieldTables[t][static_cast<std::size_t>(a)]))
                a = -1;
        }
        return a;
    }

    // The label stays empty when the type, the record or a usable label field is missing. A
    // reference whose target is gone is thus exported with an empty label instead of stopping the
    // export.
    void Of(int t, int k, std::string& label)
    {
        label.clear();
        if (!m_doc.HasType(t)) return;
        const int a = FieldOf(t);
        if (a < 0 || !m_doc.HasRecord(t, k)) return;
        TextCell(FieldBytesOf(m_doc, t, k, m_doc.FieldTables[t][static_cast<std::size_t>(a)]),
                 m_texts, m_scratch, &label);
    }

private:
    const Document& m_doc;
    TextForm m_texts;
    // One entry per type: -2 while it has not been looked up, -1 when there is no usable label
    // field, else the field's slot.
    std::vector<int> m_field;
    std::string m_scratch;
};

// The field pointer leads into the document's own field tables, so the document must not change
// while an export runs.
struct Column {
    const TInfo* field;
    int slot;
    std::string key;  // CSV: the header cell; JSON: the quoted key and its colon
};

// Writes one export: Start, then Row for each record, then Finish. Start and Finish must be given
// the same `empty`, since together they open and close the JSON array.
class Exporter {
public:
    Exporter(const Document& doc, int t, ExchangeFormat format, TextForm texts,
             const ExportSink& sink)
        : m_doc(doc),
          m_t(t),
          m_csv(format == ExchangeFormat::Csv),
          m_texts(texts),
          m_out(sink),
          m_labels(doc, texts)
    {
        const int a = m_labels.FieldOf(t);
        m_labelIsText = a >= 0 && Kind(doc.FieldTables[t][static_cast<std::size_t>(a)]).IsText();
        for (const ExchangeColumn& c : ExchangeColumns(doc, t)) {
            Column column{&doc.FieldTables[t][static_cast<std::size_t>(c.field)], c.field, {}};
            // Named: Output keeps a reference to its sink, which a temporary
            // would leave dangling after this line.
            const ExportSink toKey = [&](std::string_view bytes) { column.key.append(bytes); };
            // Each key is escaped once here, so that rows only copy finished bytes.
            Output key(toKey);
            if (m_csv) {
                key.CsvText(c.name);
            } else {
                // The comma can be part of the key because "record" and "label" come before every
                // field. A field named x gives ,"x": as its key.
                key.Put(',');
                key.JsonText(c.name);
                key.Put(':');
            }
            // Only the flush moves the bytes into column.key, and it has to happen before the
            // column is moved into the list, as the sink writes to this local variable.
            key.Flush();
            m_columns.push_back(std::move(column));
        }
    }

    // An empty JSON export is written whole here, and Finish then adds no bracket. CSV gets its
    // header row even when no record follows.
    void Start(bool empty)
    {
        if (!m_csv) return m_out.Put(empty ? "[]\n" : "[");
        m_out.Put("record,label");
        for (const Column& c : m_columns) {
            m_out.Put(',');
            m_out.Put(c.key);
        }
        m_out.Put("\r\n");
    }

    void Row(int k)
    {
        // The label field's text is decoded once, for the label and its own cell.
        const int a = m_labels.FieldOf(m_t);
        // One call fills both strings, and they can differ: for bytes that do not decode exactly,
        // the cell is "hex:" and digits while the label is the text as the window shows it.
        if (m_labelIsText)
            TextCell(
                FieldBytesOf(m_doc, m_t, k, m_doc.FieldTables[m_t][static_cast<std::size_t>(a)]),
                m_texts, m_labelFieldCell, &m_label);
        else
            m_labels.Of(m_t, k, m_label);
        if (m_csv) {
            m_out.Number(k);
            m_out.Put(',');
            m_out.CsvText(m_label);
        } else {
            // The separator goes before each object but the first, because JSON allows no comma
            // after the last one.
            m_out.Put(m_first ? "\n  {\"record\":" : ",\n  {\"record\":");
            m_out.Number(k);
            m_out.Put(",\"label\":");
            m_out.JsonText(m_label);
        }
        m_first = false;
        for (const Column& c : m_columns) {
            if (m_csv) {
                m_out.Put(',');
            } else {
                m_out.Put(c.key);
            }
            Cell(k, c, c.slot == a && m_labelIsText);
        }
        m_out.Put(m_csv ? "\r\n" : "}");
        m_out.EndRow();
    }

    // Needed for an empty export too: what is still in the buffer, often the whole of a small
    // export, reaches the sink only here.
    void Finish(bool empty)
    {
        if (!m_csv && !empty) m_out.Put("\n]\n");
        m_out.Flush();
    }

private:
    void Text(std::string_view text)
    {
        if (m_csv)
            m_out.CsvText(text);
        else
            m_out.JsonText(text);
    }

    // Texts are settled first, then numbers; a field that NumericFieldValue gives no value for
    // falls back to its raw bytes in hex. With `isLabel` the cell that Row has already decoded is
    // used, so Row must have filled m_labelFieldCell for this same record.
    void Cell(int k, const Column& c, bool isLabel)
    {
        const TInfo& d = *c.field;
        const FieldKind kind = Kind(d);
        const std::string_view bytes = FieldBytesOf(m_doc, m_t, k, d);
        if (kind.IsText()) {
            if (isLabel) return Text(m_labelFieldCell);
            TextCell(bytes, m_texts, m_cell);
            return Text(m_cell);
        }
        const std::optional<std::int32_t> value =
            NumericFieldValue(reinterpret_cast<const std::uint8_t*>(bytes.data()), d.Size);
        if (!value) {
            m_hex.assign(kHexMark);
            m_hex += HexDigits(bytes);
            return Text(m_hex);
        }
        // In CSV a reference is its bare number. In JSON a reference to record 5 becomes
        // {"record":5,"label":"..."}, and the import reads only the number back.
        if (!kind.IsReference() || m_csv) return m_out.Number(*value);
        m_out.Put("{\"record\":");
        m_out.Number(*value);
        m_out.Put(",\"label\":");
        m_labels.Of(kind.target, *value, m_target);
        m_out.JsonText(m_target);
        m_out.Put('}');
    }

    const Document& m_doc;
    int m_t;
    bool m_csv;
    TextForm m_texts;
    Output m_out;
    Labels m_labels;
    bool m_labelIsText = false;
    std::vector<Column> m_columns;
    bool m_first = true;
    // Kept as members so that their storage is reused from row to row. The target's label has its
    // own string, apart from the row's label.
    std::string m_label, m_labelFieldCell, m_cell, m_hex, m_target;
};

// A record listed twice passes and is written twice, although PlanImport refuses a file with two
// rows for one record.
void CheckRecords(const Document& doc, int t, const std::vector<int>* records)
{
    if (!doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
    if (!records) return;
    for (int k : *records)
        if (!doc.HasRecord(t, k))
            throw Error("Record " + std::to_string(k) + " does not exist in type " +
                        std::to_string(t));
}

}  // namespace

void ExportRecords(const Document& doc, int t, ExchangeFormat format, TextForm texts,
                   const std::vector<int>* records, const ExportSink& sink)
{
    CheckRecords(doc, t, records);
    // A null list means every record, while an empty list means none. A negative record count is
    // taken as zero.
    const int count =
        records ? static_cast<int>(records->size()) : std::max(doc.RecordCounts[t], 0);
    Exporter exporter(doc, t, format, texts, sink);
    exporter.Start(count == 0);
    for (int i = 0; i < count; ++i)
        exporter.Row(records ? (*records)[static_cast<std::size_t>(i)] : i);
    exporter.Finish(count == 0);
}

std::string ExportRecords(const Document& doc, int t, ExchangeFormat format, TextForm texts,
                          const std::vector<int>& records)
{
    std::string out;
    ExportRecords(doc, t, format, texts, &records,
                  [&](std::string_view bytes) { out.append(bytes); });
    return out;
}

std::string ExportRecords(const Document& doc, int t, ExchangeFormat format, TextForm texts,
                          int record)
{
    if (!doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
    if (record >= 0 && !doc.HasRecord(t, record))
        throw Error("Record " + std::to_string(record) + " does not exist in type " +
                    std::to_string(t));
    std::string out;
    // Built in either case but passed on only for a real record number; a negative `record` sends
    // null, which exports the whole type.
    const std::vector<int> one{record};
    ExportRecords(doc, t, format, texts, record >= 0 ? &one : nullptr,
                  [&](std::string_view bytes) { out.append(bytes); });
    return out;
}

}  // namespace corbelle

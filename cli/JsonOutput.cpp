/*
 * Turns the document, comparisons, layout findings and messages into JSON values, and comparisons
 * into tab-separated lines as well. Texts arrive in GBK and go through U on their way into JSON,
 * while DiffLines leaves them in GBK. The builders share pieces: RecordsJson is made of
 * RecordJson, and ShowJson takes each value from GetJson, so a field reads the same alone or in
 * its record. Printed is the last step and turns a finished value into text.
 */
#include "cli/JsonOutput.h"

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"
#include "core/Operations.h"

namespace corbelle::cli {

namespace {

// JSON strings must be UTF-8, so a GBK text put into a value without this would come out garbled.
std::string U(const std::string& gbk)
{
    return GbkToUtf8(gbk);
}

// These words are part of the JSON output, so changing one changes what readers of it see. Shown
// leaves the switch for the final return, as would a value outside the enumeration.
const char* FormName(ValueForm form)
{
    switch (form) {
        case ValueForm::Stored:
            return "stored";
        case ValueForm::Hex:
            return "hex";
        case ValueForm::Shown:
            break;
    }
    return "shown";
}

}  // namespace

Json TypesJson(const Document& doc, bool withRecords)
{
    // Starting from array() makes a document without types print as [] where a default Json would
    // be null.
    Json out = Json::array();
    for (int t = 0; t < doc.TypeCount(); ++t) {
        Json type = {{"type", t},
                     {"name", U(doc.TypeNames[t])},
                     {"recordSize", doc.RecordSizes[t]},
                     {"slots", doc.FieldTables[t].size()}};
        // Without the counts the key is left out rather than set to null, and RecordCounts is not
        // touched.
        if (withRecords) type["records"] = doc.RecordCounts[t];
        out.push_back(std::move(type));
    }
    return out;
}

// Gives the layout's own entries unjudged: refType is written even for a field that is no
// reference. The slot is the entry's position in the type's table.
Json FieldsJson(const Document& doc, int t)
{
    Json out = Json::array();
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const TInfo& d = fields[f];
        out.push_back({{"slot", f},
                       {"offset", d.Offset},
                       {"size", d.Size},
                       {"isText", d.IsText},
                       {"isLabel", d.IsLabel},
                       {"refType", d.RefType},
                       {"name", U(d.Name)},
                       {"description", U(d.Description)}});
    }
    return out;
}

Json RecordJson(const Document& doc, int t, int k)
{
    // The library makes an object of a brace list when its elements are all pairs that begin with
    // a string, and an array otherwise; the other builders depend on this too.
    return {{"record", k}, {"label", U(LabelText(doc, t, k))}};
}

Json RecordsJson(const Document& doc, int t, const std::vector<int>& records)
{
    Json out = Json::array();
    for (const int k : records) out.push_back(RecordJson(doc, t, k));
    return out;
}

// The result's JSON type depends on the field: null without bytes or for an empty kind, a string
// for text, a number where the bytes give one, and else the formatted value as a string. `f` must
// be a slot of type `t`, as it is used as an index unchecked.
Json GetJson(const Document& doc, int t, int k, int f)
{
    const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(f)];
    const std::uint8_t* bytes = FindFieldBytes(doc, t, k, f);
    const FieldKind kind = Kind(d);
    if (!bytes || kind.IsEmpty()) return nullptr;
    // The text is made from all d.Size bytes of the field and converted to simplified characters,
    // so it can differ from what is stored.
    if (kind.IsText())
        return U(ToSimplifiedGbk(std::string_view(reinterpret_cast<const char*>(bytes),
                                                  static_cast<std::size_t>(d.Size))));
    // Without a number the field still has bytes to show, so it falls back to their formatted
    // text; a reader must be ready for a string here.
    if (const std::optional<std::int32_t> v = NumericFieldValue(bytes, d.Size)) return *v;
    return U(FormatNumericField(bytes, d.Size));
}

Json ShowJson(const Document& doc, int t, int k)
{
    Json out = Json::array();
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
        const TInfo& d = fields[static_cast<std::size_t>(f)];
        Json line = {{"slot", f}, {"name", U(d.Name)}, {"value", GetJson(doc, t, k, f)}};
        const Json& value = line["value"];
        const FieldKind kind = Kind(d);
        if (kind.IsReference() && value.is_number_integer()) {
            line["refType"] = kind.target;
            const int v = value.get<int>();
            // A negative value points at no record and gets no "label" key, while one of 0 or more
            // whose record does not exist gets null, so the two cases can be told apart.
            if (v >= 0)
                line["label"] = doc.HasRecord(kind.target, v)
                                    ? Json(U(LabelText(doc, kind.target, v)))
                                    : Json(nullptr);
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Type names come from `self` for both sides, which works because the two pairs are read with one
// layout. "fields" and "records" are there even when empty, as [].
Json DiffJson(const Document& self, const Comparison& comparison)
{
    Json fields = Json::array();
    for (const FieldDifference& d : comparison.fields)
        fields.push_back({{"type", d.type},
                          {"typeName", U(self.TypeNames[d.type])},
                          {"record", d.record},
                          {"label", U(d.label)},
                          {"slot", d.field},
                          {"name", U(d.fieldName)},
                          {"this", U(d.thisValue)},
                          {"other", U(d.otherValue)},
                          {"form", FormName(d.form)}});
    Json records = Json::array();
    for (const LoneRecord& r : comparison.records)
        records.push_back({{"type", r.type},
                           {"typeName", U(self.TypeNames[r.type])},
                           {"record", r.record},
                           {"label", U(r.label)},
                           {"side", r.onThisSide ? "this" : "other"}});
    return {{"equal", comparison.Equal()},
            {"fields", fields},
            {"records", records},
            {"truncated", comparison.truncated}};
}

Json MessageJson(const std::string& gbk)
{
    return {{"message", U(gbk)}};
}

Json LintJson(const LayoutCheck& check)
{
    Json out = Json::array();
    const auto orNull = [](auto value, bool given) { return given ? Json(value) : Json(nullptr); };
    for (const Finding& f : check.findings)
        out.push_back({{"line", orNull(f.line, f.line > 0)},
                       {"column", orNull(f.column, f.line > 0)},
                       {"severity", SeverityName(f.severity)},
                       {"check", f.check},
                       {"message", U(f.message)},
                       {"type", orNull(f.type, f.type >= 0)},
                       {"slot", orNull(f.slot, f.slot >= 0)}});
    return out;
}

// The status is repeated in the object so that a reader of the error has it beside the message.
Json ErrorJson(const std::string& gbk, int status)
{
    return {{"error", U(gbk)}, {"status", status}};
}

std::string Printed(const Json& value)
{
    const auto dump = [](const Json& v, int indent) {
        // `false` leaves Chinese characters unescaped, and `replace` puts U+FFFD for bytes that
        // are not valid UTF-8, where the default handler would throw and lose the output.
        return v.dump(indent, ' ', false, Json::error_handler_t::replace);
    };
    if (!value.is_array()) return dump(value, 2) + "\n";
    // The general path would print an empty array as two lines.
    if (value.empty()) return "[]\n";
    std::string out = "[";
    // An indent of -1 dumps the element on a single line. The comma goes before each element but
    // the first, so none trails: two elements give "[", "  {...},", "  {...}", "]".
    for (std::size_t i = 0; i < value.size(); ++i)
        out += (i ? ",\n  " : "\n  ") + dump(value[i], -1);
    return out + "\n]\n";
}

std::vector<std::string> DiffLines(const Document& self, const Comparison& comparison)
{
    std::vector<std::string> lines;
    lines.reserve(comparison.fields.size() + comparison.records.size());
    // A negative field number has no field name to show, so "-" holds its column and the line
    // keeps its five parts.
    for (const FieldDifference& d : comparison.fields)
        lines.push_back(self.TypeNames[d.type] + "\t" + d.label + "\t" +
                        (d.field < 0 ? std::string("-") : d.fieldName) + "\t" + d.thisValue + "\t" +
                        d.otherValue);
    static const std::string onlyThis = GbkLiteral(u8"仅此存档有");
    static const std::string onlyOther = GbkLiteral(u8"仅另一存档有");
    // These lines follow the field differences and have three parts, not five, so a script can
    // tell them apart by counting tabs.
    for (const LoneRecord& r : comparison.records)
        lines.push_back(self.TypeNames[r.type] + "\t" + r.label + "\t" +
                        (r.onThisSide ? onlyThis : onlyOther));
    static const std::string more = GbkLiteral(u8"……差异过多，只列出了前 ");
    static const std::string items = GbkLiteral(u8" 项");
    // Goes last, after both lists, and tells the reader that the lines above are not the whole
    // difference.
    if (comparison.truncated) lines.push_back(more + std::to_string(kMaxListedDifferences) + items);
    return lines;
}

}  // namespace corbelle::cli

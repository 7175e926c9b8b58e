/*
 * Reads a saved JSON scan result as a stream and hands its hits on one by one, so a long result
 * need not fit in memory. The parser's events build up the layout and query parts on a stack, and
 * the head made from them is checked against the layout in use before the first hit goes out. Each
 * hit is range-checked and then passed to the caller's callback. Hits that arrive before the head
 * is known wait in a list, which Finish empties after the parse.
 */
#include "cli/ScanFile.h"

#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "cli/Terminal.h"
#include "core/Encoding.h"

namespace corbelle::cli {

namespace {

// Callers build the reason in UTF-8, and the message is GBK, so it is converted here.
[[noreturn]] void NotAResult(const std::string& why)
{
    throw Refusal{GbkLiteral(u8"这不是 scan --json 的结果文件：") + Utf8ToGbk(why)};
}

// Walks the file's events: "layout" and "query" are small and kept whole;
// each object of "hits" becomes a hit as soon as it closes.
class ResultReader : public nlohmann::json_sax<Json> {
public:
    ResultReader(const Document& layout, const std::function<void(const ScanResultHead&)>& head,
                 const std::function<void(ScanHit, const std::string&)>& hit)
        : m_layout(layout), m_head(head), m_hit(hit)
    {
    }

    // Scalars of each kind go through Value, which files them by depth and top-level key.
    // Returning true tells the parser to go on.
    bool null() override { return Value(Json(nullptr)); }
    bool boolean(bool v) override { return Value(Json(v)); }
    bool number_integer(number_integer_t v) override { return Value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Value(Json(v)); }
    bool string(string_t& v) override { return Value(Json(v)); }
    bool binary(binary_t&) override { return Value(Json(nullptr)); }

    bool start_object(std::size_t) override
    {
        // Depth counts open objects and arrays: 1 is the outer object, 2 the "layout" object or
        // the "hits" array, 3 a single hit. The tests in the closing events therefore run before
        // the decrement.
        ++m_depth;
        if (m_depth == 3 && m_top == "hits") m_current = Json::object();
        if (m_depth >= 2 && m_top != "hits") Push(Json::object());
        return true;
    }
    bool end_object() override
    {
        if (m_depth == 3 && m_top == "hits") {
            Hit(*m_current);
            m_current.reset();
        } else if (m_depth >= 2 && m_top != "hits") {
            Pop();
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++m_depth;
        // The usual order of the file: both parts are complete when the hits begin, so the head is
        // settled now and no hit has to wait. In any other order it is left to Finish.
        if (m_depth == 2 && m_top == "hits" && m_parts.contains("layout") &&
            m_parts.contains("query"))
            Head();
        if (m_depth >= 2 && m_top != "hits") Push(Json::array());
        return true;
    }
    bool end_array() override
    {
        if (m_depth >= 2 && m_top != "hits") Pop();
        --m_depth;
        return true;
    }
    bool key(string_t& k) override
    {
        if (m_depth == 1) m_top = k;
        // An array of numbers brings no keys, so this still names the array when Pop files it:
        // "widths" stays "widths" through its elements.
        m_key = k;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override
    {
        // Throws out of the parse, so no return value is needed.
        NotAResult("第 " + std::to_string(position) + " 个字节不是 JSON");
    }

    void Finish()
    {
        // Must precede the loop: until the head is done, Hit would append to the very list being
        // walked. It does nothing if the head was settled during the parse, and refuses a file
        // that lacks a part.
        Head();
        for (const Json& j : m_pending) Hit(j);
        m_pending.clear();
    }

private:
    bool Value(Json v)
    {
        if (m_depth == 3 && m_top == "hits" && m_current) {
            (*m_current)[m_key] = std::move(v);
        } else if (m_depth >= 2 && m_top != "hits" && !m_stack.empty()) {
            Put(std::move(v));
        } else if (m_depth == 1 && (m_top == "layout" || m_top == "query")) {
            // A part that is a bare scalar is kept too, so that Head can refuse it as not being an
            // object.
            m_parts[m_top] = std::move(v);
        }
        return true;
    }
    void Push(Json v) { m_stack.push_back(std::move(v)); }
    void Pop()
    {
        Json done = std::move(m_stack.back());
        m_stack.pop_back();
        if (m_stack.empty()) {
            // An emptied stack means a whole top-level value has closed. Values under other
            // top-level keys are dropped here.
            if (m_top == "layout" || m_top == "query") m_parts[m_top] = std::move(done);
        } else {
            Put(std::move(done));
        }
    }
    void Put(Json v)
    {
        Json& into = m_stack.back();
        if (into.is_array())
            into.push_back(std::move(v));
        else
            into[m_key] = std::move(v);
    }

    void Head()
    {
        if (m_headDone) return;
        m_headDone = true;
        // A missing part comes out as null here and fails the object test below.
        const Json& layout = m_parts["layout"];
        const Json& query = m_parts["query"];
        if (!layout.is_object() || !query.is_object()) NotAResult("没有 layout 或 query");
        // A missing member reads as null, which equals none of these, so it counts as another
        // layout.
        const bool same = layout.value("types", Json()) == Json(m_layout.TypeCount()) &&
                          layout.value("recordSizes", Json()) == Json(m_layout.RecordSizes) &&
                          layout.value("checksum", Json()) == Json(LayoutChecksum(m_layout));
        if (!same) throw Refusal{GbkLiteral(u8"这个结果文件来自另一个布局")};
        ScanResultHead head;
        head.query = query;
        head.text = query.value("text", false);
        const Json value = query.value("value", Json());
        // Remembered for Hit, where it decides whether narrow values are signed.
        m_negative = value.is_number_integer() && value.get<std::int64_t>() < 0;
        m_text = head.text;
        m_head(head);
    }

    void Hit(const Json& j)
    {
        // A file whose hits come before its layout (as a tool that sorts
        // keys writes it) is narrowed once the layout is known.
        if (!m_headDone) {
            m_pending.push_back(j);
            return;
        }
        ++m_hits;
        // A missing member becomes null and is refused like a wrong type or a number out of range.
        const auto number = [&](const char* name, std::int64_t low, std::int64_t high) {
            const Json v = j.value(name, Json());
            if (!v.is_number_integer() || v.get<std::int64_t>() < low ||
                v.get<std::int64_t>() > high)
                NotAResult("第 " + std::to_string(m_hits) + " 处的 " + name + " 不对");
            return v.get<std::int64_t>();
        };
        ScanHit h;
        // The order matters: the type gives the record size, the size bounds the width, and both
        // bound the offset. In a 50-byte record a 4-byte hit may start at 0 to 46, so it never
        // reaches past the record the caller reads. The width also has to fit its 8-bit field.
        h.type = static_cast<std::uint16_t>(number("type", 0, m_layout.TypeCount() - 1));
        const std::int64_t size = m_layout.RecordSizes[h.type];
        h.record = static_cast<std::int32_t>(number("record", 0, INT32_MAX));
        h.width = static_cast<std::uint8_t>(number("width", 1, std::min<std::int64_t>(255, size)));
        h.offset = static_cast<std::int32_t>(number("offset", 0, size - h.width));
        std::string shown;
        if (m_text) {
            h.flags = ScanHit::kText;
            const Json v = j.value("value", Json());
            if (!v.is_string()) NotAResult("第 " + std::to_string(m_hits) + " 处的 value 不对");
            shown = Utf8ToGbk(v.get<std::string>());
        } else {
            // Four bytes are always signed; narrower hits only if the value first asked for was
            // negative. One byte FF is -1 in a search for -1, but 255 otherwise.
            h.flags = h.width == 4 || m_negative ? ScanHit::kSigned : 0;
            h.value = static_cast<std::int32_t>(number("value", INT32_MIN, INT32_MAX));
        }
        m_hit(h, shown);
    }

    const Document& m_layout;
    // Both callbacks are held by reference and must outlive the reader, as the parameters of
    // ReadScanResult do.
    const std::function<void(const ScanResultHead&)>& m_head;
    const std::function<void(ScanHit, const std::string&)>& m_hit;
    int m_depth = 0;
    std::string m_top, m_key;
    Json m_parts = Json::object();
    std::vector<Json> m_stack;
    // Holds a value only while an object of "hits" is open.
    std::optional<Json> m_current;
    std::vector<Json> m_pending;
    bool m_headDone = false;
    bool m_text = false;
    bool m_negative = false;
    std::int64_t m_hits = 0;
};

}  // namespace

// Calls head once, before any hit. Hits go out during the parse, so some may already have been
// delivered when a later part of the file is refused.
void ReadScanResult(const std::filesystem::path& path, const Document& layout,
                    const std::function<void(const ScanResultHead&)>& head,
                    const std::function<void(ScanHit, const std::string& shownGbk)>& hit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Refusal{GbkLiteral(u8"打不开结果文件：") + Utf8ToGbk(path.string())};
    ResultReader reader(layout, head, hit);
    // The result needs no check: the events return true, and a syntax error leaves by exception.
    Json::sax_parse(in, &reader);
    reader.Finish();
}

}  // namespace corbelle::cli

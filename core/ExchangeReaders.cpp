// The readers of import files: CSV rows as views into the file, JSON rows
// through the parser's events, each row handed on as soon as it is whole.

#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <unordered_set>

#include "core/Encoding.h"
#include "core/ExchangeRows.h"

namespace corbelle::exchange {

namespace {

std::string_view WithoutBom(std::string_view file)
{
    return file.substr(0, 3) == "\xEF\xBB\xBF" ? file.substr(3) : file;
}

std::string TooLong()
{
    static const std::string text =
        GbkLiteral(u8"这一行超过了 ") + std::to_string(kMaxRowBytes >> 20) + " MiB";
    return text;
}

// RFC 4180 records; a line ends at CRLF, LF or a lone CR, and empty lines are
// skipped. A cell is a view into the file, or into the row's own copy where
// it was quoted with doubled quotes inside.
class CsvRecords {
public:
    explicit CsvRecords(std::string_view file) : m_file(file) {}

    // The next record's cells, or false at the end. `number` counts records.
    bool Next(std::vector<std::string_view>& cells, int& number)
    {
        cells.clear();
        m_spans.clear();
        m_copy.clear();
        for (;;) {
            if (m_at >= m_file.size()) return false;
            const char c = m_file[m_at];
            if (c == '\n' || c == '\r') {
                SkipLineEnd();
                continue;
            }
            break;
        }
        number = ++m_number;
        const std::size_t start = m_at;
        for (;;) {
            ReadCell();
            if (m_at - start > kMaxRowBytes) throw Refused{number, {}, TooLong()};
            if (m_at >= m_file.size()) break;
            const char c = m_file[m_at];
            if (c == ',') {
                ++m_at;
                continue;
            }
            SkipLineEnd();
            break;
        }
        for (const Span& s : m_spans)
            cells.push_back(s.copied ? std::string_view(m_copy).substr(s.at, s.size)
                                     : m_file.substr(s.at, s.size));
        return true;
    }

private:
    struct Span {
        bool copied;
        std::size_t at, size;
    };

    void SkipLineEnd()
    {
        if (m_file[m_at] == '\r' && m_at + 1 < m_file.size() && m_file[m_at + 1] == '\n') ++m_at;
        ++m_at;
    }

    // One cell, up to the comma or line end after it (not taken).
    void ReadCell()
    {
        const std::size_t start = m_at;
        if (m_at >= m_file.size() || m_file[m_at] != '"') {
            while (m_at < m_file.size()) {
                const char c = m_file[m_at];
                if (c == ',' || c == '\n' || c == '\r') break;
                ++m_at;
            }
            m_spans.push_back({false, start, m_at - start});
            return;
        }
        ++m_at;
        const std::size_t first = m_at;
        bool copied = false;
        std::size_t copyStart = m_copy.size();
        for (;;) {
            const void* quote = m_at < m_file.size()
                                    ? std::memchr(m_file.data() + m_at, '"', m_file.size() - m_at)
                                    : nullptr;
            if (!quote) throw Refused{m_number, {}, GbkLiteral(u8"引号括起的单元格没有结束")};
            const auto q =
                static_cast<std::size_t>(static_cast<const char*>(quote) - m_file.data());
            if (q - first > kMaxRowBytes) throw Refused{m_number, {}, TooLong()};
            if (q + 1 < m_file.size() && m_file[q + 1] == '"') {
                if (!copied) copyStart = m_copy.size();
                m_copy.append(m_file.substr(m_at, q + 1 - m_at));  // one quote kept
                copied = true;
                m_at = q + 2;
                continue;
            }
            if (copied) m_copy.append(m_file.substr(m_at, q - m_at));
            m_at = q + 1;
            if (copied)
                m_spans.push_back({true, copyStart, m_copy.size() - copyStart});
            else
                m_spans.push_back({false, first, q - first});
            break;
        }
        if (m_at < m_file.size() && m_file[m_at] != ',' && m_file[m_at] != '\n' &&
            m_file[m_at] != '\r')
            throw Refused{m_number, {}, GbkLiteral(u8"引号括起的单元格后面在逗号之前还有文字")};
    }

    std::string_view m_file;
    std::size_t m_at = 0;
    int m_number = 0;
    std::vector<Span> m_spans;
    std::string m_copy;
};

// An iterator over the file that tells how far the parser has read.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, const char** reached) : m_at(at), m_reached(reached) {}
    reference operator*() const { return *m_at; }
    CountingIterator& operator++()
    {
        *m_reached = ++m_at;
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const CountingIterator& other) const { return m_at != other.m_at; }

private:
    const char* m_at = nullptr;
    const char** m_reached = nullptr;
};

// The parser's events made into rows: the top level must be an array, each
// element an object whose values are the row's cells. A value that is itself
// an array or an object is built whole, as the cell's `other`.
class JsonRowEvents : public nlohmann::json_sax<Json> {
public:
    // How deep arrays and objects may nest inside one cell.
    static constexpr std::size_t kMaxCellDepth = 32;

    JsonRowEvents(RowSink& sink, const char* const* reached) : m_sink(sink), m_reached(reached) {}

    bool null() override { return Value(Json(nullptr)); }
    bool boolean(bool v) override { return Value(Json(v)); }
    bool number_integer(number_integer_t v) override
    {
        if (m_nested.empty() && m_depth == 2) return Cell({CellIn::Integer, {}, v, false, nullptr});
        return Value(Json(v));
    }
    bool number_unsigned(number_unsigned_t v) override
    {
        if (m_nested.empty() && m_depth == 2) {
            // Past the signed range the bits are kept, for the refusal to show.
            const bool large = v > static_cast<number_unsigned_t>(INT64_MAX);
            return Cell({CellIn::Integer, {}, static_cast<std::int64_t>(v), large, nullptr});
        }
        return Value(Json(v));
    }
    bool number_float(number_float_t v, const string_t&) override { return Value(Json(v)); }
    bool string(string_t& v) override
    {
        if (m_nested.empty() && m_depth == 2) {
            m_texts.push_back(std::move(v));
            return Cell({CellIn::Text, {}, 0, false, nullptr});
        }
        return Value(Json(std::move(v)));
    }
    bool binary(binary_t&) override { return Value(Json(nullptr)); }

    bool start_object(std::size_t) override
    {
        if (m_depth == 0) return NotAnArray();
        if (m_depth == 1 && !m_skipping) {
            ++m_depth;
            m_rowStart = *m_reached;
            ++m_number;
            m_cells.clear();
            m_texts.clear();
            m_others.clear();
            m_seen.clear();
            return true;
        }
        return Nest(Json::object());
    }
    bool key(string_t& k) override
    {
        if (m_skipping) return true;
        if (!m_nested.empty()) {
            m_nestedKey = std::move(k);
            return true;
        }
        if (!RowFits()) return true;
        m_column = m_sink.Column(k, m_number);
        if (m_column < 0) {
            Skip();
            return true;
        }
        if (!m_seen.emplace(m_column).second) {
            m_sink.RowFault({m_number, k, GbkLiteral(u8"这个键在这一行出现了两次")});
            Skip();
        }
        return true;
    }
    bool end_object() override { return End(); }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        if (m_depth == 1 && !m_skipping) {
            ++m_number;
            m_sink.RowFault({m_number, {}, GbkLiteral(u8"这一行不是 JSON 对象")});
            m_skipping = true;
            m_skipUntil = 1;
            ++m_depth;
            return true;
        }
        return Nest(Json::array());
    }
    bool end_array() override { return End(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override
    {
        throw Refused{0,
                      {},
                      GbkLiteral(u8"文件不是有效的 JSON：第 ") + std::to_string(position) +
                          GbkLiteral(u8" 个字节处出错")};
    }

private:
    static bool NotAnArray() { throw Refused{0, {}, GbkLiteral(u8"文件不是项目的 JSON 数组")}; }

    // Whether the row so far is within its bound; refused and skipped if not.
    bool RowFits()
    {
        if (static_cast<std::size_t>(*m_reached - m_rowStart) <= kMaxRowBytes) return true;
        m_sink.RowFault({m_number, {}, TooLong()});
        Skip();
        return false;
    }

    // The rest of the current row goes unread.
    void Skip()
    {
        m_skipping = true;
        m_skipUntil = 1;
        m_nested.clear();
    }

    bool Value(Json v)
    {
        if (m_depth == 0) return NotAnArray();
        if (m_skipping) return true;
        if (m_depth == 1) {
            ++m_number;
            m_sink.RowFault({m_number, {}, GbkLiteral(u8"这一行不是 JSON 对象")});
            return true;
        }
        if (m_nested.empty()) {
            m_others.push_back(std::move(v));
            return Cell({CellIn::Other, {}, 0, false, nullptr});
        }
        Put(std::move(v));
        return true;
    }

    bool Cell(const CellIn& cell)
    {
        if (m_skipping) return true;
        if (!RowFits()) return true;
        m_cells.push_back({m_column, cell});
        return true;
    }

    // An object or array opened inside a row: a cell's value from depth 3 on.
    bool Nest(Json container)
    {
        ++m_depth;
        if (m_skipping || m_depth < 3) return true;
        if (m_nested.size() >= kMaxCellDepth) {
            // Nothing a field takes is nested this deep; nor is it kept.
            m_sink.RowFault({m_number, {}, GbkLiteral(u8"这一行的值嵌套得太深")});
            Skip();
            return true;
        }
        Open(std::move(container));
        return true;
    }
    void Open(Json container)
    {
        if (m_nested.empty()) {
            m_others.push_back(std::move(container));
            m_nested.push_back(&m_others.back());
        } else {
            m_nested.push_back(Put(std::move(container)));
        }
    }

    Json* Put(Json v)
    {
        Json& top = *m_nested.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        Json& slot = top[m_nestedKey];
        slot = std::move(v);
        return &slot;
    }

    bool End()
    {
        --m_depth;
        if (m_skipping) {
            if (m_depth == m_skipUntil) m_skipping = false;
            return true;
        }
        if (m_depth == 1) {
            // The row is whole: its views are made now, as its store no longer grows.
            std::size_t text = 0;
            std::size_t other = 0;
            for (RowCell& c : m_cells) {
                if (c.cell.kind == CellIn::Text) c.cell.text = m_texts[text++];
                if (c.cell.kind == CellIn::Other) c.cell.other = &m_others[other++];
            }
            if (static_cast<std::size_t>(*m_reached - m_rowStart) > kMaxRowBytes)
                m_sink.RowFault({m_number, {}, TooLong()});
            else
                m_sink.Row(m_number, m_cells);
            return true;
        }
        if (m_depth >= 2 && !m_nested.empty()) {
            m_nested.pop_back();
            if (m_nested.empty()) return Cell({CellIn::Other, {}, 0, false, nullptr});
        }
        return true;
    }

    RowSink& m_sink;
    const char* const* m_reached;
    const char* m_rowStart = nullptr;
    int m_depth = 0;
    int m_number = 0;
    int m_column = 0;
    bool m_skipping = false;
    int m_skipUntil = 0;
    std::vector<RowCell> m_cells;
    std::deque<std::string> m_texts;
    std::deque<Json> m_others;
    std::vector<Json*> m_nested;
    std::string m_nestedKey;
    std::unordered_set<int> m_seen;
};

}  // namespace

void ReadCsvRows(std::string_view file, RowSink& sink)
{
    CsvRecords records(WithoutBom(file));
    std::vector<std::string_view> cells;
    std::vector<RowCell> row;
    int number = 0;
    if (!records.Next(cells, number)) throw Refused{0, {}, GbkLiteral(u8"文件没有标题行")};
    sink.Header(cells);
    const std::size_t width = cells.size();
    for (;;) {
        try {
            if (!records.Next(cells, number)) break;
        } catch (Refused& fault) {
            // A quote left open takes the rest of the file with it.
            sink.RowFault(std::move(fault));
            break;
        }
        if (cells.size() != width) {
            sink.RowFault({number,
                           {},
                           GbkLiteral(u8"这一行有 ") + std::to_string(cells.size()) +
                               GbkLiteral(u8" 个单元格，标题行有 ") + std::to_string(width) +
                               GbkLiteral(u8" 个")});
            continue;
        }
        row.clear();
        for (std::size_t c = 0; c < width; ++c)
            row.push_back({static_cast<int>(c), {CellIn::Text, cells[c], 0, false, nullptr}});
        sink.Row(number, row);
    }
}

void ReadJsonRows(std::string_view file, RowSink& sink)
{
    file = WithoutBom(file);
    const char* reached = file.data();
    JsonRowEvents events(sink, &reached);
    Json::sax_parse(CountingIterator(file.data(), &reached),
                    CountingIterator(file.data() + file.size(), &reached), &events);
}

}  // namespace corbelle::exchange

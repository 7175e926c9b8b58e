#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"

namespace corbelle {

// How the text of a filter is encoded: the window hands over GBK, the command
// line UTF-8. Error places count in the same text.
enum class FilterEncoding { Gbk, Utf8 };

struct FilterError {
    std::size_t byteOffset = 0;  // where the text stops making sense, in bytes
    std::size_t column = 0;      // the same place in characters, from 0
    std::string message;         // GBK
};

// "第 N 个字符处：message", N counted from 1 (GBK).
std::string FilterErrorText(const FilterError& error);

struct FilterNode;

// A condition on the fields of one type's records, such as
//   等级 >= 50 且 (姓名 ~ 艾 或 非 武器 = 21)
// Field names are the type's unique field names (FieldNames.h), in double
// quotes when they hold blanks or operator characters; operators are = != <
// <= > >= and ~ (contains); numbers follow the integer rule; texts, in double
// quotes when they hold blanks or operators, may be typed simplified or
// traditional and are compared on the Big5 characters stored; a reference
// compares by its number, or with ~ by the label text of the record it points
// at; 且/and, 或/or, 非/not and parentheses combine conditions.
class RecordFilter {
public:
    struct Parsed;
    // The filter `text` means for type t, or the place and reason it fails.
    [[nodiscard]] static Parsed Parse(const Document& doc, int t, std::string_view text,
                                      FilterEncoding encoding);

    [[nodiscard]] int Type() const { return m_type; }
    // Whether record k of the filter's type meets the condition; a field that
    // cannot be read meets no comparison.
    [[nodiscard]] bool Matches(const Document& doc, int k) const;
    // The records of the type that meet it, in order.
    [[nodiscard]] std::vector<int> Select(const Document& doc) const;
    // The reference fields whose target's label text it compares (~ on a
    // reference): a reader of parts reads those targets too.
    [[nodiscard]] std::vector<int> TargetLabelFields() const;

private:
    RecordFilter(int t, std::shared_ptr<const FilterNode> root) : m_type(t), m_root(std::move(root))
    {
    }
    int m_type = -1;
    std::shared_ptr<const FilterNode> m_root;
};

struct RecordFilter::Parsed {
    std::optional<RecordFilter> filter;
    FilterError error;  // when there is no filter
    explicit operator bool() const { return filter.has_value(); }
};

}  // namespace corbelle

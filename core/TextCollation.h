#pragma once

#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace corbelle {

// Chinese text in the order a Chinese reader expects: characters by pinyin,
// digits inside a text by the number they make ("第2" before "第10"). The
// sort keys compare as bytes, and give the same order on every system: the
// collation is ICU's own, never the system's (whose keys and comparisons
// differ between Windows versions, and under Wine).
class ChineseCollation {
public:
    ChineseCollation();
    ~ChineseCollation();
    ChineseCollation(const ChineseCollation&) = delete;
    ChineseCollation& operator=(const ChineseCollation&) = delete;

    // Where ICU has no collation data, the key is the text's UTF-16 units,
    // so that a sort still ends, in a plain order.
    [[nodiscard]] std::string SortKey(std::u16string_view text) const;

private:
    struct Closer {
        void operator()(UCollator* c) const;
    };
    std::unique_ptr<UCollator, Closer> m_collator;
};

}  // namespace corbelle

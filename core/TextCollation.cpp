#include "core/TextCollation.h"

#include <unicode/ucol.h>

#include <climits>

namespace corbelle {

void ChineseCollation::Closer::operator()(UCollator* c) const
{
    ucol_close(c);
}

ChineseCollation::ChineseCollation()
{
    UErrorCode status = U_ZERO_ERROR;
    m_collator.reset(ucol_open("zh_CN", &status));
    if (U_FAILURE(status)) {
        m_collator.reset();
        return;
    }
    ucol_setAttribute(m_collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) m_collator.reset();
}

ChineseCollation::~ChineseCollation() = default;

std::string ChineseCollation::SortKey(std::u16string_view text) const
{
    std::string key;
    if (!m_collator || text.size() > INT32_MAX / 4) {
        // Each unit high byte first, so that the bytes compare as the units.
        key.reserve(text.size() * 2);
        for (const char16_t unit : text) {
            key.push_back(static_cast<char>(unit >> 8));
            key.push_back(static_cast<char>(unit & 0xFF));
        }
        return key;
    }
    const auto length = static_cast<int32_t>(text.size());
    // Most keys fit in a few bytes a unit; ICU answers the size it needs.
    key.resize(text.size() * 4 + 16);
    int32_t needed =
        ucol_getSortKey(m_collator.get(), text.data(), length,
                        reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = ucol_getSortKey(m_collator.get(), text.data(), length,
                                 reinterpret_cast<uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
    }
    // The size counts the key's closing zero, which orders nothing.
    key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
    return key;
}

}  // namespace corbelle

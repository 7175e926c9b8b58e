#include "core/RecordSearch.h"

#include <algorithm>
#include <cstring>

#include "core/ChineseText.h"

namespace corbelle {

namespace {

bool IsLeadByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

}  // namespace

bool ContainsCharacters(std::string_view text, std::string_view part)
{
    if (part.empty()) return true;
    // Most texts do not hold the bytes at all; only a hit needs the walk.
    if (text.find(part) == std::string_view::npos) return false;
    for (std::size_t i = 0; i + part.size() <= text.size();) {
        if (std::memcmp(text.data() + i, part.data(), part.size()) == 0) return true;
        i += IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
    }
    return false;
}

std::vector<std::string> SearchForms(std::string_view typedGbk)
{
    std::vector<std::string> forms{std::string(typedGbk)};
    // Traditional characters have GBK codes too; through Big5 and back they
    // come out simplified, and simplified ones come out as they went in.
    std::string simplified = ToSimplifiedGbk(ToTraditionalBig5(typedGbk));
    // A character without a Big5 form comes back as "?": keep only a faithful form.
    if (!simplified.empty() && simplified != forms[0] &&
        std::count(simplified.begin(), simplified.end(), '?') ==
            std::count(typedGbk.begin(), typedGbk.end(), '?'))
        forms.push_back(std::move(simplified));
    return forms;
}

void LabelIndex::Clear()
{
    m_text = {};
    m_ends = {};
}

void LabelIndex::Reserve(std::size_t records, std::size_t bytes)
{
    m_ends.reserve(records);
    m_text.reserve(bytes);
}

void LabelIndex::Append(std::string_view label)
{
    // Offsets are 32-bit to keep the index small; a label past 4 GiB of
    // labels is kept empty rather than wrapping.
    if (m_text.size() + label.size() <= UINT32_MAX) m_text.append(label);
    m_ends.push_back(static_cast<std::uint32_t>(m_text.size()));
}

std::string_view LabelIndex::Label(std::size_t k) const
{
    if (k >= m_ends.size()) return {};
    const std::size_t begin = k == 0 ? 0 : m_ends[k - 1];
    return std::string_view(m_text).substr(begin, m_ends[k] - begin);
}

std::vector<int> LabelIndex::Find(std::string_view typedGbk, std::size_t limit) const
{
    std::vector<int> found;
    const std::vector<std::string> forms = SearchForms(typedGbk);
    for (std::size_t k = 0; k < m_ends.size() && found.size() < limit; ++k) {
        const std::string_view label = Label(k);
        if (std::any_of(forms.begin(), forms.end(),
                        [&](const std::string& form) { return ContainsCharacters(label, form); }))
            found.push_back(static_cast<int>(k));
    }
    return found;
}

std::size_t LabelIndex::MemoryBytes() const
{
    return m_text.capacity() + m_ends.capacity() * sizeof(std::uint32_t);
}

}  // namespace corbelle

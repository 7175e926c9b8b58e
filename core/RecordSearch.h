#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corbelle {

// Whether `text` holds `part` starting on a character of its own. GBK and
// Big5 are both double-byte code pages (a lead byte 81..FE takes the next byte
// with it), so a plain byte search would also find a character made of one
// character's trail byte and the next one's lead byte.
bool ContainsCharacters(std::string_view text, std::string_view part);

// The forms in which a typed GBK text is looked for in simplified labels: as
// typed, and, when it differs, its simplified form (a text typed in
// traditional Chinese finds the labels that show it simplified).
std::vector<std::string> SearchForms(std::string_view typedGbk);

// The labels of one type's records, kept end to end in one buffer, so that a
// search runs over them without converting anything. Labels are GBK, as the
// record box shows them (number, then label text).
class LabelIndex {
public:
    void Clear();
    void Reserve(std::size_t records, std::size_t bytes);
    // Record Size()'s label.
    void Append(std::string_view label);
    [[nodiscard]] std::size_t Size() const { return m_ends.size(); }
    [[nodiscard]] std::string_view Label(std::size_t k) const;
    // The records whose label holds the typed text (simplified or traditional)
    // anywhere, in order; at most `limit` of them.
    [[nodiscard]] std::vector<int> Find(std::string_view typedGbk,
                                        std::size_t limit = SIZE_MAX) const;
    // Bytes held, capacity included.
    [[nodiscard]] std::size_t MemoryBytes() const;

private:
    std::string m_text;
    std::vector<std::uint32_t> m_ends;
};

}  // namespace corbelle

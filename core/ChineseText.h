#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corbelle {

// Big5 (code page 950, traditional) in, GBK (code page 936, simplified) out.
// The input ends at its first zero byte. As Windows reads code page 950, a
// lead byte (81 to FE) and whatever byte follows it are one character, "?"
// where the pair is none.
// Most characters convert through a table built once from the conversion's
// own results; a text where a character's neighbours could change its result
// goes through the whole conversion, so the two always agree.
[[nodiscard]] std::string ToSimplifiedGbk(std::string_view big5);
// The same through the whole conversion, phrase by phrase, always.
[[nodiscard]] std::string ToSimplifiedGbkByPhrases(std::string_view big5);
// Every key of the dictionaries that the conversion to simplified reads (UTF-8).
std::vector<std::string> SimplifiedMappingKeys();

// GBK (simplified) in, Big5 (traditional) out. The input ends at its first
// zero byte. The result can be longer than the input (GBK 80 becomes A3 E1):
// callers check the length of what they store.
[[nodiscard]] std::string ToTraditionalBig5(std::string_view gbk);

// Text as the user typed it (UTF-8), stored as Big5 traditional: each
// character in its traditional form, or as typed where Big5 holds only that.
// Where Big5 holds neither, the character is named in `unheld` (in order,
// each once) and its bytes are "?": a caller stores nothing then. A
// character is held when its Big5 bytes decode back to it; a best-fit
// substitute is not. Checked on the Unicode text, before any GBK step, since
// GBK cannot carry every character either. The input ends at its first zero.
struct TraditionalText {
    std::string big5;
    std::vector<char32_t> unheld;
};
TraditionalText ToTraditionalBig5FromUtf8(std::string_view utf8);

// The refusal naming characters that Big5 cannot hold, in UTF-8 (the
// characters need not exist in GBK).
std::string Big5LacksMessage(const std::vector<char32_t>& characters);

}  // namespace corbelle

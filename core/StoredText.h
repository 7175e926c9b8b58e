#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corbelle {

// Exact conversions of a text field's stored Big5 bytes, for copies that must
// come back byte for byte (export, import, comparison). Unlike the display
// conversion there is no mapping to simplified characters, no best fit and no
// substitution: a text that cannot be carried exactly gives nothing.

// The field's bytes (its whole Size) as UTF-8 traditional text, when they are
// Big5 characters up to the first zero byte, only zeros after it, and every
// character encodes back to the same bytes. Nothing otherwise: bytes after the
// first zero, codes Big5 does not define, two codes for one character.
[[nodiscard]] std::optional<std::string> StoredTextUtf8(std::string_view fieldBytes);
// The same text in GBK, for the window side; nothing when GBK lacks one of
// its characters.
[[nodiscard]] std::optional<std::string> StoredTextGbk(std::string_view fieldBytes);

// UTF-8 text as the Big5 bytes that decode to exactly that text (no zero
// padding); nothing when the UTF-8 is malformed, holds a zero, or a character
// has no Big5 form of its own.
[[nodiscard]] std::optional<std::string> Utf8ToStoredText(std::string_view utf8);

// Bytes as uppercase hex digits without separators ("A2CC00"), and back;
// nothing when the text is not an even number of hex digits.
[[nodiscard]] std::string HexDigits(std::string_view bytes);
[[nodiscard]] std::optional<std::string> FromHexDigits(std::string_view digits);

}  // namespace corbelle

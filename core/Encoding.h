#pragma once

#include <string>
#include <string_view>

namespace corbelle {

// Transcoding between UTF-8 and GBK (Windows code page 936 with best fit), for
// the core's own literals, written in UTF-8 in the source, and for the CLI.
// Invalid input becomes "?" rather than failing.
[[nodiscard]] std::string Utf8ToGbk(std::string_view utf8);
[[nodiscard]] std::string GbkToUtf8(std::string_view gbk);
// UTF-16LE bytes (no BOM) to GBK as Windows' WideCharToMultiByte gives them;
// an odd last byte is dropped.
[[nodiscard]] std::string Utf16LeToGbk(std::string_view utf16le);

// Whether the bytes are well-formed UTF-8 (no stray, overlong or surrogate
// sequences), as text typed on a UTF-8 terminal is.
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// A UTF-8 literal converted once: static const std::string& x = GbkLiteral(u8"...").
[[nodiscard]] std::string GbkLiteral(const char8_t* utf8);
// The same, kept for the program's run and shared by every thread: each
// literal (by its address) is converted the first time it is asked for, and
// its text stays where it is.
[[nodiscard]] const std::string& GbkLiteralOnce(const char8_t* utf8);

}  // namespace corbelle

/*
 * Turns UTF-8 text into a quoted JSON string in one pass over its bytes, without checking that
 * they are valid UTF-8.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corbelle::cli {

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped, everything else passed through.
inline std::string JsonString(std::string_view utf8)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (const char ch : utf8) {
        // Where char is signed, the bytes of a Chinese character are negative and would pass the
        // `< 0x20` test below; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out.push_back(digits[c >> 4]);
                    out.push_back(digits[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace corbelle::cli

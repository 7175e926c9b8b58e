/*
 * Reads 32-bit integers from text in one pass: blanks, a sign, a hexadecimal prefix, then digits
 * up to the end of the text. TryParseInteger does the work and gives nothing on bad input;
 * ParseInteger turns that into an Error quoting the text.
 */
#include "core/IntegerRule.h"

#include <string>

#include "core/Error.h"

namespace corbelle {

namespace {

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int32_t> TryParseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, a lone sign or a bare "$" has no digit; without this test the loop would be
    // skipped and the result would be 0.
    if (i == text.size()) return std::nullopt;

    // Decimal must fit the signed range; hexadecimal any 32-bit pattern.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], hex);
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so the 64-bit value cannot wrap however long the text is.
        if (value > limit) return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(value);
    // Negated as unsigned, where wrapping is defined: -2147483648 keeps the pattern 0x80000000,
    // and -$FFFFFFFF gives 1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::int32_t ParseInteger(std::string_view text)
{
    if (auto value = TryParseInteger(text)) return *value;
    throw Error("'" + std::string(text) + "' is not a valid integer value");
}

std::string FormatInteger(std::int64_t value)
{
    return std::to_string(value);
}

}  // namespace corbelle

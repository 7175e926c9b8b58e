#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corbelle {

// The one rule for every number typed by the user and every integer token of
// the layout: optional leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after.
// Decimal covers the signed 32-bit range; hexadecimal takes any 32-bit pattern
// ($FFFFFFFF is -1), so that a 32-bit pattern written in hex reads back as
// the signed value it stands for.
// Throws Error("'TEXT' is not a valid integer value").
std::int32_t ParseInteger(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> TryParseInteger(std::string_view text);

// Decimal with a leading "-" for negatives.
[[nodiscard]] std::string FormatInteger(std::int64_t value);

}  // namespace corbelle

#pragma once

#include <string>
#include <string_view>

namespace corbelle {

// Big5 (code page 950, traditional) in, GBK (code page 936, simplified) out.
// The input ends at its first zero byte.
std::string ToSimplifiedGbk(std::string_view big5);

// GBK (simplified) in, Big5 (traditional) out. The input ends at its first
// zero byte. The result can be longer than the input (GBK 80 becomes A3 E1):
// callers check the length of what they store.
std::string ToTraditionalBig5(std::string_view gbk);

}  // namespace corbelle

#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>

namespace corbelle {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Windows writes its default character "?" for every code point that the
// code page's best-fit table lacks. ICU's own substitution skips
// default-ignorable code points instead (U+200B, U+FEFF, variation
// selectors), so that a zero-width character would vanish without a trace.
inline void SubstituteEveryUnmapped(const void*, UConverterFromUnicodeArgs* args, const UChar*,
                                    int32_t, UChar32, UConverterCallbackReason reason,
                                    UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
    *err = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, err);
}

// An ICU converter set to convert with best fit, as Windows does when given
// no flags, and to write "?" for every code point it cannot map; null when ICU
// has no converter of that name.
inline ConverterPtr OpenBestFitConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter) return nullptr;
    ucnv_setFallback(converter.get(), true);
    ucnv_setFromUCallBack(converter.get(), SubstituteEveryUnmapped, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// The halfwidth arrows and the white circle U+FFE9 to U+FFEC and U+FFEE:
// ICU's code page 936 table maps them to the control bytes 1B 18 1A 19 09,
// which Microsoft's best-fit tables for 936 and 950 do not: there they are "?".
inline bool IsOutsideBestFitTables(char16_t unit)
{
    return (unit >= 0xFFE9 && unit <= 0xFFEC) || unit == 0xFFEE;
}

// UTF-16 text as the Windows encoders of code pages 936 and 950 see it.
inline std::u16string AsWindowsEncodes(std::u16string text)
{
    for (char16_t& unit : text)
        if (IsOutsideBestFitTables(unit)) unit = u'?';
    return text;
}

}  // namespace corbelle

#pragma once

#include <unicode/ucnv.h>

#include <memory>

namespace corbelle {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// An ICU converter set to convert with best fit, as Windows does when given
// no flags; null when ICU has no converter of that name.
inline ConverterPtr OpenBestFitConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter) return nullptr;
    ucnv_setFallback(converter.get(), true);
    return converter;
}

}  // namespace corbelle

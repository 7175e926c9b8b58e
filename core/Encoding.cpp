#include "core/Encoding.h"

#include <mutex>
#include <vector>

#include "core/IcuConverter.h"

namespace corbelle {

namespace {

ConverterPtr OpenConverter(const char* name) { return OpenBestFitConverter(name); }

// ICU converters are stateful; one lock keeps this safe for any caller.
std::string Convert(const char* to, const char* from, std::string_view input)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    static ConverterPtr gbk = OpenConverter("windows-936-2000");
    static ConverterPtr utf8 = OpenConverter("UTF-8");
    UConverter* target = (std::string_view(to) == "UTF-8") ? utf8.get() : gbk.get();
    UConverter* source = (std::string_view(from) == "UTF-8") ? utf8.get() : gbk.get();
    if (!target || !source || input.empty()) return {};

    std::string out(input.size() * 4 + 16, '\0');
    char* outPtr = out.data();
    const char* inPtr = input.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(target, source, &outPtr, out.data() + out.size(), &inPtr,
                   input.data() + input.size(), nullptr, nullptr, nullptr, nullptr, true, true,
                   &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

}  // namespace

std::string Utf16LeToGbk(std::string_view utf16le)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    static ConverterPtr gbk = OpenConverter("windows-936-2000");
    static ConverterPtr utf16 = OpenConverter("UTF-16LE");
    const std::size_t units = utf16le.size() / 2;
    if (!gbk || !utf16 || units == 0) return {};

    // Code page 936 takes at most two bytes for each UTF-16 unit.
    std::string out(units * 2 + 16, '\0');
    char* outPtr = out.data();
    const char* inPtr = utf16le.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(gbk.get(), utf16.get(), &outPtr, out.data() + out.size(), &inPtr,
                   utf16le.data() + units * 2, nullptr, nullptr, nullptr, nullptr, true, true,
                   &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

std::string Utf8ToGbk(std::string_view utf8)
{
    return Convert("GBK", "UTF-8", utf8);
}
std::string GbkToUtf8(std::string_view gbk)
{
    return Convert("UTF-8", "GBK", gbk);
}

std::string GbkLiteral(const char8_t* utf8)
{
    return Utf8ToGbk(reinterpret_cast<const char*>(utf8));
}

}  // namespace corbelle

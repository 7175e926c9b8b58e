#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corbelle {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Converters of one kind for every thread. A converter keeps state between
// calls, so a caller takes one to itself for the length of its work (a
// Lease, which stands for the converter in calls) and gives it back; the
// pool holds as many as were ever in use at once. Not thread_local objects:
// with mingw-w64's GCC a thread_local's destructor runs at the thread's end on
// storage the thread's emulated TLS has already freed, and closes whatever
// lies there.
class ConverterPool {
public:
    using Opener = ConverterPtr (*)();
    explicit ConverterPool(Opener open) : m_open(open) {}
    ConverterPool(const ConverterPool&) = delete;
    ConverterPool& operator=(const ConverterPool&) = delete;

    class Lease {
    public:
        Lease(ConverterPool& pool, ConverterPtr converter)
            : m_pool(pool), m_converter(std::move(converter))
        {
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.GiveBack(std::move(m_converter)); }
        // Null where the converter could not be opened.
        operator UConverter*() const { return m_converter.get(); }

    private:
        ConverterPool& m_pool;
        ConverterPtr m_converter;
    };

    // The opener's exception, if it throws, goes to the caller.
    [[nodiscard]] Lease Take()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                ConverterPtr converter = std::move(m_free.back());
                m_free.pop_back();
                return Lease(*this, std::move(converter));
            }
        }
        return Lease(*this, m_open());
    }

private:
    void GiveBack(ConverterPtr converter)
    {
        if (!converter) return;
        ucnv_reset(converter.get());
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(converter));
    }

    Opener m_open;
    std::mutex m_mutex;
    std::vector<ConverterPtr> m_free;
};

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

// Bytes to UTF-16 through `converter` as it is set up; nothing when there is
// no converter or ICU reports an error (a strict converter stops at the first
// sequence it has no exact mapping for). One byte never gives more than one
// UTF-16 unit in the code pages used here; the margin covers a trailing
// partial character.
inline std::optional<std::u16string> IcuDecode(UConverter* converter, std::string_view bytes)
{
    if (!converter) return std::nullopt;
    std::u16string out(bytes.size() + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// UTF-16 to bytes through `converter`, likewise.
inline std::optional<std::string> IcuEncode(UConverter* converter, std::u16string_view text)
{
    if (!converter) return std::nullopt;
    const auto units = static_cast<int32_t>(text.size());
    std::string out(static_cast<std::size_t>(
                        UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(converter))),
                    '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), units, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// UTF-16 to UTF-8, and UTF-8 to UTF-16. With `substitute` an ill-formed
// sequence (an unpaired surrogate, a stray UTF-8 byte) becomes U+FFFD;
// without, it gives nothing.
inline std::optional<std::string> Utf16ToUtf8(std::u16string_view text, bool substitute)
{
    // A unit never takes more than three bytes; a pair of them takes four.
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), substitute ? 0xFFFD : U_SENTINEL, nullptr,
                       &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

inline std::optional<std::u16string> Utf8ToUtf16(std::string_view text, bool substitute)
{
    // A byte never gives more than one unit.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), substitute ? 0xFFFD : U_SENTINEL,
                         nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// UTF-16 text as the Windows encoders of code pages 936 and 950 see it.
inline std::u16string AsWindowsEncodes(std::u16string text)
{
    for (char16_t& unit : text)
        if (IsOutsideBestFitTables(unit)) unit = u'?';
    return text;
}

}  // namespace corbelle

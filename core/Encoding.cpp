/*
 * Converts text between UTF-8, UTF-16LE and GBK through ICU. The ways into GBK meet in EncodeGbk
 * by way of UTF-16, while GbkToUtf8 runs one converter straight into the other. The converters are
 * opened once and shared, so one mutex covers each use of them. GbkLiteralOnce holds a second
 * mutex for its table and takes the converter mutex inside it; keep that order, as the reverse
 * elsewhere could deadlock.
 */
#include "core/Encoding.h"

#include <unicode/ustring.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/IcuConverter.h"
#include "core/LittleEndian.h"

namespace corbelle {

namespace {

ConverterPtr OpenConverter(const char* name)
{
    return OpenBestFitConverter(name);
}

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

// ICU converters are stateful: call with Lock() held.
UConverter* Gbk()
{
    static ConverterPtr gbk = OpenConverter("windows-936-2000");
    return gbk.get();
}

std::string EncodeGbk(const std::u16string& text)
{
    if (text.empty()) return {};
    // A failed conversion gives an empty string, not an error.
    return IcuEncode(Gbk(), AsWindowsEncodes(text)).value_or(std::string());
}

}  // namespace

std::string Utf16LeToGbk(std::string_view utf16le)
{
    // Halving rounds down: 5 bytes make 2 units and the fifth is never read.
    std::u16string text(utf16le.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(
            LoadU16Le(reinterpret_cast<const std::uint8_t*>(utf16le.data() + 2 * i)));
    std::lock_guard guard(Lock());
    return EncodeGbk(text);
}

std::string Utf8ToGbk(std::string_view utf8)
{
    if (utf8.empty()) return {};
    const std::optional<std::u16string> text = Utf8ToUtf16(utf8, true);
    if (!text) return {};
    std::lock_guard guard(Lock());
    return EncodeGbk(*text);
}

std::string GbkToUtf8(std::string_view gbk)
{
    std::lock_guard guard(Lock());
    static ConverterPtr utf8 = OpenConverter("UTF-8");
    UConverter* source = Gbk();
    if (!source || !utf8 || gbk.empty()) return {};

    // A GBK byte never gives more than three bytes of UTF-8.
    std::string out(gbk.size() * 3 + 16, '\0');
    char* outPtr = out.data();
    const char* inPtr = gbk.data();
    UErrorCode status = U_ZERO_ERROR;
    // With no pivot buffer passed, ICU uses its own, which needs the whole input in one call. The
    // two `true` arguments reset both converters first, clearing what an earlier call left, and
    // flush at the end.
    ucnv_convertEx(utf8.get(), source, &outPtr, out.data() + out.size(), &inPtr,
                   gbk.data() + gbk.size(), nullptr, nullptr, nullptr, nullptr, true, true,
                   &status);
    if (U_FAILURE(status)) return {};
    // Cuts the buffer to what was written: one two-byte character gets 22 bytes of room and may
    // fill only 3.
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Preflighting only: measures, and fails on the first ill-formed sequence.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // With no room to write, well-formed text reports an overflow, which here means success; empty
    // input gives only the warning.
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
           U_SUCCESS(status);
}

std::string GbkLiteral(const char8_t* utf8)
{
    return Utf8ToGbk(reinterpret_cast<const char*>(utf8));
}

const std::string& GbkLiteralOnce(const char8_t* utf8)
{
    static std::mutex lock;
    // Keyed by the pointer, not the characters. Rehashing does not move the map's elements, so
    // references handed out earlier stay good.
    static std::unordered_map<const char8_t*, std::string> texts;
    const std::lock_guard<std::mutex> held(lock);
    const auto [at, fresh] = texts.try_emplace(utf8);
    if (fresh) at->second = GbkLiteral(utf8);
    return at->second;
}

}  // namespace corbelle

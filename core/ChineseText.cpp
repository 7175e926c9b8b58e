#include "core/ChineseText.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <opencc/SimpleConverter.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/IcuConverter.h"

namespace corbelle {

namespace {

constexpr const char* kBig5 = "windows-950-2000";
constexpr const char* kGbk = "windows-936-2000";

struct SetCloser {
    void operator()(USet* s) const { uset_close(s); }
};
using SetPtr = std::unique_ptr<USet, SetCloser>;

ConverterPtr OpenConverter(const char* name)
{
    ConverterPtr converter = OpenBestFitConverter(name);
    if (!converter) throw Error(std::string("Cannot open code page converter ") + name);
    return converter;
}

// Converters keep state between calls, so each thread has its own.
UConverter* Big5Converter()
{
    thread_local ConverterPtr converter = OpenConverter(kBig5);
    return converter.get();
}

UConverter* GbkConverter()
{
    thread_local ConverterPtr converter = OpenConverter(kGbk);
    return converter.get();
}

// The code points a converter can encode, best fit included. Frozen, so that
// every thread may ask it.
SetPtr EncodableSet(const char* name)
{
    ConverterPtr converter = OpenConverter(name);
    SetPtr set(uset_openEmpty());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getUnicodeSet(converter.get(), set.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
    if (U_FAILURE(status)) throw Error(std::string("Cannot open code page converter ") + name);
    uset_freeze(set.get());
    return set;
}

// The code points that Big5 holds: their bytes decode back to the same
// character, so a best-fit substitute does not count.
const USet* Big5Held()
{
    static const SetPtr set = [] {
        ConverterPtr converter = OpenConverter(kBig5);
        SetPtr held(uset_openEmpty());
        UErrorCode status = U_ZERO_ERROR;
        ucnv_getUnicodeSet(converter.get(), held.get(), UCNV_ROUNDTRIP_SET, &status);
        if (U_FAILURE(status)) throw Error(std::string("Cannot open code page converter ") + kBig5);
        uset_freeze(held.get());
        return held;
    }();
    return set.get();
}

const USet* Big5Encodable()
{
    static const SetPtr set = EncodableSet(kBig5);
    return set.get();
}

const USet* GbkEncodable()
{
    static const SetPtr set = EncodableSet(kGbk);
    return set.get();
}

std::unique_ptr<opencc::SimpleConverter> OpenMapping(const char* config)
{
    const std::string path = std::string(CORBELLE_OPENCC_DIR) + "/" + config;
    try {
        return std::make_unique<opencc::SimpleConverter>(path);
    } catch (const std::exception&) {
        throw Error("Cannot load the Chinese character mapping \"" + path + "\"");
    }
}

// Built on first use only: loading s2tw takes milliseconds.
const opencc::SimpleConverter& ToSimplifiedMapping()
{
    static const std::unique_ptr<opencc::SimpleConverter> mapping = OpenMapping("tw2s.json");
    return *mapping;
}

const opencc::SimpleConverter& ToTraditionalMapping()
{
    static const std::unique_ptr<opencc::SimpleConverter> mapping = OpenMapping("s2tw.json");
    return *mapping;
}

std::u16string Decode(UConverter* converter, std::string_view bytes)
{
    // One byte never gives more than one UTF-16 unit in these code pages; the
    // margin covers a trailing partial character.
    std::u16string out(bytes.size() + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string Encode(UConverter* converter, const std::u16string& input)
{
    const std::u16string text = AsWindowsEncodes(input);
    const int32_t units = static_cast<int32_t>(text.size());
    std::string out(static_cast<std::size_t>(
                        UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(converter))),
                    '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), units, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string FromUtf8(const std::string& text)
{
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void AppendCodePoint(std::u16string& text, UChar32 c)
{
    if (U_IS_BMP(c)) {
        text.push_back(static_cast<char16_t>(c));
    } else {
        text.push_back(static_cast<char16_t>(U16_LEAD(c)));
        text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
}

// The mappings keep the character count, so position i of the mapped text
// came from position i of the input. A mapped character that the target
// code page lacks (often a CJK extension form) gives way to the input's own
// when that one encodes; otherwise the encoder's own substitution applies.
std::u16string KeepEncodable(const std::u16string& original, const std::u16string& mapped,
                             const USet* encodable)
{
    if (u_countChar32(original.data(), static_cast<int32_t>(original.size())) !=
        u_countChar32(mapped.data(), static_cast<int32_t>(mapped.size())))
        return mapped;

    std::u16string out;
    out.reserve(mapped.size());
    const int32_t originalLength = static_cast<int32_t>(original.size());
    const int32_t mappedLength = static_cast<int32_t>(mapped.size());
    int32_t i = 0;
    int32_t j = 0;
    while (j < mappedLength && i < originalLength) {
        UChar32 m;
        UChar32 o;
        U16_NEXT(mapped.data(), j, mappedLength, m);
        U16_NEXT(original.data(), i, originalLength, o);
        if (m != o && !uset_contains(encodable, m) && uset_contains(encodable, o))
            AppendCodePoint(out, o);
        else
            AppendCodePoint(out, m);
    }
    return out;
}

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Convert(std::string_view input, UConverter* from, UConverter* to,
                    const opencc::SimpleConverter& mapping, const USet* encodable)
{
    input = input.substr(0, std::min(input.find('\0'), input.size()));
    // Both code pages and both mappings leave ASCII as it is.
    if (IsAscii(input)) return std::string(input);

    const std::u16string original = Decode(from, input);
    const std::u16string mapped = FromUtf8(mapping.Convert(ToUtf8(original)));
    return Encode(to, KeepEncodable(original, mapped, encodable));
}

std::vector<char32_t> CodePoints(const std::u16string& text)
{
    std::vector<char32_t> out;
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text.data(), i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

TraditionalText ToTraditionalBig5FromUtf8(std::string_view utf8)
{
    utf8 = utf8.substr(0, std::min(utf8.find('\0'), utf8.size()));
    TraditionalText result;
    const std::u16string typedText = FromUtf8(std::string(utf8));
    const std::u16string mapped =
        IsAscii(utf8) ? typedText : FromUtf8(ToTraditionalMapping().Convert(ToUtf8(typedText)));
    const std::u16string kept = KeepEncodable(typedText, mapped, Big5Held());

    // A character counts as lost when what is stored for it is not held; the
    // mappings keep the character count, so position i stands for typed
    // character i (otherwise the mapped character is named).
    const std::vector<char32_t> typed = CodePoints(typedText);
    const std::vector<char32_t> stored = CodePoints(kept);
    const USet* held = Big5Held();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (uset_contains(held, static_cast<UChar32>(stored[i]))) continue;
        const char32_t lost = typed.size() == stored.size() ? typed[i] : stored[i];
        if (std::find(result.unheld.begin(), result.unheld.end(), lost) == result.unheld.end())
            result.unheld.push_back(lost);
    }
    result.big5 = Encode(Big5Converter(), kept);
    return result;
}

std::string Big5LacksMessage(const std::vector<char32_t>& characters)
{
    std::string text = "Big5 无法保存这些字符：";
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        std::u16string unit;
        AppendCodePoint(unit, static_cast<UChar32>(c));
        // A control or zero-width character is named by its code alone.
        const bool visible =
            u_isgraph(static_cast<UChar32>(c)) &&
            !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        text += (i ? " " : "") + (visible ? ToUtf8(unit) + " (" + code + ")" : std::string(code));
    }
    return text;
}

std::string ToSimplifiedGbk(std::string_view big5)
{
    return Convert(big5, Big5Converter(), GbkConverter(), ToSimplifiedMapping(), GbkEncodable());
}

std::string ToTraditionalBig5(std::string_view gbk)
{
    return Convert(gbk, GbkConverter(), Big5Converter(), ToTraditionalMapping(), Big5Encodable());
}

}  // namespace corbelle

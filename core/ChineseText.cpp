#include "core/ChineseText.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/DictGroup.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MaxMatchSegmentation.hpp>
#include <opencc/SimpleConverter.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/IcuConverter.h"
#include "core/Platform.h"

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
    if (!converter) throw Error(GbkLiteral(u8"不能打开代码页转换器 ") + name);
    return converter;
}

ConverterPool::Lease Big5Converter()
{
    static ConverterPool pool([] { return OpenConverter(kBig5); });
    return pool.Take();
}

ConverterPool::Lease GbkConverter()
{
    static ConverterPool pool([] { return OpenConverter(kGbk); });
    return pool.Take();
}

// The code points a converter maps: `which` says whether best fit counts.
// Frozen, so that every thread may ask it.
SetPtr CodePointSet(const char* name, UConverterUnicodeSet which)
{
    ConverterPtr converter = OpenConverter(name);
    SetPtr set(uset_openEmpty());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getUnicodeSet(converter.get(), set.get(), which, &status);
    if (U_FAILURE(status)) throw Error(GbkLiteral(u8"不能打开代码页转换器 ") + name);
    uset_freeze(set.get());
    return set;
}

// The code points that Big5 holds: their bytes decode back to the same
// character, so a best-fit substitute does not count.
const USet* Big5Held()
{
    static const SetPtr set = CodePointSet(kBig5, UCNV_ROUNDTRIP_SET);
    return set.get();
}

// The code points a code page can encode, best fit included.
const USet* Big5Encodable()
{
    static const SetPtr set = CodePointSet(kBig5, UCNV_ROUNDTRIP_AND_FALLBACK_SET);
    return set.get();
}

const USet* GbkEncodable()
{
    static const SetPtr set = CodePointSet(kGbk, UCNV_ROUNDTRIP_AND_FALLBACK_SET);
    return set.get();
}

// A mapping that cannot be loaded, in OpenCC's words: its exceptions are not
// std::exceptions, so nothing above this file would catch them.
[[noreturn]] void MappingUnreadable(const std::string& path, const std::string& reason)
{
    throw Error(GbkLiteral(u8"不能读取简繁对照表 \"") + Utf8ToGbk(path) + "\"" +
                (reason.empty() ? "" : GbkLiteral(u8"：") + Utf8ToGbk(reason)));
}

std::unique_ptr<opencc::SimpleConverter> OpenMapping(const char* config)
{
    const std::string path = Utf8FromPath(OpenccDataDir() / config);
    try {
        return std::make_unique<opencc::SimpleConverter>(path);
    } catch (const opencc::Exception& e) {
        MappingUnreadable(path, e.what());
    } catch (const std::exception& e) {
        MappingUnreadable(path, e.what());
    }
}

// The tw2s conversion, whose dictionaries the character table below reads.
// Built on first use only.
const opencc::Converter& ToSimplifiedMapping()
{
    static const opencc::ConverterPtr mapping = [] {
        const std::string path = Utf8FromPath(OpenccDataDir() / "tw2s.json");
        try {
            opencc::Config config;
            return config.NewFromFile(path);
        } catch (const opencc::Exception& e) {
            MappingUnreadable(path, e.what());
        } catch (const std::exception& e) {
            MappingUnreadable(path, e.what());
        }
    }();
    return *mapping;
}

const opencc::SimpleConverter& ToTraditionalMapping()
{
    static const std::unique_ptr<opencc::SimpleConverter> mapping = OpenMapping("s2tw.json");
    return *mapping;
}

std::u16string Decode(UConverter* converter, std::string_view bytes)
{
    return IcuDecode(converter, bytes).value_or(std::u16string());
}

std::string Encode(UConverter* converter, const std::u16string& input)
{
    return IcuEncode(converter, AsWindowsEncodes(input)).value_or(std::string());
}

std::string ToUtf8(const std::u16string& text)
{
    return Utf16ToUtf8(text, true).value_or(std::string());
}

std::u16string FromUtf8(const std::string& text)
{
    return Utf8ToUtf16(text, true).value_or(std::u16string());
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

template <class Mapping>
std::string Convert(std::string_view input, UConverter* from, UConverter* to,
                    const Mapping& mapping, const USet* encodable)
{
    input = input.substr(0, std::min(input.find('\0'), input.size()));
    // Both code pages and both mappings leave ASCII as it is.
    if (IsAscii(input)) return std::string(input);

    const std::u16string original = Decode(from, input);
    const std::u16string mapped = FromUtf8(mapping.Convert(ToUtf8(original)));
    return Encode(to, KeepEncodable(original, mapped, encodable));
}

// Big5 to simplified GBK a character at a time, where that gives what the
// whole conversion gives. The conversion maps text through dictionaries by
// longest match, so a character's result depends on its neighbours only
// where a key of two or more characters matches: in the text itself (the
// segmentation and the first step) or in what the first step made of it (the
// second step). Such a key can match only where two neighbouring characters
// are its first two; those pairs are listed here. A text without any of them
// converts character by character, each character's GBK bytes found the
// first time it is met by running the conversion itself on it alone. A text
// with such a pair, or with a byte pair that is no Big5 character, goes
// through the whole conversion.
class SimplifiedTable {
public:
    static const SimplifiedTable& Get()
    {
        static const SimplifiedTable table;
        return table;
    }

    // The converted text, or nothing when it needs the whole conversion.
    // `big5` holds no zero byte.
    std::optional<std::string> Convert(std::string_view big5) const
    {
        if (!m_usable) return std::nullopt;
        std::string out;
        out.reserve(big5.size());
        const Entry* previous = nullptr;
        for (std::size_t i = 0; i < big5.size();) {
            const auto lead = static_cast<unsigned char>(big5[i]);
            std::uint32_t index;
            if (lead < 0x80) {
                index = lead;
                i += 1;
            } else if (i + 1 < big5.size()) {
                index = std::uint32_t{lead} << 8 | static_cast<unsigned char>(big5[i + 1]);
                i += 2;
            } else {
                return std::nullopt;
            }
            const Entry& e = Filled(index);
            if (e.size == kWhole) return std::nullopt;
            if (previous &&
                ((previous->startsPair && m_pairs.count(Pair(previous->c, e.c))) ||
                 (previous->startsImagePair && m_imagePairs.count(Pair(previous->image, e.image)))))
                return std::nullopt;
            out.append(e.bytes, e.size);
            previous = &e;
        }
        return out;
    }

private:
    static constexpr std::uint8_t kWhole = 0xFF;  // needs the whole conversion
    enum State : std::uint8_t { kUnknown, kFilled };
    struct Entry {
        std::atomic<std::uint8_t> state{kUnknown};
        std::uint8_t size = kWhole;
        bool startsPair = false;       // c begins a pair of m_pairs
        bool startsImagePair = false;  // image begins a pair of m_imagePairs
        char bytes[4] = {};
        UChar32 c = -1;      // the character
        UChar32 image = -1;  // what the first step makes of it
    };

    static std::uint64_t Pair(UChar32 a, UChar32 b)
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 |
               static_cast<std::uint32_t>(b);
    }

    SimplifiedTable() : m_mapping(ToSimplifiedMapping())
    {
        const auto segmentation =
            std::dynamic_pointer_cast<opencc::MaxMatchSegmentation>(m_mapping.GetSegmentation());
        const std::list<opencc::ConversionPtr> steps =
            m_mapping.GetConversionChain()->GetConversions();
        if (!segmentation || steps.size() != 2) return;  // a shape this table does not know
        m_firstStep = steps.front();

        // The characters that begin some key (only those can change in either
        // step), and the first two characters of every longer key.
        // A group's keys are read from its dictionaries one by one: its own
        // lexicon would be a sorted copy of all of them, built for nothing.
        auto note = [&](const opencc::DictPtr& dict, std::unordered_set<std::uint64_t>& pairs,
                        std::unordered_set<UChar32>& firsts, auto& self) -> void {
            if (const auto group = std::dynamic_pointer_cast<opencc::DictGroup>(dict)) {
                for (const opencc::DictPtr& member : group->GetDicts())
                    self(member, pairs, firsts, self);
                return;
            }
            const opencc::LexiconPtr lexicon = dict->GetLexicon();
            for (const auto& entry : *lexicon) {
                const std::string key = entry->Key();
                const auto [first, firstSize] = FirstCodePoint(key);
                m_keyStarts.insert(first);
                if (firstSize >= key.size()) continue;
                pairs.insert(
                    Pair(first, FirstCodePoint(std::string_view(key).substr(firstSize)).first));
                firsts.insert(first);
            }
        };
        note(segmentation->GetDict(), m_pairs, m_pairStarts, note);
        note(steps.front()->GetDict(), m_pairs, m_pairStarts, note);
        note(steps.back()->GetDict(), m_imagePairs, m_imagePairStarts, note);
        m_usable = true;
    }

    const Entry& Filled(std::uint32_t index) const
    {
        Entry& e = m_entries[index];
        if (e.state.load(std::memory_order_acquire) == kFilled) return e;
        const std::lock_guard<std::mutex> lock(m_filling);
        if (e.state.load(std::memory_order_relaxed) != kFilled) {
            Fill(index, e);
            e.state.store(kFilled, std::memory_order_release);
        }
        return e;
    }

    // What character `index` converts to alone, as the whole conversion
    // converts it; kWhole where a step turns it into more or fewer than one
    // character (that would change how the rest of its text is matched up).
    void Fill(std::uint32_t index, Entry& e) const
    {
        const char pair[2] = {static_cast<char>(index >> 8), static_cast<char>(index)};
        const std::string_view bytes =
            index < 0x80 ? std::string_view(pair + 1, 1) : std::string_view(pair, 2);
        const std::u16string text = Decode(Big5Converter(), bytes);
        if (text.empty() || u_countChar32(text.data(), static_cast<int32_t>(text.size())) != 1 ||
            text == u"\uFFFD")
            return;
        U16_GET(text.data(), 0, 0, static_cast<int32_t>(text.size()), e.c);
        e.image = e.c;
        std::u16string converted = text;
        if (m_keyStarts.count(e.c)) {
            const std::string utf8 = ToUtf8(text);
            const std::string before = m_firstStep->Convert(utf8);
            const std::string after = m_mapping.Convert(utf8);
            const auto [image, imageSize] = FirstCodePoint(before);
            const auto [simplified, simplifiedSize] = FirstCodePoint(after);
            if (imageSize != before.size() || simplifiedSize != after.size() || after.empty())
                return;
            e.image = image;
            converted = FromUtf8(after);
        }
        const std::string gbk =
            Encode(GbkConverter(), KeepEncodable(text, converted, GbkEncodable()));
        if (gbk.empty() || gbk.size() > sizeof(Entry::bytes)) return;
        e.size = static_cast<std::uint8_t>(gbk.size());
        std::copy(gbk.begin(), gbk.end(), e.bytes);
        e.startsPair = m_pairStarts.count(e.c) > 0;
        e.startsImagePair = m_imagePairStarts.count(e.image) > 0;
    }

    // The first code point of UTF-8 text and its length in bytes.
    static std::pair<UChar32, std::size_t> FirstCodePoint(std::string_view text)
    {
        if (text.empty()) return {-1, 0};
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        return {c, static_cast<std::size_t>(i)};
    }

    const opencc::Converter& m_mapping;
    opencc::ConversionPtr m_firstStep;
    bool m_usable = false;
    std::unordered_set<UChar32> m_keyStarts;
    std::unordered_set<std::uint64_t> m_pairs;  // in the text
    std::unordered_set<UChar32> m_pairStarts;
    std::unordered_set<std::uint64_t> m_imagePairs;  // in the first step's result
    std::unordered_set<UChar32> m_imagePairStarts;
    mutable std::mutex m_filling;
    mutable std::array<Entry, 65536> m_entries{};  // by byte, or lead << 8 | trail
};

// Code page 950 as Windows reads it: a lead byte (81 to FE) and whatever
// byte follows it are one character, and where the two are none, one "?".
// ICU agrees where the second byte could end a pair (40 to 7E, A1 to FE), but
// where it cannot (a blank, "?", DEL, FF and the like) gives "?" for the lead
// byte alone and then reads the second byte as a character of its own; such
// pairs become "?" here first. `big5` holds no zero byte.
std::string_view AsWindowsReads(std::string_view big5, std::string& storage)
{
    auto endsPair = [](unsigned char b) {
        return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    };
    auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    std::size_t i = 0;
    for (; i + 1 < big5.size(); ++i) {
        const auto c = static_cast<unsigned char>(big5[i]);
        if (!isLead(c)) continue;
        if (!endsPair(static_cast<unsigned char>(big5[i + 1]))) break;
        ++i;
    }
    if (i + 1 >= big5.size()) return big5;
    storage.assign(big5.substr(0, i));
    while (i < big5.size()) {
        const auto c = static_cast<unsigned char>(big5[i]);
        if (isLead(c) && i + 1 < big5.size()) {
            if (endsPair(static_cast<unsigned char>(big5[i + 1])))
                storage.append(big5.substr(i, 2));
            else
                storage.push_back('?');
            i += 2;
        } else {
            storage.push_back(big5[i]);
            ++i;
        }
    }
    return storage;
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
    const SimplifiedTable& table = SimplifiedTable::Get();  // opens the converters, or raises
    std::string storage;
    const std::string_view text =
        AsWindowsReads(big5.substr(0, std::min(big5.find('\0'), big5.size())), storage);
    if (std::optional<std::string> converted = table.Convert(text)) return *std::move(converted);
    return ToSimplifiedGbkByPhrases(text);
}

std::string ToSimplifiedGbkByPhrases(std::string_view big5)
{
    std::string storage;
    return Convert(AsWindowsReads(big5.substr(0, std::min(big5.find('\0'), big5.size())), storage),
                   Big5Converter(), GbkConverter(), ToSimplifiedMapping(), GbkEncodable());
}

std::vector<std::string> SimplifiedMappingKeys()
{
    const opencc::Converter& mapping = ToSimplifiedMapping();
    std::vector<std::string> keys;
    auto add = [&](const opencc::DictPtr& dict) {
        const opencc::LexiconPtr lexicon = dict->GetLexicon();
        for (const auto& entry : *lexicon) keys.push_back(entry->Key());
    };
    if (const auto segmentation =
            std::dynamic_pointer_cast<opencc::MaxMatchSegmentation>(mapping.GetSegmentation()))
        add(segmentation->GetDict());
    for (const auto& step : mapping.GetConversionChain()->GetConversions()) add(step->GetDict());
    return keys;
}

std::string ToTraditionalBig5(std::string_view gbk)
{
    return Convert(gbk, GbkConverter(), Big5Converter(), ToTraditionalMapping(), Big5Encodable());
}

}  // namespace corbelle

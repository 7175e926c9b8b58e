/*
 * Converts stored Big5 field bytes to UTF-8 or GBK, and UTF-8 to Big5, giving a result only when
 * converting it back yields the same text again. The GBK and Big5 directions run ICU on the whole
 * text, with UTF-16 in between. The UTF-8 direction instead looks each character up in a
 * process-wide table, whose entries are filled on first use by the same strict conversion, so a
 * character already met costs no ICU call. The two hex functions stand apart and work on plain
 * bytes.
 */
#include "core/StoredText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/IcuConverter.h"

namespace corbelle {

namespace {

// A converter that stops at the first byte sequence or character it has no
// exact mapping for, instead of substituting one. One per thread: converters
// keep state.
ConverterPtr OpenStrict(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter) return nullptr;
    // A fallback mapping goes one way only, so text made through one would not convert back to
    // itself.
    ucnv_setFallback(converter.get(), false);
    // ICU calls return at once when handed a failing status, so the single check after both
    // setters covers either of them.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// The pool is a function static: it is built on the first call, and later calls from whatever
// thread share it.
ConverterPool::Lease StrictBig5()
{
    static ConverterPool pool([] { return OpenStrict("windows-950-2000"); });
    return pool.Take();
}

ConverterPool::Lease StrictGbk()
{
    static ConverterPool pool([] { return OpenStrict("windows-936-2000"); });
    return pool.Take();
}

// Decoding and encoding again must give the same thing: ICU skips some
// characters silently on encoding (default-ignorable ones) even when told to stop.
std::optional<std::u16string> ExactBig5Text(std::string_view fieldBytes)
{
    // Without a zero byte find gives npos, and min turns that into the full size, so a field
    // filled to its last byte is taken whole. A4 A4 00 00 gives the two bytes A4 A4, while A4 A4
    // 00 41 is refused below for the 41 after the zero.
    const std::string_view text =
        fieldBytes.substr(0, std::min(fieldBytes.find('\0'), fieldBytes.size()));
    if (std::any_of(fieldBytes.begin() + static_cast<std::ptrdiff_t>(text.size()), fieldBytes.end(),
                    [](char c) { return c != '\0'; }))
        return std::nullopt;
    const ConverterPool::Lease big5 = StrictBig5();
    std::optional<std::u16string> decoded = IcuDecode(big5, text);
    if (!decoded) return std::nullopt;
    // Comparing bytes also refuses the second of two codes for one character, since encoding can
    // give back only one of them.
    const std::optional<std::string> back = IcuEncode(big5, *decoded);
    if (!back || *back != text) return std::nullopt;
    return decoded;
}

std::optional<std::string> ToUtf8(const std::u16string& text)
{
    return Utf16ToUtf8(text, false);
}

// Whether each Big5 character (a byte, or a lead byte and the byte after
// it) comes back exactly, and its UTF-8, found the first time it is met by
// the strict conversion of it alone. The conversion holds no state between
// characters, so a text is exact when each of its characters is, and its
// UTF-8 is theirs one after another.
class ExactCharacters {
public:
    static const ExactCharacters& Get()
    {
        // The 65536 entries live in static storage, too many to put on a stack, and C++ runs this
        // initialisation once even when threads race to it.
        static const ExactCharacters table;
        return table;
    }

    // `text` holds no zero byte.
    std::optional<std::string> Utf8(std::string_view text) const
    {
        std::string out;
        // A two-byte Big5 character commonly takes three bytes in UTF-8, hence half as much again;
        // the string still grows if that is too little.
        out.reserve(text.size() + text.size() / 2);
        for (std::size_t i = 0; i < text.size();) {
            const auto b = static_cast<unsigned char>(text[i]);
            // A single byte is its own index, below 0x100, and a pair's index is 0x8100 or more,
            // so the two kinds never share an entry. The pair A4 A4 becomes index 0xA4A4 and moves
            // i by 2.
            std::uint32_t index = b;
            if (b >= 0x81 && b <= 0xFE) {
                // A lead byte with nothing after it is a character cut in half, so the whole text
                // is refused.
                if (i + 1 >= text.size()) return std::nullopt;
                index = std::uint32_t{b} << 8 | static_cast<unsigned char>(text[i + 1]);
                i += 2;
            } else {
                i += 1;
            }
            const Entry& e = Filled(index);
            if (e.size == 0) return std::nullopt;
            out.append(e.utf8, e.size);
        }
        return out;
    }

private:
    struct Entry {
        std::atomic<bool> filled{false};
        std::uint8_t size = 0;  // 0: not exact
        char utf8[4] = {};
    };

    const Entry& Filled(std::uint32_t index) const
    {
        Entry& e = m_entries[index];
        // Acquire pairs with the release store below: a thread that sees filled as true also sees
        // the finished size and utf8, and can read them without the lock.
        if (e.filled.load(std::memory_order_acquire)) return e;
        const std::lock_guard<std::mutex> lock(m_filling);
        // Another thread may have filled the entry while this one waited for the mutex. Relaxed is
        // enough here, as the mutex already orders the two.
        if (!e.filled.load(std::memory_order_relaxed)) {
            const char pair[2] = {static_cast<char>(index >> 8), static_cast<char>(index)};
            const std::string_view bytes =
                index < 0x100 ? std::string_view(pair + 1, 1) : std::string_view(pair, 2);
            if (const std::optional<std::u16string> text = ExactBig5Text(bytes)) {
                const std::optional<std::string> utf8 = ToUtf8(*text);
                // One code point takes at most four UTF-8 bytes, the room in the entry. Anything
                // empty or longer leaves size at 0, which Utf8 treats as not exact.
                if (utf8 && !utf8->empty() && utf8->size() <= sizeof e.utf8) {
                    std::copy(utf8->begin(), utf8->end(), e.utf8);
                    e.size = static_cast<std::uint8_t>(utf8->size());
                }
            }
            // This must stay the last write, and it happens for failures too, so a character that
            // is not exact is tried only once.
            e.filled.store(true, std::memory_order_release);
        }
        return e;
    }

    mutable std::mutex m_filling;
    mutable std::array<Entry, 65536> m_entries{};
};

}  // namespace

std::optional<std::string> StoredTextUtf8(std::string_view fieldBytes)
{
    const std::string_view text =
        fieldBytes.substr(0, std::min(fieldBytes.find('\0'), fieldBytes.size()));
    if (std::any_of(fieldBytes.begin() + static_cast<std::ptrdiff_t>(text.size()), fieldBytes.end(),
                    [](char c) { return c != '\0'; }))
        return std::nullopt;
    return ExactCharacters::Get().Utf8(text);
}

// Two round trips must hold: Big5 through UTF-16 inside ExactBig5Text, then GBK through UTF-16
// here.
std::optional<std::string> StoredTextGbk(std::string_view fieldBytes)
{
    const std::optional<std::u16string> text = ExactBig5Text(fieldBytes);
    if (!text) return std::nullopt;
    const ConverterPool::Lease converter = StrictGbk();
    std::optional<std::string> gbk = IcuEncode(converter, *text);
    if (!gbk) return std::nullopt;
    const std::optional<std::u16string> back = IcuDecode(converter, *gbk);
    if (!back || *back != *text) return std::nullopt;
    return gbk;
}

std::optional<std::string> Utf8ToStoredText(std::string_view utf8)
{
    // A zero would end the text when the field is read back, losing what follows it.
    if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
    const std::optional<std::u16string> text = Utf8ToUtf16(utf8, false);
    if (!text) return std::nullopt;
    const ConverterPool::Lease converter = StrictBig5();
    std::optional<std::string> big5 = IcuEncode(converter, *text);
    if (!big5) return std::nullopt;
    // Where Big5 has two codes for a character, the encoder picks one; this check asks only that
    // the code picked decodes to the same text.
    const std::optional<std::u16string> back = IcuDecode(converter, *big5);
    if (!back || *back != *text) return std::nullopt;
    return big5;
}

std::string HexDigits(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Where char is signed, a byte such as 0xA2 is negative, and shifting it would index
        // before the digits. As unsigned it gives 10 and 2, so "A2".
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> FromHexDigits(std::string_view digits)
{
    // An even length also keeps digits[i + 1] in range below. Empty input passes and gives an
    // empty string, not nothing.
    if (digits.size() % 2 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]);
        const int low = value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "A2" this is 10 << 4 | 2, which is 0xA2; the shift binds tighter than the or.
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

}  // namespace corbelle

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/StoredText.h"
#include "core/TextCollation.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::G;
using test::Hex;

std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

enum class Direction { ToTraditional, ToSimplified };

struct Vector {
    Direction direction;
    const char* input;
    const char* expected;
    const char* shows;
};

std::string Convert(Direction direction, const std::string& input)
{
    return direction == Direction::ToTraditional ? ToTraditionalBig5(input)
                                                 : ToSimplifiedGbk(input);
}

// A lead byte and the byte after it are one unit, one "?" where they are no
// character, whatever the second byte is; the byte after the pair is itself.
TEST(ChineseText, ALeadByteAndTheByteAfterItAreOneCharacter)
{
    EXPECT_EQ(ToSimplifiedGbk(Hex("A4 20 41")), "?A");
    EXPECT_EQ(ToSimplifiedGbk(Hex("A4 3F 41")), "?A");
    EXPECT_EQ(ToSimplifiedGbk(Hex("A4 7F 41")), "?A");
    EXPECT_EQ(ToSimplifiedGbk(Hex("41 A4 20 A4 A4 A4 7F")), "A?" + G(u8"中") + "?");
    // A zero still ends the text first.
    EXPECT_EQ(ToSimplifiedGbk(Hex("41 A4 00 41")), "A?");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x01; trail <= 0xFF; ++trail) {
            const std::string bytes = {static_cast<char>(lead), static_cast<char>(trail), 'A'};
            const std::string shown = ToSimplifiedGbk(bytes);
            const std::string text = GbkToUtf8(shown);
            ASSERT_GE(text.size(), 2u) << HexOf(bytes);
            ASSERT_EQ(text.back(), 'A') << HexOf(bytes);
            // One character before it: its UTF-8 lead byte, then continuation bytes.
            const std::string first = text.substr(0, text.size() - 1);
            const auto n = std::count_if(first.begin(), first.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            ASSERT_EQ(n, 1) << HexOf(bytes) << " shows " << text;
            ASSERT_EQ(ToSimplifiedGbkByPhrases(bytes), shown) << HexOf(bytes);
        }
    }
}

TEST(ChineseText, ConvertsTheReferenceVectors)
{
    const Vector vectors[] = {
        {Direction::ToTraditional, "CD B7 B7 A2", "C0 59 BE 76", "mapping"},
        {Direction::ToTraditional, "B8 C9 BE BB", "B0 AE B2 62", "phrase context, with 3"},
        {Direction::ToTraditional, "B8 C9 B2 BF", "B7 46 B3 A1", "phrase context, with 2"},
        {Direction::ToTraditional, "BF B4 D7 C5", "AC DD B5 DB", "Big5 forms of the mapping"},
        {Direction::ToTraditional, "41 80", "41 A3 E1", "output longer than input"},
        {Direction::ToTraditional, "A8 54", "F9 F9", "best fit"},
        {Direction::ToTraditional, "81 40", "3F", "no Big5 form"},
        {Direction::ToSimplified, "AC DD B5 DB", "BF B4 D7 C5", "phrase-aware simplification"},
        {Direction::ToSimplified, "FA 40", "AA A1", "user-defined area"},
        {Direction::ToSimplified, "A4 A4 00 A4 E5", "D6 D0", "ends at the first zero"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::string(v.input) + " (" + v.shows + ")");
        EXPECT_EQ(HexOf(Convert(v.direction, Hex(v.input))), v.expected);
    }
}

TEST(ChineseText, StopsAtTheFirstZeroByte)
{
    // A ten-byte field: 中文 in Big5, then six zero bytes.
    const std::string field = Hex("A4 A4 A4 E5 00 00 00 00 00 00");
    EXPECT_EQ(ToSimplifiedGbk(field), G(u8"中文"));
    EXPECT_EQ(ToSimplifiedGbk(Hex("00 A4 A4 A4 E5")), "");
    EXPECT_EQ(ToTraditionalBig5(Hex("00 D6 D0")), "");
    EXPECT_EQ(ToSimplifiedGbk(""), "");
    EXPECT_EQ(ToTraditionalBig5(G(u8"中文") + std::string(4, '\0') + "x"), field.substr(0, 4));
}

TEST(ChineseText, LeavesAsciiAlone)
{
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    EXPECT_EQ(ToSimplifiedGbk(ascii), ascii);
    EXPECT_EQ(ToTraditionalBig5(ascii), ascii);
    // Mixed with Chinese, the ASCII part still comes through untouched.
    EXPECT_EQ(ToTraditionalBig5("HP " + G(u8"头发") + " 100"), "HP " + Hex("C0 59 BE 76") + " 100");
}

TEST(ChineseText, KeepsTheInputWhereTheMappedFormHasNoCode)
{
    // 訏 simplifies to an extension form that GBK lacks; GBK has 訏 itself.
    const std::string big5 = ToTraditionalBig5(G(u8"訏"));
    ASSERT_EQ(big5.size(), 2u);
    EXPECT_EQ(ToSimplifiedGbk(big5), G(u8"訏"));
    // The characters around it are still mapped.
    EXPECT_EQ(ToSimplifiedGbk(Hex("C0 59") + big5 + Hex("BE 76")),
              G(u8"头") + G(u8"訏") + G(u8"发"));
}

TEST(ChineseText, ReplacesWhatCannotBeDecodedWithAQuestionMark)
{
    // A lone lead byte, and a lead byte followed by a byte no pair allows.
    EXPECT_EQ(ToSimplifiedGbk(Hex("41 A4")), "A?");
    EXPECT_EQ(ToSimplifiedGbk(Hex("A4 A4 FF")), G(u8"中") + "?");
    EXPECT_EQ(ToTraditionalBig5(Hex("41 FF")), "A?");
}

TEST(ChineseText, SimplifyingAndBackNeedNotGiveTheSameBytes)
{
    // 乾 and 幹 both simplify to 干, which alone goes back to 幹; in the phrase
    // 乾淨 the context keeps 乾.
    EXPECT_EQ(ToSimplifiedGbk(Hex("B0 AE")), G(u8"干"));
    EXPECT_EQ(ToSimplifiedGbk(Hex("B7 46")), G(u8"干"));
    EXPECT_EQ(HexOf(ToTraditionalBig5(ToSimplifiedGbk(Hex("B0 AE")))), "B7 46");
    EXPECT_EQ(HexOf(ToTraditionalBig5(ToSimplifiedGbk(Hex("B0 AE B2 62")))), "B0 AE B2 62");
}

std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string Utf16Le(char32_t c)
{
    std::u16string units;
    if (c < 0x10000) {
        units.push_back(static_cast<char16_t>(c));
    } else {
        units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    return test::Utf16Le(units);
}

// The code points for which Microsoft's best-fit tables of code pages 936 and
// 950 have no entry, so that Windows writes "?", while ICU drops them
// (default-ignorable) or, in 936, writes a control byte (U+FFE9...U+FFEE).
TEST(ChineseText, EncodersWriteAQuestionMarkWhereTheBestFitTablesHaveNoEntry)
{
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},
        {0x3164, 0x3164},   {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0},
        {0xFFE9, 0xFFEC},   {0xFFEE, 0xFFEE}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A},
    };
    int count = 0;
    for (const auto& [from, to] : ranges) {
        for (char32_t c = from; c <= to; ++c, ++count) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
            SCOPED_TRACE(name);
            EXPECT_EQ(Utf8ToGbk("a" + Utf8(c) + "b"), "a?b");
            EXPECT_EQ(Utf16LeToGbk(Utf16Le('a') + Utf16Le(c) + Utf16Le('b')), "a?b");
            const TraditionalText big5 = ToTraditionalBig5FromUtf8("a" + Utf8(c) + "b");
            EXPECT_EQ(big5.big5, "a?b");
            EXPECT_EQ(big5.unheld, std::vector<char32_t>{c});
        }
    }
    EXPECT_EQ(count, 82);
    // Best fit itself stays: the soft hyphen is written as "-".
    EXPECT_EQ(Utf8ToGbk(reinterpret_cast<const char*>(u8"\u00AD")), "-");
}

TEST(ChineseText, NamesTheTypedCharactersThatBig5HoldsInNeitherForm)
{
    struct Case {
        const char* what;
        std::string typed;
        std::string big5;
        std::vector<char32_t> unheld;
    };
    const Case cases[] = {
        {"mapped to traditional", reinterpret_cast<const char*>(u8"头发"), Hex("C0 59 BE 76"), {}},
        {"plain ASCII", "HP 100", "HP 100", {}},
        {"ends at the first zero", std::string("ab\0\xF0", 4), "ab", {}},
        {"emoji", reinterpret_cast<const char*>(u8"a😀b"), "a?b", {0x1F600}},
        {"kana", reinterpret_cast<const char*>(u8"の"), "?", {0x306E}},
        // GBK holds 叁, but its traditional form 叄 is not in Big5, nor is 叁.
        {"GBK character whose forms Big5 lacks",
         reinterpret_cast<const char*>(u8"叁"),
         "?",
         {0x53C1}},
        // Big5 writes the yen sign by best fit as A2 44, which reads back as U+FFE5.
        {"a best-fit substitute is not held",
         reinterpret_cast<const char*>(u8"¥"),
         Hex("A2 44"),
         {0xA5}},
        {"each character once, in order",
         reinterpret_cast<const char*>(u8"の😀の中"),
         "???" + Hex("A4 A4"),
         {0x306E, 0x1F600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TraditionalText result = ToTraditionalBig5FromUtf8(c.typed);
        EXPECT_EQ(HexOf(result.big5), HexOf(c.big5));
        EXPECT_EQ(result.unheld, c.unheld);
    }
    EXPECT_EQ(Big5LacksMessage({0x1F600, 0x200B}),
              reinterpret_cast<const char*>(u8"Big5 无法保存这些字符：😀 (U+1F600) U+200B"));
}

// The character table and the whole conversion agree: on every single byte
// and every lead and trail byte pair, alone and between two characters whose
// neighbours change their result (乾淨 and 乾 alone), and on every key of the
// dictionaries the conversion reads, alone and twice in a row.
TEST(ChineseText, TheCharacterTableGivesWhatTheWholeConversionGives)
{
    auto same = [](const std::string& big5) {
        const std::string byTable = ToSimplifiedGbk(big5);
        const std::string byPhrases = ToSimplifiedGbkByPhrases(big5);
        EXPECT_EQ(byTable, byPhrases) << HexOf(big5);
        return byTable == byPhrases;
    };
    int differing = 0;
    for (unsigned b = 1; b < 0x100; ++b) differing += !same(std::string(1, static_cast<char>(b)));
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) {
            const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
            differing += !same(pair);
            differing += !same(Hex("B0 AE") + pair + Hex("B2 62"));
            differing += !same("A" + pair + Hex("B0 AE"));
            if (differing > 20) FAIL() << "too many differences";
        }

    const std::vector<std::string> keys = SimplifiedMappingKeys();
    ASSERT_GT(keys.size(), 1000u);
    std::size_t tried = 0;
    for (const std::string& key : keys) {
        const TraditionalText big5 = ToTraditionalBig5FromUtf8(key);
        if (!big5.unheld.empty()) continue;
        ++tried;
        differing += !same(big5.big5);
        differing += !same(big5.big5 + big5.big5);
        if (differing > 20) FAIL() << "too many differences";
    }
    EXPECT_GT(tried, keys.size() / 2);
    EXPECT_EQ(differing, 0);
}

// The order the table sorts text columns in, the same on every system:
// pinyin, then numbers inside a text by value; keys compare as bytes.
TEST(ChineseCollation, SortsByPinyinAndNumbersByValue)
{
    const ChineseCollation collation;
    const std::vector<std::u16string> ordered = {
        u"", u"2", u"10", u"艾德", u"艾琳", u"第2", u"第10", u"霍华", u"罗兰", u"赛恩", u"张三",
    };
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(collation.SortKey(ordered[i - 1]), collation.SortKey(ordered[i]));
    }
    EXPECT_EQ(collation.SortKey(u"罗兰"), collation.SortKey(std::u16string(u"罗兰")));
    // An unpaired surrogate has a key too.
    EXPECT_FALSE(collation.SortKey(std::u16string(1, char16_t{0xD800})).empty());
}

// Several threads at once, each ending after its conversions (where a
// converter kept per thread would be closed).
TEST(ChineseText, ConvertsFromSeveralThreads)
{
    const std::optional<std::string> stored = StoredTextGbk(Hex("AC DD B5 DB"));
    ASSERT_TRUE(stored);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&failures, &stored, i] {
            for (int n = 0; n < 200; ++n) {
                if (ToTraditionalBig5(Hex("CD B7 B7 A2")) != Hex("C0 59 BE 76") ||
                    ToSimplifiedGbk(Hex("AC DD B5 DB")) != Hex("BF B4 D7 C5") ||
                    StoredTextGbk(Hex("AC DD B5 DB")) != stored)
                    ++failures[static_cast<std::size_t>(i)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace corbelle

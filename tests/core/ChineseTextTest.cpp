#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/ChineseText.h"
#include "tests/core/TestSupport.h"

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

TEST(ChineseText, ConvertsFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&failures, i] {
            for (int n = 0; n < 200; ++n) {
                if (ToTraditionalBig5(Hex("CD B7 B7 A2")) != Hex("C0 59 BE 76") ||
                    ToSimplifiedGbk(Hex("AC DD B5 DB")) != Hex("BF B4 D7 C5"))
                    ++failures[static_cast<std::size_t>(i)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace corbelle

/*
 * Checks the search over record labels: whole characters must match, not bytes that happen to lie
 * across two, and text typed in traditional characters finds simplified labels. Labels are
 * appended first, and the searches then return record numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FieldDisplay.h"
#include "core/RecordSearch.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::G;
using test::Hex;

TEST(RecordSearchTest, ContainsCharactersOnlyFromACharacterStart)
{
    // B1 A4 | A4 40: the bytes A4 A4 lie across the two characters.
    const std::string text = Hex("B1 A4 A4 40");
    EXPECT_FALSE(ContainsCharacters(text, Hex("A4 A4")));
    EXPECT_TRUE(ContainsCharacters(text, Hex("A4 40")));
    EXPECT_TRUE(ContainsCharacters(text, ""));
    EXPECT_FALSE(ContainsCharacters(Hex("B1"), Hex("B1 A4")));
    // GBK: a trail byte that is an ASCII letter is no letter.
    EXPECT_FALSE(ContainsCharacters(Hex("81 41"), "A"));
    EXPECT_TRUE(ContainsCharacters(Hex("41 81 41"), "A"));
}

TEST(RecordSearchTest, FindsLabelsHoldingTheTypedTextSimplifiedTraditionalOrANumber)
{
    // Record numbers follow the order of Append from 0, whatever number the label begins with:
    // "21头发" is record 5.
    LabelIndex index;
    for (const char8_t* label : {u8"0艾琳", u8"1罗兰", u8"2铁剑", u8"12秘银剑", u8"13", u8"21头发"})
        index.Append(G(label));
    struct Case {
        const char8_t* typed;
        std::vector<int> records;
    };
    const std::vector<Case> cases = {
        {u8"剑", {2, 3}},
        {u8"劍", {2, 3}},
        {u8"秘銀", {3}},
        {u8"頭髮", {5}},
        {u8"1", {1, 3, 4, 5}},
        {u8"12", {3}},
        {u8"", {0, 1, 2, 3, 4, 5}},
        {u8"龙", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(reinterpret_cast<const char*>(c.typed));
        EXPECT_EQ(index.Find(G(c.typed)), c.records);
    }
    // The second argument limits the result: of 1, 3, 4 and 5 the first two remain.
    EXPECT_EQ(index.Find("1", 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(index.Label(3), G(u8"12秘银剑"));
    // Six labels end at record 5; a number past them gives an empty text.
    EXPECT_EQ(index.Label(6), "");
    // At least the label bytes plus four bytes for each of the six labels.
    EXPECT_GE(index.MemoryBytes(), G(u8"0艾琳1罗兰2铁剑12秘银剑1321头发").size() + 6 * 4);
}

}  // namespace
}  // namespace corbelle

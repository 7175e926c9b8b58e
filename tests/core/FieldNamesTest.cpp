/*
 * Checks the names that tell a layout's fields apart. UniqueFieldNames adds "#" and the slot
 * number to names that would be ambiguous, and FindFieldByUniqueName maps such a name back to its
 * slot, so the names have to be distinct.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/FieldNames.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::G;

// Gives each field a width of 2, whatever its name, so only the names vary between cases.
std::vector<TInfo> Named(const std::vector<std::string>& names)
{
    std::vector<TInfo> fields;
    for (const std::string& name : names) {
        TInfo d;
        d.Size = 2;
        d.Name = name;
        fields.push_back(d);
    }
    return fields;
}

struct NamesCase {
    const char* what;
    std::vector<std::string> layout;
    std::vector<std::string> unique;
};

// Both "A" slots are marked, giving "A#0" and "A#1". A third slot really named "A#1" then clashes
// with the second and takes its own number as well, becoming "A#1#2".
TEST(FieldNamesTest, RepeatedNamesGetTheirSlotOnEveryOccurrence)
{
    const std::vector<NamesCase> cases = {
        {"all distinct", {G(u8"姓名"), G(u8"等级")}, {G(u8"姓名"), G(u8"等级")}},
        {"a repeat",
         {G(u8"姓名"), G(u8"技能"), G(u8"等级"), G(u8"技能")},
         {G(u8"姓名"), G(u8"技能#1"), G(u8"等级"), G(u8"技能#3")}},
        {"empty names of unfilled slots", {"", "HP", ""}, {"#0", "HP", "#2"}},
        {"a layout name that reads like a marked one", {"A", "A", "A#1"}, {"A#0", "A#1", "A#1#2"}},
        {"a chain of such names", {"A", "A", "A#1", "A#1#2"}, {"A#0", "A#1", "A#1#2", "A#1#2#3"}},
        {"no fields", {}, {}},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto names = UniqueFieldNames(Named(c.layout));
        EXPECT_EQ(names, c.unique);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    }
}

TEST(FieldNamesTest, ManyClashingNamesStayDistinctAndQuick)
{
    // Half the slots repeat one name, the other half spell the marked names of
    // the first half: every one of them clashes once.
    std::vector<std::string> layout;
    const int half = 20000;
    for (int f = 0; f < half; ++f) layout.push_back("X");
    for (int f = 0; f < half; ++f) layout.push_back("X#" + std::to_string(f));
    const auto names = UniqueFieldNames(Named(layout));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // Slot 20007 is spelled "X#7", the marked name of slot 7, so it becomes "X#7#20007".
    EXPECT_EQ(names[half + 7], "X#7#" + std::to_string(half + 7));
}

TEST(FieldNamesTest, FindsASlotByItsUniqueName)
{
    const auto names = UniqueFieldNames(Named({G(u8"技能"), "HP", G(u8"技能")}));
    EXPECT_EQ(FindFieldByUniqueName(names, G(u8"技能#2")), 2);
    EXPECT_EQ(FindFieldByUniqueName(names, "HP"), 1);
    // A repeated name without its slot number is ambiguous and finds nothing; the lookup also
    // minds case, so "hp" does not find "HP".
    EXPECT_EQ(FindFieldByUniqueName(names, G(u8"技能")), -1);
    EXPECT_EQ(FindFieldByUniqueName(names, "hp"), -1);
}

}  // namespace
}  // namespace corbelle

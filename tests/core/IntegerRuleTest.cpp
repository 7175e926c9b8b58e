/*
 * Checks the rule for reading a 32-bit integer from text. Each case goes through TryParseInteger,
 * which gives nothing for bad text, and a rejected one also through ParseInteger, which must throw
 * an Error quoting the text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/Error.h"
#include "core/IntegerRule.h"

namespace corbelle {
namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;  // nothing: rejected
};

// GoogleTest finds this printer by argument lookup, so it has to stay in the namespace of
// IntegerCase.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class IntegerRuleTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRuleTest, ParsesOrRejects)
{
    const auto& c = GetParam();
    EXPECT_EQ(TryParseInteger(c.text), c.value);
    if (!c.value) {
        try {
            ParseInteger(c.text);
            FAIL() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.Text(), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

// Blanks may lead but not trail. Decimal text must fit a signed 32-bit value, so 2147483648 is
// rejected, while hex may fill the whole 32 bits and is taken as a bit pattern: $FFFFFFFF is -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerRuleTest,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"300", 300}, IntegerCase{"  -12", -12},
                      IntegerCase{"+7", 7}, IntegerCase{"$1F", 31}, IntegerCase{"x10", 16},
                      IntegerCase{"X10", 16}, IntegerCase{"0x3", 3}, IntegerCase{"0XfF", 255},
                      IntegerCase{"-$10", -16}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"$FFFFFFFF", -1},
                      IntegerCase{"$80000000", INT32_MIN}, IntegerCase{"2147483648", {}},
                      IntegerCase{"-2147483649", {}}, IntegerCase{"$100000000", {}},
                      IntegerCase{"", {}}, IntegerCase{"   ", {}}, IntegerCase{"-", {}},
                      IntegerCase{"$", {}}, IntegerCase{"0x", {}}, IntegerCase{"3x", {}},
                      IntegerCase{"12 ", {}}, IntegerCase{"1.5", {}}, IntegerCase{"abc", {}},
                      IntegerCase{"--1", {}}, IntegerCase{"99999999999999999999", {}}));

}  // namespace
}  // namespace corbelle

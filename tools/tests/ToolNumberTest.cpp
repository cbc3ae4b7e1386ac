/*
 * Checks ToolNumber::parse against a table of texts, bases and maxima. Only a whole, unsigned
 * number in range for its base is accepted, and a refused text leaves the output value as it was.
 */
#include "tools/common/ToolNumber.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
    const char* text;
    int base;
    unsigned long maximum;
    bool accepted;
    unsigned long value;
};

TEST(ToolNumberTest, AcceptsOnlyWholeNumbersWithinTheMaximum)
{
    // With base 0 the prefix picks the base: "0x3" is hexadecimal and "017" octal, which is 15, so
    // "019" is refused.
    const NumberCase cases[] = {
        {"10", 10, 31, true, 10},       {"31", 10, 31, true, 31},          {"32", 10, 31, false, 0},
        {"12zz", 10, 0xFFFF, false, 0}, {"0xA342", 10, 0xFFFF, false, 0},   {"", 10, 31, false, 0},
        {"-1", 10, 31, false, 0},       {" 1", 10, 31, false, 0},          {"+1", 10, 31, false, 0},
        {"a342", 16, 0xFFFF, true, 0xA342}, {"0xA342", 16, 0xFFFF, true, 0xA342}, {"0x", 16, 0xFFFF, false, 0},
        {"12zz", 16, 0xFFFF, false, 0}, {"10000", 16, 0xFFFF, false, 0},    {"0x3", 0, 31, true, 3},
        {"017", 0, 31, true, 15},       {"019", 0, 31, false, 0},          {"0", 0, 31, true, 0},
        {"99999999999999999999999", 10, 0xFFFFFFFFul, false, 0}, {"ffffffff", 16, 0xFFFFFFFFul, true, 0xFFFFFFFFul},
    };
    for (const NumberCase& c : cases) {
        // 12345 is a marker, because a refused text must leave the value unchanged.
        unsigned long value = 12345;
        EXPECT_EQ(ToolNumber::parse(c.text, c.base, c.maximum, value), c.accepted) << c.text;
        EXPECT_EQ(value, c.accepted ? c.value : 12345ul) << c.text;
    }
}

}  // namespace

/*
 * Checks both forms of replace. One substitutes a single group of the first match only; the other
 * fills each $(name) from a map, leaves unknown names as written and never scans inserted values
 * again.
 */
#include "libpattern/RegularExpression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct GroupReplaceCase {
    const char* pattern;
    const char* text;
    const char* replacement;
    unsigned group;
    const char* expected;
};

// Example: (b) on abcb replaces only the first b, giving aXcb. Group 0 stands for the whole match,
// and an empty group such as the one in a()b takes the replacement at its position.
const GroupReplaceCase groupReplaceCases[] = {
    {"(b)", "abc", "X", 1, "aXc"},
    {"(z)", "abc", "X", 1, "abc"},
    {"(b)", "abcb", "X", 1, "aXcb"},
    {"a(b)c", "xabcx", "X", 0, "xXx"},
    {"(b)", "abc", "", 1, "ac"},
    {"a()b", "ab", "X", 1, "aXb"},
    {"([$][(]fileName[)])", "<p>$(fileName) $(fileName)</p>", "/tmp/u.bin", 1, "<p>/tmp/u.bin $(fileName)</p>"},
    // Groups that did not take part or do not exist leave the text alone.
    {"a(x)?b", "ab", "X", 1, "ab"},
    {"(b)", "abc", "X", 7, "abc"},
};

TEST(RegularExpressionReplaceTest, GroupOfTheFirstMatch)
{
    for (const GroupReplaceCase& item : groupReplaceCases) {
        SCOPED_TRACE(std::string(item.pattern) + " on " + item.text);
        RegularExpression expression(item.pattern, 0);
        EXPECT_EQ(expression.replace(item.text, item.replacement, item.group), item.expected);
    }
}

// The whole $(name) is replaced by the value of the name in group 2, which must start with a
// letter or underscore, so $(1x) stays as written.
const char* const templatePattern = "([$][(]([_a-zA-Z][_a-zA-Z0-9]*)[)])";

struct VariableCase {
    const char* text;
    std::map<std::string, std::string> variables;
    const char* expected;
};

// Inserted values are not scanned again: x set to $(y) leaves $(y) in the output, while the later
// $(y) of the text becomes 2.
const VariableCase variableCases[] = {
    {"a $(x) b $(y)", {{"x", "1"}}, "a 1 b $(y)"},
    {"$(x)", {{"x", "$(x)"}}, "$(x)"},
    {"$(x) $(y)", {{"x", "$(y)"}, {"y", "2"}}, "$(y) 2"},
    {"$(a)$(b)", {{"a", "1"}, {"b", "2"}}, "12"},
    {"<td>$(ip)</td>\r\n<td>$(ip)</td>\r\n", {{"ip", "10.0.0.2"}}, "<td>10.0.0.2</td>\r\n<td>10.0.0.2</td>\r\n"},
    {"$(_mask9)/", {{"_mask9", "24"}}, "24/"},
    {"[$(x)]", {{"x", ""}}, "[]"},
    {"$(1x) $(x $x (x)", {{"x", "1"}, {"1x", "2"}}, "$(1x) $(x $x (x)"},
    {"plain text", {{"x", "1"}}, "plain text"},
    {"", {{"x", "1"}}, ""},
};

TEST(RegularExpressionReplaceTest, VariablesFromTheMap)
{
    RegularExpression expression(templatePattern, 0);
    for (const VariableCase& item : variableCases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(expression.replace(item.text, item.variables), item.expected);
    }
}

// A variable group that is absent or empty would stop the scan from advancing.
TEST(RegularExpressionReplaceTest, VariableGroupThatCannotAdvanceEndsTheScan)
{
    const std::map<std::string, std::string> variables = {{"", "v"}};
    RegularExpression empty("(a*)(b*)", 0);
    EXPECT_EQ(empty.replace("ccc", variables), "ccc");
    RegularExpression absent("(x)?(c)", 0);
    EXPECT_EQ(absent.replace("ccc", variables), "ccc");
}

} // namespace

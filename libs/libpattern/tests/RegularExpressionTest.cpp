/*
 * Tests RegularExpression against the C library's POSIX regex. Compile failures must carry the
 * library's own reason, and patterns use extended syntax with the caller's flags added. Group
 * offsets follow regmatch_t, with -1 for groups that took no part. A failed match clears the
 * groups of the one before, and findIn reports offsets relative to where its search starts.
 */
#include "libpattern/RegularExpression.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The C library's own words for a pattern that does not compile, which differ between C
// libraries; empty when it compiles.
std::string libraryErrorText(const std::string& pattern)
{
    // Zeroed so that regerror can be given it even after regcomp has failed.
    regex_t expression{};
    int error = regcomp(&expression, pattern.c_str(), REG_EXTENDED);
    if (error == 0) {
        regfree(&expression);
        return {};
    }
    char text[256];
    regerror(error, &expression, text, sizeof text);
    return text;
}

// The message the constructor throws, or "" when the pattern compiles.
std::string compileFailure(const std::string& pattern)
{
    try {
        RegularExpression expression(pattern, 0);
    } catch (const RegularExpressionError& error) {
        EXPECT_EQ(error.getMessage(), std::string(error.what()));
        return error.getMessage();
    }
    return {};
}

TEST(RegularExpressionCompileTest, BadPatternThrowsWithPatternAndReason)
{
    // Each pattern fails for a different reason: an unclosed group, a nested unclosed group, an
    // unclosed bracket, an unclosed count, a count whose minimum exceeds its maximum, and a
    // trailing backslash.
    for (const char* pattern : {"(ab", "a(b(c)", "[a", "a{1", "a{2,1}", "x\\"}) {
        SCOPED_TRACE(pattern);
        std::string reason = libraryErrorText(pattern);
        // Stops the case if this C library accepts the pattern, since then there is no reason to
        // compare.
        ASSERT_FALSE(reason.empty());
        // The message is the prefix, then Failed to compile, the pattern in double quotes, one
        // space and the library's reason.
        EXPECT_EQ(compileFailure(pattern),
            std::string("RegularExpressionError:Failed to compile \"") + pattern + "\" " + reason);
    }
}

TEST(RegularExpressionCompileTest, ErrorIsARuntimeError)
{
    EXPECT_THROW(RegularExpression("(ab", 0), std::runtime_error);
}

TEST(RegularExpressionCompileTest, GoodPatternCompilesAndStartsWithoutError)
{
    RegularExpression expression("([$][(]([_a-zA-Z][_a-zA-Z0-9]*)[)])", 0);
    EXPECT_EQ(expression.getPattern(), "([$][(]([_a-zA-Z][_a-zA-Z0-9]*)[)])");
    EXPECT_EQ(expression.getError(), 0);
    EXPECT_EQ(expression.getErrorMessage(), "");
    // Nothing matched yet: no group may pretend to have taken part.
    EXPECT_EQ(expression.getMatchStart(0), -1);
    EXPECT_EQ(expression.getMatch(0), "");
}

TEST(RegularExpressionCompileTest, ExtendedSyntaxWithoutAskingAndCallerFlagsKept)
{
    // Flags 0 still give the + quantifier and a counted group, so the constructor adds extended
    // syntax; REG_ICASE passed in is kept alongside it.
    RegularExpression plus("^a+(b)$", 0);
    EXPECT_TRUE(plus.match("aaab"));
    EXPECT_EQ(plus.getMatch(1), "b");

    RegularExpression caseless("^abc$", REG_ICASE);
    EXPECT_TRUE(caseless.match("AbC"));
}

struct Group {
    int start;
    int end;
};

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
    std::vector<Group> groups;
};

// Each groups entry holds the start and end of group i, with -1 for both when the group took no
// part. In hotdog only the dog branch, group 2, takes part, at 3 to 6.
const MatchCase matchCases[] = {
    {"b+", "abbbc", true, {{1, 4}}},
    {"^([a-z]+)=([0-9]*)$", "key=42", true, {{0, 6}, {0, 3}, {4, 6}}},
    // A group that takes part but is empty.
    {"^([a-z]+)=([0-9]*)$", "key=", true, {{0, 4}, {0, 3}, {4, 4}}},
    // An optional group that does not take part.
    {"a(x)?b", "ab", true, {{0, 2}, {-1, -1}}},
    {"(cat)|(dog)", "hotdog", true, {{3, 6}, {-1, -1}, {3, 6}}},
    // A leading '(' is not counted, yet every group must still fit.
    {"(a)(b)(c)", "abc", true, {{0, 3}, {0, 1}, {1, 2}, {2, 3}}},
    {"((a)b)c", "xabc", true, {{1, 4}, {1, 3}, {1, 2}}},
    {"[(]([0-9]+)[)]", "f(12)", true, {{1, 5}, {2, 4}}},
    {"a{2}", "caaat", true, {{1, 3}}},
    {"x(y)", "abc", false, {{-1, -1}, {-1, -1}}},
};

TEST(RegularExpressionMatchTest, GroupsOfTheMatch)
{
    for (const MatchCase& item : matchCases) {
        SCOPED_TRACE(std::string(item.pattern) + " on " + item.text);
        RegularExpression expression(item.pattern, 0);
        ASSERT_EQ(expression.match(item.text), item.matches);
        std::string text = item.text;
        for (unsigned group = 0; group < item.groups.size(); ++group) {
            SCOPED_TRACE(group);
            const Group& expected = item.groups[group];
            EXPECT_EQ(expression.getMatchStart(group), expected.start);
            EXPECT_EQ(expression.getMatchEnd(group), expected.end);
            bool tookPart = expected.start >= 0;
            // A group that took no part has length 0, not end minus start of its -1 offsets.
            EXPECT_EQ(expression.getMatchLength(group), tookPart ? expected.end - expected.start : 0);
            EXPECT_EQ(expression.getMatch(group),
                tookPart ? text.substr(expected.start, expected.end - expected.start) : "");
        }
    }
}

TEST(RegularExpressionMatchTest, GroupBeyondTheMatchArrayIsEmpty)
{
    RegularExpression expression("(a)", 0);
    ASSERT_TRUE(expression.match("a"));
    // Every index past the last group, up to UINT_MAX, reads as a group that took no part.
    for (unsigned group : {2u, 3u, 1000u, UINT_MAX}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(expression.getMatch(group), "");
        EXPECT_EQ(expression.getMatchStart(group), -1);
        EXPECT_EQ(expression.getMatchEnd(group), -1);
        EXPECT_EQ(expression.getMatchLength(group), 0);
    }
}

TEST(RegularExpressionMatchTest, FailedMatchForgetsTheEarlierGroups)
{
    RegularExpression expression("a(y+)", 0);
    ASSERT_TRUE(expression.match("xxxxxxxxayyyy"));
    EXPECT_EQ(expression.getMatch(1), "yyyy");

    // A shorter subject: offsets kept from before would point past its end.
    EXPECT_FALSE(expression.match("zz"));
    // getError holds REG_NOMATCH after the failed match, and returns to 0 with an empty message on
    // the next success.
    EXPECT_EQ(expression.getError(), REG_NOMATCH);
    EXPECT_NE(expression.getErrorMessage(), "");
    for (unsigned group : {0u, 1u}) {
        EXPECT_EQ(expression.getMatch(group), "");
        EXPECT_EQ(expression.getMatchStart(group), -1);
        EXPECT_EQ(expression.getMatchLength(group), 0);
    }

    EXPECT_TRUE(expression.match("ay"));
    EXPECT_EQ(expression.getError(), 0);
    EXPECT_EQ(expression.getErrorMessage(), "");
    EXPECT_EQ(expression.getMatch(1), "y");
}

TEST(RegularExpressionFindInTest, OffsetsAreRelativeToTheStart)
{
    // Example: from start 3 the rest is 2cd345, so the digit 2 is found at 0 to 1 though it sits
    // at 3 in the text. From 4 the rest is cd345, which gives 345 at 2 to 5.
    const std::string text = "ab12cd345";
    struct {
        unsigned start;
        int matchStart;
        int matchEnd;
        const char* found;
    } const cases[] = {
        {0, 2, 4, "12"},
        {3, 0, 1, "2"},
        {4, 2, 5, "345"},
        {8, 0, 1, "5"},
    };
    RegularExpression digits("[0-9]+", 0);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.start);
        const regmatch_t* found = digits.findIn(text, item.start);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found[0].rm_so, item.matchStart);
        EXPECT_EQ(found[0].rm_eo, item.matchEnd);
        EXPECT_EQ(digits.getMatchStart(0), item.matchStart);
        EXPECT_EQ(digits.getMatch(0), item.found);
    }
}

TEST(RegularExpressionFindInTest, NothingFoundAfterTheLastMatchOrPastTheEnd)
{
    RegularExpression digits("[0-9]+", 0);
    // Each round first matches at 0 so that an earlier match exists. Starts 2 and 3 leave b and
    // the empty rest, 100 and UINT_MAX lie past the end, and each must clear group 0.
    for (unsigned start : {2u, 3u, 4u, 100u, UINT_MAX}) {
        SCOPED_TRACE(start);
        ASSERT_NE(digits.findIn("a1b", 0), nullptr);
        EXPECT_EQ(digits.findIn("a1b", start), nullptr);
        EXPECT_EQ(digits.getError(), REG_NOMATCH);
        EXPECT_EQ(digits.getMatch(0), "");
        EXPECT_EQ(digits.getMatchStart(0), -1);
    }
}

TEST(RegularExpressionFindInTest, EmptyRestCanStillMatch)
{
    // A start equal to the length gives the empty rest, where $ still matches with empty offsets 0
    // to 0.
    RegularExpression end("$", 0);
    const regmatch_t* found = end.findIn("abc", 3);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0].rm_so, 0);
    EXPECT_EQ(found[0].rm_eo, 0);
}

} // namespace

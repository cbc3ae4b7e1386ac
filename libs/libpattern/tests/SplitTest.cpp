/*
 * Checks split on separators that yield empty pieces at the start, middle and end, on
 * multi-character and pattern separators, and that it appends to the list instead of replacing
 * what it holds.
 */
#include "libpattern/Split.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

struct SplitCase {
    const char* text;
    const char* separator;
    std::list<std::string> pieces;
};

// Example: a,b,,c gives a, b, an empty piece between the adjacent commas, and c. Empty text still
// yields one empty piece.
const SplitCase splitCases[] = {
    {"a,b,,c", ",", {"a", "b", "", "c"}},
    {"abc", ",", {"abc"}},
    {"", ",", {""}},
    {",a", ",", {"", "a"}},
    {"a,", ",", {"a", ""}},
    {"one  two\tthree", "[[:space:]]+", {"one", "two", "three"}},
    {"a , b,c", "[[:space:]]*,[[:space:]]*", {"a", "b", "c"}},
    {"k1::k2::", "::", {"k1", "k2", ""}},
    // A separator matching the empty text at the start would never advance.
    {"abc", "x*", {"abc"}},
};

TEST(SplitTest, PiecesBetweenSeparators)
{
    for (const SplitCase& item : splitCases) {
        SCOPED_TRACE(std::string(item.text) + " on " + item.separator);
        RegularExpression separator(item.separator, 0);
        std::list<std::string> pieces;
        split(pieces, item.text, separator);
        EXPECT_EQ(pieces, item.pieces);
    }
}

TEST(SplitTest, AppendsToWhatTheListHolds)
{
    RegularExpression comma(",", 0);
    std::list<std::string> pieces = {"kept"};
    split(pieces, "a,b", comma);
    EXPECT_EQ(pieces, (std::list<std::string>{"kept", "a", "b"}));
}

} // namespace

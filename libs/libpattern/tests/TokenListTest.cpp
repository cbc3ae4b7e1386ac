/*
 * Checks TokenList::match on ambiguous, shared-identifier, exact, empty and case-differing
 * prefixes by comparing the pointer it returns with the token's address in the list. Also checks
 * that the pointer survives later additions and how a Token prints.
 */
#include "libpattern/TokenList.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <vector>

namespace {

struct TokenCase {
    std::vector<Token> tokens;
    const char* prefix;
    // Position in the list of the token expected, -1 for none.
    int expected;
};

// Example: set(1) and setup(1) both begin with se but share identifier 1, so the first, set, is
// returned. With set(1) and select(2) the same prefix is ambiguous. Matching is case-sensitive,
// and a prefix longer than every keyword matches none.
const TokenCase tokenCases[] = {
    {{{"set", 1}, {"select", 2}}, "se", -1},
    {{{"set", 1}, {"setup", 1}}, "se", 0},
    {{{"setup", 1}, {"set", 1}}, "set", 0},
    {{{"set", 1}, {"select", 2}}, "sel", 1},
    {{{"set", 1}, {"select", 2}}, "set", 0},
    // An exact match does not win over a longer keyword of another identifier.
    {{{"set", 1}, {"setup", 2}}, "set", -1},
    {{{"set", 1}, {"select", 2}}, "", -1},
    {{{"set", 1}}, "", 0},
    {{{"set", 1}, {"select", 2}}, "x", -1},
    {{{"set", 1}}, "sets", -1},
    {{{"set", 1}}, "Set", -1},
    {{}, "s", -1},
};

TEST(TokenListTest, MatchResolvesUnambiguousPrefixes)
{
    for (const TokenCase& item : tokenCases) {
        SCOPED_TRACE(item.prefix);
        TokenList list;
        for (const Token& token : item.tokens)
            list.add(token);
        const Token* found = list.match(item.prefix);
        if (item.expected < 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        EXPECT_EQ(found, &*std::next(list.getTokens().begin(), item.expected));
    }
}

TEST(TokenListTest, FoundTokenOutlivesLaterAdditions)
{
    TokenList list = {{"status", 4}};
    const Token* found = list.match("st");
    ASSERT_NE(found, nullptr);
    // The added keywords all begin with k, so st stays unambiguous and must still yield the same
    // address.
    for (int id = 0; id < 100; ++id)
        list.add(Token("k" + std::to_string(id), id));
    EXPECT_EQ(found->getToken(), "status");
    EXPECT_EQ(list.match("st"), found);
}

TEST(TokenTest, KeepsItsFieldsAndPrintsTextAndIdentifier)
{
    Token token("select", 12, true);
    EXPECT_EQ(token.getToken(), "select");
    EXPECT_EQ(token.getId(), 12);
    EXPECT_TRUE(token.getFlag());
    EXPECT_FALSE(Token("set", 1).getFlag());
    std::ostringstream out;
    out << token << Token("x", -3);
    EXPECT_EQ(out.str(), "select(12)x(-3)");
}

} // namespace

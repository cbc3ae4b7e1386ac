#pragma once

#include "libpattern/Token.h"

#include <initializer_list>
#include <list>
#include <string>

// A keyword table that resolves unambiguous abbreviations.
class TokenList {
public:
    TokenList() = default;
    TokenList(std::initializer_list<Token> tokens) : _tokens(tokens) {}

    // Tokens already matched stay where they are: the list never moves its elements.
    void add(Token token) { _tokens.push_back(std::move(token)); }
    const std::list<Token>& getTokens() const { return _tokens; }

    // The token the prefix names: the only one beginning with it, or the first of several that
    // all share one identifier. Null when none begins with it or the prefix is ambiguous.
    const Token* match(const std::string& prefix) const;

private:
    std::list<Token> _tokens;
};

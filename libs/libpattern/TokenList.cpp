/*
 * Resolves a prefix by collecting every token that begins with it, then accepting the first of
 * them only when all share one identifier.
 */
#include "libpattern/TokenList.h"

#include <vector>

const Token* TokenList::match(const std::string& prefix) const
{
    std::vector<const Token*> candidates;
    for (const Token& token : _tokens) {
        if (token.getToken().compare(0, prefix.size(), prefix) == 0)
            candidates.push_back(&token);
    }
    if (candidates.empty())
        return nullptr;
    for (const Token* candidate : candidates) {
        if (candidate->getId() != candidates.front()->getId())
            return nullptr;
    }
    return candidates.front();
}

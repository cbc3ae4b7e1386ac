/*
 * Wraps POSIX regcomp and regexec. A compiled expression, a match array sized from the pattern,
 * and the last subject are shared by match, findIn and the getters, so the getters always refer to
 * the most recent search. Two replace forms and a back-trace demangler are built on match.
 * Failures record the regerror text, and both a failed compile and a failed search leave no stale
 * match offsets behind.
 */
#include "libpattern/RegularExpression.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

namespace {

struct CFree {
    void operator()(char* text) const { std::free(text); }
};

// The demangled name, or the symbol itself when it is not a mangled C++ name.
std::string demangledName(const std::string& symbol)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so CFree releases it with free; a nonzero
    // status means the symbol was not demangled.
    std::unique_ptr<char, CFree> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status));
    if (status != 0 || !name)
        return symbol;
    return name.get();
}

} // namespace

void RegularExpression::RegexFree::operator()(regex_t* expression) const
{
    // regfree releases what regcomp allocated inside the object; delete then frees the regex_t
    // itself.
    regfree(expression);
    delete expression;
}

RegularExpression::RegularExpression(std::string pattern, int flags)
    : _pattern(std::move(pattern)), _flags(flags | REG_EXTENDED), _count(countGroups(_pattern))
{
    // Value-initialised, so zero-filled; only a successful compile is handed to regfree.
    auto expression = std::make_unique<regex_t>();
    // _flags already includes REG_EXTENDED, and getFlags-like callers read the error code back
    // through _error.
    _error = regcomp(expression.get(), _pattern.c_str(), _flags);
    if (_error != 0) {
        _errorMessage = errorText(_error, expression.get());
        throw RegularExpressionError("Failed to compile \"" + _pattern + "\" " + _errorMessage);
    }
    // Ownership passes to _expression only after a successful compile, so RegexFree never calls
    // regfree on a failed one.
    _expression.reset(expression.release());
    _matches.resize(_count + 1);
    clearMatches();
}

RegularExpression::~RegularExpression() = default;

// Every '(' after the first character counts, those in bracket expressions and escaped ones
// too, plus 1. With the match array's extra entry that is never fewer than the groups and the
// whole match.
unsigned RegularExpression::countGroups(const std::string& pattern)
{
    if (pattern.empty())
        return 1;
    // Example: "a(b)(c)" gives 2 + 1 = 3, so the match array gets 4 entries. A '(' in the first
    // position is not counted.
    return static_cast<unsigned>(std::count(pattern.begin() + 1, pattern.end(), '(')) + 1;
}

std::string RegularExpression::errorText(int error, const regex_t* expression)
{
    // The first call only asks for the needed size, including the terminating zero, which the
    // resize afterwards drops.
    std::size_t size = regerror(error, expression, nullptr, 0);
    std::string text(size, '\0');
    regerror(error, expression, text.data(), size);
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

// Offsets of an earlier match must never be read against a new subject.
void RegularExpression::clearMatches()
{
    for (regmatch_t& entry : _matches)
        entry.rm_so = entry.rm_eo = -1;
}

bool RegularExpression::execute(std::size_t groups)
{
    // Clearing before the search makes entries that regexec does not fill read as -1.
    clearMatches();
    _error = regexec(_expression.get(), _subject.c_str(), groups, _matches.data(), 0);
    if (_error != 0) {
        _errorMessage = errorText(_error, _expression.get());
        clearMatches();
        return false;
    }
    _errorMessage.clear();
    return true;
}

bool RegularExpression::match(const std::string& text)
{
    _subject = text;
    // match passes the whole array of _count + 1 entries.
    return execute(_count + 1);
}

const regmatch_t* RegularExpression::findIn(const std::string& text, unsigned start)
{
    // A start equal to the length is allowed and searches an empty string.
    if (start > text.size()) {
        _subject.clear();
        clearMatches();
        _error = REG_NOMATCH;
        _errorMessage = errorText(_error, _expression.get());
        return nullptr;
    }
    _subject = text.substr(start);
    // findIn passes _count, one entry fewer than match does.
    return execute(_count) ? _matches.data() : nullptr;
}

std::string RegularExpression::getMatch(unsigned group) const
{
    int start = getMatchStart(group);
    int end = getMatchEnd(group);
    // The end is also checked against the stored subject, so offsets that do not fit it give an
    // empty string.
    if (start < 0 || end <= start || static_cast<std::size_t>(end) > _subject.size())
        return {};
    return _subject.substr(start, end - start);
}

int RegularExpression::getMatchStart(unsigned group) const
{
    return isInRange(group) ? static_cast<int>(_matches[group].rm_so) : -1;
}

int RegularExpression::getMatchEnd(unsigned group) const
{
    return isInRange(group) ? static_cast<int>(_matches[group].rm_eo) : -1;
}

int RegularExpression::getMatchLength(unsigned group) const
{
    int start = getMatchStart(group);
    int end = getMatchEnd(group);
    if (start < 0 || end < 0)
        return 0;
    return end - start;
}

std::string RegularExpression::replace(const std::string& text, const std::string& replacement, unsigned group)
{
    if (!match(text))
        return text;
    int start = getMatchStart(group);
    int end = getMatchEnd(group);
    // A group that did not take part is -1 and leaves the text unchanged.
    if (start < 0 || end < start)
        return text;
    std::string result = text;
    result.replace(start, end - start, replacement);
    return result;
}

std::string RegularExpression::replace(const std::string& text, const std::map<std::string, std::string>& variables)
{
    std::string result;
    std::string rest = text;
    while (match(rest)) {
        int start = getMatchStart(1);
        int end = getMatchEnd(1);
        // An absent or empty variable is no variable, and the scan would never advance past it.
        if (start < 0 || end <= start)
            break;
        std::string name = getMatch(2);
        auto found = variables.find(name);
        result.append(rest, 0, start);
        // A name with no entry is written back as "$(" + name + ")", built from group 2 rather
        // than copied from the text.
        result += found != variables.end() ? found->second : "$(" + name + ")";
        // Dropping the consumed prefix means that the inserted values are never matched again.
        rest.erase(0, end);
    }
    return result + rest;
}

std::string RegularExpression::demangle(const char* line)
{
    if (line == nullptr)
        return {};
    std::string text = line;
    // Splits "module(inside)rest" into groups 1, 2 and 3, with no parentheses allowed in the
    // module or inside.
    RegularExpression frame("^([^(]+)[(]([^)]+)[)](.*)$");
    if (!frame.match(text))
        return text;
    // Group 1 is the symbol before '+', and group 4 is the hexadecimal offset; the empty
    // alternative matches a symbol without an offset.
    RegularExpression symbolAndOffset("^([^+]+)(([+](0x[[:xdigit:]]+))|)$");
    if (!symbolAndOffset.match(frame.getMatch(2)))
        return text;
    return frame.getMatch(1) + "(" + demangledName(symbolAndOffset.getMatch(1)) + "+" + symbolAndOffset.getMatch(4) + ")"
        + frame.getMatch(3);
}

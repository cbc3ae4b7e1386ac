#pragma once

#include "libpattern/RegularExpressionError.h"

#include <map>
#include <memory>
#include <regex.h>
#include <string>
#include <vector>

// A POSIX extended regular expression with group extraction and two kinds of substitution.
// The object keeps the subject and the groups of its last match, so one object serves one
// thread at a time. Owns its compiled expression; neither copied nor moved.
class RegularExpression {
public:
    // Compiles the pattern with the flags plus REG_EXTENDED. Throws RegularExpressionError when
    // it does not compile.
    explicit RegularExpression(std::string pattern, int flags = 0);
    virtual ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    // True when the expression matches somewhere in the text; the groups then refer to it.
    bool match(const std::string& text);
    // Searches the text from the character at start. Returns the match array, whose offsets are
    // relative to start, or null when nothing matches (a start past the end never matches).
    const regmatch_t* findIn(const std::string& text, unsigned start);

    // The text of a group of the last match; empty when the group did not take part, is empty
    // or does not exist.
    std::string getMatch(unsigned group) const;
    // Raw offsets of a group (the end is one past the last character); -1 when the group did not
    // take part or does not exist.
    int getMatchStart(unsigned group) const;
    int getMatchEnd(unsigned group) const;
    // End minus start; 0 when the group did not take part or does not exist.
    int getMatchLength(unsigned group) const;

    // The text with the span of the group in its first match replaced; the text itself when the
    // expression does not match or the group did not take part.
    std::string replace(const std::string& text, const std::string& replacement, unsigned group);
    // Replaces each variable (group 1, its name group 2) by its value from the map; variables
    // without an entry stay as they are. Values are never scanned again.
    std::string replace(const std::string& text, const std::map<std::string, std::string>& variables);

    // A back-trace line "module(symbol+offset) rest" with the symbol demangled; other lines as
    // they are.
    static std::string demangle(const char* line);

    const std::string& getPattern() const { return _pattern; }
    // Result of the last regcomp or regexec (0 success, REG_NOMATCH no match) and its text.
    int getError() const { return _error; }
    const std::string& getErrorMessage() const { return _errorMessage; }

private:
    struct RegexFree {
        void operator()(regex_t* expression) const;
    };

    static unsigned countGroups(const std::string& pattern);
    static std::string errorText(int error, const regex_t* expression);
    bool execute(std::size_t groups);
    void clearMatches();
    bool isInRange(unsigned group) const { return group < _matches.size(); }

    std::string _pattern;
    int _flags;
    std::unique_ptr<regex_t, RegexFree> _expression;
    // Offsets refer to this text: for findIn it is the text from the search start.
    std::string _subject;
    // An upper bound on the groups plus the whole match; only sizes the match array.
    unsigned _count;
    // _count + 1 entries.
    std::vector<regmatch_t> _matches;
    int _error = 0;
    std::string _errorMessage;
};

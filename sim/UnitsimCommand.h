#pragma once

#include <ostream>
#include <string>
#include <vector>

// One command of unitsim. A command is chosen by its name's words ("show lcd"); the words after
// them are its arguments.
class UnitsimCommand {
public:
    static constexpr int _done = 0;
    static constexpr int _failed = 1;
    static constexpr int _badWords = 2;

    virtual ~UnitsimCommand() = default;

    // The names that choose the command; the first is the one the usage shows.
    virtual std::vector<std::string> getNames() const = 0;
    // The arguments as the usage shows them, "" for none.
    virtual std::string getArguments() const { return ""; }
    virtual std::string getSummary() const = 0;
    // One of _done, _failed or _badWords (after saying what was wrong on err).
    virtual int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) = 0;
};

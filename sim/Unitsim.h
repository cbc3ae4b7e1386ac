#pragma once

#include "sim/UnitsimCommand.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The unitsim command line: a table of commands that set and show the simulated unit's state.
class Unitsim {
public:
    // The table of every command.
    Unitsim();

    void add(std::unique_ptr<UnitsimCommand> command);
    // Runs the command the words name; the exit status (UnitsimCommand), _badWords with the
    // usage on err for words that name none or that it refuses.
    int run(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
    void usage(std::ostream& out) const;

private:
    static std::string usageLine(const UnitsimCommand& command);

    std::vector<std::unique_ptr<UnitsimCommand>> _commands;
};

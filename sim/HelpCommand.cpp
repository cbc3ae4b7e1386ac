/*
 * Prints the tool's usage text for help, and refuses any words after it.
 */
#include "sim/HelpCommand.h"

#include "sim/Unitsim.h"

int HelpCommand::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (!arguments.empty()) {
        err << "unitsim: help takes no arguments\n";
        return _badWords;
    }
    _unitsim.usage(out);
    return _done;
}

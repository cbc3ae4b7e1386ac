#pragma once

#include "sim/UnitsimCommand.h"

#include <cstdint>

// unitsim board <name|0xNNNN>: straps the simulated board-id shift register. A board name sets
// its identifier with the unused inputs pulled high; a hexadecimal word sets all sixteen inputs.
// The strap lives in the "HARDWAREID" shared memory until the section's owner unmaps it, so it
// is set before the program that reads the board starts.
class BoardCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"board"}; }
    std::string getArguments() const override { return "<name|0xNNNN>"; }
    std::string getSummary() const override;
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override;

    // The strap for a board name or a word "0x" and one to four hexadecimal digits.
    static bool parseStrap(const std::string& word, std::uint16_t& strap);
};

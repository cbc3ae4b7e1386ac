#pragma once

#include "sim/UnitsimCommand.h"

// unitsim show lcd: the front panel's two visible rows, framed.
class LcdCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"show lcd", "lcd"}; }
    std::string getSummary() const override { return "show the front panel's display (also: lcd)"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override;
};

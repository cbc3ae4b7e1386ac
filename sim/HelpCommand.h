/*
 * Declares the help command, answering to help, --help or -h. It keeps a reference to the Unitsim
 * whose usage it prints, so that Unitsim must outlive it.
 */
#pragma once

#include "sim/UnitsimCommand.h"

class Unitsim;

// unitsim help: the usage text.
class HelpCommand : public UnitsimCommand {
public:
    explicit HelpCommand(const Unitsim& unitsim) : _unitsim(unitsim) {}

    std::vector<std::string> getNames() const override { return {"help", "--help", "-h"}; }
    std::string getSummary() const override { return "this text"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override;

private:
    const Unitsim& _unitsim;
};

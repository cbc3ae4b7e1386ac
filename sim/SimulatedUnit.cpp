#include "UnitHardware.h"

#include "Simulator.h"
#include "SystemLoggerSingleton.h"

// The simulated unit, composed in one place for a host build: the register models of the board-id
// register, the LCD, the FPGA's port sets and the switch chips.
void UnitHardware::compose(bool testMode)
{
    if (!testMode)
        return;
    Simulator::registerModels();
    std::string names;
    for (const std::string& name : Simulator::sections())
        names += (names.empty() ? "" : " ") + name;
    SystemLoggerSingleton::Instance().debug(1, "UnitHardware::compose simulated sections: %s\n", names.c_str());
}

std::vector<std::string> UnitHardware::modelledSections() { return Simulator::sections(); }

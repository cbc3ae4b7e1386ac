#include "unit/UnitHardware.h"

#include "framework/SystemLoggerSingleton.h"
#include "sim/Simulator.h"
#include "sim/SnakeCable.h"

#include <stdexcept>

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
    try {
        if (SnakeCable* cable = SnakeCable::joined())
            SystemLoggerSingleton::Instance().notice("UnitHardware::compose end %s of the snake cable %s\n",
                                                     SnakeCable::endName(cable->getEnd()), cable->getPath().c_str());
    } catch (const std::exception& error) {
        // The unit runs as if alone; the person who joined it sees why.
        SystemLoggerSingleton::Instance().error("UnitHardware::compose no snake cable: %s\n", error.what());
    }
}

std::vector<std::string> UnitHardware::modelledSections() { return Simulator::sections(); }

#pragma once

#include "sim/UnitsimCommand.h"

#include <memory>
#include <vector>

// unitsim commands for the simulated AES50 ports, snake, partner unit, fibre module, reset
// button and switch chips. Port numbers are as people count them, 1 to 8.
namespace PortCommands {

// Every command of this family, for the unitsim table.
std::vector<std::unique_ptr<UnitsimCommand>> all();

}  // namespace PortCommands

#pragma once

#include "sim/UnitsimCommand.h"

#include <memory>
#include <vector>

// unitsim flash ...: the simulated flash of the unit root (ZENTAR_ROOT).
class FlashCommands {
public:
    static std::vector<std::unique_ptr<UnitsimCommand>> all();
};

#pragma once

#include "sim/UnitsimCommand.h"

#include <memory>
#include <vector>

// unitsim dante <mode> and unitsim show dante: the simulated Dante module's behaviour and the
// requests it received.
class DanteCommands {
public:
    static std::vector<std::unique_ptr<UnitsimCommand>> all();
};

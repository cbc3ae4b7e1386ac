#include "unit/UnitHardware.h"

#include "framework/UnitRoot.h"
#include "sim/SimulatedFlashBackend.h"

// Under a unit root the MTD devices are the simulated flash's, whatever the program.
std::shared_ptr<MtdBackend> UnitHardware::flash()
{
    if (!UnitRoot::isSet())
        return nullptr;
    return std::make_shared<SimulatedFlashBackend>(UnitRoot::directory());
}

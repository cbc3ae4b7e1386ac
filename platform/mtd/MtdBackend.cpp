#include "MtdBackend.h"

#include "KernelMtdBackend.h"
#include "UnitRoot.h"

#ifdef ZENTAR_HOST_BUILD
#include "SimulatedFlashBackend.h"
#endif

// The one place that chooses between the unit's flash and the simulated one.
std::shared_ptr<MtdBackend> MtdBackend::create()
{
#ifdef ZENTAR_HOST_BUILD
    if (UnitRoot::isSet())
        return std::make_shared<SimulatedFlashBackend>(UnitRoot::directory());
#endif
    return std::make_shared<KernelMtdBackend>();
}

#include "mtd/MtdBackend.h"

#include "mtd/KernelMtdBackend.h"
#include "unit/UnitHardware.h"

// The kernel's MTD devices, unless the unit's composition gives another flash.
std::shared_ptr<MtdBackend> MtdBackend::create()
{
    if (std::shared_ptr<MtdBackend> composed = UnitHardware::flash())
        return composed;
    return std::make_shared<KernelMtdBackend>();
}

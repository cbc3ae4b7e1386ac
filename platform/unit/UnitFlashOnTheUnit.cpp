#include "unit/UnitHardware.h"

// On the unit the flash is the kernel's MTD devices.
std::shared_ptr<MtdBackend> UnitHardware::flash() { return nullptr; }

#include "unit/UnitHardware.h"

// On the unit the interfaces are the kernel's, in test mode too: there test mode stands in for
// the register sections only, and the unit's own network is real.
std::shared_ptr<NetworkInterfaceBackend> UnitHardware::network(bool) { return nullptr; }

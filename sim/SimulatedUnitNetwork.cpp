#include "unit/UnitHardware.h"

#include "sim/SimulatedNetworkInterfaceBackend.h"

// In test mode the network interfaces are the simulated unit's "lo" and "eth0"; the host's are
// never listed nor changed (eth0 may carry frames on a host interface, see the backend).
std::shared_ptr<NetworkInterfaceBackend> UnitHardware::network(bool testMode)
{
    if (!testMode)
        return nullptr;
    return SimulatedNetworkInterfaceBackend::instance();
}

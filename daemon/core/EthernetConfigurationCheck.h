#pragma once

#include "libnetif/EthernetInterfaceConfiguration.h"

#include <string>

// Whether a requested Ethernet configuration leaves the unit reachable. A unit restarted with an
// address nobody can reach can only be recovered at the panel, so such a request is refused
// before anything is changed.
class EthernetConfigurationCheck {
public:
    // Empty when the address and mask length can be a unit's; otherwise why not.
    static std::string reasonToRefuse(const EthernetInterfaceConfiguration& configuration);
};

#pragma once

#include "net/NetworkInterfaceDescription.h"

#include <string>
#include <vector>

// Where interface snapshots and changes go: the host's interfaces, or in test mode a simulated
// table. Operations get the descriptor of the socket the caller works through.
class NetworkInterfaceBackend {
public:
    virtual ~NetworkInterfaceBackend() = default;

    virtual std::vector<NetworkInterfaceDescription> list(int descriptor) = 0;
    // Throw std::runtime_error when the change is refused.
    virtual void setAddress(int descriptor, const NetworkInterfaceDescription& interface, in_addr address,
                            in_addr netmask) = 0;
    virtual void setUp(int descriptor, const NetworkInterfaceDescription& interface, bool up) = 0;
    // Creates (or finds) "<base>.<vlanId>" and gives its name.
    virtual std::string addVlan(int descriptor, const NetworkInterfaceDescription& base, int vlanId) = 0;
    // False when there was no such VLAN interface.
    virtual bool removeVlan(int descriptor, const std::string& name) = 0;
};

#pragma once

#include "net/NetworkInterfaceDescription.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class NetworkInterfaceBackend;
class RawEthernetSocket;

// One interface of a snapshot. A copy stays usable after the snapshot is gone; its changes go
// to the host, or in test mode to the simulated table, through the socket given.
class NetworkInterfaceConfiguration {
public:
    enum class VlanAction { Add, Remove };

    NetworkInterfaceConfiguration(const NetworkInterfaceDescription& description,
                                  std::shared_ptr<NetworkInterfaceBackend> backend);

    const std::string& getName() const { return _description.name; }
    int getIndex() const { return _description.index; }
    bool isUp() const { return _description.up; }
    // Six bytes.
    const std::array<uint8_t, 6>& getHarwareAddress() const { return _description.hardwareAddress; }
    in_addr getAddress() const { return _description.address; }
    in_addr getNetmask() const { return _description.netmask; }
    bool isVlan() const { return _description.vlanId != 0; }
    int getVlanId() const { return _description.vlanId; }
    const std::string& getBaseName() const { return _description.baseName; }
    bool isUserSpaceVlan() const { return _description.userSpaceVlan; }
    bool isSimulated() const { return _description.simulated; }
    // A simulated interface whose frames travel on a host interface (getWiredTo).
    bool isWired() const { return _description.simulated && !_description.wiredTo.empty(); }
    const std::string& getWiredTo() const { return _description.wiredTo; }
    const NetworkInterfaceDescription& getDescription() const { return _description; }

    // Throws std::runtime_error when the system refuses.
    void bringUp(RawEthernetSocket& socket);
    // Part of tear-down: a failure is logged, not thrown.
    void takeDown(RawEthernetSocket& socket);
    // Add: creates the VLAN interface "<name>.<vlanId>" on this interface, or finds it, and gives
    // its name; failures throw std::runtime_error. Remove: removes that VLAN interface (called on
    // the VLAN interface itself with its own id, removes it) and gives its name; failures are
    // logged. Either throws std::runtime_error for an id outside 1 to 4094 or a name longer
    // than an interface name may be.
    std::string configureVlan(RawEthernetSocket& socket, int vlanId, VlanAction action);

private:
    friend class NetworkInterfaceConfigurations;
    void setAddress(in_addr address, in_addr netmask);

    NetworkInterfaceDescription _description;
    std::shared_ptr<NetworkInterfaceBackend> _backend;
};

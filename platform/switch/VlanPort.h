#pragma once

#include <utility>

class ManagedSwitchPort;
class Vlan;

// A switch port's membership of a VLAN.
class VlanPort {
public:
    // How frames of the VLAN leave the port.
    enum Egress { unmodified = 0, untagged = 1, tagged = 2 };
    // (switch id, port number): members in switch and port order.
    using Key = std::pair<unsigned, unsigned>;

    VlanPort(Vlan& vlan, ManagedSwitchPort& switchPort, Egress egress)
        : _vlan(vlan), _switchPort(switchPort), _egress(egress)
    {
    }
    VlanPort(const VlanPort&) = delete;
    VlanPort& operator=(const VlanPort&) = delete;

    Vlan& getVlan() const { return _vlan; }
    ManagedSwitchPort& getSwitchPort() const { return _switchPort; }
    Egress getEgress() const { return _egress; }
    Key getKey() const;

private:
    Vlan& _vlan;
    ManagedSwitchPort& _switchPort;
    Egress _egress;
};

#pragma once

#include "switch/VlanPort.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ManagedSwitchPort;

// A VLAN of the routing description and its member ports.
class Vlan {
public:
    // What the VLAN carries; the numbers are those of the routing description.
    enum Type { general = 1, aesSignalling = 2, management = 3 };
    using VlanPorts = std::map<VlanPort::Key, VlanPort*>;

    static constexpr unsigned maximumId = 4095;

    Vlan(unsigned id, Type type, const std::string& name);
    Vlan(const Vlan&) = delete;
    Vlan& operator=(const Vlan&) = delete;

    unsigned getId() const { return _id; }
    Type getType() const { return _type; }
    const std::string& getName() const { return _name; }
    const VlanPorts& getVlanPorts() const { return _ports; }

    // Makes the port a member (and records the membership on the port); a port already in the
    // VLAN is refused with null.
    VlanPort* addPort(ManagedSwitchPort& port, VlanPort::Egress egress);

private:
    unsigned _id;
    Type _type;
    std::string _name;
    std::vector<std::unique_ptr<VlanPort>> _owned;
    VlanPorts _ports;
};

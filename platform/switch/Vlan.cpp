/*
 * Keeps each VLAN's members keyed by switch id and port number. The VLAN owns the membership
 * objects and also registers each one with its port.
 */
#include "switch/Vlan.h"

#include "switch/ManagedSwitch.h"
#include "switch/ManagedSwitchPort.h"

VlanPort::Key VlanPort::getKey() const
{
    return Key(_switchPort.getSwitch().getSwitchId(), _switchPort.getNumber());
}

Vlan::Vlan(unsigned id, Type type, const std::string& name) : _id(id), _type(type), _name(name) {}

VlanPort* Vlan::addPort(ManagedSwitchPort& port, VlanPort::Egress egress)
{
    VlanPort::Key key(port.getSwitch().getSwitchId(), port.getNumber());
    // A duplicate is refused before anything is created or recorded.
    if (_ports.count(key))
        return nullptr;
    _owned.push_back(std::make_unique<VlanPort>(*this, port, egress));
    VlanPort* member = _owned.back().get();
    _ports[key] = member;
    port.addVlan(*member);
    return member;
}

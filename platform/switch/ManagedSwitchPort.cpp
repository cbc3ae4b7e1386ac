/*
 * Forwards each port operation to its switch with the port's own number, and records the port's
 * VLAN memberships.
 */
#include "switch/ManagedSwitchPort.h"

#include "switch/ManagedSwitch.h"
#include "switch/Vlan.h"

ManagedSwitchPort::ManagedSwitchPort(ManagedSwitch& managedSwitch, unsigned number)
    : _switch(managedSwitch), _number(number)
{
}

// Keyed by VLAN id: a later membership of the same VLAN replaces the earlier pointer, and the port
// does not own it.
void ManagedSwitchPort::addVlan(VlanPort& membership) { _vlans[membership.getVlan().getId()] = &membership; }

bool ManagedSwitchPort::setup(unsigned speed, unsigned duplex, bool flowControl, bool link)
{
    return _switch.setupPort(_number, speed, duplex, flowControl, link);
}

bool ManagedSwitchPort::setLink(bool link) { return _switch.setPortLink(_number, link); }

bool ManagedSwitchPort::dumpStatistics(std::ostream& out) { return _switch.dumpPortStatistics(_number, out); }

bool ManagedSwitchPort::resetStatistics() { return _switch.resetPortStatistics(_number); }

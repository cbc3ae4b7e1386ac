#pragma once

#include "switch/ManagedSwitchPort.h"
#include "switch/VlanPort.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class Application;

// A switch chip and its ports. The chip classes give the register work; port numbers outside
// the switch are refused (false, or null from getPort).
class ManagedSwitch {
public:
    // Member port -> egress of one VLAN on this chip.
    using VlanMembers = std::map<unsigned, VlanPort::Egress>;

    // Throws std::runtime_error when the chip has fewer ports than asked for.
    ManagedSwitch(Application& application, unsigned switchId, unsigned numberOfPorts, unsigned chipPorts,
                  const std::string& chipName, bool testMode);
    virtual ~ManagedSwitch();
    ManagedSwitch(const ManagedSwitch&) = delete;
    ManagedSwitch& operator=(const ManagedSwitch&) = delete;

    unsigned getSwitchId() const { return _switchId; }
    unsigned getNumberOfPorts() const { return static_cast<unsigned>(_ports.size()); }
    const std::string& getChipName() const { return _chipName; }
    bool isTestMode() const { return _testMode; }
    // Null for a port the switch does not have.
    ManagedSwitchPort* getPort(unsigned port) const;

    virtual bool setupPort(unsigned port, unsigned speed, unsigned duplex, bool flowControl, bool link) = 0;
    virtual bool setPortLink(unsigned port, bool link) = 0;
    virtual bool dumpPortStatistics(unsigned port, std::ostream& out) = 0;
    virtual bool resetPortStatistics(unsigned port) = 0;
    virtual bool writePhyRegister(unsigned phy, unsigned reg, unsigned value) = 0;
    virtual bool readPhyRegister(unsigned phy, unsigned reg, unsigned& value) = 0;
    // Replaces the VLAN's membership on this chip.
    virtual bool writeVlan(unsigned vlan, const VlanMembers& members) = 0;

protected:
    Application& getApplication() const { return _application; }
    bool hasPort(unsigned port) const { return port < _ports.size(); }
    // Logs a refused port number; always false.
    bool refusePort(const char* operation, unsigned port) const;
    static const char* speedName(unsigned speed);

private:
    Application& _application;
    unsigned _switchId;
    std::string _chipName;
    bool _testMode;
    std::vector<std::unique_ptr<ManagedSwitchPort>> _ports;
};

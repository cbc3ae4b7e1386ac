#pragma once

#include "switch/CallbackFunctions.h"
#include "switch/ManagedSwitch.h"
#include "switch/Vlan.h"

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>

class Application;
class ThreadedApplication;
class Xml;

// The switch chips, their ports and the VLANs of the routing description. Construction parses
// the description and builds the chip objects; start() programs the chips.
class SwitchManager {
public:
    using Switches = std::map<unsigned, std::unique_ptr<ManagedSwitch>>;
    using Vlans = std::map<unsigned, std::unique_ptr<Vlan>>;

    // Throws std::runtime_error, naming the file and the element, for a description it cannot
    // use (unknown chip, a port or switch that does not exist, no CPU port).
    SwitchManager(ThreadedApplication& application, Xml& routing, bool reflectPortStatus, bool testMode);
    ~SwitchManager();
    SwitchManager(const SwitchManager&) = delete;
    SwitchManager& operator=(const SwitchManager&) = delete;

    // Sets up the ports that face no PHY and loads the VLAN tables, then runs the callbacks in
    // order. Chip time-outs are logged and do not stop the start.
    void start(const CallbackFunctions& callbacks);
    // Appends what the switch manager does once the PHYs are set up: the ports facing them.
    void phyInterfaceParsedCallbackfunctions(CallbackFunctions& callbacks);

    // The port the CPU Ethernet interface is attached to.
    ManagedSwitchPort& getCpuPort() const { return *_cpuPort; }
    const Switches& getSwitches() const { return _switches; }
    ManagedSwitch* getSwitch(unsigned switchId) const;
    // Null when the switch or the port does not exist.
    ManagedSwitchPort* getPort(unsigned switchId, unsigned port) const;
    const Vlans& getVlans() const { return _vlans; }
    Vlan* getVlan(unsigned id) const;

    ThreadedApplication& getApplication() const { return _application; }
    Xml& getRouting() const { return _routing; }
    bool isTestMode() const { return _testMode; }
    bool isPortStatusReflectionEnabled() const { return _reflectPortStatus; }

    // A chip object for a switch element of the routing description; used by the PHY manager too.
    static std::unique_ptr<ManagedSwitch> createSwitch(Application& application, const Xml& routing,
                                                       xmlNodePtr element, bool testMode);

private:
    void parseSwitches(xmlNodePtr root);
    void parseCpuPort(xmlNodePtr root);
    void parseVlans(xmlNodePtr root);
    ManagedSwitchPort& portOf(xmlNodePtr element, const char* where) const;
    void setUpPorts(bool phyFacing);
    void loadVlans();

    ThreadedApplication& _application;
    Xml& _routing;
    bool _reflectPortStatus;
    bool _testMode;
    Switches _switches;
    Vlans _vlans;
    ManagedSwitchPort* _cpuPort = nullptr;
};

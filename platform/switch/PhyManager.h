#pragma once

#include "switch/CallbackFunctions.h"
#include "switch/ManagedSwitch.h"
#include "switch/Phy.h"

#include <map>
#include <memory>

class Application;
class Xml;

// The PHYs of the routing description, reached through the management bus of the switch chip
// each one hangs on.
class PhyManager {
public:
    using Phys = std::map<unsigned, std::unique_ptr<Phy>>;

    // Throws std::runtime_error, naming the file and the element, for a PHY on a switch the
    // description does not have.
    PhyManager(Application& application, Xml& routing, bool testMode);
    ~PhyManager();
    PhyManager(const PhyManager&) = delete;
    PhyManager& operator=(const PhyManager&) = delete;

    // Writes every PHY's set-up registers, then runs the callbacks in order. A PHY that does not
    // answer is logged and skipped.
    void start(const CallbackFunctions& callbacks);

    const Phys& getPhys() const { return _phys; }
    // Null when there is no such PHY.
    Phy* getPhy(unsigned id) const;

private:
    Application& _application;
    std::map<unsigned, std::unique_ptr<ManagedSwitch>> _buses;
    Phys _phys;
};

/*
 * Builds the PHYs of the routing description and writes their set-up registers at start. The
 * constructor maps switch elements by id, then checks each phy element. It creates the
 * ManagedSwitch of the PHY's switch on first use and keeps it in _buses, so all PHYs on one switch
 * share one bus object. Each Phy holds a reference to that object and reaches its registers
 * through the switch's PHY access.
 */
#include "switch/PhyManager.h"

#include "framework/Application.h"
#include "framework/Xml.h"
#include "switch/RoutingXml.h"
#include "switch/SwitchManager.h"

namespace {
const char* const where = "PhyManager::PhyManager";
}

bool Phy::writeRegister(unsigned reg, unsigned value) { return _bus.writePhyRegister(_address, reg, value); }

bool Phy::readRegister(unsigned reg, unsigned& value) { return _bus.readPhyRegister(_address, reg, value); }

PhyManager::PhyManager(Application& application, Xml& routing, bool testMode)
    : _application(application)
{
    xmlNodePtr root = RoutingXml::root(routing, where);
    std::map<unsigned, xmlNodePtr> switchElements;
    for (xmlNodePtr switches : RoutingXml::children(root, "switches")) {
        // A later switch element with the same id replaces the earlier one in this map.
        for (xmlNodePtr element : RoutingXml::children(switches, "switch"))
            switchElements[RoutingXml::number(routing, element, "id", where)] = element;
    }
    for (xmlNodePtr phys : RoutingXml::children(root, "phys")) {
        for (xmlNodePtr element : RoutingXml::children(phys, "phy")) {
            unsigned id = RoutingXml::number(routing, element, "id", where);
            unsigned switchId = RoutingXml::number(routing, element, "switch", where);
            unsigned address = RoutingXml::number(routing, element, "address", where);
            // Every check throws through fail, so a PHY that fails one is never stored.
            if (_phys.count(id))
                RoutingXml::fail(routing, element, where, "PHY id " + std::to_string(id) + " given twice");
            if (address > 0x1F)
                RoutingXml::fail(routing, element, where, "PHY address " + std::to_string(address) + " above 31");
            auto switchElement = switchElements.find(switchId);
            if (switchElement == switchElements.end())
                RoutingXml::fail(routing, element, where, "no switch " + std::to_string(switchId));
            // The bus is created only for switches that carry a PHY, and once per switch id.
            auto& bus = _buses[switchId];
            if (!bus)
                bus = SwitchManager::createSwitch(application, routing, switchElement->second, testMode);
            Phy::RegisterValues setup;
            for (xmlNodePtr reg : RoutingXml::children(element, "register"))
                setup.emplace_back(RoutingXml::number(routing, reg, "number", where),
                                   RoutingXml::number(routing, reg, "value", where));
            _phys[id] = std::make_unique<Phy>(id, *bus, address, setup);
        }
    }
}

PhyManager::~PhyManager()
{
    // Each Phy refers to a bus in _buses, so the Phys are released first.
    _phys.clear();
}

Phy* PhyManager::getPhy(unsigned id) const
{
    auto found = _phys.find(id);
    return found == _phys.end() ? nullptr : found->second.get();
}

void PhyManager::start(const CallbackFunctions& callbacks)
{
    _application.information("PhyManager::start setting up %zu PHYs\n", _phys.size());
    for (const auto& [id, phy] : _phys) {
        for (const auto& [reg, value] : phy->getSetup()) {
            if (!phy->writeRegister(reg, value)) {
                _application.error("PhyManager::start PHY %u (address %u) register %u not written\n", id,
                                   phy->getAddress(), reg);
                // The first failed write skips that PHY's remaining registers; the other PHYs are
                // still set up.
                break;
            }
        }
    }
    for (const auto& callback : callbacks) {
        // Callbacks run only after every PHY was handled, in list order; empty ones are skipped.
        if (callback)
            callback();
    }
}

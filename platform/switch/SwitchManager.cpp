/*
 * Builds the switches, the CPU port and the VLANs from the routing description and programs them
 * at start. The constructor parses in a fixed order, because the CPU port and VLAN members are
 * looked up among ports that parseSwitches has already created and configured. start sets up ports
 * that do not face a PHY, loads each VLAN into every switch that has members in it, then runs its
 * callbacks. PHY-facing ports are set up only by the callback that
 * phyInterfaceParsedCallbackfunctions adds, and every parse problem throws through
 * RoutingXml::fail.
 */
#include "switch/SwitchManager.h"

#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "switch/MarvellSwitch.h"
#include "switch/RoutingXml.h"
#include "switch/VitesseSwitch.h"

namespace {

const char* const where = "SwitchManager::SwitchManager";

ManagedSwitchPort::Settings settingsOf(const Xml& routing, xmlNodePtr element)
{
    ManagedSwitchPort::Settings settings;
    // A missing speed leaves settings.speed as Settings sets it; any value other than 10, 100 or
    // 1000 throws.
    std::optional<unsigned> speed = RoutingXml::optionalNumber(routing, element, "speed", where);
    if (speed) {
        if (*speed == 10)
            settings.speed = ManagedSwitchPort::speed10;
        else if (*speed == 100)
            settings.speed = ManagedSwitchPort::speed100;
        else if (*speed == 1000)
            settings.speed = ManagedSwitchPort::speed1000;
        else
            RoutingXml::fail(routing, element, where, "speed " + std::to_string(*speed) + " is not 10, 100 or 1000");
    }
    // Only "half" selects half duplex; any other text, or no attribute, gives full.
    settings.duplex = RoutingXml::attribute(element, "duplex").value_or("full") == "half"
                          ? ManagedSwitchPort::halfDuplex
                          : ManagedSwitchPort::fullDuplex;
    // Flow control and link are on only for the exact texts "on" and "up", which are also the
    // defaults. For example, "yes" turns flow control off.
    settings.flowControl = RoutingXml::attribute(element, "flowControl").value_or("on") == "on";
    settings.link = RoutingXml::attribute(element, "link").value_or("up") == "up";
    return settings;
}

VlanPort::Egress egressOf(const Xml& routing, xmlNodePtr element)
{
    // A missing egress means unmodified; any text other than the three names throws.
    std::string egress = RoutingXml::attribute(element, "egress").value_or("unmodified");
    if (egress == "unmodified")
        return VlanPort::unmodified;
    if (egress == "untagged")
        return VlanPort::untagged;
    if (egress == "tagged")
        return VlanPort::tagged;
    RoutingXml::fail(routing, element, where, "unknown egress \"" + egress + "\"");
}

}  // namespace

SwitchManager::SwitchManager(ThreadedApplication& application, Xml& routing, bool reflectPortStatus, bool testMode)
    : _application(application), _routing(routing), _reflectPortStatus(reflectPortStatus), _testMode(testMode)
{
    xmlNodePtr root = RoutingXml::root(routing, where);
    parseSwitches(root);
    parseCpuPort(root);
    parseVlans(root);
    // The CPU port is always set here, because parseCpuPort throws otherwise.
    _application.debug(1, "SwitchManager::SwitchManager %zu switches, %zu VLANs, CPU port %u of switch %u\n",
                       _switches.size(), _vlans.size(), _cpuPort->getNumber(), _cpuPort->getSwitch().getSwitchId());
}

SwitchManager::~SwitchManager()
{
    // Memberships point into the switches' ports: release them first.
    _vlans.clear();
}

std::unique_ptr<ManagedSwitch> SwitchManager::createSwitch(Application& application, const Xml& routing,
                                                           xmlNodePtr element, bool testMode)
{
    unsigned id = RoutingXml::number(routing, element, "id", where);
    unsigned ports = RoutingXml::number(routing, element, "ports", where);
    // A missing chip attribute gives an empty name, which matches neither chip and fails as
    // unknown.
    std::string chip = RoutingXml::attribute(element, "chip").value_or("");
    try {
        if (chip == "88E6096")
            return std::make_unique<MarvellSwitch>(application, id, ports, testMode);
        if (chip == "VSC7390")
            return std::make_unique<VitesseSwitch>(application, id, ports, testMode);
    } catch (const std::runtime_error& error) {
        RoutingXml::fail(routing, element, where, error.what());
    }
    RoutingXml::fail(routing, element, where, "unknown chip \"" + chip + "\"");
}

void SwitchManager::parseSwitches(xmlNodePtr root)
{
    for (xmlNodePtr switches : RoutingXml::children(root, "switches")) {
        for (xmlNodePtr element : RoutingXml::children(switches, "switch")) {
            // The switch is created before the duplicate-id check, so a repeated id fails only
            // after its chip object was built.
            std::unique_ptr<ManagedSwitch> chip = createSwitch(_application, _routing, element, _testMode);
            unsigned id = chip->getSwitchId();
            if (_switches.count(id))
                RoutingXml::fail(_routing, element, where, "switch id " + std::to_string(id) + " given twice");
            for (xmlNodePtr portElement : RoutingXml::children(element, "port")) {
                unsigned number = RoutingXml::number(_routing, portElement, "number", where);
                ManagedSwitchPort* port = chip->getPort(number);
                if (!port)
                    RoutingXml::fail(_routing, portElement, where,
                                     "switch " + std::to_string(id) + " has no port " + std::to_string(number));
                unsigned type = RoutingXml::number(_routing, portElement, "type", where);
                // Type numbers run from 0 to interSwitch; the unsigned parse already rules out
                // negatives.
                if (type > ManagedSwitchPort::interSwitch)
                    RoutingXml::fail(_routing, portElement, where, "unknown port type " + std::to_string(type));
                port->setType(static_cast<ManagedSwitchPort::PortType>(type));
                // A port faces a PHY when it has any phy attribute, whatever its value.
                port->setFacesPhy(RoutingXml::attribute(portElement, "phy").has_value());
                // Settings are stored only when speed or link is given. For example, a port with
                // just duplex="half" keeps no settings, and setUpPorts skips it.
                if (RoutingXml::attribute(portElement, "speed") || RoutingXml::attribute(portElement, "link"))
                    port->setSettings(settingsOf(_routing, portElement));
            }
            _switches[id] = std::move(chip);
        }
    }
}

ManagedSwitchPort& SwitchManager::portOf(xmlNodePtr element, const char* elementWhere) const
{
    unsigned switchId = RoutingXml::number(_routing, element, "switch", elementWhere);
    unsigned number = RoutingXml::number(_routing, element, "port", elementWhere);
    ManagedSwitchPort* port = getPort(switchId, number);
    if (!port)
        RoutingXml::fail(_routing, element, elementWhere,
                         "no port " + std::to_string(number) + " on switch " + std::to_string(switchId));
    return *port;
}

void SwitchManager::parseCpuPort(xmlNodePtr root)
{
    std::vector<xmlNodePtr> elements = RoutingXml::children(root, "cpuPort");
    // Zero cpuPort elements fail just like two, and the error is reported at the root.
    if (elements.size() != 1)
        RoutingXml::fail(_routing, root, where, "needs exactly one cpuPort element");
    _cpuPort = &portOf(elements.front(), where);
}

void SwitchManager::parseVlans(xmlNodePtr root)
{
    for (xmlNodePtr vlans : RoutingXml::children(root, "vlans")) {
        for (xmlNodePtr element : RoutingXml::children(vlans, "vlan")) {
            unsigned id = RoutingXml::number(_routing, element, "id", where);
            unsigned type = RoutingXml::number(_routing, element, "type", where);
            if (id > Vlan::maximumId)
                RoutingXml::fail(_routing, element, where, "VLAN id " + std::to_string(id) + " is above 4095");
            if (type < Vlan::general || type > Vlan::management)
                RoutingXml::fail(_routing, element, where, "unknown VLAN type " + std::to_string(type));
            if (_vlans.count(id))
                RoutingXml::fail(_routing, element, where, "VLAN " + std::to_string(id) + " given twice");
            auto vlan = std::make_unique<Vlan>(id, static_cast<Vlan::Type>(type),
                                               RoutingXml::attribute(element, "name").value_or(""));
            for (xmlNodePtr member : RoutingXml::children(element, "member")) {
                // A port listed twice in one VLAN makes addPort return false, which fails the
                // parse.
                if (!vlan->addPort(portOf(member, where), egressOf(_routing, member)))
                    RoutingXml::fail(_routing, member, where, "port is a member twice");
            }
            // The VLAN is stored only after all its members were added, since a failure throws
            // before this line.
            _vlans[id] = std::move(vlan);
        }
    }
}

ManagedSwitch* SwitchManager::getSwitch(unsigned switchId) const
{
    auto found = _switches.find(switchId);
    return found == _switches.end() ? nullptr : found->second.get();
}

ManagedSwitchPort* SwitchManager::getPort(unsigned switchId, unsigned port) const
{
    ManagedSwitch* chip = getSwitch(switchId);
    return chip ? chip->getPort(port) : nullptr;
}

Vlan* SwitchManager::getVlan(unsigned id) const
{
    auto found = _vlans.find(id);
    return found == _vlans.end() ? nullptr : found->second.get();
}

void SwitchManager::setUpPorts(bool phyFacing)
{
    for (const auto& [id, chip] : _switches) {
        for (unsigned number = 0; number < chip->getNumberOfPorts(); ++number) {
            ManagedSwitchPort* port = chip->getPort(number);
            const auto& settings = port->getSettings();
            // Ports without settings, or on the other side of the PHY split, are left as they are.
            if (!settings || port->facesPhy() != phyFacing)
                continue;
            // A failed set-up is logged, and the remaining ports are still set up.
            if (!port->setup(settings->speed, settings->duplex, settings->flowControl, settings->link))
                _application.error("SwitchManager::start switch %u port %u set-up failed\n", id, number);
        }
    }
}

void SwitchManager::loadVlans()
{
    for (const auto& [vlanId, vlan] : _vlans) {
        std::map<unsigned, ManagedSwitch::VlanMembers> perSwitch;
        // Members are regrouped by switch id so that each switch gets one writeVlan holding only
        // its own ports. For example, VLAN 10 with ports on switches 0 and 1 causes two writes.
        for (const auto& [key, member] : vlan->getVlanPorts())
            perSwitch[key.first][key.second] = member->getEgress();
        for (const auto& [switchId, members] : perSwitch) {
            if (!_switches.at(switchId)->writeVlan(vlanId, members))
                _application.error("SwitchManager::start VLAN %u on switch %u failed\n", vlanId, switchId);
        }
    }
}

void SwitchManager::start(const CallbackFunctions& callbacks)
{
    _application.information("SwitchManager::start setting up %zu switches\n", _switches.size());
    // Only ports that do not face a PHY are set up here; the others are set up by the callback
    // that phyInterfaceParsedCallbackfunctions adds.
    setUpPorts(false);
    loadVlans();
    // Callbacks run after the ports and VLANs, in list order; empty ones are skipped.
    for (const auto& callback : callbacks) {
        if (callback)
            callback();
    }
}

void SwitchManager::phyInterfaceParsedCallbackfunctions(CallbackFunctions& callbacks)
{
    // The lambda captures this, so the SwitchManager must outlive the list it is added to for as
    // long as that list can be run.
    callbacks.push_back([this] { setUpPorts(true); });
}

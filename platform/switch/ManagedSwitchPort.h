#pragma once

#include <map>
#include <optional>
#include <ostream>

class ManagedSwitch;
class VlanPort;

// One port of a switch chip: what the routing description says it faces, the VLANs it belongs
// to, and the chip operations on it.
class ManagedSwitchPort {
public:
    // What the port faces; the numbers are those of the routing description.
    enum PortType { unused = 0, ethernet = 1, aes50 = 2, snake = 3, cpu = 4, interSwitch = 5 };
    enum Speed { speed10 = 0, speed100 = 1, speed1000 = 2 };
    enum Duplex { fullDuplex = 1, halfDuplex = 2 };

    struct Settings {
        unsigned speed = speed100;
        unsigned duplex = fullDuplex;
        bool flowControl = true;
        bool link = true;
    };

    // Its memberships by VLAN id.
    using VlanPorts = std::map<unsigned, VlanPort*>;

    ManagedSwitchPort(ManagedSwitch& managedSwitch, unsigned number);
    ManagedSwitchPort(const ManagedSwitchPort&) = delete;
    ManagedSwitchPort& operator=(const ManagedSwitchPort&) = delete;

    PortType getType() const { return _type; }
    void setType(PortType type) { _type = type; }
    unsigned getNumber() const { return _number; }
    ManagedSwitch& getSwitch() const { return _switch; }
    const VlanPorts& getVlans() const { return _vlans; }
    void addVlan(VlanPort& membership);

    // The set-up the routing description asks for, applied by the switch manager's start.
    const std::optional<Settings>& getSettings() const { return _settings; }
    void setSettings(const Settings& settings) { _settings = settings; }
    // A port that faces a PHY is set up only once the PHYs are.
    bool facesPhy() const { return _facesPhy; }
    void setFacesPhy(bool facesPhy) { _facesPhy = facesPhy; }

    // Chip operations; false when the chip does not answer.
    bool setup(unsigned speed, unsigned duplex, bool flowControl, bool link);
    bool setLink(bool link);
    bool dumpStatistics(std::ostream& out);
    bool resetStatistics();

private:
    ManagedSwitch& _switch;
    unsigned _number;
    PortType _type = unused;
    VlanPorts _vlans;
    std::optional<Settings> _settings;
    bool _facesPhy = false;
};

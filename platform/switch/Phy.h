#pragma once

#include <utility>
#include <vector>

class ManagedSwitch;

// A PHY of the routing description: its address on the management bus of a switch chip and
// the register values it is given at start.
class Phy {
public:
    using RegisterValues = std::vector<std::pair<unsigned, unsigned>>;

    Phy(unsigned id, ManagedSwitch& bus, unsigned address, const RegisterValues& setup)
        : _id(id), _bus(bus), _address(address), _setup(setup)
    {
    }

    unsigned getId() const { return _id; }
    unsigned getAddress() const { return _address; }
    ManagedSwitch& getBus() const { return _bus; }
    const RegisterValues& getSetup() const { return _setup; }

    bool writeRegister(unsigned reg, unsigned value);
    bool readRegister(unsigned reg, unsigned& value);

private:
    unsigned _id;
    ManagedSwitch& _bus;
    unsigned _address;
    RegisterValues _setup;
};

/*
 * Holds what all switch chips share: the port objects, created once in the constructor, plus
 * refusal logging and speed names for the chip classes' register work.
 */
#include "switch/ManagedSwitch.h"

#include "framework/Application.h"

#include <stdexcept>

ManagedSwitch::ManagedSwitch(Application& application, unsigned switchId, unsigned numberOfPorts,
                             unsigned chipPorts, const std::string& chipName, bool testMode)
    : _application(application), _switchId(switchId), _chipName(chipName), _testMode(testMode)
{
    // Asking for 10 ports of an 8-port chip throws, with a message naming the chip and both
    // counts.
    if (numberOfPorts > chipPorts)
        throw std::runtime_error("ManagedSwitch::ManagedSwitch " + chipName + " has " + std::to_string(chipPorts) +
                                 " ports, not " + std::to_string(numberOfPorts));
    // Ports are numbered 0 to numberOfPorts - 1, so hasPort is a plain bounds check against this
    // list.
    for (unsigned port = 0; port < numberOfPorts; ++port)
        _ports.push_back(std::make_unique<ManagedSwitchPort>(*this, port));
}

ManagedSwitch::~ManagedSwitch() = default;

ManagedSwitchPort* ManagedSwitch::getPort(unsigned port) const
{
    return hasPort(port) ? _ports[port].get() : nullptr;
}

bool ManagedSwitch::refusePort(const char* operation, unsigned port) const
{
    _application.error("%s port %u refused: %s %u has %u ports\n", operation, port, _chipName.c_str(), _switchId,
                       getNumberOfPorts());
    return false;
}

// Any value outside the three speeds gives "?".
const char* ManagedSwitch::speedName(unsigned speed)
{
    switch (speed) {
    case ManagedSwitchPort::speed10:
        return "10";
    case ManagedSwitchPort::speed100:
        return "100";
    case ManagedSwitchPort::speed1000:
        return "1000";
    }
    return "?";
}

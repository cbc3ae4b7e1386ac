#pragma once

#include "net/NetworkInterfaceConfiguration.h"

#include <memory>
#include <string>
#include <vector>

class NetworkInterfaceBackend;
class RawEthernetSocket;

// A snapshot of the system's network interfaces, seen through a socket that must outlive it.
// Which interfaces those are is the unit's composition's to say (UnitHardware::network): in a
// host build's test mode the simulated unit's table, and nothing reaches the host.
class NetworkInterfaceConfigurations {
public:
    NetworkInterfaceConfigurations(RawEthernetSocket& socket, bool testMode);

    // Null when the snapshot has no interface of that name.
    NetworkInterfaceConfiguration* findInterfaceFromName(const std::string& name);
    const std::vector<NetworkInterfaceConfiguration>& getInterfaces() const { return _interfaces; }
    bool isTestMode() const { return _testMode; }

    // Gives the interface an IPv4 address and mask, both dotted texts; the interface and its
    // entry in the snapshot show them afterwards. Throws std::runtime_error for texts that are
    // not dotted IPv4 addresses, a mask that is not a run of leading ones, or a refusal.
    void configure(NetworkInterfaceConfiguration& interface, const std::string& address, const std::string& mask);

private:
    RawEthernetSocket& _socket;
    bool _testMode;
    std::shared_ptr<NetworkInterfaceBackend> _backend;
    std::vector<NetworkInterfaceConfiguration> _interfaces;
};

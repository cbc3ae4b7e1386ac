#pragma once

#include "EthernetInterfaceConfiguration.h"
#include "NetworkInterfaceConfigurations.h"
#include "SocketPoller.h"
#include "VlanSocket.h"

#include <cstdint>
#include <memory>
#include <string>

class SwitchManager;
class ThreadedApplication;
class Vlan;

// The unit's CPU Ethernet interface: its IP set-up from the configuration record, and the raw
// socket that will carry the AES signalling tunnel.
class CpuEthernetInterface {
public:
    explicit CpuEthernetInterface(SwitchManager& switchManager);
    ~CpuEthernetInterface();
    CpuEthernetInterface(const CpuEthernetInterface&) = delete;
    CpuEthernetInterface& operator=(const CpuEthernetInterface&) = delete;

    // Gives the configured interface its address (manual allocation) and makes a new tunnel
    // socket and interface snapshot. Throws std::runtime_error when the interface does not
    // exist; the socket and snapshot held before stay in use until a set-up succeeds.
    void setupNetworking(const EthernetInterfaceConfiguration& configuration);
    // Empty when setupNetworking would accept the configuration and leave the unit reachable
    // (see EthernetConfigurationCheck); otherwise why not. Changes nothing.
    std::string checkConfiguration(const EthernetInterfaceConfiguration& configuration) const;
    // Removes the VLAN interface if one was made and releases the socket and the snapshot.
    void unconfigureNetworking();

    // The network mask with the top length bits set, in host order; lengths over 32 give 32.
    static uint32_t maskFromLength(unsigned length);

    ThreadedApplication& getApplication() const { return _application; }
    SwitchManager& getSwitchManager() const { return _switchManager; }
    SocketPoller& getSocketPoller() { return _socketPoller; }
    VlanSocket* getVlanTunnelSocket() const { return _vlanTunnelSocket.get(); }
    Vlan* getAesSignellingVlan() const { return _aesSignellingVlan; }
    NetworkInterfaceConfigurations* getNetworkInterfaceConfigurations() const
    {
        return _networkInterfaceConfigurations.get();
    }
    const EthernetInterfaceConfiguration& getConfiguration() const { return _configuration; }

private:
    void unconfigure(bool logFinalLine);

    ThreadedApplication& _application;
    SwitchManager& _switchManager;
    std::unique_ptr<NetworkInterfaceConfigurations> _networkInterfaceConfigurations;
    std::unique_ptr<NetworkInterfaceConfiguration> _baseInterface;
    std::string _vlanInterfaceName;
    std::unique_ptr<NetworkInterfaceConfiguration> _vlanInterface;
    std::unique_ptr<VlanSocket> _vlanTunnelSocket;
    SocketPoller _socketPoller;
    EthernetInterfaceConfiguration _configuration;
    Vlan* _aesSignellingVlan = nullptr;
};

#pragma once

#include "daemon/core/VlanSocket.h"
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "net/NetworkInterfaceConfigurations.h"
#include "net/SocketPoller.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SwitchManager;
class ThreadedApplication;
class Vlan;

// The unit's CPU Ethernet interface: its IP set-up from the configuration record, and the AES
// signalling tunnel: the signalling VLAN of the routing description, its VLAN interface and the
// raw socket bound to it, which the tunnel listener (VlanTunnelListenerThread) polls.
class CpuEthernetInterface {
public:
    // Makes the tunnel socket; tests give one over a descriptor of their own.
    using VlanSocketFactory = std::function<std::unique_ptr<VlanSocket>()>;

    explicit CpuEthernetInterface(SwitchManager& switchManager, VlanSocketFactory socketFactory = nullptr);
    // Stop the tunnel listener first: it polls this object's socket.
    ~CpuEthernetInterface();
    CpuEthernetInterface(const CpuEthernetInterface&) = delete;
    CpuEthernetInterface& operator=(const CpuEthernetInterface&) = delete;

    // Gives the configured interface its address (manual allocation) and takes a new interface
    // snapshot. The tunnel socket is made by the first set-up and kept, with its binding, until
    // unconfigureNetworking: a listener may be polling it while the settings change. Throws
    // std::runtime_error when the interface does not exist; the snapshot held before then stays.
    void setupNetworking(const EthernetInterfaceConfiguration& configuration);
    // Finds the AES signalling VLAN, makes its VLAN interface (<interface>.<id>) unless it
    // exists, brings it up, binds the tunnel socket to it and adds the socket to the poller.
    // Needs a prior setupNetworking. Throws std::runtime_error (std::logic_error when the CPU
    // port is not one) and leaves the socket as it was.
    void configuringVlanInterfaces();
    // Sets the AES signalling VLAN: the first VLAN of the CPU port, in id order, that carries AES
    // signalling and has a member port facing the snake. Throws std::runtime_error when there
    // is none.
    void findAesSignellingVlan();
    // Empty when setupNetworking would accept the configuration and leave the unit reachable
    // (see EthernetConfigurationCheck); otherwise why not. Changes nothing.
    std::string checkConfiguration(const EthernetInterfaceConfiguration& configuration) const;
    // Removes the VLAN interface if one was made and releases the socket and the snapshot. The
    // listener must have stopped.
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
    // The VLAN interface the tunnel socket is bound to; null before configuringVlanInterfaces.
    const NetworkInterfaceConfiguration* getVlanInterface() const { return _vlanInterface.get(); }

private:
    void removeVlanInterface();

    ThreadedApplication& _application;
    SwitchManager& _switchManager;
    VlanSocketFactory _socketFactory;
    std::unique_ptr<NetworkInterfaceConfigurations> _networkInterfaceConfigurations;
    std::unique_ptr<NetworkInterfaceConfiguration> _baseInterface;
    std::string _vlanInterfaceName;
    std::unique_ptr<NetworkInterfaceConfiguration> _vlanInterface;
    std::unique_ptr<VlanSocket> _vlanTunnelSocket;
    SocketPoller _socketPoller;
    EthernetInterfaceConfiguration _configuration;
    Vlan* _aesSignellingVlan = nullptr;
};

/*
 * Sets up the CPU Ethernet interface and the AES signalling tunnel on it. setupNetworking takes a
 * snapshot of the system's interfaces and gives a manual address. Only once that succeeds does it
 * store the configuration, a copy of the base interface and the snapshot.
 * configuringVlanInterfaces relies on those. It finds the signalling VLAN, reuses or adds
 * "<interface>.<id>", brings it up, binds the tunnel socket to it and hands the socket to the
 * poller. checkConfiguration probes a separate snapshot and changes nothing.
 * unconfigureNetworking, also run by the destructor, undoes these steps in reverse order.
 */
#include "daemon/core/CpuEthernetInterface.h"

#include "daemon/core/EthernetConfigurationCheck.h"
#include "framework/ThreadedApplication.h"
#include "net/DottedAddress.h"
#include "switch/ManagedSwitchPort.h"
#include "switch/SwitchManager.h"
#include "switch/Vlan.h"

#include <arpa/inet.h>
#include <csignal>
#include <stdexcept>

namespace {
// The signals the application's signal handler thread waits for.
const sigset_t* terminationSignals()
{
    // Built once by the lambda; being static, the set outlives the poller that keeps a pointer to
    // it.
    static sigset_t signals = [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        return set;
    }();
    return &signals;
}

std::string dotted(uint32_t hostOrder) { return DottedAddress::format(hostOrder); }
}  // namespace

CpuEthernetInterface::CpuEthernetInterface(SwitchManager& switchManager, VlanSocketFactory socketFactory)
    : _application(switchManager.getApplication()), _switchManager(switchManager),
      _socketFactory(std::move(socketFactory)), _socketPoller(1.0, terminationSignals())
{
    // Without a factory, the tunnel socket is a plain VlanSocket.
    if (!_socketFactory)
        _socketFactory = [] { return std::make_unique<VlanSocket>(); };
}

// The destructor runs the same tear-down, so a later explicit call or a skipped one leaves nothing
// behind; each step of it first checks for null.
CpuEthernetInterface::~CpuEthernetInterface() { unconfigureNetworking(); }

// Lengths 0 and 32 or more are handled apart, because shifting a 32-bit value by 32 is undefined.
// Example for 24: 1 << 8 = 0x100, minus 1 = 0xFF, complemented = 0xFFFFFF00, that is
// 255.255.255.0.
uint32_t CpuEthernetInterface::maskFromLength(unsigned length)
{
    if (length == 0)
        return 0;
    if (length >= 32)
        return 0xFFFFFFFFu;
    return ~((1u << (32 - length)) - 1);
}

void CpuEthernetInterface::setupNetworking(const EthernetInterfaceConfiguration& configuration)
{
    _application.debug(2, "CpuEthernetInterface::configuringVlanInterfacesAction Finding network interface configurations\n");
    // The socket lives until unconfigureNetworking: the listener may be polling and reading it
    // on its own thread, and its binding to the VLAN interface stays valid.
    if (!_vlanTunnelSocket)
        _vlanTunnelSocket = _socketFactory();
    // Swapped in only once the interface is found and configured, so a failed set-up leaves the
    // working snapshot in place.
    auto snapshot = std::make_unique<NetworkInterfaceConfigurations>(*_vlanTunnelSocket, _switchManager.isTestMode());

    const std::string name = configuration.getInterfaceName();
    NetworkInterfaceConfiguration* interface = snapshot->findInterfaceFromName(name);
    // Throws before any member changes.
    if (!interface)
        throw std::runtime_error("CpuEthernetInterface::setupNetworking Interface \"" + name + "\" not found.");

    using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;
    if (configuration._ipAddressAllocation == Allocation::manual) {
        // The address is stored in network order; ntohl turns it into the host order the formatter
        // takes.
        std::string address = dotted(ntohl(configuration._ipAddress.s_addr));
        std::string mask = dotted(maskFromLength(configuration._networkMaskLength));
        _application.debug(2, "CpuEthernetInterface::setupNetworking Configure network by address and netmask\n");
        snapshot->configure(*interface, address, mask);
    } else {
        // Other allocations set no address here; only the debug line is written.
        _application.debug(2, "CpuEthernetInterface::setupNetworking Configure network by network name\n");
    }

    _configuration = configuration;
    // A copy of the entry, because the snapshot that owns it is replaced when a VLAN interface is
    // added later.
    _baseInterface = std::make_unique<NetworkInterfaceConfiguration>(*interface);
    _networkInterfaceConfigurations = std::move(snapshot);
}

void CpuEthernetInterface::findAesSignellingVlan()
{
    ManagedSwitchPort& cpuPort = _switchManager.getCpuPort();
    // Throws logic_error when the switch's CPU port is of another type.
    if (cpuPort.getType() != ManagedSwitchPort::cpu)
        throw std::logic_error("CpuEthernetInterface::findAesSignellingVlanId cpu port not a cpu port");
    const ManagedSwitchPort::VlanPorts& memberships = cpuPort.getVlans();
    _application.debug(0, "CpuEthernetInterface::findAesSignellingVlanId.  %d candidate VLANs.\n",
                       static_cast<int>(memberships.size()));
    // Both maps are ordered: VLANs by id, members by switch and port.
    for (const auto& [id, membership] : memberships) {
        Vlan& vlan = membership->getVlan();
        // A VLAN qualifies only if it carries AES signalling and has at least one member port
        // facing the snake. The first one in id order wins. On failure, a VLAN found by an earlier
        // call stays set.
        if (vlan.getType() != Vlan::aesSignalling)
            continue;
        for (const auto& [key, member] : vlan.getVlanPorts()) {
            if (member->getSwitchPort().getType() != ManagedSwitchPort::snake)
                continue;
            _aesSignellingVlan = &vlan;
            _application.debug(0, "CpuEthernetInterface::findAesSignellingVlanId AES signelling VLAN id:%d\n",
                               static_cast<int>(vlan.getId()));
            return;
        }
    }
    throw std::runtime_error("CpuEthernetInterface::findAesSignellingVlanId AES signelling VLAN not found");
}

void CpuEthernetInterface::configuringVlanInterfaces()
{
    _application.information("CpuEthernetInterface::configuringVlanInterfaces\n");
    if (!_vlanTunnelSocket || !_networkInterfaceConfigurations || !_baseInterface)
        throw std::runtime_error("CpuEthernetInterface::configuringVlanInterfaces the network is not set up");
    findAesSignellingVlan();
    // For example, interface "eth0" and VLAN 10 give "eth0.10".
    const int vlanId = static_cast<int>(_aesSignellingVlan->getId());
    const std::string interfaceName = _configuration.getInterfaceName();
    std::string vlanName = interfaceName + "." + std::to_string(vlanId);

    NetworkInterfaceConfiguration* vlanInterface = _networkInterfaceConfigurations->findInterfaceFromName(vlanName);
    if (!vlanInterface) {
        using Action = NetworkInterfaceConfiguration::VlanAction;
        // The name the system gives is used from here on. A new snapshot is taken so that the
        // added interface can be found in it.
        vlanName = _baseInterface->configureVlan(*_vlanTunnelSocket, vlanId, Action::Add);
        const bool testMode = _switchManager.isTestMode();
        auto snapshot = std::make_unique<NetworkInterfaceConfigurations>(*_vlanTunnelSocket, testMode);
        _networkInterfaceConfigurations = std::move(snapshot);
        vlanInterface = _networkInterfaceConfigurations->findInterfaceFromName(vlanName);
        if (!vlanInterface)
            throw std::runtime_error("CpuEthernetInterface::configuringVlanInterfaces VLAN interface \"" + vlanName +
                                     "\" still missing after it was added.");
    }
    // A VLAN interface made earlier on another base (the configured interface was renamed).
    if (_vlanInterface && _vlanInterface->getName() != vlanInterface->getName())
        removeVlanInterface();
    _vlanInterfaceName = vlanName;
    _vlanInterface = std::make_unique<NetworkInterfaceConfiguration>(*vlanInterface);

    _application.debug(2, "CpuEthernetInterface::configuringVlanInterfacesAction Finding interface\n");
    // The base is looked up again in the current snapshot, which may be the new one taken after
    // the add.
    NetworkInterfaceConfiguration* base = _networkInterfaceConfigurations->findInterfaceFromName(interfaceName);
    if (!base)
        throw std::runtime_error("CpuEthernetInterface::configuringVlanInterfacesAction Interface \"" +
                                 interfaceName + "\" not found.");
    _baseInterface = std::make_unique<NetworkInterfaceConfiguration>(*base);

    _application.debug(2, "CpuEthernetInterface::configuringVlanInterfaces Binding interface\n");
    // Order: the interface is brought up and the socket bound before it goes to the poller, so the
    // listener never polls an unbound socket.
    _vlanInterface->bringUp(*_vlanTunnelSocket);
    _vlanTunnelSocket->bindInterface(*_vlanInterface);
    _socketPoller.addSocket(_vlanTunnelSocket->getSocket());
}

std::string CpuEthernetInterface::checkConfiguration(const EthernetInterfaceConfiguration& configuration) const
{
    // Static checks come first; the system is queried only when they pass.
    std::string reason = EthernetConfigurationCheck::reasonToRefuse(configuration);
    if (!reason.empty())
        return reason;
    // A fresh snapshot: an interface may have come or gone since the last set-up.
    const std::string name = configuration.getInterfaceName();
    try {
        // A temporary socket of its own, not the tunnel socket, so listing interfaces leaves the
        // tunnel untouched.
        VlanSocket socket;
        NetworkInterfaceConfigurations snapshot(socket, _switchManager.isTestMode());
        if (!snapshot.findInterfaceFromName(name))
            return "interface \"" + name + "\" not found";
    } catch (const std::runtime_error& error) {
        // A failure to list interfaces becomes the refusal reason instead of an exception.
        return std::string("interfaces cannot be listed: ") + error.what();
    }
    return std::string();
}

void CpuEthernetInterface::removeVlanInterface()
{
    // Needs both _vlanInterface and _vlanTunnelSocket; both callers check them first.
    _vlanInterface->takeDown(*_vlanTunnelSocket);
    // Part of tear-down (the destructor too): a failure is logged and the rest goes on.
    try {
        // On the VLAN interface itself it removes that interface; where the system does not say
        // which VLAN an interface is, the one of the signalling VLAN on the base is removed.
        if (_vlanInterface->isVlan())
            _vlanInterface->configureVlan(*_vlanTunnelSocket, _vlanInterface->getVlanId(),
                                          NetworkInterfaceConfiguration::VlanAction::Remove);
        else if (_baseInterface && _aesSignellingVlan)
            _baseInterface->configureVlan(*_vlanTunnelSocket, static_cast<int>(_aesSignellingVlan->getId()),
                                          NetworkInterfaceConfiguration::VlanAction::Remove);
    } catch (const std::exception& error) {
        _application.error("CpuEthernetInterface::unconfigureNetworking %s\n", error.what());
    }
    // Cleared even after a failed removal, so the next tear-down does not try again.
    _vlanInterface.reset();
    _vlanInterfaceName.clear();
}

void CpuEthernetInterface::unconfigureNetworking()
{
    // The VLAN interface is removed while the socket still exists, because its removal uses it.
    if (_vlanTunnelSocket && _vlanInterface) {
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface unconfiguring _vlanTunnelSocket\n");
        removeVlanInterface();
    }
    if (_vlanTunnelSocket) {
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface deleting _vlanTunnelSocket\n");
        // Taken out of the poller before the socket is released, so the poller holds no closed
        // descriptor.
        _socketPoller.removeSocket(_vlanTunnelSocket->getSocket());
        // The snapshot keeps a reference to the socket but never uses it again once released.
        _vlanTunnelSocket.reset();
    }
    if (_networkInterfaceConfigurations) {
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface deleting _networkInterfaceConfigurations\n");
        _networkInterfaceConfigurations.reset();
    }
    _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface deleteing ");
}

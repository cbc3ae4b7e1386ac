#include "CpuEthernetInterface.h"

#include "DottedAddress.h"
#include "EthernetConfigurationCheck.h"
#include "SwitchManager.h"
#include "ThreadedApplication.h"
#include "Vlan.h"

#include <arpa/inet.h>
#include <csignal>
#include <stdexcept>

namespace {
// The signals the application's signal handler thread waits for.
const sigset_t* terminationSignals()
{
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

CpuEthernetInterface::CpuEthernetInterface(SwitchManager& switchManager)
    : _application(switchManager.getApplication()), _switchManager(switchManager),
      _socketPoller(1.0, terminationSignals())
{
}

CpuEthernetInterface::~CpuEthernetInterface() { unconfigureNetworking(); }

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
    // Built aside and swapped in only once the interface is found and configured, so a failed
    // set-up leaves the working socket and snapshot in place.
    auto socket = std::make_unique<VlanSocket>();
    auto snapshot = std::make_unique<NetworkInterfaceConfigurations>(*socket, _switchManager.isTestMode());

    const std::string name = configuration.getInterfaceName();
    NetworkInterfaceConfiguration* interface = snapshot->findInterfaceFromName(name);
    if (!interface)
        throw std::runtime_error("CpuEthernetInterface::setupNetworking Interface \"" + name + "\" not found.");

    using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;
    if (configuration._ipAddressAllocation == Allocation::manual) {
        std::string address = dotted(ntohl(configuration._ipAddress.s_addr));
        std::string mask = dotted(maskFromLength(configuration._networkMaskLength));
        _application.debug(2, "CpuEthernetInterface::setupNetworking Configure network by address and netmask\n");
        snapshot->configure(*interface, address, mask);
    } else {
        _application.debug(2, "CpuEthernetInterface::setupNetworking Configure network by network name\n");
    }

    unconfigure(false);
    _configuration = configuration;
    _baseInterface = std::make_unique<NetworkInterfaceConfiguration>(*interface);
    _vlanTunnelSocket = std::move(socket);
    _networkInterfaceConfigurations = std::move(snapshot);
}

std::string CpuEthernetInterface::checkConfiguration(const EthernetInterfaceConfiguration& configuration) const
{
    std::string reason = EthernetConfigurationCheck::reasonToRefuse(configuration);
    if (!reason.empty())
        return reason;
    // A fresh snapshot: an interface may have come or gone since the last set-up.
    const std::string name = configuration.getInterfaceName();
    try {
        VlanSocket socket;
        NetworkInterfaceConfigurations snapshot(socket, _switchManager.isTestMode());
        if (!snapshot.findInterfaceFromName(name))
            return "interface \"" + name + "\" not found";
    } catch (const std::runtime_error& error) {
        return std::string("interfaces cannot be listed: ") + error.what();
    }
    return std::string();
}

void CpuEthernetInterface::unconfigureNetworking() { unconfigure(true); }

void CpuEthernetInterface::unconfigure(bool logFinalLine)
{
    if (_vlanTunnelSocket && _vlanInterface) {
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface unconfiguring _vlanTunnelSocket\n");
        _vlanInterface->takeDown(*_vlanTunnelSocket);
        if (_aesSignellingVlan && _baseInterface)
            _baseInterface->configureVlan(*_vlanTunnelSocket, static_cast<int>(_aesSignellingVlan->getId()),
                                          NetworkInterfaceConfiguration::VlanAction::Remove);
        _vlanInterface.reset();
        _vlanInterfaceName.clear();
    }
    if (_vlanTunnelSocket) {
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface deleting _vlanTunnelSocket\n");
        _socketPoller.removeSocket(_vlanTunnelSocket->getSocket());
        // The snapshot keeps a reference to the socket but never uses it again once released.
        _vlanTunnelSocket.reset();
    }
    if (_networkInterfaceConfigurations) {
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface deleting _networkInterfaceConfigurations\n");
        _networkInterfaceConfigurations.reset();
    }
    if (logFinalLine)
        _application.debug(2, "CpuEthernetInterface::~CpuEthernetInterface deleteing ");
}

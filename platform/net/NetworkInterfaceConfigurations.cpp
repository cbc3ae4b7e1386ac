/*
 * Takes a snapshot of the interfaces from a backend and applies IPv4 address changes to them. The
 * constructor picks the backend and lists its interfaces once. Each entry shares that backend, so
 * entries and their copies reach the same table. configure validates both texts before anything is
 * sent, then changes the backend. It then updates the given object and, when that is a different
 * object, the snapshot's entry of the same name.
 */
#include "net/NetworkInterfaceConfigurations.h"

#include "framework/SystemLoggerSingleton.h"
#include "net/DottedAddress.h"
#include "net/HostNetworkInterfaceBackend.h"
#include "net/RawEthernetSocket.h"
#include "unit/UnitHardware.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace {
in_addr parse(const std::string& text, const char* what)
{
    in_addr address{};
    if (!DottedAddress::parse(text, address))
        throw std::runtime_error(std::string("NetworkInterfaceConfigurations::configure ") + what + " \"" + text +
                                 "\" is not a dotted IPv4 address");
    return address;
}

bool isContiguous(in_addr mask)
{
    uint32_t hostBits = ~ntohl(mask.s_addr);
    return (hostBits & (hostBits + 1)) == 0;
}
}  // namespace

NetworkInterfaceConfigurations::NetworkInterfaceConfigurations(RawEthernetSocket& socket, bool testMode)
    : _socket(socket), _testMode(testMode)
{
    // When the unit's composition gives no backend, the host's interfaces are used.
    _backend = UnitHardware::network(testMode);
    if (!_backend)
        _backend = HostNetworkInterfaceBackend::instance();
    for (const NetworkInterfaceDescription& description : _backend->list(socket.getSocket()))
        _interfaces.emplace_back(description, _backend);
}

NetworkInterfaceConfiguration* NetworkInterfaceConfigurations::findInterfaceFromName(const std::string& name)
{
    for (NetworkInterfaceConfiguration& interface : _interfaces)
        if (interface.getName() == name)
            return &interface;
    return nullptr;
}

void NetworkInterfaceConfigurations::configure(NetworkInterfaceConfiguration& interface, const std::string& address,
                                               const std::string& mask)
{
    // Never let a host interface reach the simulated table, nor a simulated one the host.
    if (interface.isSimulated() != _testMode)
        throw std::runtime_error("NetworkInterfaceConfigurations::configure " + interface.getName() +
                                 (_testMode ? " is a host interface and this is a test-mode snapshot"
                                            : " is simulated and this is a snapshot of the host"));
    in_addr ipAddress = parse(address, "address");
    in_addr netmask = parse(mask, "netmask");
    if (!isContiguous(netmask))
        throw std::runtime_error("NetworkInterfaceConfigurations::configure netmask \"" + mask +
                                 "\" is not a run of leading ones");
    SystemLoggerSingleton::Instance().debug(2, "NetworkInterfaceConfigurations::configure %s address %s netmask %s\n",
                                            interface.getName().c_str(), address.c_str(), mask.c_str());
    _backend->setAddress(_socket.getSocket(), interface.getDescription(), ipAddress, netmask);
    // Local state changes only after the backend accepted the change, since the backend's
    // setAddress throws on refusal.
    interface.setAddress(ipAddress, netmask);
    // The interface given may be a copy held elsewhere, such as by a bound socket, so the
    // snapshot's own entry is updated as well.
    NetworkInterfaceConfiguration* entry = findInterfaceFromName(interface.getName());
    if (entry && entry != &interface)
        entry->setAddress(ipAddress, netmask);
}

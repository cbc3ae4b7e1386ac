/*
 * Applies changes to one interface through the shared backend and keeps the local description in
 * step with what the backend accepted. Each operation passes the caller's socket descriptor to the
 * backend. Bringing an interface up and adding a VLAN throw on refusal. Taking an interface down
 * and removing a VLAN only log their failures, so tear-down paths can call them without handling
 * exceptions.
 */
#include "net/NetworkInterfaceConfiguration.h"

#include "framework/SystemLoggerSingleton.h"
#include "net/NetworkInterfaceBackend.h"
#include "net/RawEthernetSocket.h"

#include <net/if.h>

#include <stdexcept>

NetworkInterfaceConfiguration::NetworkInterfaceConfiguration(const NetworkInterfaceDescription& description,
                                                             std::shared_ptr<NetworkInterfaceBackend> backend)
    : _description(description), _backend(std::move(backend))
{
}

void NetworkInterfaceConfiguration::bringUp(RawEthernetSocket& socket)
{
    // The description is marked up only after setUp returns, so a refusal that throws leaves isUp
    // unchanged.
    _backend->setUp(socket.getSocket(), _description, true);
    _description.up = true;
    SystemLoggerSingleton::Instance().debug(2, "NetworkInterfaceConfiguration::bringUp %s\n", getName().c_str());
}

void NetworkInterfaceConfiguration::takeDown(RawEthernetSocket& socket)
{
    // Any std::exception from the backend is caught and logged, and the recorded state then stays
    // up.
    try {
        _backend->setUp(socket.getSocket(), _description, false);
        _description.up = false;
        SystemLoggerSingleton::Instance().debug(2, "NetworkInterfaceConfiguration::takeDown %s\n", getName().c_str());
    } catch (const std::exception& error) {
        SystemLoggerSingleton::Instance().error("NetworkInterfaceConfiguration::takeDown %s\n", error.what());
    }
}

std::string NetworkInterfaceConfiguration::configureVlan(RawEthernetSocket& socket, int vlanId, VlanAction action)
{
    if (vlanId < 1 || vlanId > 4094)
        throw std::runtime_error("NetworkInterfaceConfiguration::configureVlan VLAN id " + std::to_string(vlanId) +
                                 " is outside 1 to 4094");
    // Removing with this interface's own id targets the VLAN interface itself: for "eth0.100" with
    // id 100 the name stays "eth0.100" instead of becoming "eth0.100.100".
    bool self = action == VlanAction::Remove && isVlan() && getVlanId() == vlanId;
    std::string name = self ? getName() : getName() + "." + std::to_string(vlanId);
    // IFNAMSIZ counts the terminating NUL, so the longest name accepted has IFNAMSIZ - 1
    // characters.
    if (name.size() >= IFNAMSIZ)
        throw std::runtime_error("NetworkInterfaceConfiguration::configureVlan \"" + name +
                                 "\" is longer than an interface name may be");
    if (action == VlanAction::Add) {
        // The backend's name replaces the computed one, which served only for the length check.
        name = _backend->addVlan(socket.getSocket(), _description, vlanId);
        SystemLoggerSingleton::Instance().debug(2, "NetworkInterfaceConfiguration::configureVlan added %s\n",
                                                name.c_str());
        return name;
    }
    try {
        if (_backend->removeVlan(socket.getSocket(), name))
            SystemLoggerSingleton::Instance().debug(2, "NetworkInterfaceConfiguration::configureVlan removed %s\n",
                                                    name.c_str());
        else
            SystemLoggerSingleton::Instance().notice(
                "NetworkInterfaceConfiguration::configureVlan no VLAN interface %s to remove\n", name.c_str());
    } catch (const std::exception& error) {
        SystemLoggerSingleton::Instance().error("NetworkInterfaceConfiguration::configureVlan %s\n", error.what());
    }
    // The name is returned whether removal succeeded, found nothing or failed.
    return name;
}

void NetworkInterfaceConfiguration::setAddress(in_addr address, in_addr netmask)
{
    _description.address = address;
    _description.netmask = netmask;
}

/*
 * Keeps one table per process of simulated interfaces, starting as "lo" and "eth0", which the
 * NetworkInterfaceBackend calls read and change instead of the kernel's; their descriptor
 * arguments are ignored. Every public method holds _mutex for the whole call, and find relies on
 * the caller holding it. setAddress records each call in _appliedAddresses in order. addVlan
 * appends entries whose index comes from the table. wire may copy the index and hardware address
 * of a host interface into eth0, both at construction and on each reset.
 */
#include "sim/SimulatedNetworkInterfaceBackend.h"

#include "framework/SystemLoggerSingleton.h"
#include "net/DottedAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
// Only the fixed literals below are parsed; parse's result is not looked at.
in_addr dotted(const char* text)
{
    in_addr address{};
    DottedAddress::parse(text, address);
    return address;
}

std::string dotted(in_addr address) { return DottedAddress::format(address); }

// Wires the simulated interface to the host interface the environment names, if any: its index
// and hardware address. Only read from the host, through the kernel's interface list.
void wire(NetworkInterfaceDescription& simulated)
{
    // With the variable unset or empty, eth0 keeps index 2 and its factory hardware address.
    const char* name = std::getenv(SimulatedNetworkInterfaceBackend::_wiringVariable);
    if (!name || !*name)
        return;
    SystemLogger& log = SystemLoggerSingleton::Instance();
    unsigned index = if_nametoindex(name);
    ifaddrs* addresses = nullptr;
    // if_nametoindex gives 0 when no interface has that name.
    if (index == 0 || getifaddrs(&addresses) != 0) {
        log.warning("SimulatedNetworkInterfaceBackend %s=%s names no interface here: %s stays unwired\n",
                    SimulatedNetworkInterfaceBackend::_wiringVariable, name, simulated.name.c_str());
        return;
    }
    for (ifaddrs* entry = addresses; entry; entry = entry->ifa_next) {
        // Only the AF_PACKET entry carries the link-layer address; the IPv4 and IPv6 entries for
        // the same name are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || std::strcmp(entry->ifa_name, name) != 0)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // The address is copied only when its length matches eth0's six bytes; otherwise the
        // factory address stays, but index and wiredTo are still set below.
        if (link->sll_halen == simulated.hardwareAddress.size())
            std::memcpy(simulated.hardwareAddress.data(), link->sll_addr, simulated.hardwareAddress.size());
    }
    freeifaddrs(addresses);
    simulated.index = static_cast<int>(index);
    simulated.wiredTo = name;
    log.notice("SimulatedNetworkInterfaceBackend %s is wired to %s\n", simulated.name.c_str(), name);
}

std::vector<NetworkInterfaceDescription> unitInterfaces()
{
    NetworkInterfaceDescription loopback;
    loopback.name = "lo";
    loopback.index = 1;
    loopback.up = true;
    loopback.address = dotted("127.0.0.1");
    loopback.netmask = dotted("255.0.0.0");
    loopback.simulated = true;

    // The factory address; a locally administered hardware address.
    NetworkInterfaceDescription ethernet;
    ethernet.name = "eth0";
    ethernet.index = 2;
    ethernet.up = true;
    ethernet.hardwareAddress = {0x02, 0x00, 0x5a, 0x45, 0x4e, 0x01};
    ethernet.address = dotted("192.168.0.1");
    ethernet.netmask = dotted("255.255.255.0");
    ethernet.simulated = true;
    wire(ethernet);
    return {loopback, ethernet};
}
}  // namespace

std::shared_ptr<SimulatedNetworkInterfaceBackend> SimulatedNetworkInterfaceBackend::instance()
{
    // A function-local static, built once on first call; the private constructor makes this the
    // only way to get an instance.
    static std::shared_ptr<SimulatedNetworkInterfaceBackend> backend(new SimulatedNetworkInterfaceBackend());
    return backend;
}

SimulatedNetworkInterfaceBackend::SimulatedNetworkInterfaceBackend() : _interfaces(unitInterfaces()) {}

void SimulatedNetworkInterfaceBackend::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // unitInterfaces calls wire again, so a changed environment variable takes effect here.
    _interfaces = unitInterfaces();
    _appliedAddresses.clear();
    _vlansAppear = true;
}

void SimulatedNetworkInterfaceBackend::setVlansAppear(bool appear)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _vlansAppear = appear;
}

void SimulatedNetworkInterfaceBackend::addInterface(const NetworkInterfaceDescription& interface)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A replaced entry keeps its place in the table.
    NetworkInterfaceDescription added = interface;
    added.simulated = true;
    // Only the environment wires an interface to the host.
    added.wiredTo.clear();
    if (NetworkInterfaceDescription* existing = find(interface.name))
        *existing = added;
    else
        _interfaces.push_back(added);
}

std::vector<SimulatedNetworkInterfaceBackend::AppliedAddress> SimulatedNetworkInterfaceBackend::getAppliedAddresses() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _appliedAddresses;
}

std::vector<NetworkInterfaceDescription> SimulatedNetworkInterfaceBackend::list(int)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A copy is returned, so callers can iterate over it without the lock.
    return _interfaces;
}

void SimulatedNetworkInterfaceBackend::setAddress(int, const NetworkInterfaceDescription& interface, in_addr address,
                                                  in_addr netmask)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The match is by name only; the passed description's index and other fields are not used.
    NetworkInterfaceDescription* simulated = find(interface.name);
    if (!simulated)
        throw std::runtime_error("SimulatedNetworkInterfaceBackend::setAddress no simulated interface " + interface.name);
    simulated->address = address;
    simulated->netmask = netmask;
    // Every call adds one entry, repeats included, after the table has changed.
    _appliedAddresses.push_back(AppliedAddress{interface.name, dotted(address), dotted(netmask)});
    SystemLoggerSingleton::Instance().debug(2, "SimulatedNetworkInterfaceBackend::setAddress %s %s netmask %s\n",
                                            interface.name.c_str(), dotted(address).c_str(), dotted(netmask).c_str());
}

void SimulatedNetworkInterfaceBackend::setUp(int, const NetworkInterfaceDescription& interface, bool up)
{
    std::lock_guard<std::mutex> lock(_mutex);
    NetworkInterfaceDescription* simulated = find(interface.name);
    if (!simulated)
        throw std::runtime_error("SimulatedNetworkInterfaceBackend::setUp no simulated interface " + interface.name);
    simulated->up = up;
}

std::string SimulatedNetworkInterfaceBackend::addVlan(int, const NetworkInterfaceDescription& base, int vlanId)
{
    // Base "eth0" with id 100 gives "eth0.100". When that name already exists it is returned
    // without checking the base or the id.
    std::string name = base.name + "." + std::to_string(vlanId);
    std::lock_guard<std::mutex> lock(_mutex);
    if (find(name))
        return name;
    const NetworkInterfaceDescription* simulatedBase = find(base.name);
    if (!simulatedBase)
        throw std::runtime_error("SimulatedNetworkInterfaceBackend::addVlan no simulated interface " + base.name);
    // Even with VLANs not appearing, the base must exist or the call throws.
    if (!_vlansAppear)
        return name;
    NetworkInterfaceDescription vlan;
    vlan.name = name;
    vlan.index = 1;
    // One above the highest index in the table: with lo at 1 and eth0 at 2, the first VLAN gets 3.
    for (const NetworkInterfaceDescription& interface : _interfaces)
        vlan.index = std::max(vlan.index, interface.index + 1);
    vlan.hardwareAddress = simulatedBase->hardwareAddress;
    vlan.baseName = base.name;
    vlan.vlanId = vlanId;
    vlan.simulated = true;
    // Frames of a wired VLAN travel on the wired host interface, tagged in user space.
    if (!simulatedBase->wiredTo.empty()) {
        // A wired VLAN shares the base's host index, so two entries then have the same index.
        vlan.index = simulatedBase->index;
        vlan.wiredTo = simulatedBase->wiredTo;
        vlan.userSpaceVlan = true;
    }
    _interfaces.push_back(vlan);
    return name;
}

bool SimulatedNetworkInterfaceBackend::removeVlan(int, const std::string& name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto interface = _interfaces.begin(); interface != _interfaces.end(); ++interface) {
        // Only the first entry with a nonzero vlanId is removed, so entries with vlanId 0, such as
        // lo and eth0, are never removed here.
        if (interface->name == name && interface->vlanId != 0) {
            _interfaces.erase(interface);
            return true;
        }
    }
    return false;
}

NetworkInterfaceDescription* SimulatedNetworkInterfaceBackend::find(const std::string& name)
{
    for (NetworkInterfaceDescription& interface : _interfaces)
        if (interface.name == name)
            return &interface;
    return nullptr;
}

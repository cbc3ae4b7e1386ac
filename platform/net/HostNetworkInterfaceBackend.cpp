/*
 * Lists and changes host network interfaces through ioctls on a socket descriptor the caller
 * supplies, and adds or removes VLANs with the kernel's 802.1Q calls. When the kernel answers that
 * it has no VLAN support, addVlan records the VLAN in _userSpaceVlans instead. list then shows
 * such a VLAN beside its base, setUp keeps its up state in the map, setAddress refuses it and
 * removeVlan drops it. _mutex guards that map, because every caller shares the one backend from
 * instance(); kernel queries in list and addVlan's ioctls run outside the lock.
 */
#include "net/HostNetworkInterfaceBackend.h"

#include "framework/SystemLoggerSingleton.h"

#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
// Zero-filled, with the name cut to IFNAMSIZ - 1 so it keeps its terminator. Callers rebuild it
// before each ioctl because an answer overwrites the union.
ifreq request(const std::string& name)
{
    ifreq result{};
    strncpy(result.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return result;
}

std::string systemError(const std::string& what)
{
    return what + ": " + strerror(errno);
}

in_addr ipv4Of(const sockaddr& address)
{
    // Meaningful only when the kernel filled an AF_INET address, as the SIOCGIFADDR and
    // SIOCGIFNETMASK answers are read here.
    return reinterpret_cast<const sockaddr_in&>(address).sin_addr;
}

void setIpv4(sockaddr& address, in_addr value)
{
    // Built as a sockaddr_in and copied in, so the family is set and the unused bytes are zero.
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr = value;
    memcpy(&address, &ipv4, sizeof(ipv4));
}

// The kernel's VLAN interfaces (name, id, base), when its 802.1Q support is loaded.
std::map<std::string, std::pair<int, std::string>> kernelVlans()
{
    std::map<std::string, std::pair<int, std::string>> result;
    std::ifstream config("/proc/net/vlan/config");
    std::string line;
    while (std::getline(config, line)) {
        std::istringstream fields(line);
        std::string name, bar, base;
        int vlanId = 0;
        // A line such as "eth0.5 | 5 | eth0" maps eth0.5 to {5, eth0}; the bars go into a
        // throwaway string. Lines whose third field is not a number fail and are skipped, and a
        // missing file leaves the map empty.
        if (fields >> name >> bar >> vlanId >> bar >> base)
            result[name] = {vlanId, base};
    }
    return result;
}

// The kernel answers these when it cannot make VLAN interfaces at all.
bool meansNoVlanSupport(int error)
{
    return error == ENOPKG || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY;
}
}  // namespace

std::shared_ptr<HostNetworkInterfaceBackend> HostNetworkInterfaceBackend::instance()
{
    // Created on the first call; every later caller gets the same backend and so the same
    // user-space VLANs.
    static std::shared_ptr<HostNetworkInterfaceBackend> backend(new HostNetworkInterfaceBackend());
    return backend;
}

std::vector<NetworkInterfaceDescription> HostNetworkInterfaceBackend::list(int descriptor)
{
    std::vector<NetworkInterfaceDescription> interfaces;
    struct if_nameindex* names = if_nameindex();
    if (!names)
        throw std::runtime_error(systemError("HostNetworkInterfaceBackend::list cannot list the interfaces"));
    auto vlans = kernelVlans();
    // The array ends with an entry whose index is 0 and whose name is null.
    for (struct if_nameindex* entry = names; entry->if_index != 0 && entry->if_name; ++entry) {
        NetworkInterfaceDescription interface;
        interface.name = entry->if_name;
        interface.index = static_cast<int>(entry->if_index);
        ifreq query = request(interface.name);
        // Gone since the listing.
        if (ioctl(descriptor, SIOCGIFFLAGS, &query) != 0)
            continue;
        interface.up = (query.ifr_flags & IFF_UP) != 0;
        query = request(interface.name);
        // Failures of the remaining queries leave defaults, so an interface without an IPv4
        // address is still listed.
        if (ioctl(descriptor, SIOCGIFHWADDR, &query) == 0)
            memcpy(interface.hardwareAddress.data(), query.ifr_hwaddr.sa_data, interface.hardwareAddress.size());
        query = request(interface.name);
        if (ioctl(descriptor, SIOCGIFADDR, &query) == 0)
            interface.address = ipv4Of(query.ifr_addr);
        query = request(interface.name);
        if (ioctl(descriptor, SIOCGIFNETMASK, &query) == 0)
            interface.netmask = ipv4Of(query.ifr_netmask);
        auto vlan = vlans.find(interface.name);
        if (vlan != vlans.end()) {
            interface.vlanId = vlan->second.first;
            interface.baseName = vlan->second.second;
        }
        interfaces.push_back(interface);
    }
    if_freenameindex(names);

    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<NetworkInterfaceDescription> userSpace;
    // One entry for each listed interface named as the base; a user-space VLAN whose base is
    // missing is left out. The entry takes the base's index and hardware address but gets no
    // address.
    for (const auto& [name, vlan] : _userSpaceVlans) {
        for (const NetworkInterfaceDescription& base : interfaces) {
            if (base.name != vlan.baseName)
                continue;
            NetworkInterfaceDescription interface;
            interface.name = name;
            interface.index = base.index;
            interface.up = vlan.up;
            interface.hardwareAddress = base.hardwareAddress;
            interface.baseName = vlan.baseName;
            interface.vlanId = vlan.vlanId;
            interface.userSpaceVlan = true;
            userSpace.push_back(interface);
        }
    }
    interfaces.insert(interfaces.end(), userSpace.begin(), userSpace.end());
    return interfaces;
}

void HostNetworkInterfaceBackend::setAddress(int descriptor, const NetworkInterfaceDescription& interface,
                                             in_addr address, in_addr netmask)
{
    // The kernel has no interface under this name, so it is refused before any ioctl.
    if (interface.userSpaceVlan)
        throw std::runtime_error("HostNetworkInterfaceBackend::setAddress " + interface.name +
                                 " is a VLAN provided in user space and cannot hold an address");
    ifreq change = request(interface.name);
    setIpv4(change.ifr_addr, address);
    if (ioctl(descriptor, SIOCSIFADDR, &change) != 0)
        throw std::runtime_error(systemError("HostNetworkInterfaceBackend::setAddress cannot set the address of " +
                                             interface.name));
    // After the address: setting one resets the mask to its class default.
    change = request(interface.name);
    setIpv4(change.ifr_netmask, netmask);
    if (ioctl(descriptor, SIOCSIFNETMASK, &change) != 0)
        throw std::runtime_error(systemError("HostNetworkInterfaceBackend::setAddress cannot set the netmask of " +
                                             interface.name));
}

void HostNetworkInterfaceBackend::setUp(int descriptor, const NetworkInterfaceDescription& interface, bool up)
{
    if (!interface.userSpaceVlan) {
        // Kernel interfaces, kernel VLANs included, change IFF_UP directly.
        setFlagUp(descriptor, interface.name, up);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto vlan = _userSpaceVlans.find(interface.name);
        if (vlan == _userSpaceVlans.end())
            throw std::runtime_error("HostNetworkInterfaceBackend::setUp " + interface.name + " no longer exists");
        // Only the recorded state changes, under the lock; the base's ioctl runs after the lock is
        // released.
        vlan->second.up = up;
    }
    // The base carries other traffic too: it is brought up for the VLAN but never taken down.
    if (up)
        setFlagUp(descriptor, interface.baseName, true);
}

void HostNetworkInterfaceBackend::setFlagUp(int descriptor, const std::string& name, bool up)
{
    // Reads the flags first so only IFF_UP changes and every other flag is kept.
    ifreq flags = request(name);
    if (ioctl(descriptor, SIOCGIFFLAGS, &flags) != 0)
        throw std::runtime_error(systemError("HostNetworkInterfaceBackend::setUp cannot read the flags of " + name));
    if (up)
        flags.ifr_flags |= IFF_UP;
    else
        flags.ifr_flags &= ~IFF_UP;
    if (ioctl(descriptor, SIOCSIFFLAGS, &flags) != 0)
        throw std::runtime_error(
            systemError("HostNetworkInterfaceBackend::setUp cannot take " + name + (up ? " up" : " down")));
}

std::string HostNetworkInterfaceBackend::addVlan(int descriptor, const NetworkInterfaceDescription& base, int vlanId)
{
    // For example, base "eth0" with id 5 gives "eth0.5".
    std::string name = base.name + "." + std::to_string(vlanId);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Already provided in user space: the name is answered without asking the kernel again.
        if (_userSpaceVlans.count(name))
            return name;
    }
    vlan_ioctl_args naming{};
    naming.cmd = SET_VLAN_NAME_TYPE_CMD;
    naming.u.name_type = VLAN_NAME_TYPE_RAW_PLUS_VID_NO_PAD;
    // Asks the kernel to name new VLANs as base.id without padding, the name built above. The
    // result is ignored; a kernel without support shows it on the add.
    ioctl(descriptor, SIOCSIFVLAN, &naming);

    vlan_ioctl_args add{};
    add.cmd = ADD_VLAN_CMD;
    strncpy(add.device1, base.name.c_str(), sizeof(add.device1) - 1);
    add.u.VID = vlanId;
    // EEXIST counts as success, so a repeated add answers the same name.
    if (ioctl(descriptor, SIOCSIFVLAN, &add) == 0 || errno == EEXIST)
        return name;
    // Only the errors meaning no support at all fall back to user space; any other error throws.
    if (!meansNoVlanSupport(errno))
        throw std::runtime_error(systemError("HostNetworkInterfaceBackend::addVlan cannot add " + name));
    // A user-space VLAN has no kernel device for another VLAN to sit on.
    if (base.userSpaceVlan)
        throw std::runtime_error("HostNetworkInterfaceBackend::addVlan cannot add " + name + " on " + base.name +
                                 ", itself a VLAN provided in user space");
    SystemLoggerSingleton::Instance().information(
        "HostNetworkInterfaceBackend::addVlan the kernel has no 802.1Q support; %s is provided in user space\n",
        name.c_str());
    std::lock_guard<std::mutex> lock(_mutex);
    // Recorded as down; setUp brings it up.
    _userSpaceVlans[name] = UserSpaceVlan{base.name, vlanId, false};
    return name;
}

bool HostNetworkInterfaceBackend::removeVlan(int descriptor, const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // User-space VLANs are checked first; erase reports whether one existed.
        if (_userSpaceVlans.erase(name) != 0)
            return true;
    }
    vlan_ioctl_args remove{};
    remove.cmd = DEL_VLAN_CMD;
    strncpy(remove.device1, name.c_str(), sizeof(remove.device1) - 1);
    if (ioctl(descriptor, SIOCSIFVLAN, &remove) == 0)
        return true;
    // These errors answer false, meaning nothing was removed; any other error throws.
    if (errno != ENODEV && errno != EINVAL && !meansNoVlanSupport(errno))
        throw std::runtime_error(systemError("HostNetworkInterfaceBackend::removeVlan cannot remove " + name));
    return false;
}

#pragma once

#include "net/NetworkInterfaceBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// The host's interfaces, read and changed with ioctls on the caller's socket. A VLAN interface
// is the kernel's when it has 802.1Q support; otherwise it is provided in user space: it lives
// as long as this process, and sockets bound to it tag and untag frames on its base interface.
class HostNetworkInterfaceBackend : public NetworkInterfaceBackend {
public:
    // One per process: user-space VLANs outlive the snapshots that show them.
    static std::shared_ptr<HostNetworkInterfaceBackend> instance();

    std::vector<NetworkInterfaceDescription> list(int descriptor) override;
    void setAddress(int descriptor, const NetworkInterfaceDescription& interface, in_addr address,
                    in_addr netmask) override;
    void setUp(int descriptor, const NetworkInterfaceDescription& interface, bool up) override;
    std::string addVlan(int descriptor, const NetworkInterfaceDescription& base, int vlanId) override;
    bool removeVlan(int descriptor, const std::string& name) override;

private:
    struct UserSpaceVlan {
        std::string baseName;
        int vlanId;
        bool up;
    };

    HostNetworkInterfaceBackend() = default;
    void setFlagUp(int descriptor, const std::string& name, bool up);

    std::mutex _mutex;
    std::map<std::string, UserSpaceVlan> _userSpaceVlans;
};

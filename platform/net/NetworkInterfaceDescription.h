#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>

// What a snapshot knows of one network interface.
struct NetworkInterfaceDescription {
    std::string name;
    // The system's interface index; for a VLAN provided in user space, that of its base.
    int index = 0;
    bool up = false;
    std::array<uint8_t, 6> hardwareAddress{};
    // Network byte order; zero when the interface has none.
    in_addr address{};
    in_addr netmask{};
    // For a VLAN interface: the interface that carries it and the VLAN id (0: not a VLAN).
    std::string baseName;
    int vlanId = 0;
    // The kernel has no 802.1Q support: the VLAN lives in this process, on its base interface.
    bool userSpaceVlan = false;
    // Part of the test-mode interface table; the host never sees it.
    bool simulated = false;
    // For a simulated interface wired to an interface of the host: that interface's name (index
    // then holds its index). Frames of sockets bound to the simulated interface really go there;
    // addresses, links and VLANs stay simulated.
    std::string wiredTo;
};

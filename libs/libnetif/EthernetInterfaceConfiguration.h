#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>

// How the unit's CPU Ethernet port is addressed: a plain value record that the configuration
// file, the OSC handlers and the web form fill field by field.
class EthernetInterfaceConfiguration {
public:
    static constexpr std::size_t _interfaceNameSize = 16;

    enum class IpAddressAllocation : std::uint32_t {
        automatic = 1,
        manual = 2,
    };

    // Zero-filled: no user relies on it, but a record sent before it is filled then carries
    // nothing stale.
    EthernetInterfaceConfiguration() = default;
    EthernetInterfaceConfiguration(const EthernetInterfaceConfiguration&) = default;
    // Copies every field, the name bytes and the reserved words included.
    EthernetInterfaceConfiguration& operator=(const EthernetInterfaceConfiguration&) = default;

    // Equal when address, DHCP server flag, allocation and mask length are: a new interface name
    // alone is not a configuration change.
    bool operator==(const EthernetInterfaceConfiguration& other) const;
    bool operator!=(const EthernetInterfaceConfiguration& other) const { return !(*this == other); }

    // Stores the name zero-padded; refuses (false, name kept) one longer than the field.
    bool setInterfaceName(const std::string& name);
    // The name up to its first zero byte; all 16 bytes when none is zero.
    std::string getInterfaceName() const;

    char _interfaceName[_interfaceNameSize] = {};
    IpAddressAllocation _ipAddressAllocation = {};
    bool _dhcpServer = false;
    std::uint32_t _reserved1 = 0;
    // Network byte order.
    struct in_addr _ipAddress = {};
    std::uint32_t _reserved2 = 0;
    std::uint32_t _reserved3 = 0;
    std::uint32_t _networkMaskLength = 0;
};

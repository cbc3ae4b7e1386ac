/*
 * Pins the record's layout with compile-time checks and implements its comparison and its bounded,
 * zero-padded interface-name field.
 */
#include "libnetif/EthernetInterfaceConfiguration.h"

#include <cstddef>
#include <cstring>

static_assert(sizeof(bool) == 1, "the DHCP server flag is an 8-bit boolean");
static_assert(sizeof(EthernetInterfaceConfiguration::IpAddressAllocation) == 4, "the allocation is 32-bit");
// The 16-byte name comes first, so the allocation starts at byte 16.
static_assert(offsetof(EthernetInterfaceConfiguration, _ipAddressAllocation) == 16, "fields in record order");
// The checks allow padding between the fields but require the declared order.
static_assert(offsetof(EthernetInterfaceConfiguration, _dhcpServer) < offsetof(EthernetInterfaceConfiguration, _reserved1)
        && offsetof(EthernetInterfaceConfiguration, _reserved1) < offsetof(EthernetInterfaceConfiguration, _ipAddress)
        && offsetof(EthernetInterfaceConfiguration, _ipAddress) < offsetof(EthernetInterfaceConfiguration, _reserved2)
        && offsetof(EthernetInterfaceConfiguration, _reserved2) < offsetof(EthernetInterfaceConfiguration, _reserved3)
        && offsetof(EthernetInterfaceConfiguration, _reserved3)
            < offsetof(EthernetInterfaceConfiguration, _networkMaskLength),
    "fields in record order");

bool EthernetInterfaceConfiguration::operator==(const EthernetInterfaceConfiguration& other) const
{
    // The name and the three reserved words are not compared.
    return _ipAddress.s_addr == other._ipAddress.s_addr && _dhcpServer == other._dhcpServer
        && _ipAddressAllocation == other._ipAddressAllocation && _networkMaskLength == other._networkMaskLength;
}

bool EthernetInterfaceConfiguration::setInterfaceName(const std::string& name)
{
    // A name of exactly 16 bytes is accepted and then has no terminating zero.
    if (name.size() > _interfaceNameSize)
        return false;
    // Clearing the field first leaves no bytes of a longer earlier name behind the new one.
    std::memset(_interfaceName, 0, _interfaceNameSize);
    std::memcpy(_interfaceName, name.data(), name.size());
    return true;
}

std::string EthernetInterfaceConfiguration::getInterfaceName() const
{
    // strnlen stops at 16 bytes, so a full field without a zero still gives all 16 characters.
    return std::string(_interfaceName, strnlen(_interfaceName, _interfaceNameSize));
}

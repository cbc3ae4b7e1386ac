/*
 * Decides whether an address and mask length could belong to a unit, and returns the first reason
 * it could not, or an empty string. The checks run in order: the mask length range, then reserved
 * ranges judged by the first octet, then, for masks up to /30, a host part of all zeros or all
 * ones.
 */
#include "daemon/core/EthernetConfigurationCheck.h"

#include "net/DottedAddress.h"

#include <arpa/inet.h>

#include <cstdint>

namespace {
std::string dotted(const in_addr& address) { return DottedAddress::format(address); }
}  // namespace

std::string EthernetConfigurationCheck::reasonToRefuse(const EthernetInterfaceConfiguration& configuration)
{
    const uint32_t length = configuration._networkMaskLength;
    // Lengths outside 1 to 32 are refused first, so the shift by 32 - length below is always by 2
    // to 31 bits.
    if (length < 1 || length > 32)
        return "network mask length " + std::to_string(length) + " is not 1 to 32";

    // ntohl puts the first octet in the top byte, so the shifts and masks below follow dotted
    // order.
    const uint32_t address = ntohl(configuration._ipAddress.s_addr);
    const std::string text = dotted(configuration._ipAddress);
    const uint8_t first = static_cast<uint8_t>(address >> 24);
    if (first == 0)
        return "address " + text + " is not a host address (0.0.0.0/8)";
    if (first == 127)
        return "address " + text + " is a loopback address";
    if (IN_MULTICAST(address))
        return "address " + text + " is a multicast address";
    // 240.0.0.0/4 is reserved and holds the limited broadcast 255.255.255.255.
    if (first >= 240)
        return "address " + text + " is a broadcast or reserved address";
    // /31 and /32 have no network or broadcast address of their own.
    if (length <= 30) {
        const uint32_t host = address & ~(0xFFFFFFFFu << (32 - length));
        const uint32_t allOnes = ~(0xFFFFFFFFu << (32 - length));
        if (host == 0)
            return "address " + text + " is the network address of its /" + std::to_string(length);
        if (host == allOnes)
            return "address " + text + " is the broadcast address of its /" + std::to_string(length);
    }
    return std::string();
}

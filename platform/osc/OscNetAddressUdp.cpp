/*
 * Builds an IPv4 UDP socket address, keeping the receiving server beside it. The address comes
 * either from a port and text or from a ready sockaddr_in. Text goes through resolve, which tries
 * the dotted form before a name lookup. The port is range-checked and stored in network order.
 * toString gives the dotted address, and clone copies through the base pointer while keeping this
 * type.
 */
#include "osc/OscNetAddressUdp.h"

#include "net/DottedAddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <stdexcept>

namespace {
in_addr resolve(const char* address)
{
    in_addr result{};
    result.s_addr = htonl(INADDR_ANY);
    // Null yields the any-address, and text that parses as dotted needs no lookup.
    if (!address || DottedAddress::parse(address, result))
        return result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int error = getaddrinfo(address, nullptr, &hints, &found);
    if (error != 0 || !found)
        throw std::runtime_error(std::string("OscNetAddressUdp::OscNetAddressUdp cannot resolve \"") + address +
                                 "\": " + gai_strerror(error));
    // The hints ask only for IPv4, so the first result is a sockaddr_in, and its address is taken.
    result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return result;
}
}  // namespace

OscNetAddressUdp::OscNetAddressUdp(OscServerUdpBase* server, const char* address, int port)
    : OscNetAddress(server), _socketAddress{}
{
    // The range is checked before the uint16_t cast, which would otherwise turn 65536 into 0.
    if (port < 0 || port > 65535)
        throw std::runtime_error("OscNetAddressUdp::OscNetAddressUdp port " + std::to_string(port) +
                                 " out of range");
    _socketAddress.sin_family = AF_INET;
    _socketAddress.sin_port = htons(static_cast<uint16_t>(port));
    _socketAddress.sin_addr = resolve(address);
}

OscNetAddressUdp::OscNetAddressUdp(OscServerUdpBase* server, const std::string& address, int port)
    : OscNetAddressUdp(server, address.c_str(), port)
{
}

OscNetAddressUdp::OscNetAddressUdp(OscServerUdpBase* server, const sockaddr_in& socketAddress)
    : OscNetAddress(server), _socketAddress(socketAddress)
{
}

std::string OscNetAddressUdp::GetIPAddressString() const
{
    return DottedAddress::format(_socketAddress.sin_addr);
}

std::string OscNetAddressUdp::toString() const
{
    return GetIPAddressString();
}

std::unique_ptr<OscNetAddress> OscNetAddressUdp::clone() const
{
    return std::make_unique<OscNetAddressUdp>(*this);
}

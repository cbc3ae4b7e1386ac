#pragma once

#include "osc/OscNetAddress.h"

#include <netinet/in.h>

#include <string>

// An IPv4 UDP address and port, with the server that received from it or sends to it.
class OscNetAddressUdp : public OscNetAddress {
public:
    // address: dotted text, a host name (its first IPv4 address) or null for the any-address.
    // Throws std::runtime_error for a port outside 0..65535 or a name that does not resolve.
    OscNetAddressUdp(OscServerUdpBase* server, const char* address, int port);
    OscNetAddressUdp(OscServerUdpBase* server, const std::string& address, int port);
    OscNetAddressUdp(OscServerUdpBase* server, const sockaddr_in& socketAddress);
    OscNetAddressUdp(const OscNetAddressUdp& other) = default;
    OscNetAddressUdp& operator=(const OscNetAddressUdp& other) = default;

    std::string GetIPAddressString() const;
    int getPort() const { return ntohs(_socketAddress.sin_port); }
    const sockaddr_in& getSocketAddress() const { return _socketAddress; }

    // The dotted address.
    std::string toString() const override;
    std::unique_ptr<OscNetAddress> clone() const override;

private:
    sockaddr_in _socketAddress;
};

/*
 * Opens a liblo server on an IPv4 multicast group and port as soon as it is constructed,
 * optionally joined on the interface with a given address. NetworkInitUDP first validates the
 * port, group and interface text, so bad input throws std::runtime_error before any socket exists.
 * It then passes attachServer a factory for the liblo server, together with a description and the
 * error text.
 */
#include "osc/OscServerMulticast.h"

#include "net/DottedAddress.h"

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>

namespace {
bool isMulticastGroup(const std::string& text)
{
    in_addr address{};
    return DottedAddress::parse(text, address) && IN_MULTICAST(ntohl(address.s_addr));
}

bool isDottedAddress(const std::string& text)
{
    return DottedAddress::isValid(text);
}
}  // namespace

OscServerMulticast::OscServerMulticast(const std::string& interfaceAddress, const std::string& group, int port,
                                       OscSocketKeeper* keeper)
    : OscServerUdpBase(keeper), _interfaceAddress(interfaceAddress), _group(group), _requestedPort(port)
{
    NetworkInitUDP();
}

void OscServerMulticast::NetworkInitUDP()
{
    std::string port = std::to_string(_requestedPort);
    if (_requestedPort < 0 || _requestedPort > 65535)
        throw std::runtime_error("OscServerMulticast::NetworkInitUDP port " + port + " out of range");
    if (!isMulticastGroup(_group))
        throw std::runtime_error("OscServerMulticast::NetworkInitUDP \"" + _group +
                                 "\" is not an IPv4 multicast group");
    // An empty interface address means none was chosen, and liblo's plain multicast call is used.
    if (!_interfaceAddress.empty() && !isDottedAddress(_interfaceAddress))
        throw std::runtime_error("OscServerMulticast::NetworkInitUDP interface address \"" + _interfaceAddress +
                                 "\" is not a dotted IPv4 address");
    const char* interface = _interfaceAddress.empty() ? nullptr : _interfaceAddress.c_str();
    std::string on = interface ? " on " + _interfaceAddress : std::string();
    // liblo sets SO_REUSEADDR and SO_REUSEPORT on multicast sockets, so the port is shared.
    attachServer(
        "multicast " + _group + " port " + port + on,
        [&](lo_err_handler handler) {
            if (!interface)
                return lo_server_new_multicast(_group.c_str(), port.c_str(), handler);
            // The interface is given by its IPv4 address in liblo's ip argument, while the name
            // argument stays null.
            return lo_server_new_multicast_iface(_group.c_str(), port.c_str(), nullptr, interface, handler);
        },
        "OscServerMulticast::NetworkInitUDP cannot join " + _group + " port " + port + on);
    // The name takes the port from getPort() rather than the requested number.
    setName("OscServerMulticast " + _group + " port " + std::to_string(getPort()) + on);
}

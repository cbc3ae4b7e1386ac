/*
 * Opens an OSC server on a UDP port of every IPv4 address, reusing a kept socket for the same port
 * when a keeper has one.
 */
#include "osc/OscServerUnicast.h"

#include <lo/lo.h>

#include <stdexcept>
#include <string>

OscServerUnicast::OscServerUnicast(int port, OscSocketKeeper* keeper) : OscServerUdpBase(keeper), _requestedPort(port)
{
    NetworkInitUDP();
}

void OscServerUnicast::NetworkInitUDP()
{
    std::string port = std::to_string(_requestedPort);
    // The port is checked before liblo sees it, so for example 70000 throws with a clear message.
    if (_requestedPort < 0 || _requestedPort > 65535)
        throw std::runtime_error("OscServerUnicast::NetworkInitUDP port " + port + " out of range");
    // The lambda captures port by reference; this is valid because attachServer calls it before
    // returning.
    attachServer(
        "unicast port " + port,
        [&](lo_err_handler handler) { return lo_server_new_with_proto(port.c_str(), LO_UDP, handler); },
        "OscServerUnicast::NetworkInitUDP cannot open UDP port " + port);
    // The name uses the bound port, so a request for 0 gives for example "OscServerUnicast port
    // 54321".
    setName("OscServerUnicast port " + std::to_string(getPort()));
}

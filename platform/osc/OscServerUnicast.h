#pragma once

#include "osc/OscServerUdpBase.h"

// An OSC server on a UDP port of every local IPv4 address; port 0 lets the system choose.
class OscServerUnicast : public OscServerUdpBase {
public:
    // Throws std::runtime_error when the port cannot be bound. With a keeper, a socket it keeps
    // for the port is used, and the socket is given back to it at the end.
    explicit OscServerUnicast(int port, OscSocketKeeper* keeper = nullptr);

protected:
    void NetworkInitUDP() override;

private:
    int _requestedPort;
};

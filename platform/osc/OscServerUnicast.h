#pragma once

#include "OscServerUdpBase.h"

// An OSC server on a UDP port of every local IPv4 address; port 0 lets the system choose.
class OscServerUnicast : public OscServerUdpBase {
public:
    // Throws std::runtime_error when the port cannot be bound.
    explicit OscServerUnicast(int port);

protected:
    void NetworkInitUDP() override;

private:
    int _requestedPort;
};

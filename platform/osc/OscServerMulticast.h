#pragma once

#include "osc/OscServerUdpBase.h"

#include <string>

// An OSC server that joins an IPv4 multicast group on the interface with the given address
// (any interface when it is empty). Several processes of one machine may serve the same group
// and port; each receives every datagram sent to the group.
class OscServerMulticast : public OscServerUdpBase {
public:
    // Throws std::runtime_error for a group that is not multicast, an interface address that is
    // not dotted IPv4, or a group that cannot be joined. With a keeper, a socket it keeps for the
    // same group, port and interface is used (already joined), and given back to it at the end.
    OscServerMulticast(const std::string& interfaceAddress, const std::string& group, int port,
                       OscSocketKeeper* keeper = nullptr);

    const std::string& getGroup() const { return _group; }
    const std::string& getInterfaceAddress() const { return _interfaceAddress; }

protected:
    void NetworkInitUDP() override;

private:
    std::string _interfaceAddress;
    std::string _group;
    int _requestedPort;
};

#pragma once

#include "daemon/core/VlanPacket.h"
#include "net/RawEthernetSocket.h"

#include <cstdint>

// The AES signalling tunnel's raw socket: non-blocking, with the one frame it sends from.
class VlanSocket : public RawEthernetSocket {
public:
    // Throws std::runtime_error when the socket cannot be made non-blocking.
    VlanSocket();
    // Over a descriptor taken over (see RawEthernetSocket): tests capture frames through it.
    explicit VlanSocket(int descriptor);

    VlanPacket& getPacket() { return _packet; }
    // Sends the payload already in the packet (18 + length bytes). Callers hold getMutex()
    // from setVlanData to the end of send. Throws when the socket is not bound.
    int send(const uint8_t destination[6], uint16_t length, uint16_t vlanId);

private:
    void makeNonBlocking();

    VlanPacket _packet;
};

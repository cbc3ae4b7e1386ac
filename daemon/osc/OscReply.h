#pragma once

class OscNetAddress;
class WOscMessage;

// Answers a request through the server that received it, to the sender's return address.
class OscReply {
public:
    // Nothing is sent when the return address names no server or is not a UDP address.
    static void send(const WOscMessage& reply, const OscNetAddress& returnAddress);
};

#pragma once

#include "osc/WOscNetReturn.h"

#include <memory>
#include <string>

class OscServerUdpBase;

// A return address that remembers the server that received the message, so that a handler
// can answer through it. Copies share the server.
class OscNetAddress : public WOscNetReturn {
public:
    explicit OscNetAddress(OscServerUdpBase* server = nullptr);
    OscNetAddress(const OscNetAddress& other) = default;
    OscNetAddress& operator=(const OscNetAddress& other) = default;

    OscServerUdpBase* getServer() const { return _server; }
    // Empty for an address that names no transport.
    virtual std::string toString() const;
    virtual std::unique_ptr<OscNetAddress> clone() const;

private:
    OscServerUdpBase* _server;
};

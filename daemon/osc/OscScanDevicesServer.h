#pragma once

#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerMulticast.h"

#include <string>

class OscNetAddress;
class WOscMessage;
class WOscTimeTag;
class ZentarOscServer;

// The discovery server: answers the who-is-there question on the multicast group with the unit's
// I-am-here message, sent to the reply address and port the request carries.
class OscScanDevicesServer : public OscServerMulticast {
public:
    static const char* const _multicastListenerAddress;
    static constexpr int _portListenerAddress = ControlProtocol::discoveryPort;

    // interfaceAddress: the unit's address in dotted form; empty joins the group on the
    // interface the routing table gives. Throws std::runtime_error when the group cannot be joined.
    OscScanDevicesServer(const std::string& interfaceAddress, ZentarOscServer& oscServer);
    ~OscScanDevicesServer() override;

    // Requests without a reply address (string 0) and port (int 0), with a reply address that
    // is not a dotted IPv4 address (names are never looked up here) or a port outside 1..65535,
    // are logged and dropped.
    void whoIsThere(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress);

private:
    ZentarOscServer& _oscServer;
    OscServerMethodCollection _methods;
};

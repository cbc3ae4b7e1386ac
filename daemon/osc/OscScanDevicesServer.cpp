/*
 * A multicast OSC server that listens on the discovery group and port and owns a method collection
 * holding the one who-is-there handler. A request that decodes and carries a usable reply port and
 * dotted address is passed to ZentarOscServer::serverConnectionRequest; every other case is logged
 * at notice level and dropped without an answer.
 */
#include "daemon/osc/OscScanDevicesServer.h"

#include "daemon/osc/ZentarOscServer.h"
#include "framework/SystemLoggerSingleton.h"
#include "net/DottedAddress.h"
#include "osc/WOscMessage.h"

#include <functional>
#include <stdexcept>

using namespace std::placeholders;

const char* const OscScanDevicesServer::_multicastListenerAddress = ControlProtocol::discoveryGroup;

OscScanDevicesServer::OscScanDevicesServer(const std::string& interfaceAddress, ZentarOscServer& oscServer)
    : OscServerMulticast(interfaceAddress, _multicastListenerAddress, _portListenerAddress),
      _oscServer(oscServer),
      _methods(*this)
{
    _methods.addChildServerMethod(ControlProtocol::whoIsThere, std::bind(&OscScanDevicesServer::whoIsThere, this, _1, _2, _3));
    setMethodCollection(&_methods);
}

OscScanDevicesServer::~OscScanDevicesServer()
{
    // Clears the server's pointer before _methods, a member, is destroyed, so the base class never
    // holds a collection that is gone.
    setMethodCollection(nullptr);
}

void OscScanDevicesServer::whoIsThere(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    const std::optional<ControlProtocol::WhoIsThere> request = ControlProtocol::WhoIsThere::decode(message);
    if (!request) {
        log.notice("OscScanDevicesServer::whoIsThere expecting a reply address and port in message\n");
        return;
    }
    const std::string& address = request->replyAddress;
    const int32_t port = request->replyPort;
    // Rejects 0, negatives and anything above 65535 before the value reaches the connection
    // request.
    if (port < 1 || port > 65535) {
        log.notice("OscScanDevicesServer::whoIsThere reply port %d invalid\n", port);
        return;
    }
    // Only dotted addresses: a name would be looked up here, on the thread that serves control
    // and discovery, and a resolver that does not answer would stop both for seconds per request.
    if (!DottedAddress::isValid(address)) {
        log.notice("OscScanDevicesServer::whoIsThere reply address \"%s\" is not a dotted IPv4 address\n",
                   address.c_str());
        return;
    }
    try {
        _oscServer.serverConnectionRequest(address, port);
    } catch (const std::runtime_error& error) {
        log.notice("OscScanDevicesServer::whoIsThere %s\n", error.what());
    }
}

#pragma once

#include "daemon/osc/OscScanDevicesServer.h"
#include "daemon/osc/ZentarOscHandlers.h"
#include "daemon/osc/ZentarOscServerThread.h"
#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerUnicast.h"

#include <memory>
#include <mutex>
#include <string>

class OscNetAddress;
class WOscMessage;
class UnitStatusSource;
class Zentar;
class ZentarConfigurationManager;

// The daemon's OSC control: the control server on its UDP port with the method handlers,
// the discovery server on the multicast group, and the one thread that serves both.
class ZentarOscServer {
public:
    static constexpr int _serverReceivePort = ControlProtocol::controlPort;
    static constexpr double _discoveryRetrySeconds = 5.0;

    // Opens both servers and registers the handlers; nothing is served before startListener().
    // Throws std::runtime_error when the control server cannot be opened. When the group cannot
    // be joined on ipAddress (an address not, or not yet, on an interface) it is joined on the
    // interface the routing table gives, with a warning; when that fails too (no route yet) the
    // unit runs without discovery, logged, and the server thread tries again every
    // _discoveryRetrySeconds.
    ZentarOscServer(Zentar& application, const std::string& deviceType, const std::string& boardName,
                    const std::string& ipAddress, ZentarConfigurationManager& configurationManager,
                    const UnitStatusSource* statusSource = nullptr);
    // Stops the server thread before the servers and handlers it uses go.
    ~ZentarOscServer();
    ZentarOscServer(const ZentarOscServer&) = delete;
    ZentarOscServer& operator=(const ZentarOscServer&) = delete;

    // Starts the server thread, then announces the unit to the local web server's client.
    void startListener();
    void serverConnectionRequest(const std::string& address, int port);
    // Sends the I-am-here message from the discovery server's socket (from the control server's
    // while the group is not joined). Throws std::runtime_error for a port outside 0..65535 or an
    // address that does not resolve.
    void sendIAmHereMessage(const std::string& address, int port);
    // Sends from the control server; a return address that is not UDP gets nothing.
    void sendMessageToConnectedClient(WOscMessage& message, const OscNetAddress& returnAddress);

    Zentar& getApplication() const { return _application; }
    OscServerUnicast& getUnicastReceiver() { return _controlServer; }
    // Null while the group could not be joined. Only the server thread replaces it.
    OscScanDevicesServer* getScanServer() { return _discoveryServer.get(); }
    // Tries to join the group again when it is not joined; true when it is joined. For the
    // server thread.
    bool retryDiscoveryServer();
    ZentarOscServerThread& getServerThread() { return _serverThread; }
    const std::string& getDeviceType() const { return _deviceType; }
    const std::string& getBoardName() const { return _boardName; }
    const std::string& getIpAddress() const { return _ipAddress; }

private:
    // Null, logged, when the group cannot be joined at all.
    std::unique_ptr<OscScanDevicesServer> openDiscoveryServer(bool firstAttempt);

    const std::string _deviceType;
    const std::string _boardName;
    const std::string _ipAddress;
    Zentar& _application;
    ZentarOscServerThread _serverThread;
    OscServerUnicast _controlServer;
    // Guards _discoveryServer against the server thread replacing it while another thread sends.
    std::mutex _discoveryMutex;
    std::unique_ptr<OscScanDevicesServer> _discoveryServer;
    OscServerMethodCollection _methods;
    ZentarOscHandlers _handlers;
    const std::string _announceAddress = "127.0.0.1";
    const int _announcePort = ControlProtocol::clientPort;
};

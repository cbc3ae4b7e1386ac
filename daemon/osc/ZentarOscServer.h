#pragma once

#include "OscScanDevicesServer.h"
#include "OscServerMethodCollection.h"
#include "OscServerUnicast.h"
#include "ZentarOscHandlers.h"
#include "ZentarOscServerThread.h"

#include <memory>
#include <string>

class OscNetAddress;
class WOscMessage;
class Zentar;
class ZentarConfigurationManager;

// The daemon's OSC control: the control server on UDP port 10000 with the method handlers,
// the discovery server on the multicast group, and the one thread that serves both.
class ZentarOscServer {
public:
    static constexpr int _serverReceivePort = 10000;

    // Opens both servers and registers the handlers; nothing is served before startListener().
    // Throws std::runtime_error when a server cannot be opened. When the group cannot be joined
    // on ipAddress (an address not, or not yet, on an interface) it is joined on the interface
    // the routing table gives, with a warning.
    ZentarOscServer(Zentar& application, const std::string& deviceType, const std::string& boardName,
                    const std::string& ipAddress, ZentarConfigurationManager& configurationManager);
    // Stops the server thread before the servers and handlers it uses go.
    ~ZentarOscServer();
    ZentarOscServer(const ZentarOscServer&) = delete;
    ZentarOscServer& operator=(const ZentarOscServer&) = delete;

    // Starts the server thread, then announces the unit to the local web server's client.
    void startListener();
    void serverConnectionRequest(const std::string& address, int port);
    // Sends the I-am-here message from the discovery server's socket. Throws
    // std::runtime_error for a port outside 0..65535 or an address that does not resolve.
    void sendIAmHereMessage(const std::string& address, int port);
    // Sends from the control server; a return address that is not UDP gets nothing.
    void sendMessageToConnectedClient(WOscMessage& message, const OscNetAddress& returnAddress);

    Zentar& getApplication() const { return _application; }
    OscServerUnicast& getUnicastReceiver() { return _controlServer; }
    OscScanDevicesServer& getScanServer() { return *_discoveryServer; }
    ZentarOscServerThread& getServerThread() { return _serverThread; }
    const std::string& getDeviceType() const { return _deviceType; }
    const std::string& getBoardName() const { return _boardName; }
    const std::string& getIpAddress() const { return _ipAddress; }

private:
    std::unique_ptr<OscScanDevicesServer> openDiscoveryServer();

    const std::string _deviceType;
    const std::string _boardName;
    const std::string _ipAddress;
    Zentar& _application;
    ZentarOscServerThread _serverThread;
    OscServerUnicast _controlServer;
    std::unique_ptr<OscScanDevicesServer> _discoveryServer;
    OscServerMethodCollection _methods;
    ZentarOscHandlers _handlers;
    const std::string _announceAddress = "127.0.0.1";
    const int _announcePort = 10001;
};

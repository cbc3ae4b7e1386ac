/*
 * Owns the daemon's OSC endpoints and ties them to the thread that serves them. Construction opens
 * the control server on the fixed control port and tries to open the discovery server, first on
 * the unit's address and then with an empty address. It then wires the method collection, and
 * through it the handlers, onto the control server. Once started, the thread fills a missing
 * discovery server through retryDiscoveryServer. The I-am-here message leaves from the discovery
 * socket when there is one and from the control socket otherwise. One mutex keeps that choice
 * apart from the replacement.
 */
#include "daemon/osc/ZentarOscServer.h"

#include "framework/SystemLoggerSingleton.h"
#include "osc/ControlProtocol.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/WOscMessage.h"

#include <stdexcept>

ZentarOscServer::ZentarOscServer(Zentar& application, const std::string& deviceType, const std::string& boardName,
                                 const std::string& ipAddress, ZentarConfigurationManager& configurationManager,
                                 const UnitStatusSource* statusSource)
    : _deviceType(deviceType),
      _boardName(boardName),
      _ipAddress(ipAddress),
      _application(application),
      _serverThread(*this),
      _controlServer(_serverReceivePort),
      _discoveryServer(openDiscoveryServer(true)),
      _methods(_controlServer),
      _handlers(_methods, configurationManager, statusSource)
{
    // Set in the body because _methods exists only after the initialiser list; from here on, a
    // datagram polled from the control socket reaches the handlers.
    _controlServer.setMethodCollection(&_methods);
}

ZentarOscServer::~ZentarOscServer()
{
    // Members go in reverse declaration order, so the handlers and servers would be destroyed
    // before _serverThread; stopping it first keeps the thread off them.
    _serverThread.stopAndWait();
    // _methods is destroyed before _controlServer, so the server must not keep pointing at it.
    _controlServer.setMethodCollection(nullptr);
}

std::unique_ptr<OscScanDevicesServer> ZentarOscServer::openDiscoveryServer(bool firstAttempt)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    try {
        // First attempt: join the group on the unit's own address.
        return std::make_unique<OscScanDevicesServer>(_ipAddress, *this);
    } catch (const std::runtime_error& error) {
        // Discovery must work before DHCP has given the address, and in test mode, where the
        // unit's interface is simulated.
        if (firstAttempt)
            log.warning("ZentarOscServer::ZentarOscServer %s; discovery listens on the default multicast interface\n",
                        error.what());
    }
    try {
        // Second attempt with an empty address, which the warning above calls the default
        // multicast interface.
        auto server = std::make_unique<OscScanDevicesServer>(std::string(), *this);
        // Only a retry logs success; on the first call the warning already told what happened.
        if (!firstAttempt)
            log.notice("ZentarOscServer::retryDiscoveryServer discovery joined the group\n");
        return server;
    } catch (const std::runtime_error& error) {
        // A unit without a lease or a route yet still needs its audio, panel and reset button.
        if (firstAttempt)
            log.error("ZentarOscServer::ZentarOscServer %s; running without discovery, trying again every %g s\n",
                      error.what(), _discoveryRetrySeconds);
        else
            log.debug(2, "ZentarOscServer::retryDiscoveryServer %s\n", error.what());
    }
    return nullptr;
}

bool ZentarOscServer::retryDiscoveryServer()
{
    if (_discoveryServer)
        return true;
    // Opened outside the lock, so a sender waits only for the pointer swap, not for the group
    // join.
    std::unique_ptr<OscScanDevicesServer> server = openDiscoveryServer(false);
    if (!server)
        return false;
    std::lock_guard<std::mutex> lock(_discoveryMutex);
    _discoveryServer = std::move(server);
    return true;
}

void ZentarOscServer::startListener()
{
    _serverThread.start();
    serverConnectionRequest(_announceAddress, _announcePort);
}

void ZentarOscServer::serverConnectionRequest(const std::string& address, int port)
{
    sendIAmHereMessage(address, port);
}

void ZentarOscServer::sendIAmHereMessage(const std::string& address, int port)
{
    // Built before taking the lock, to keep the locked section to the choice of socket and the
    // send.
    const WOscMessage message =
        ControlProtocol::IAmHere{_deviceType, _boardName, _ipAddress, _serverReceivePort,
                                 OscInformationHandlers::oscVersionString}
            .encode();
    std::lock_guard<std::mutex> lock(_discoveryMutex);
    // The lock covers both the choice and the send, so the pointer read here is never being
    // written by retryDiscoveryServer at the same moment.
    OscServerUdpBase* sender = _discoveryServer ? static_cast<OscServerUdpBase*>(_discoveryServer.get())
                                                : static_cast<OscServerUdpBase*>(&_controlServer);
    OscNetAddressUdp destination(sender, address, port);
    sender->NetworkSend(message.GetBuffer(), message.GetBufferLen(), destination);
}

void ZentarOscServer::sendMessageToConnectedClient(WOscMessage& message, const OscNetAddress& returnAddress)
{
    // Always sent from the control socket, so a reply leaves from the port the client wrote to.
    _controlServer.NetworkSend(message.GetBuffer(), message.GetBufferLen(), &returnAddress);
}

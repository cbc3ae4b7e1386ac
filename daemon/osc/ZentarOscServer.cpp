#include "ZentarOscServer.h"

#include "OscNetAddressUdp.h"
#include "SystemLoggerSingleton.h"
#include "WOscMessage.h"

#include <stdexcept>

ZentarOscServer::ZentarOscServer(Zentar& application, const std::string& deviceType, const std::string& boardName,
                                 const std::string& ipAddress, ZentarConfigurationManager& configurationManager)
    : _deviceType(deviceType),
      _boardName(boardName),
      _ipAddress(ipAddress),
      _application(application),
      _serverThread(*this),
      _controlServer(_serverReceivePort),
      _discoveryServer(openDiscoveryServer()),
      _methods(_controlServer),
      _handlers(_methods, configurationManager)
{
    _controlServer.setMethodCollection(&_methods);
}

ZentarOscServer::~ZentarOscServer()
{
    _serverThread.stopAndWait();
    _controlServer.setMethodCollection(nullptr);
}

std::unique_ptr<OscScanDevicesServer> ZentarOscServer::openDiscoveryServer()
{
    try {
        return std::make_unique<OscScanDevicesServer>(_ipAddress, *this);
    } catch (const std::runtime_error& error) {
        // Discovery must work before DHCP has given the address, and in test mode, where the
        // unit's interface is simulated.
        SystemLoggerSingleton::Instance().warning(
            "ZentarOscServer::ZentarOscServer %s; discovery listens on the default multicast interface\n",
            error.what());
    }
    return std::make_unique<OscScanDevicesServer>(std::string(), *this);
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
    WOscMessage message("/reply/whoIsThere");
    message.Add(_deviceType);
    message.Add(_boardName);
    message.Add(_ipAddress);
    message.Add(static_cast<int32_t>(_serverReceivePort));
    message.Add(OscInformationHandlers::oscVersionString);
    OscNetAddressUdp destination(_discoveryServer.get(), address, port);
    _discoveryServer->NetworkSend(message.GetBuffer(), message.GetBufferLen(), destination);
}

void ZentarOscServer::sendMessageToConnectedClient(WOscMessage& message, const OscNetAddress& returnAddress)
{
    _controlServer.NetworkSend(message.GetBuffer(), message.GetBufferLen(), &returnAddress);
}

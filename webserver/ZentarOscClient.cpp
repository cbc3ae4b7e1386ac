#include "ZentarOscClient.h"

#include "AudioConfiguration.h"
#include "EthernetInterfaceConfiguration.h"
#include "OscNetAddressUdp.h"
#include "SystemLoggerSingleton.h"
#include "WOscMessage.h"
#include "WOscTimeTag.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <system_error>

const char* const ZentarOscClient::_productName = "zentar";
const char* const ZentarOscClient::_deviceType = "ROD50Ivuvuved";
const char* const ZentarOscClient::_discoveryGroup = "239.0.0.0";

namespace {

// How long the listening thread sleeps in poll() at most: the time it takes to see a stop request.
constexpr int pollingCycleMilliseconds = 10;

std::string dottedAddress(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

ZentarOscClient::ZentarOscClient(std::string localAddress)
    : OscServerUnicast(_clientReceivePort),
      _localAddress(std::move(localAddress)),
      _discoveryServer(_localAddress, _discoveryGroup, _discoveryPort),
      _methods(*this),
      _wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (_wakeUp < 0)
        throw std::runtime_error("ZentarOscClient::ZentarOscClient cannot make an event descriptor");
    setMethodCollection(&_methods);
    using Handler = void (ZentarOscClient::*)(const WOscMessage&, const WOscTimeTag&, const OscNetAddress&);
    const std::pair<const char*, Handler> replies[] = {
        {"/reply/info/version/software", &ZentarOscClient::applicationVersion},
        {"/reply/info/version/osc", &ZentarOscClient::oscVersion},
        {"/reply/whoIsThere", &ZentarOscClient::recievedIAmHere},
        {"/reply/info/ethernetInterface", &ZentarOscClient::cpuEthernetInterfaceReply},
        {"/reply/info/audioConfiguration", &ZentarOscClient::audioConfigurationReply},
    };
    // A copy of the member pointer for the lambda: clang 14 cannot capture a structured binding.
    for (const auto& reply : replies) {
        const auto handler = reply.second;
        _methods.addChildServerMethod(reply.first, [this, handler](const WOscMessage& message, const WOscTimeTag& tag,
                                                                   const OscNetAddress& from) { (this->*handler)(message, tag, from); });
    }
}

ZentarOscClient::~ZentarOscClient()
{
    joinListener();
    setMethodCollection(nullptr);
    close(_wakeUp);
}

void ZentarOscClient::startListening()
{
    if (_listeningThread.joinable()) {
        if (_stopRequest.load() != 1)
            return;
        // Stopped: that thread ends at once, and a new one takes over.
        _listeningThread.join();
    }
    // A stop's wake-up still pending would end the new thread's polls at once, every time.
    uint64_t pending = 0;
    if (read(_wakeUp, &pending, sizeof pending) < 0) {
        // Nothing pending.
    }
    _stopRequest = 0;
    try {
        _listeningThread = std::thread(&ZentarOscClient::runThread, this);
    } catch (const std::system_error&) {
        throw std::runtime_error("ZentarOscClient::startListening Thread could not be created.\n");
    }
}

void ZentarOscClient::stopListening()
{
    _stopRequest = 1;
    const uint64_t one = 1;
    if (write(_wakeUp, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then the thread is being woken already.
    }
}

void ZentarOscClient::joinListener()
{
    stopListening();
    if (_listeningThread.joinable() && _listeningThread.get_id() != std::this_thread::get_id())
        _listeningThread.join();
}

// Waits in poll() rather than sleeping between rounds: a reply is served the moment it arrives.
void ZentarOscClient::runThread()
{
    try {
        pollfd sockets[] = {{getSocket(), POLLIN, 0}, {_discoveryServer.getSocket(), POLLIN, 0}, {_wakeUp, POLLIN, 0}};
        while (_stopRequest.load() != 1) {
            if (poll(sockets, 3, pollingCycleMilliseconds) <= 0)
                continue;
            pollEthernet();
            _discoveryServer.pollEthernet();
        }
    } catch (const std::exception& exception) {
        SystemLoggerSingleton::Instance().error("ZentarOscClient::runThread caught %s\n", exception.what());
    }
    exitThread();
}

void ZentarOscClient::exitThread()
{
    SystemLoggerSingleton::Instance().debug(2, "ZentarOscClient::exitThread\n");
}

bool ZentarOscClient::waitUntil(Clock::time_point deadline, const std::function<bool()>& condition)
{
    std::unique_lock<std::mutex> lock(_stateMutex);
    return _stateChanged.wait_until(lock, deadline, condition);
}

void ZentarOscClient::scanForDevices()
{
    WOscMessage message("/whoIsThere");
    message.Add(_localAddress);
    message.Add(int32_t(_clientReceivePort));
    message.Add("0.0.1");
    OscNetAddressUdp group(&_discoveryServer, _discoveryGroup, _discoveryPort);
    _discoveryServer.NetworkSend(message.GetBuffer(), message.GetBufferLen(), group);
}

bool ZentarOscClient::serverIsConnected() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _connected;
}

std::string ZentarOscClient::getUnitName() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _unitName;
}

std::string ZentarOscClient::getUnitAddress() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _unitAddress;
}

int ZentarOscClient::getUnitPort() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _unitPort;
}

void ZentarOscClient::send(const std::string& address)
{
    WOscMessage message(address);
    sendToConnectedClient(message);
}

void ZentarOscClient::requestSoftwareVersion() { send("/info/version/software"); }

void ZentarOscClient::requestOscVersion() { send("/info/version/osc"); }

void ZentarOscClient::requestEthernetConfiguration() { send("/info/ethernetInterface"); }

void ZentarOscClient::requestAudioConfiguration() { send("/info/audioConfiguration"); }

void ZentarOscClient::setEthernetConfiguration(std::string interfaceName, int allocation, bool dhcpServer,
                                               std::string ipAddress, int maskLength)
{
    WOscMessage message("/info/ethernetInterface/set");
    message.Add(interfaceName);
    message.Add(int32_t(allocation));
    message.Add(dhcpServer);
    message.Add(ipAddress);
    message.Add(int32_t(maskLength));
    sendToConnectedClient(message);
}

void ZentarOscClient::setEthernetConfiguration(EthernetInterfaceConfiguration& configuration)
{
    setEthernetConfiguration(configuration.getInterfaceName(), int(configuration._ipAddressAllocation),
                             configuration._dhcpServer, dottedAddress(configuration._ipAddress),
                             int(configuration._networkMaskLength));
}

void ZentarOscClient::setEthernetConfigurationWebInterface(EthernetInterfaceConfiguration& configuration)
{
    WOscMessage message("/info/ethernetInterface/webinterface/set");
    message.Add(dottedAddress(configuration._ipAddress));
    message.Add(int32_t(configuration._networkMaskLength));
    sendToConnectedClient(message);
}

void ZentarOscClient::setAudioConfiguration(int snakeSource, int clockSource, int portGroup, int sampleRate)
{
    WOscMessage message("/info/audioConfiguration/set");
    message.Add(int32_t(snakeSource));
    message.Add(int32_t(clockSource));
    message.Add(int32_t(portGroup));
    message.Add(int32_t(sampleRate));
    sendToConnectedClient(message);
}

void ZentarOscClient::setAudioConfiguration(AudioConfiguration& configuration)
{
    setAudioConfiguration(configuration.snakeSource, configuration.clockSource,
                          int(configuration.Aes50SyncAutoHuntPortGroup), configuration.sampleRate);
}

void ZentarOscClient::sendToConnectedClient(WOscMessage& message)
{
    std::string address;
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (!_connected)
            return;
        address = _unitAddress;
        port = _unitPort;
    }
    OscNetAddressUdp destination(this, address, port);
    NetworkSend(message.GetBuffer(), message.GetBufferLen(), destination);
}

void ZentarOscClient::recievedIAmHere(const WOscMessage& message, const WOscTimeTag&,
                                      const OscNetAddress& returnAddress)
{
    if (message.GetNumStrings() < 2)
        return;
    const std::string deviceType = message.GetString(0).ToString();
    const std::string product = message.GetString(1).ToString();
    if (deviceType != _deviceType || product != _productName) {
        std::cout << "Cannot Control Product " << product << std::endl;
        return;
    }
    auto* udp = dynamic_cast<const OscNetAddressUdp*>(&returnAddress);
    if (udp == nullptr || message.GetNumInts() < 1)
        return;
    // A port nothing can be sent to would fail every request later.
    const int32_t port = message.GetInt(0);
    if (port < 1 || port > 65535)
        return;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _unitAddress = udp->GetIPAddressString();
        _unitPort = port;
        _unitName = product;
        _connected = true;
    }
    _stateChanged.notify_all();
}

void ZentarOscClient::applicationVersion(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    if (message.GetNumStrings() >= 1)
        std::cout << "Zentar Version : " << message.GetString(0).ToString() << std::endl;
}

void ZentarOscClient::oscVersion(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    if (message.GetNumStrings() >= 1)
        std::cout << "Osc Client Version : " << message.GetString(0).ToString() << std::endl;
}

void ZentarOscClient::cpuEthernetInterfaceReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    if (message.GetNumStrings() != 2 || message.GetNumInts() != 2 || message.GetNumBools() != 1)
        return;
    std::cout << "Cpu Ethernet Interface \n"
              << "Interface         : " << message.GetString(0).ToString() << "\n"
              << "Ip Address        : " << message.GetString(1).ToString() << "\n"
              << "Netmask           : " << message.GetInt(1) << "\n"
              << "Address Allocation: " << message.GetInt(0) << "\n"
              << "DHCP              : " << (message.GetBool(0) ? 1 : 0) << std::endl;
}

void ZentarOscClient::audioConfigurationReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    if (message.GetNumInts() != 4)
        return;
    static const char* const labels[] = {
        "Snake Source                   : ",
        "Clock Source                   : ",
        "Aes50 Sync Auto Hunt Port Group: ",
        "Sample Rate                    : ",
    };
    std::cout << "Audio Configuration";
    for (int i = 0; i < 4; ++i)
        std::cout << "\n" << labels[i] << message.GetInt(i);
    std::cout << std::endl;
}

/*
 * Finds a unit of the expected product and type by multicast discovery and then exchanges unicast
 * OSC messages with it. The constructor ties each reply address to a member handler through
 * _methods. Replies are read either by a listening thread started with startListening, or, when no
 * thread is running, by waitUntil polling the two sockets on the caller's thread. The discovery
 * answer records the unit's address and port under _stateMutex and sets _connected; every later
 * request and setting goes to that address and is dropped silently until it is known. The handlers
 * notify _stateChanged after writing, which is what a thread-mode waitUntil wakes on.
 */
#include "webserver/ZentarOscClient.h"

#include "framework/SystemLoggerSingleton.h"
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "net/DottedAddress.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"
#include "ports/AudioConfiguration.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iostream>
#include <stdexcept>
#include <system_error>

const char* const ZentarOscClient::_productName = ControlProtocol::productName;
const char* const ZentarOscClient::_deviceType = ControlProtocol::deviceType;
const char* const ZentarOscClient::_discoveryGroup = ControlProtocol::discoveryGroup;

// The unicast server on _clientReceivePort receives the unit's replies, and the discovery server
// on the group sends the discovery message; both may share their sockets through the keeper.
ZentarOscClient::ZentarOscClient(std::string localAddress, OscSocketKeeper* keeper)
    : OscServerUnicast(_clientReceivePort, keeper),
      _localAddress(std::move(localAddress)),
      _discoveryServer(_localAddress, _discoveryGroup, _discoveryPort, keeper),
      _methods(*this)
{
    // Incoming messages are routed to _methods from here on; the destructor removes the route
    // again once no thread can still read.
    setMethodCollection(&_methods);
    using Handler = void (ZentarOscClient::*)(const WOscMessage&, const WOscTimeTag&, const OscNetAddress&);
    // The handlers are virtual, and calling one through a member pointer dispatches to the
    // override, so a derived page's reply handlers run in place of the printing ones below.
    const std::pair<const char*, Handler> replies[] = {
        {ControlProtocol::replySoftwareVersion, &ZentarOscClient::applicationVersion},
        {ControlProtocol::replyOscVersion, &ZentarOscClient::oscVersion},
        {ControlProtocol::replyWhoIsThere, &ZentarOscClient::recievedIAmHere},
        {ControlProtocol::replyEthernetInterface, &ZentarOscClient::cpuEthernetInterfaceReply},
        {ControlProtocol::replyAudioConfiguration, &ZentarOscClient::audioConfigurationReply},
        {ControlProtocol::replyStatus, &ZentarOscClient::statusReply},
    };
    // A copy of the member pointer for the lambda: clang 14 cannot capture a structured binding.
    for (const auto& reply : replies) {
        const auto handler = reply.second;
        _methods.addChildServerMethod(reply.first, [this, handler](const WOscMessage& message, const WOscTimeTag& tag,
                                                                   const OscNetAddress& from) { (this->*handler)(message, tag, from); });
    }
}

// Sockets through which no unit answered may be what is wrong (an interface gone and with it
// the group membership): the next client starts afresh.
ZentarOscClient::~ZentarOscClient()
{
    // The listener is joined before the sockets and the method collection it uses are touched.
    joinListener();
    if (!serverIsConnected()) {
        closeInsteadOfKeeping();
        _discoveryServer.closeInsteadOfKeeping();
    }
    setMethodCollection(nullptr);
    if (_wakeUp >= 0)
        close(_wakeUp);
}

void ZentarOscClient::startListening()
{
    // Only one listener at a time: a running thread that was not stopped is kept, and the call
    // returns.
    if (_listeningThread.joinable()) {
        if (_stopRequest.load() != 1)
            return;
        // Stopped: that thread ends at once, and a new one takes over.
        _listeningThread.join();
    }
    // Made for the first thread only: a page, served without one, needs none.
    if (_wakeUp < 0) {
        _wakeUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (_wakeUp < 0)
            throw std::runtime_error("ZentarOscClient::startListening cannot make an event descriptor");
    }
    // A stop's wake-up still pending would end the new thread's polls at once, every time.
    uint64_t pending = 0;
    // Reading an eventfd returns its whole counter and resets it to zero; with no event pending,
    // the read fails at once because the descriptor is non-blocking.
    if (read(_wakeUp, &pending, sizeof pending) < 0) {
        // Nothing pending.
    }
    // Cleared only after the drain and before the thread exists, so the new thread cannot see the
    // old stop request.
    _stopRequest = 0;
    try {
        _listeningThread = std::thread(&ZentarOscClient::runThread, this);
    } catch (const std::system_error&) {
        throw std::runtime_error("ZentarOscClient::startListening Thread could not be created.\n");
    }
}

void ZentarOscClient::stopListening()
{
    // The flag is set before the wake-up, so the thread that wakes already sees the stop when it
    // checks the loop condition.
    _stopRequest = 1;
    const uint64_t one = 1;
    if (_wakeUp >= 0 && write(_wakeUp, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then the thread is being woken already.
    }
}

void ZentarOscClient::joinListener()
{
    stopListening();
    // A thread cannot join itself (std::thread throws), so a stop from within a handler only
    // requests the end. A second call after the join finds nothing joinable.
    if (_listeningThread.joinable() && _listeningThread.get_id() != std::this_thread::get_id())
        _listeningThread.join();
}

// Waits in poll() rather than sleeping between rounds: a reply is served the moment it arrives,
// and a stop request (the wake-up descriptor) ends the wait at once, so there is no time-out.
void ZentarOscClient::runThread()
{
    try {
        // Only the first two descriptors are read. The wake-up descriptor is never drained here,
        // so after a stop each poll returns at once until the loop ends.
        pollfd sockets[] = {{getSocket(), POLLIN, 0}, {_discoveryServer.getSocket(), POLLIN, 0}, {_wakeUp, POLLIN, 0}};
        while (_stopRequest.load() != 1) {
            // An interrupted poll returns -1 and simply goes around again, rechecking the stop
            // flag.
            if (poll(sockets, 3, -1) <= 0)
                continue;
            // Both servers are polled on any wake-up, whichever descriptor was ready.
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
    // With a running listener, the handlers run on that thread and notify _stateChanged, so a
    // condition-variable wait is enough; the condition is checked under the lock, as the handlers
    // write under it.
    if (_listeningThread.joinable() && _stopRequest.load() != 1) {
        std::unique_lock<std::mutex> lock(_stateMutex);
        return _stateChanged.wait_until(lock, deadline, condition);
    }
    // With no listener, the caller reads the sockets itself between checks of the condition.
    pollfd sockets[] = {{getSocket(), POLLIN, 0}, {_discoveryServer.getSocket(), POLLIN, 0}};
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_stateMutex);
            if (condition())
                return true;
        }
        // Rounded up, so that, for example, 0.4 ms left polls for 1 ms rather than 0, which would
        // return at once and spin. The value is also capped at INT_MAX, poll's largest timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Past the deadline, or after a real poll error, the condition gets one last check. A
        // timed-out poll returns 0 with no revents set, so the next pass finds the deadline
        // passed.
        if (left <= 0 || (poll(sockets, 2, static_cast<int>(std::min<decltype(left)>(left, INT_MAX))) < 0 &&
                          errno != EINTR)) {
            std::lock_guard<std::mutex> lock(_stateMutex);
            return condition();
        }
        // The handlers take _stateMutex themselves. Only a socket with something waiting is
        // read, one datagram at a time: the next poll sees at once whether more are waiting,
        // where reading on would end on a read that finds nothing.
        if (sockets[0].revents != 0)
            pollEthernet(1);
        if (sockets[1].revents != 0)
            _discoveryServer.pollEthernet(1);
    }
}

void ZentarOscClient::scanForDevices()
{
    // Discovery carries the address and port to answer to, plus the client's protocol version.
    const WOscMessage message =
        ControlProtocol::WhoIsThere{_localAddress, _clientReceivePort, ControlProtocol::clientVersion}.encode();
    // Sent to the multicast group through the discovery server's socket.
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
    // A request is an address with no arguments.
    WOscMessage message(address);
    sendToConnectedClient(message);
}

void ZentarOscClient::requestSoftwareVersion() { send(ControlProtocol::softwareVersion); }

void ZentarOscClient::requestOscVersion() { send(ControlProtocol::oscVersion); }

void ZentarOscClient::requestEthernetConfiguration() { send(ControlProtocol::ethernetInterface); }

void ZentarOscClient::requestAudioConfiguration() { send(ControlProtocol::audioConfiguration); }

void ZentarOscClient::requestStatus() { send(ControlProtocol::status); }

void ZentarOscClient::setEthernetConfiguration(std::string interfaceName, int allocation, bool dhcpServer,
                                               std::string ipAddress, int maskLength)
{
    WOscMessage message =
        ControlProtocol::EthernetInterface{std::move(interfaceName), allocation, dhcpServer, std::move(ipAddress),
                                           maskLength}
            .encode(ControlProtocol::ethernetInterfaceSet);
    sendToConnectedClient(message);
}

void ZentarOscClient::setEthernetConfiguration(EthernetInterfaceConfiguration& configuration)
{
    setEthernetConfiguration(configuration.getInterfaceName(), int(configuration._ipAddressAllocation),
                             configuration._dhcpServer, DottedAddress::format(configuration._ipAddress),
                             int(configuration._networkMaskLength));
}

void ZentarOscClient::setEthernetConfigurationWebInterface(EthernetInterfaceConfiguration& configuration)
{
    // Only the address and mask length of the record are sent.
    WOscMessage message =
        ControlProtocol::WebInterface{DottedAddress::format(configuration._ipAddress), int32_t(configuration._networkMaskLength)}
            .encode();
    sendToConnectedClient(message);
}

void ZentarOscClient::setAudioConfiguration(int snakeSource, int clockSource, int portGroup, int sampleRate)
{
    WOscMessage message =
        ControlProtocol::Audio{snakeSource, clockSource, portGroup, sampleRate}.encode(ControlProtocol::audioConfigurationSet);
    sendToConnectedClient(message);
}

void ZentarOscClient::setAudioConfiguration(AudioConfiguration& configuration)
{
    setAudioConfiguration(configuration.snakeSource, configuration.clockSource,
                          int(configuration.Aes50SyncAutoHuntPortGroup), configuration.sampleRate);
}

void ZentarOscClient::sendToConnectedClient(WOscMessage& message)
{
    // Address and port are copied under the lock and sent after it is released. Before discovery
    // has been answered, every message is dropped silently.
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
    const std::optional<ControlProtocol::IAmHere> answer = ControlProtocol::IAmHere::decode(message);
    if (!answer)
        return;
    const std::string& product = answer->boardName;
    // Answers from other products or device types are printed and ignored, so the client stays
    // unconnected and waits on.
    if (answer->deviceType != _deviceType || product != _productName) {
        std::cout << "Cannot Control Product " << product << std::endl;
        return;
    }
    // The unit's address is taken from where the answer came from, which is only known for UDP.
    auto* udp = dynamic_cast<const OscNetAddressUdp*>(&returnAddress);
    if (udp == nullptr)
        return;
    // A port nothing can be sent to (or none at all) would fail every request later.
    const int32_t port = answer->controlPort;
    if (port < 1 || port > 65535)
        return;
    {
        // A later valid answer replaces an earlier one, so the most recent unit to answer is the
        // one requests go to.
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
    // The remaining handlers print the decoded reply to standard output and keep nothing, so a
    // derived page overrides the ones whose data it needs.
    if (const std::optional<ControlProtocol::Version> version = ControlProtocol::Version::decode(message))
        std::cout << "Zentar Version : " << version->text << std::endl;
}

void ZentarOscClient::oscVersion(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    if (const std::optional<ControlProtocol::Version> version = ControlProtocol::Version::decode(message))
        std::cout << "Osc Client Version : " << version->text << std::endl;
}

void ZentarOscClient::cpuEthernetInterfaceReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    const std::optional<ControlProtocol::EthernetInterface> settings = ControlProtocol::EthernetInterface::decode(message);
    if (!settings)
        return;
    std::cout << "Cpu Ethernet Interface \n"
              << "Interface         : " << settings->interfaceName << "\n"
              << "Ip Address        : " << settings->ipAddress << "\n"
              << "Netmask           : " << settings->maskLength << "\n"
              << "Address Allocation: " << settings->allocation << "\n"
              << "DHCP              : " << (settings->dhcpServer ? 1 : 0) << std::endl;
}

void ZentarOscClient::audioConfigurationReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    const std::optional<ControlProtocol::Audio> audio = ControlProtocol::Audio::decode(message);
    if (!audio)
        return;
    std::cout << "Audio Configuration"
              << "\nSnake Source                   : " << audio->snakeSource
              << "\nClock Source                   : " << audio->clockSource
              << "\nAes50 Sync Auto Hunt Port Group: " << audio->portGroup
              << "\nSample Rate                    : " << audio->sampleRate << std::endl;
}

void ZentarOscClient::statusReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    const std::optional<ControlProtocol::Status> status = ControlProtocol::Status::decode(message);
    if (!status)
        return;
    // Each panel line is printed between '|' marks, so its leading and trailing spaces can be
    // seen.
    std::cout << "Unit Status"
              << "\nAES50 data/audio (local) : " << status->localData << "/" << status->localAudio
              << "\nAES50 data/audio (remote): " << status->remoteData << "/" << status->remoteAudio
              << "\nSnake state              : " << status->snakeState
              << "\nClock source / sync port : " << status->clockSource << "/" << status->syncPort
              << "\nSample rate              : " << status->sampleRate << "\nPanel                    : |"
              << status->lcdLine1 << "|" << status->lcdLine2 << "|" << std::endl;
}

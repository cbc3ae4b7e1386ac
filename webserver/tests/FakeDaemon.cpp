/*
 * Answers the OSC discovery and control messages the web server's client sends, on a thread of its
 * own, so tests can drive that client over loopback. The constructor wires each address to a
 * handler through record, which logs every message for received() and waitFor() and wakes waiters
 * on _changed. The handlers then reply from the stored ethernet, audio and status records, or
 * update them. Those records and the log share _mutex with the getters and setters the test thread
 * calls. The destructor sets _stop and joins the polling thread.
 */
#include "webserver/tests/FakeDaemon.h"

#include "osc/ControlProtocol.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"

#include <poll.h>

namespace {

const char* const oscVersion = "0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4";

}  // namespace

FakeDaemon::FakeDaemon(std::string deviceType, std::string boardName)
    : _deviceType(std::move(deviceType)), _boardName(std::move(boardName))
{
    // Each server has its own method collection, so discovery messages reach only whoIsThere and
    // control messages only the control handlers.
    _control.setMethodCollection(&_controlMethods);
    _discovery.setMethodCollection(&_discoveryMethods);
    // Registers a handler that records the message first and then runs action, so every address
    // appears in the log, even one whose action does nothing.
    auto on = [this](OscServerMethodCollection& methods, const char* address, auto action) {
        methods.addChildServerMethod(address, [this, action](const WOscMessage& message, const WOscTimeTag&,
                                                             const OscNetAddress& from) {
            record(message, from);
            action(message, from);
        });
    };
    on(_discoveryMethods, ControlProtocol::whoIsThere, [this](const WOscMessage& message, const OscNetAddress&) { whoIsThere(message); });
    on(_controlMethods, ControlProtocol::ethernetInterface,
       [this](const WOscMessage&, const OscNetAddress& from) { ethernetInterface(from); });
    on(_controlMethods, ControlProtocol::audioConfiguration,
       [this](const WOscMessage&, const OscNetAddress& from) { audioConfiguration(from); });
    on(_controlMethods, ControlProtocol::webInterfaceSet,
       [this](const WOscMessage& message, const OscNetAddress&) { webInterfaceSet(message); });
    // Ethernet settings are logged but change nothing.
    on(_controlMethods, ControlProtocol::ethernetInterfaceSet, [](const WOscMessage&, const OscNetAddress&) {});
    on(_controlMethods, ControlProtocol::audioConfigurationSet,
       [this](const WOscMessage& message, const OscNetAddress&) { audioSet(message); });
    // With _answerRequests off, status, ethernet and audio requests are logged but get no reply.
    on(_controlMethods, ControlProtocol::status, [this](const WOscMessage&, const OscNetAddress& from) {
        if (_answerRequests)
            reply(status().encode(), from);
    });
    on(_controlMethods, ControlProtocol::softwareVersion, [this](const WOscMessage&, const OscNetAddress& from) {
        reply(ControlProtocol::Version{"1.5.1"}.encode(ControlProtocol::replySoftwareVersion), from);
    });
    on(_controlMethods, ControlProtocol::oscVersion, [this](const WOscMessage&, const OscNetAddress& from) {
        reply(ControlProtocol::Version{oscVersion}.encode(ControlProtocol::replyOscVersion), from);
    });
    // Started last, after every handler is registered, so no message arrives before its method
    // exists.
    _thread = std::thread(&FakeDaemon::run, this);
}

FakeDaemon::~FakeDaemon()
{
    _stop = true;
    _thread.join();
}

void FakeDaemon::run()
{
    // Polls both sockets with a 10 ms timeout, so an idle loop sees _stop within about one
    // timeout.
    pollfd sockets[] = {{_control.getSocket(), POLLIN, 0}, {_discovery.getSocket(), POLLIN, 0}};
    while (!_stop) {
        if (poll(sockets, 2, 10) <= 0)
            continue;
        // Both servers are polled whenever either socket is readable.
        _discovery.pollEthernet();
        _control.pollEthernet();
    }
}

void FakeDaemon::record(const WOscMessage& message, const OscNetAddress& from)
{
    Received received;
    received.address = message.GetOscAddress();
    received.types = message.GetTypeTags();
    for (int i = 0; i < message.GetNumStrings(); ++i)
        received.strings.push_back(message.GetString(i).ToString());
    for (int i = 0; i < message.GetNumInts(); ++i)
        received.ints.push_back(message.GetInt(i));
    for (int i = 0; i < message.GetNumBools(); ++i)
        received.bools.push_back(message.GetBool(i));
    received.from = from.toString();
    // The sender's port is recorded only for UDP addresses.
    if (auto* udp = dynamic_cast<const OscNetAddressUdp*>(&from))
        received.fromPort = udp->getPort();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _received.push_back(received);
    }
    // Notified after the lock is released; waitFor rechecks the log under the lock.
    _changed.notify_all();
}

void FakeDaemon::reply(const WOscMessage& message, const OscNetAddress& to)
{
    // Replies only to UDP addresses, through the server the request came in on; any other kind of
    // address gets nothing.
    if (auto* udp = dynamic_cast<const OscNetAddressUdp*>(&to))
        to.getServer()->NetworkSend(message.GetBuffer(), message.GetBufferLen(), *udp);
}

void FakeDaemon::whoIsThere(const WOscMessage& message)
{
    const std::optional<ControlProtocol::WhoIsThere> request = ControlProtocol::WhoIsThere::decode(message);
    if (!request)
        return;
    const WOscMessage answer =
        ControlProtocol::IAmHere{_deviceType, _boardName, "127.0.0.1", ControlProtocol::controlPort, oscVersion}.encode();
    OscNetAddressUdp to(&_discovery, request->replyAddress, request->replyPort);
    _discovery.NetworkSend(answer.GetBuffer(), answer.GetBufferLen(), to);
}

void FakeDaemon::ethernetInterface(const OscNetAddress& from)
{
    if (!_answerRequests)
        return;
    const Ethernet current = ethernet();
    reply(ControlProtocol::EthernetInterface{current.interfaceName, current.allocation, current.dhcpServer,
                                             current.ipAddress, current.maskLength}
              .encode(ControlProtocol::replyEthernetInterface),
          from);
}

void FakeDaemon::audioConfiguration(const OscNetAddress& from)
{
    if (!_answerRequests)
        return;
    const Audio current = audio();
    reply(ControlProtocol::Audio{current.snakeSource, current.clockSource, current.portGroup, current.sampleRate}
              .encode(ControlProtocol::replyAudioConfiguration),
          from);
}

// Handled on the polling thread, as the daemon does: the requests behind a slow setting wait.
void FakeDaemon::webInterfaceSet(const WOscMessage& message)
{
    // The sleep runs on the polling thread, so every later message, discovery included, waits
    // behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(_setHandlingMilliseconds.load()));
    const std::optional<ControlProtocol::WebInterface> settings = ControlProtocol::WebInterface::decode(message);
    if (!settings)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    // Only the address and mask change; the interface name, allocation and DHCP flag keep their
    // values.
    _ethernet.ipAddress = settings->ipAddress;
    _ethernet.maskLength = settings->maskLength;
}

void FakeDaemon::audioSet(const WOscMessage& message)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(_setHandlingMilliseconds.load()));
    const std::optional<ControlProtocol::Audio> settings = ControlProtocol::Audio::decode(message);
    if (!settings)
        return;
    // Accepted values are snake source 1 or 2, clock source 1 to 3, port group 0 to 255, and
    // sample rate 48000 or 96000; e.g. port group 256 leaves _audio unchanged.
    const Audio requested{settings->snakeSource, settings->clockSource, settings->portGroup, settings->sampleRate};
    // Refused whole, as the daemon refuses it.
    if (requested.snakeSource < 1 || requested.snakeSource > 2 || requested.clockSource < 1 ||
        requested.clockSource > 3 || requested.portGroup < 0 || requested.portGroup > 255 ||
        (requested.sampleRate != 48000 && requested.sampleRate != 96000))
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _audio = requested;
}

FakeDaemon::Ethernet FakeDaemon::ethernet() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _ethernet;
}

FakeDaemon::Audio FakeDaemon::audio() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _audio;
}

void FakeDaemon::setEthernet(const Ethernet& ethernet)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _ethernet = ethernet;
}

ControlProtocol::Status FakeDaemon::status() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _status;
}

void FakeDaemon::setStatus(const ControlProtocol::Status& status)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _status = status;
}

void FakeDaemon::setAudio(const Audio& audio)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _audio = audio;
}

std::vector<FakeDaemon::Received> FakeDaemon::received() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

std::vector<FakeDaemon::Received> FakeDaemon::received(const std::string& address) const
{
    std::vector<Received> matching;
    // Filters a copy of the log, so the lock is not held while matching.
    for (const auto& message : received())
        if (message.address == address)
            matching.push_back(message);
    return matching;
}

bool FakeDaemon::waitFor(const std::string& address, size_t count, double seconds) const
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate counts matching messages under the lock on each wake-up. waitFor returns false
    // when count is not reached within seconds, and a count of zero is met at once.
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        size_t found = 0;
        for (const auto& message : _received)
            found += message.address == address;
        return found >= count;
    });
}

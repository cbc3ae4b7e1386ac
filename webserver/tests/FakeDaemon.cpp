#include "FakeDaemon.h"

#include "OscNetAddressUdp.h"
#include "WOscMessage.h"
#include "WOscTimeTag.h"

#include <poll.h>

FakeDaemon::FakeDaemon(std::string deviceType, std::string boardName)
    : _deviceType(std::move(deviceType)), _boardName(std::move(boardName))
{
    _control.setMethodCollection(&_controlMethods);
    _discovery.setMethodCollection(&_discoveryMethods);
    auto on = [this](OscServerMethodCollection& methods, const char* address, auto action) {
        methods.addChildServerMethod(address, [this, action](const WOscMessage& message, const WOscTimeTag&,
                                                             const OscNetAddress& from) {
            record(message, from);
            action(message, from);
        });
    };
    on(_discoveryMethods, "/whoIsThere", [this](const WOscMessage& message, const OscNetAddress&) { whoIsThere(message); });
    on(_controlMethods, "/info/ethernetInterface",
       [this](const WOscMessage&, const OscNetAddress& from) { ethernetInterface(from); });
    on(_controlMethods, "/info/audioConfiguration",
       [this](const WOscMessage&, const OscNetAddress& from) { audioConfiguration(from); });
    on(_controlMethods, "/info/ethernetInterface/webinterface/set",
       [this](const WOscMessage& message, const OscNetAddress&) { webInterfaceSet(message); });
    on(_controlMethods, "/info/ethernetInterface/set", [](const WOscMessage&, const OscNetAddress&) {});
    on(_controlMethods, "/info/audioConfiguration/set",
       [this](const WOscMessage& message, const OscNetAddress&) { audioSet(message); });
    on(_controlMethods, "/info/version/software", [this](const WOscMessage&, const OscNetAddress& from) {
        WOscMessage answer("/reply/info/version/software");
        answer.Add("1.5.1");
        reply(answer, from);
    });
    on(_controlMethods, "/info/version/osc", [this](const WOscMessage&, const OscNetAddress& from) {
        WOscMessage answer("/reply/info/version/osc");
        answer.Add("0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4");
        reply(answer, from);
    });
    _thread = std::thread(&FakeDaemon::run, this);
}

FakeDaemon::~FakeDaemon()
{
    _stop = true;
    _thread.join();
}

void FakeDaemon::run()
{
    pollfd sockets[] = {{_control.getSocket(), POLLIN, 0}, {_discovery.getSocket(), POLLIN, 0}};
    while (!_stop) {
        if (poll(sockets, 2, 10) <= 0)
            continue;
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
    if (auto* udp = dynamic_cast<const OscNetAddressUdp*>(&from))
        received.fromPort = udp->getPort();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _received.push_back(received);
    }
    _changed.notify_all();
}

void FakeDaemon::reply(const WOscMessage& message, const OscNetAddress& to)
{
    if (auto* udp = dynamic_cast<const OscNetAddressUdp*>(&to))
        to.getServer()->NetworkSend(message.GetBuffer(), message.GetBufferLen(), *udp);
}

void FakeDaemon::whoIsThere(const WOscMessage& message)
{
    if (message.GetNumStrings() < 1 || message.GetNumInts() < 1)
        return;
    WOscMessage answer("/reply/whoIsThere");
    answer.Add(_deviceType);
    answer.Add(_boardName);
    answer.Add("127.0.0.1");
    answer.Add(int32_t(10000));
    answer.Add("0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4");
    OscNetAddressUdp to(&_discovery, message.GetString(0).ToString(), message.GetInt(0));
    _discovery.NetworkSend(answer.GetBuffer(), answer.GetBufferLen(), to);
}

void FakeDaemon::ethernetInterface(const OscNetAddress& from)
{
    if (!_answerRequests)
        return;
    const Ethernet current = ethernet();
    WOscMessage answer("/reply/info/ethernetInterface");
    answer.Add(current.interfaceName);
    answer.Add(int32_t(current.allocation));
    answer.Add(current.dhcpServer);
    answer.Add(current.ipAddress);
    answer.Add(int32_t(current.maskLength));
    reply(answer, from);
}

void FakeDaemon::audioConfiguration(const OscNetAddress& from)
{
    if (!_answerRequests)
        return;
    const Audio current = audio();
    WOscMessage answer("/reply/info/audioConfiguration");
    for (int value : {current.snakeSource, current.clockSource, current.portGroup, current.sampleRate})
        answer.Add(int32_t(value));
    reply(answer, from);
}

// Handled on the polling thread, as the daemon does: the requests behind a slow setting wait.
void FakeDaemon::webInterfaceSet(const WOscMessage& message)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(_setHandlingMilliseconds.load()));
    if (message.GetNumStrings() != 1 || message.GetNumInts() != 1)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _ethernet.ipAddress = message.GetString(0).ToString();
    _ethernet.maskLength = message.GetInt(0);
}

void FakeDaemon::audioSet(const WOscMessage& message)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(_setHandlingMilliseconds.load()));
    if (message.GetNumInts() != 4)
        return;
    const Audio requested{message.GetInt(0), message.GetInt(1), message.GetInt(2), message.GetInt(3)};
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
    for (const auto& message : received())
        if (message.address == address)
            matching.push_back(message);
    return matching;
}

bool FakeDaemon::waitFor(const std::string& address, size_t count, double seconds) const
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        size_t found = 0;
        for (const auto& message : _received)
            found += message.address == address;
        return found >= count;
    });
}

#pragma once

#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerMulticast.h"
#include "osc/OscServerUnicast.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OscNetAddress;
class WOscMessage;

// A stand-in for the daemon's OSC side on its fixed ports (control, and discovery on the
// multicast group): answers discovery and the configuration requests, applies the valid settings it
// is sent to its own records, and keeps every message it receives.
class FakeDaemon {
public:
    struct Received {
        std::string address;
        std::string types;
        std::vector<std::string> strings;
        std::vector<int32_t> ints;
        std::vector<bool> bools;
        std::string from;
        int fromPort = 0;
    };

    struct Ethernet {
        std::string interfaceName = "eth0";
        int allocation = 2;
        bool dhcpServer = false;
        std::string ipAddress = "192.168.0.1";
        int maskLength = 24;
    };
    struct Audio {
        int snakeSource = 1;
        int clockSource = 1;
        int portGroup = 255;
        int sampleRate = 96000;
    };

    FakeDaemon(std::string deviceType = ControlProtocol::deviceType, std::string boardName = ControlProtocol::productName);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    // How long each setting takes to handle, and whether requests are answered at all.
    std::atomic<int> _setHandlingMilliseconds{0};
    std::atomic<bool> _answerRequests{true};

    Ethernet ethernet() const;
    Audio audio() const;
    void setEthernet(const Ethernet& ethernet);
    void setAudio(const Audio& audio);
    // What "/info/status" answers.
    ControlProtocol::Status status() const;
    void setStatus(const ControlProtocol::Status& status);

    std::vector<Received> received() const;
    // The messages to that address received so far.
    std::vector<Received> received(const std::string& address) const;
    // Waits (bounded) until that many messages to the address have arrived.
    bool waitFor(const std::string& address, size_t count, double seconds = 5.0) const;

private:
    void run();
    void record(const WOscMessage& message, const OscNetAddress& from);
    void reply(const WOscMessage& message, const OscNetAddress& to);
    void whoIsThere(const WOscMessage& message);
    void ethernetInterface(const OscNetAddress& from);
    void audioConfiguration(const OscNetAddress& from);
    void webInterfaceSet(const WOscMessage& message);
    void audioSet(const WOscMessage& message);

    std::string _deviceType;
    std::string _boardName;
    OscServerUnicast _control{ControlProtocol::controlPort};
    OscServerMulticast _discovery{"127.0.0.1", ControlProtocol::discoveryGroup, ControlProtocol::discoveryPort};
    OscServerMethodCollection _controlMethods{_control};
    OscServerMethodCollection _discoveryMethods{_discovery};

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    Ethernet _ethernet;
    Audio _audio;
    ControlProtocol::Status _status;
    std::vector<Received> _received;

    std::atomic<bool> _stop{false};
    std::thread _thread;
};

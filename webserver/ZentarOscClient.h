#pragma once

#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerMulticast.h"
#include "osc/OscServerUnicast.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class EthernetInterfaceConfiguration;
class OscNetAddress;
class WOscMessage;
class WOscTimeTag;
struct AudioConfiguration;

// The web server's side of the daemon's OSC control interface: finds a unit by multicast
// discovery, sends it requests and settings from its own UDP port and serves the replies on a
// listening thread, or, without one, on the thread that waits for them. Used by itself it
// prints the replies to standard output.
class ZentarOscClient : public OscServerUnicast {
public:
    static const char* const _productName;
    static const char* const _deviceType;
    static const char* const _discoveryGroup;
    static constexpr int _discoveryPort = ControlProtocol::discoveryPort;
    static constexpr int _clientReceivePort = ControlProtocol::clientPort;

    // With a keeper, the client's two sockets come from it when it keeps them and go back to it
    // at the end, so that clients built one after another bind and join the group once; a
    // client that found no unit closes them, and the next one opens them anew.
    explicit ZentarOscClient(std::string localAddress, OscSocketKeeper* keeper = nullptr);
    ~ZentarOscClient() override;

    // Throws std::runtime_error when the thread or its wake-up descriptor cannot be had.
    void startListening();
    void stopListening();

    void scanForDevices();
    bool serverIsConnected() const;

    void requestSoftwareVersion();
    void requestOscVersion();
    void requestEthernetConfiguration();
    void requestAudioConfiguration();
    void requestStatus();

    void setEthernetConfiguration(std::string interfaceName, int allocation, bool dhcpServer, std::string ipAddress,
                                  int maskLength);
    void setEthernetConfiguration(EthernetInterfaceConfiguration& configuration);
    void setEthernetConfigurationWebInterface(EthernetInterfaceConfiguration& configuration);
    void setAudioConfiguration(int snakeSource, int clockSource, int portGroup, int sampleRate);
    void setAudioConfiguration(AudioConfiguration& configuration);

    // Dropped without notice while no unit has been found.
    void sendToConnectedClient(WOscMessage& message);

    virtual void recievedIAmHere(const WOscMessage& message, const WOscTimeTag& timeTag,
                                 const OscNetAddress& returnAddress);
    virtual void applicationVersion(const WOscMessage& message, const WOscTimeTag& timeTag,
                                    const OscNetAddress& returnAddress);
    virtual void oscVersion(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress);
    virtual void cpuEthernetInterfaceReply(const WOscMessage& message, const WOscTimeTag& timeTag,
                                           const OscNetAddress& returnAddress);
    virtual void audioConfigurationReply(const WOscMessage& message, const WOscTimeTag& timeTag,
                                         const OscNetAddress& returnAddress);
    virtual void statusReply(const WOscMessage& message, const WOscTimeTag& timeTag,
                             const OscNetAddress& returnAddress);

    std::string getUnitName() const;
    std::string getUnitAddress() const;
    int getUnitPort() const;

protected:
    using Clock = std::chrono::steady_clock;

    // Whatever the listening thread writes and the caller reads is guarded by this lock; the
    // condition is notified after every change, so callers wait without spinning.
    mutable std::mutex _stateMutex;
    std::condition_variable _stateChanged;

    // Waits, holding _stateMutex while the condition is tested, until it holds or the deadline
    // passes; gives the condition's last value. Without a listening thread it serves the replies
    // itself meanwhile (a page's one request needs no thread of its own).
    bool waitUntil(Clock::time_point deadline, const std::function<bool()>& condition);
    // The connected flag, for a condition tested with _stateMutex held.
    bool connectedWhileLocked() const { return _connected; }
    // Stops the listening thread and waits for it; a subclass whose handlers use its own
    // members calls it in its destructor.
    void joinListener();

    void runThread();
    void exitThread();

private:
    void send(const std::string& address);

    std::string _localAddress;
    std::string _unitName;
    std::string _unitAddress;
    int _unitPort = 0;
    bool _connected = false;

    OscServerMulticast _discoveryServer;
    OscServerMethodCollection _methods;
    std::thread _listeningThread;
    std::atomic<int> _stopRequest{0};
    // Readable once a stop is requested: the listening thread ends at once, not at its next
    // polling cycle, and a page is answered without waiting for it. Made with the first
    // listening thread; read by the threads that stop it.
    std::atomic<int> _wakeUp{-1};
};

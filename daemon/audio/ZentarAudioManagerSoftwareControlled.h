#pragma once

#include "daemon/audio/AesSignellingPacket.h"
#include "daemon/audio/ZentarAudioManager.h"
#include "daemon/audio/ZentarAudioManagerAes50IoTimerEvent.h"
#include "daemon/audio/ZentarAudioManagerPollResetButtonEvent.h"
#include "daemon/core/AesSignellingPacketReceiver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CpuEthernetInterface;
class HuntingManager;
class PairedStrandPort;

// The audio manager that supervises the links itself: every 50 ms it reads every AES50 port and
// the snake link, keeps the sync port, exchanges port status with the unit at the far end of the
// snake over the signalling tunnel and follows it, and hunts for the sync port in software with
// its hunting manager. Its actions run on its own thread; the hunting manager's thread calls the
// port operations and setStatus, and the tunnel listener's thread hands it frames.
class ZentarAudioManagerSoftwareControlled : public ZentarAudioManager,
                                             public AesSignellingPacketReceiver {
public:
    enum ZentarStateId { doingAes50IoId = 10, processingAesSignellingPacketId = 11, pollResetSwitchId = 12 };

    // Seconds without a packet before the logical link counts as lost.
    static constexpr double _logicalLinkTimeoutSeconds = 1;
    // Seconds the logical link, and a port's state at both ends, must hold before reflection acts.
    static constexpr double _reflectionHoldOffSeconds = 10;
    static constexpr double _portDumpIntervalSeconds = 60;
    // The status field is written again this often besides at each change.
    static constexpr double _statusRefreshSeconds = 1;
    // The partner's ports, a letter each and a blank, at the start of the status line. Blanked
    // at the same width: one more would cut the first character of a seven-character status
    // field at the end of the line.
    static constexpr unsigned _remotePortStatusWidth = 9;

    // display may be null.
    ZentarAudioManagerSoftwareControlled(SwitchManager& switchManager, PhyManager& phyManager,
                                         CpuEthernetInterface& cpuEthernetInterface,
                                         AudioConfiguration::SampleRate sampleRate, Lcd* display, Xml& routing,
                                         bool reflection, bool testMode);
    ~ZentarAudioManagerSoftwareControlled() override;

    // The hunting manager's thread first, then this manager's.
    void stopAll();

    bool huntingIsActive() const { return _huntingActive; }
    // The group of the last set-up (255 for an empty one); for the hunting manager's thread,
    // which must not read the configuration a set-up rewrites meanwhile.
    uint32_t getHuntingGroup() const { return _huntingGroup; }
    bool isPortReflectionEnabled() const { return _reflection; }
    HuntingManager& getHuntingManager() { return *_huntingManager; }

    // Port operations over every port of every AES50 port set.
    void enableAllStrandPorts(const std::string& reason, unsigned mask);
    void disableAllStrandPorts(const std::string& reason);
    // The enable request for the partner's port of the same number, in the next packets.
    void enablePartnerPort(const StrandPort& port);
    void disablePartnerPort(const StrandPort& port);
    void putAllStrandPortsInToReset();
    void takeAllStrandPortsOutOfReset();
    void muteAllStrandPorts();
    void unmuteAllStrandPorts();

    // The status field, right-aligned on the display's last line: the reset countdown, or the
    // clock, rate and fibre fields ("R4-96-S").
    void setStatus() override;
    // The text setStatus shows (without the countdown).
    std::string statusText();
    void dumpPortStatus() override;

    // From the tunnel listener's thread: a frame becomes an event on this manager's thread; a
    // frame that is not a signalling packet is dropped with a notice.
    void generateAesSignellingPacketReceivedEvent(const unsigned char* frame, unsigned length) override;

    // Builds the next packet and sends it through the tunnel.
    void forwardAesSignalling();
    void processingAesSignellingPacketReflectRemoteStatus(const AesSignellingPacket& packet);
    void processingAesSignellingPacketDisplaySlaveStatus(const AesSignellingPacket& packet);
    // The partner's ports at the start of the display's row 1.
    void setRemotePortStatus(const AesSignellingPacket& packet);
    void clearRemotePortStatus();

    bool snakeAudioSync() const { return _snakeAudioSync; }
    bool snakeStable() const { return _snakeStable; }
    bool logicalLinkGood() const { return _logicalLinkGood; }
    // The fixed sync port's id, -1 with none.
    int getSyncPort() const { return _syncPort; }
    // The partner's sync port as received and accepted (0 to 7), -1 with none.
    int getRemoteSyncPort() const { return _remoteSyncPort; }
    bool getEnableRequest(unsigned port) const;

protected:
    std::unique_ptr<StrandPorts> createStrandPorts(unsigned count) override;
    void setupAudio(const AudioConfiguration& configuration) override;
    void startTimers() override;
    void startAudioManager(const AudioConfiguration& configuration) override;
    void connectToHardware() override;

    // Sends one encoded packet on the tunnel; tests capture it instead.
    virtual void sendAesSignellingPacket(const AesSignellingPacket::Bytes& bytes);
    // Seconds on the monotonic clock; tests substitute their own.
    virtual double now() const;

    ZentarAudioManagerAes50IoTimerEvent& getAes50IoEvent() { return _aes50IoEvent; }
    ZentarAudioManagerPollResetButtonEvent& getPollResetButtonEvent() { return _pollResetButtonEvent; }

private:
    ZentarStateId doingAes50IoAction(const Event* event);
    // Polls the reset button and shows its countdown.
    ZentarStateId pollResetSwitchAndShowAction(const Event* event);
    ZentarStateId processingAesSignellingPacketAction(const Event* event);

    void setupAes50Sync(const AudioConfiguration& configuration);
    void superviseSyncPort();
    void superviseSnake();
    void superviseLogicalLink();
    // Every snake port set has its clock forced internal.
    bool allClocksForcedInternal() const;
    void resetSnakeTransceivers(bool forceInternal, const std::string& reason);
    void setEnableRequest(unsigned port, bool enable);
    std::string clockField();
    std::string snakeClockField();
    std::string aes50ClockField();
    std::string fibreField() const;
    std::string outOfSequenceText(const Event* event, uint32_t expected) const;
    void noteRemoteChange(bool& refresh, const AesSignellingPacket& packet);
    StrandPort* firstSetPort(int port) const;
    // Copies what this tick read, for readers on other threads.
    void keepStatus();

    const bool _reflection;
    CpuEthernetInterface& _cpuEthernetInterface;
    ZentarAudioManagerAes50IoTimerEvent _aes50IoEvent;
    ZentarAudioManagerPollResetButtonEvent _pollResetButtonEvent;
    std::atomic<bool> _huntingActive{false};

    // Read by setStatus on the hunting manager's thread too: copies of the configuration's
    // fields, which the audio manager's thread rewrites at each set-up.
    std::atomic<int> _clockSource{0};
    std::atomic<int> _shownSampleRate{0};
    std::atomic<uint32_t> _huntingGroup{AudioConfiguration::allAes50Ports};
    std::atomic<bool> _snakeAudioSync{false};
    std::atomic<bool> _snakeStable{false};
    std::atomic<bool> _logicalLinkGood{false};
    std::atomic<int> _syncPort{-1};
    std::atomic<bool> _syncPortAudioGood{false};
    std::atomic<int> _remoteClockSource{0};
    std::atomic<int> _remoteSyncPort{-1};
    std::atomic<bool> _remoteSyncDataGood{false};
    std::atomic<bool> _remoteSyncAudioGood{false};
    std::atomic<bool> _remoteSynchronised{false};
    std::atomic<bool> _remoteHunting{false};
    std::atomic<bool> _remoteClockForcedInternal{true};

    // The audio manager's thread only.
    uint32_t _sendCounter = 0;
    // One before the first expected: sequence arithmetic wraps, so 0 follows it.
    uint32_t _lastReceivedSequence = 0xFFFFFFFFu;
    double _lastPacketTime = 0;
    double _logicalLinkChangeTime = -1;
    double _lastPortDumpTime = 0;
    double _lastStatusRefresh = 0;
    double _reflectionChangeTime = -1;
    unsigned _reflectedDataMask = 0;
    unsigned _reflectedAudioMask = 0;
    int _remoteClockSourceBeforePacket = 0;
    bool _tunnelDownReported = false;
    bool _resetButtonShown = false;
    bool _sendFailureReported = false;

    // The status text last shown, for both threads that show it.
    std::mutex _statusMutex;
    std::string _lastStatusText;

    // The packet last built; the hunting manager's thread writes its enable requests too.
    mutable std::mutex _outgoingMutex;
    AesSignellingPacket _outgoing;

    // Last: released first, its thread stopped before anything it calls goes.
    std::unique_ptr<HuntingManager> _huntingManager;
};

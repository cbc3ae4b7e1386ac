#pragma once

#include "daemon/audio/FpgaStatusPollTimerEvent.h"
#include "daemon/audio/ZentarAudioManager.h"
#include "daemon/audio/ZentarAudioManagerPollResetButtonEvent.h"

#include <atomic>
#include <string>

class ZentarStrandPorts;

// The audio manager the daemon builds. The FPGA hunts for the sync port itself: this manager
// writes the configured hunting group and clock mode, then reads the FPGA's status ten times a
// second and shows it on the front panel, and polls the reset button twice a second.
// What it read and showed last is kept as a status for the control server.
class ZentarAudioManagerFpgaControlled : public ZentarAudioManager {
public:
    enum ZentarStateId { checkFpgaStatusId = 10, updateLcdId = 11, pollResetSwitchId = 12 };

    // display may be null.
    ZentarAudioManagerFpgaControlled(SwitchManager& switchManager, PhyManager& phyManager,
                                     AudioConfiguration::SampleRate sampleRate, Lcd* display, Xml& routing,
                                     bool testMode);
    ~ZentarAudioManagerFpgaControlled() override;

    // Right-aligned on the display's last line: the reset countdown while the button is held,
    // otherwise the port, clock, rate and fibre fields ("AAAAAAAA R3-96-S").
    // Also keeps what it shows, with the FPGA's state, for getUnitStatus.
    void setStatus() override;
    // One letter per AES50 port and a blank, or nine blanks while the snake is not stable.
    std::string getPortStatus() const;
    // "-S" single-mode, "-M" multi-mode, "-X" when the mode cannot be told.
    std::string fpgaFibreMode() const;
    static std::string fibreModeField(int mode);
    void dumpPortStatus() override;

protected:
    std::unique_ptr<StrandPorts> createStrandPorts(unsigned count) override;
    void setupAudio(const AudioConfiguration& configuration) override;
    void startTimers() override;
    void connectToHardware() override;

    FpgaStatusPollTimerEvent& getFpgaStatusPollEvent() { return _fpgaStatusPollEvent; }
    ZentarAudioManagerPollResetButtonEvent& getPollResetButtonEvent() { return _pollResetButtonEvent; }

private:
    ZentarStateId checkFpgaStatusAction(const Event* event);
    int updateLcdAction(const Event* event);

    void checkSnakeStatus();
    void readStrandPortsStatus(const ZentarStrandPorts& strandPorts);
    void setupAes50Sync(const AudioConfiguration& configuration);
    std::string clockField();
    std::string snakeClockField() const;
    std::string aes50ClockField() const;
    int readFibreMode(bool report) const;
    void keepStatus(int fibreMode);

    FpgaStatusPollTimerEvent _fpgaStatusPollEvent;
    ZentarAudioManagerPollResetButtonEvent _pollResetButtonEvent;

    // Written on the audio manager thread; setStatus may read them from another.
    std::atomic<bool> _hunting{false};
    std::atomic<bool> _snakeAudioSync{false};
    std::atomic<bool> _snakeStable{false};
    std::atomic<bool> _fixedSync{false};
    std::atomic<bool> _syncPortAudioGood{false};
    std::atomic<unsigned> _displayedSyncPort{0};
    std::atomic<unsigned> _localSyncPort{0};
    std::atomic<unsigned> _localAudioStatus{0};
    std::atomic<unsigned> _remoteAudioStatus{0};
    std::atomic<unsigned> _localAuxStatus{0};
    std::atomic<unsigned> _remoteAuxStatus{0};
    std::atomic<unsigned> _remoteSyncPort{0};
    std::atomic<int> _remoteClockSource{0};
};

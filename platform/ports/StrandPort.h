#pragma once

#include "ports/AudioPort.h"

#include <atomic>
#include <ctime>

class StrandPorts;

// An AES50 port: enable, mute, link status and the AES50 signalling byte.
class StrandPort : public AudioPort {
public:
    StrandPort(StrandPorts& portSet, const std::string& name, AudioConfiguration::SampleRate sampleRate,
               const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
               std::unique_ptr<MappedSection> section, bool testMode);

    StrandPorts& getPortSet() const { return _portSet; }

    // The reason is logged when the port's state changes.
    void enable(const std::string& reason);
    void disable(const std::string& reason);
    void mute();
    void unMute();
    bool isEnabled() const;
    bool isMuted() const;

    // Reads link status and clock rate from the FPGA into the values below, which other threads
    // may read meanwhile.
    void getStatusFromFpga();
    bool dataLinkIsGood() const { return _dataLinkGood; }
    bool audioLinkIsGood() const { return _audioLinkGood; }
    // Measured clock rate in Hz.
    unsigned getClockRate() const { return _clockRate; }
    // When either link last changed, in seconds of the monotonic clock now() reads; -1 before
    // the first change.
    time_t getTimeOfLastStateChange() const { return _timeOfLastStateChange; }

    // Whole seconds of the steady clock: link times must not jump with the wall clock.
    static time_t monotonicSeconds();

    unsigned char getIngressAesSignellingOctet() const;
    void setEgressAesSignellingOctet(unsigned char octet);

protected:
    // The clock of the link times; the port set's, which tests substitute.
    virtual time_t now() const;

private:
    StrandPorts& _portSet;
    std::atomic<bool> _dataLinkGood{false};
    std::atomic<bool> _audioLinkGood{false};
    std::atomic<unsigned> _clockRate{0};
    std::atomic<time_t> _timeOfLastStateChange{-1};
};

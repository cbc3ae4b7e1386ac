#pragma once

#include "ports/StrandPort.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

class StrandPorts;

// An AES50 port that also keeps the link state the partner unit reports for its port of the
// same number.
class PairedStrandPort : public StrandPort {
public:
    PairedStrandPort(StrandPorts& portSet, const std::string& name, AudioConfiguration::SampleRate sampleRate,
                     const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
                     std::unique_ptr<MappedSection> section, bool testMode);

    // "PAIR_STRAND_3" for port 3; its section is that name followed by "_ACCESS".
    static std::string portName(unsigned portNumber);
    static std::string sectionName(unsigned portNumber);

    // Maps the port's section and makes the port; both AES50 port-set classes make theirs so.
    static std::unique_ptr<PairedStrandPort> create(StrandPorts& portSet, AudioConfiguration::SampleRate sampleRate,
                                                    const ManagedSwitchPorts& switchPorts, const Phys& phys,
                                                    unsigned portNumber, unsigned physicalAddress, unsigned size);

    // Records the partner's link states, and the time, when either differs from the stored one.
    // Called on one thread only (the audio manager's).
    void setRemoteStatus(bool remoteDataLinkGood, bool remoteAudioLinkGood);
    // For the partner's per-port record of the signalling packet.
    template <class PortStatus>
    void setRemoteStatus(const PortStatus& status)
    {
        setRemoteStatus(status.dataLinkGood != 0, status.audioLinkGood != 0);
    }

    bool isRemoteDataLinkGood() const { return _remoteDataLinkGood; }
    bool isRemoteAudioLinkGood() const { return _remoteAudioLinkGood; }
    // Seconds of the port's monotonic clock (now()); -1 until the partner's state first changes.
    std::time_t getTimeOfPatrnerLastStateChange() const { return _timeOfPartnerLastStateChange; }

private:
    // Written on the audio manager's thread, read on the hunting manager's too.
    std::atomic<std::time_t> _timeOfPartnerLastStateChange{-1};
    std::atomic<bool> _remoteDataLinkGood{false};
    std::atomic<bool> _remoteAudioLinkGood{false};
};

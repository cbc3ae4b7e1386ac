#pragma once

#include "ports/StrandPorts.h"

// The AES50 port set of the software-controlled audio manager: its ports keep their partner's
// link state.
class PairedStrandPorts : public StrandPorts {
public:
    PairedStrandPorts(AudioManager& audioManager, unsigned count, bool testMode);

    // Makes a PairedStrandPort; throws std::runtime_error when none results.
    void createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                         const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size) override;
};

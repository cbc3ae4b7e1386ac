#pragma once

#include "ports/FpgaRegisters.h"
#include "ports/StrandPorts.h"

// The AES50 port set of the FPGA-controlled audio manager. The FPGA hunts for the sync port
// itself; this set writes the hunting group and reads back the local and remote port status,
// the sync ports and the partner's clock source.
class ZentarStrandPorts : public StrandPorts {
public:
    // Register offsets in the set's section.
    static constexpr unsigned _localStatusRegister = Aes50PortSetRegisters::localStatus;
    static constexpr unsigned _remoteStatusRegister = Aes50PortSetRegisters::remoteStatus;
    static constexpr unsigned _syncControlRegister = Aes50PortSetRegisters::syncControl;
    // Held for the FPGA's later use; nothing reads them yet.
    static constexpr unsigned _register0x3C = 0x3C;
    static constexpr unsigned _register0x40 = 0x40;
    static constexpr unsigned _register0x44 = 0x44;

    ZentarStrandPorts(AudioManager& audioManager, unsigned count, bool testMode);

    // Makes a PairedStrandPort; throws std::runtime_error when none results.
    void createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                         const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size) override;

    // Writes the configuration's hunting group and turns hunting on; the other bits stay.
    void setAutoHunt(const AudioConfiguration& configuration);

    // Bit n set: port n's link is good. The FPGA reports these active low.
    unsigned localStrandAudioStatus() const;
    unsigned localStrandAuxStatus() const;
    unsigned remoteStrandAudioStatus() const;
    unsigned remoteStrandAuxStatus() const;

    unsigned getRemoteSyncPort() const;
    unsigned getLocalSyncPort() const;
    // The partner's clock source as AudioConfiguration numbers it; 0 when the FPGA's code is
    // unknown (logged).
    int getRemoteClockSource() const;

    // Whether the partner reports audio on the port the FPGA syncs to.
    bool synchronisationPortAudioLinkIsGood() const;
};

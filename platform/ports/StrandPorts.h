#pragma once

#include "ports/AudioPorts.h"
#include "ports/StrandPort.h"

#include <map>
#include <memory>
#include <vector>

// A set of AES50 ports in one FPGA block. Subclasses may make their own ports
// (createAudioPort) and use set/get on the set's registers.
class StrandPorts : public AudioPorts {
public:
    using Ports = std::map<unsigned, StrandPort*>;

    // Polls of the reset status before waitForResetToComplete gives up.
    static constexpr unsigned resetPolls = 1000;

    // The set's section is named after its place among the manager's AES50 port sets.
    StrandPorts(AudioManager& audioManager, unsigned count, bool testMode);
    ~StrandPorts() override;

    // Ports by hardware id.
    const Ports& getPorts() const { return _ports; }
    // Null for a port the set does not have.
    StrandPort* getPort(unsigned hardwareId) const;
    bool hasPort(unsigned hardwareId) const override { return getPort(hardwareId) != nullptr; }

    // Makes a StrandPort in a section named as the port (see Aes50PortRegisters).
    void createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                         const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size) override;
    void setSampleRate(AudioConfiguration::SampleRate sampleRate) override;

    void putInReset();
    void releaseFromReset();
    // Waits a bounded time for the reset sequence to finish; false (and logged) when it does not.
    bool waitForResetToComplete();
    bool isInReset() const;
    // The set's clock follows the port's AES50 link.
    void setupClockToStrandSlaveMode(unsigned port);

    // The clock of the ports' link times: StrandPort::monotonicSeconds unless a test says.
    virtual time_t now() const;

protected:
    // Takes the port; a second port with the same hardware id is refused with an exception.
    StrandPort& addPort(std::unique_ptr<StrandPort> port);

private:
    std::vector<std::unique_ptr<StrandPort>> _owned;
    Ports _ports;
};

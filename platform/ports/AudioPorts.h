#pragma once

#include "libhwmap/MappedSection.h"
#include "ports/AudioConfiguration.h"
#include "ports/AudioPort.h"

#include <mutex>
#include <string>

class AudioManager;

// A port set: an FPGA register section and the ports created in it. The audio manager creates
// the set through its hooks, maps it, and then has it create its ports.
class AudioPorts : public MappedSection {
public:
    AudioPorts(AudioManager& audioManager, const std::string& sectionName, unsigned count, bool testMode);
    ~AudioPorts() override;

    AudioManager& getAudioManager() const { return _audioManager; }
    // The number of ports the set was made for.
    unsigned getPortCount() const { return _count; }

    // Makes the port and adds it to the set; throws std::runtime_error when it cannot.
    virtual void createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                                 const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size) = 0;
    virtual void setSampleRate(AudioConfiguration::SampleRate sampleRate) = 0;
    virtual bool hasPort(unsigned hardwareId) const = 0;

protected:
    SystemLogInterface& getLog() const { return _log; }
    // A mapped section for a port; shared memory of that name in test mode.
    std::unique_ptr<MappedSection> mapPortSection(const std::string& name, unsigned physicalAddress, unsigned size);
    unsigned readRegister(unsigned offset) const;
    void writeRegister(unsigned offset, unsigned value);
    // One read-modify-write at a time per set: several threads change the set's registers.
    void changeBits(unsigned offset, unsigned bits, bool on);

private:
    std::mutex _changeMutex;
    AudioManager& _audioManager;
    unsigned _count;
};

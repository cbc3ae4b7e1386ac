#pragma once

#include "libhwmap/MappedSection.h"
#include "ports/AudioConfiguration.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class ManagedSwitchPort;
class Phy;
class SystemLogInterface;

// What an audio port is wired to, from the routing description: its switch ports in the order
// given, and its PHYs by id.
using ManagedSwitchPorts = std::map<unsigned, ManagedSwitchPort*>;
using Phys = std::map<unsigned, Phy*>;

// A port of a port set, with its own register section.
class AudioPort {
public:
    AudioPort(SystemLogInterface& log, const std::string& name, AudioConfiguration::SampleRate sampleRate,
              const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
              std::unique_ptr<MappedSection> section, bool testMode);
    virtual ~AudioPort();
    AudioPort(const AudioPort&) = delete;
    AudioPort& operator=(const AudioPort&) = delete;

    // The port's number in its set, 0 to 7; people see it plus one.
    unsigned getHardwareId() const { return _hardwareId; }
    const std::string& getName() const { return _name; }
    AudioConfiguration::SampleRate getSampleRate() const { return _sampleRate; }
    const ManagedSwitchPorts& getManagedSwitchPorts() const { return _switchPorts; }
    const Phys& getPhys() const { return _phys; }
    MappedSection& getSection() const { return *_section; }
    bool isTestMode() const { return _testMode; }

protected:
    SystemLogInterface& getLog() const { return _log; }
    unsigned readRegister(unsigned offset) const;
    void writeRegister(unsigned offset, unsigned value);
    // Sets or clears bits of a register; one read-modify-write at a time per port, as the
    // audio manager's and the hunting manager's threads both change them.
    void changeBits(unsigned offset, unsigned bits, bool on);

private:
    std::mutex _changeMutex;
    SystemLogInterface& _log;
    std::string _name;
    AudioConfiguration::SampleRate _sampleRate;
    ManagedSwitchPorts _switchPorts;
    Phys _phys;
    unsigned _hardwareId;
    std::unique_ptr<MappedSection> _section;
    bool _testMode;
};

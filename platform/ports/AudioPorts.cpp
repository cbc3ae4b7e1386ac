/*
 * Gives port sets and their ports register access over mapped sections. Each AudioPort owns one
 * section, while AudioPorts is itself the set's section and makes its ports' sections through
 * mapPortSection. Both classes log a failed access rather than throw. Each serialises its own
 * read-modify-write with a mutex of its own.
 */
#include "ports/AudioPorts.h"

#include "framework/SystemLogInterface.h"
#include "ports/AudioManager.h"

AudioPort::AudioPort(SystemLogInterface& log, const std::string& name, AudioConfiguration::SampleRate sampleRate,
                     const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
                     std::unique_ptr<MappedSection> section, bool testMode)
    : _log(log), _name(name), _sampleRate(sampleRate), _switchPorts(switchPorts), _phys(phys),
      _hardwareId(portNumber), _section(std::move(section)), _testMode(testMode)
{
    // A port without a section is refused, so getSection and every register access can dereference
    // it.
    if (!_section)
        throw std::runtime_error("AudioPort::AudioPort " + name + " has no register section");
}

AudioPort::~AudioPort() = default;

unsigned AudioPort::readRegister(unsigned offset) const
{
    unsigned value = 0;
    // A failed read is logged and gives 0.
    if (!_section->get(offset, value))
        _log.error("AudioPort::readRegister %s offset 0x%x not readable\n", _name.c_str(), offset);
    return value;
}

void AudioPort::writeRegister(unsigned offset, unsigned value)
{
    if (!_section->set(offset, value))
        _log.error("AudioPort::writeRegister %s offset 0x%x not writable\n", _name.c_str(), offset);
}

void AudioPort::changeBits(unsigned offset, unsigned bits, bool on)
{
    std::lock_guard<std::mutex> lock(_changeMutex);
    // The lock covers both the read and the write. For example, register 0b0101 with bits 0b0010
    // turned on becomes 0b0111, and turning them off gives 0b0101 again.
    unsigned value = readRegister(offset);
    writeRegister(offset, on ? (value | bits) : (value & ~bits));
}

AudioPorts::AudioPorts(AudioManager& audioManager, const std::string& sectionName, unsigned count, bool testMode)
    : MappedSection(sectionName, audioManager.getLogger(), testMode), _audioManager(audioManager),
      _count(count)
{
}

AudioPorts::~AudioPorts() = default;

std::unique_ptr<MappedSection> AudioPorts::mapPortSection(const std::string& name, unsigned physicalAddress,
                                                          unsigned size)
{
    // The section takes the set's log and test mode, and is mapped before it is returned.
    auto section = std::make_unique<MappedSection>(name, _log, isTestMode());
    section->map(physicalAddress, size);
    return section;
}

unsigned AudioPorts::readRegister(unsigned offset) const
{
    unsigned value = 0;
    if (!get(offset, value))
        _log.error("AudioPorts::readRegister %s offset 0x%x not readable\n", getName().c_str(), offset);
    return value;
}

void AudioPorts::writeRegister(unsigned offset, unsigned value)
{
    if (!set(offset, value))
        _log.error("AudioPorts::writeRegister %s offset 0x%x not writable\n", getName().c_str(), offset);
}

void AudioPorts::changeBits(unsigned offset, unsigned bits, bool on)
{
    // This lock is separate from the ports' locks, so set and port registers do not block each
    // other.
    std::lock_guard<std::mutex> lock(_changeMutex);
    unsigned value = readRegister(offset);
    writeRegister(offset, on ? (value | bits) : (value & ~bits));
}

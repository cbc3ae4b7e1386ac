/*
 * Drives the AES50 port sets and their ports through FPGA registers. A StrandPorts set owns its
 * StrandPort objects in _owned and indexes them by hardware id in _ports; createAudioPort maps a
 * section for each new port and hands it to addPort. Each port reads and writes only its own
 * section for enable, mute, link status and the signalling octets. getStatusFromFpga stamps link
 * changes with the set's now(), which by default is whole seconds of the steady clock. Set-level
 * reset is a sequence: putInReset, releaseFromReset, then waitForResetToComplete to poll the busy
 * flag.
 */
#include "ports/StrandPorts.h"

#include "ports/AudioManager.h"
#include "ports/FpgaRegisters.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace reg = Aes50PortSetRegisters;
namespace portReg = Aes50PortRegisters;

StrandPort::StrandPort(StrandPorts& portSet, const std::string& name, AudioConfiguration::SampleRate sampleRate,
                       const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
                       std::unique_ptr<MappedSection> section, bool testMode)
    : AudioPort(portSet.getAudioManager().getLogger(), name, sampleRate, switchPorts, phys, portNumber,
                std::move(section), testMode),
      _portSet(portSet)
{
}

void StrandPort::enable(const std::string& reason)
{
    // Only the log line depends on the earlier state. The enable bit is written on every call, so
    // calling this on an enabled port does no harm. Ports are logged one-based, so hardware id 0
    // prints as port 1.
    if (!isEnabled())
        getLog().debug(1, "StrandPort::enable port %u %s\n", getHardwareId() + 1, reason.c_str());
    changeBits(portReg::control, portReg::controlEnable, true);
}

void StrandPort::disable(const std::string& reason)
{
    if (isEnabled())
        getLog().debug(1, "StrandPort::disable port %u %s\n", getHardwareId() + 1, reason.c_str());
    // As with enable, the bit is cleared even when the port is already disabled.
    changeBits(portReg::control, portReg::controlEnable, false);
}

void StrandPort::mute() { changeBits(portReg::control, portReg::controlMute, true); }

void StrandPort::unMute() { changeBits(portReg::control, portReg::controlMute, false); }

bool StrandPort::isEnabled() const { return readRegister(portReg::control) & portReg::controlEnable; }

bool StrandPort::isMuted() const { return readRegister(portReg::control) & portReg::controlMute; }

void StrandPort::getStatusFromFpga()
{
    unsigned status = readRegister(portReg::status);
    bool data = status & portReg::statusDataLinkGood;
    bool audio = status & portReg::statusAudioLinkGood;
    // The comparison must run before the new flags are stored. Otherwise no change could ever be
    // seen. For example, data good and audio down, then both good, counts as one change and stamps
    // the time. The clock rate takes no part in the test.
    if (data != _dataLinkGood || audio != _audioLinkGood) {
        // Each stamp reads the set's clock through the virtual now(), so a test set can give fixed
        // times.
        _timeOfLastStateChange = now();
        getLog().debug(2, "StrandPort::getStatusFromFpga port %u data %d audio %d\n", getHardwareId() + 1, data,
                       audio);
    }
    _dataLinkGood = data;
    _audioLinkGood = audio;
    // The clock rate is read again on every call, whether or not either link changed.
    _clockRate = readRegister(portReg::clockRate);
}

time_t StrandPort::now() const { return _portSet.now(); }

// The count is truncated to whole seconds, so 2.9 s since the steady clock's epoch gives 2.
time_t StrandPort::monotonicSeconds()
{
    return static_cast<time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

unsigned char StrandPort::getIngressAesSignellingOctet() const
{
    // Only the low eight bits of the register make up the octet.
    return static_cast<unsigned char>(readRegister(portReg::ingressOctet) & 0xFF);
}

void StrandPort::setEgressAesSignellingOctet(unsigned char octet) { writeRegister(portReg::egressOctet, octet); }

// The section index is the number of AES50 sets the manager already holds. The first set gets
// index 0, which the tests see as "AES50_PORTS_0". Each set must be built before it joins the
// manager's list, or two sets would share a name.
StrandPorts::StrandPorts(AudioManager& audioManager, unsigned count, bool testMode)
    : AudioPorts(audioManager,
                 reg::sectionName(static_cast<unsigned>(audioManager.getStrandPorts().size())), count, testMode)
{
}

StrandPorts::~StrandPorts()
{
    // The map of raw pointers is emptied before the vector that owns the ports. At no point does
    // it point at a destroyed port.
    _ports.clear();
    _owned.clear();
}

StrandPort* StrandPorts::getPort(unsigned hardwareId) const
{
    auto found = _ports.find(hardwareId);
    return found == _ports.end() ? nullptr : found->second;
}

// A null port or a repeated hardware id throws. On a duplicate, the rejected port is freed with
// its unique_ptr. The map's pointers stay valid as _owned grows, because the vector moves the
// unique_ptrs and never the ports.
StrandPort& StrandPorts::addPort(std::unique_ptr<StrandPort> port)
{
    if (!port)
        throw std::runtime_error("StrandPorts::addPort no port for " + getName());
    unsigned id = port->getHardwareId();
    if (_ports.count(id))
        throw std::runtime_error("StrandPorts::addPort " + getName() + " has port " + std::to_string(id) + " already");
    _owned.push_back(std::move(port));
    _ports[id] = _owned.back().get();
    return *_owned.back();
}

void StrandPorts::createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                                  const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size)
{
    std::string name = portReg::sectionName(portNumber);
    auto section = mapPortSection(name, physicalAddress, size);
    // If addPort throws, the new port and the section mapped for it are released together.
    addPort(std::make_unique<StrandPort>(*this, name, sampleRate, switchPorts, phys, portNumber, std::move(section),
                                         isTestMode()));
}

void StrandPorts::setSampleRate(AudioConfiguration::SampleRate sampleRate)
{
    // Any rate other than 96000 writes 0.
    writeRegister(reg::sampleRate, sampleRate == AudioConfiguration::sampleRate96000 ? reg::sampleRate96k : 0);
}

time_t StrandPorts::now() const { return StrandPort::monotonicSeconds(); }

void StrandPorts::putInReset() { changeBits(reg::control, reg::controlReset, true); }

void StrandPorts::releaseFromReset() { changeBits(reg::control, reg::controlReset, false); }

bool StrandPorts::isInReset() const { return readRegister(reg::control) & reg::controlReset; }

bool StrandPorts::waitForResetToComplete()
{
    // Returns true as soon as the busy bit reads clear, even on the first read. Otherwise it tries
    // up to resetPolls (1000) times, 1 ms apart, so about a second passes before the error.
    for (unsigned poll = 0; poll < resetPolls; ++poll) {
        if (!(readRegister(reg::status) & reg::statusResetBusy))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    getLog().error("StrandPorts::waitForResetToComplete %s reset did not complete\n", getName().c_str());
    return false;
}

void StrandPorts::setupClockToStrandSlaveMode(unsigned port)
{
    // The whole register is written: the slave-mode flag joined with the port kept by the mask.
    // Any other bits in clockControl are replaced.
    writeRegister(reg::clockControl, reg::clockStrandSlave | (port & reg::clockSlavePortMask));
}

/*
 * Drives the snake port set and its ports through FPGA registers. It uses the same ownership
 * scheme as the AES50 sets: _owned holds the ports and _ports maps hardware ids to them. The set's
 * control, status and clock-select registers carry the transceiver reset, the PLL lock, the clock
 * source, the forced internal clock and the global mute. Each port reads its link status, sets its
 * PLL mode and may carry a fibre module. That module reads the fibre mode at a fixed offset in the
 * port's section. dumpPortStatus refreshes every port's stored status as it logs.
 */
#include "ports/TorusPorts.h"

#include "ports/AudioManager.h"
#include "ports/FpgaRegisters.h"

#include <stdexcept>
#include <thread>

namespace reg = SnakePortSetRegisters;
namespace portReg = SnakePortRegisters;

// The module keeps no register of its own. It reads through the given section at the given offset.
FpgaFibreModule::FpgaFibreModule(const HardwareMapping& portSection, unsigned offset)
    : _section(portSection), _offset(offset)
{
}

int FpgaFibreModule::getFibreMode() const
{
    unsigned value = 0;
    // A failed read gives unknown. Any value that is read is returned as it stands, with no check
    // against the known modes.
    if (!_section.get(_offset, value))
        return unknown;
    return static_cast<int>(value);
}

TorusPort::TorusPort(TorusPorts& portSet, const std::string& name, AudioConfiguration::SampleRate sampleRate,
                     const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
                     std::unique_ptr<MappedSection> section, bool testMode)
    : AudioPort(portSet.getAudioManager().getLogger(), name, sampleRate, switchPorts, phys, portNumber,
                std::move(section), testMode),
      _portSet(portSet)
{
}

void TorusPort::getStatus()
{
    unsigned status = readRegister(portReg::status);
    bool good = status & portReg::statusLinkGood;
    // Stable requires good. A status with only the stable bit set gives good false and stable
    // false.
    bool stable = good && (status & portReg::statusLinkStable);
    // Logs only when either flag changes, but both flags are stored every time.
    if (good != _good || stable != _stable)
        getLog().debug(2, "TorusPort::getStatus port %u good %d stable %d\n", getHardwareId() + 1, good, stable);
    _good = good;
    _stable = stable;
}

// The whole PLL mode register is written with the mode's value.
void TorusPort::setupPllToOpticalMode() { writeRegister(portReg::pllMode, portReg::pllOptical); }

void TorusPort::setupPllToCopperMode() { writeRegister(portReg::pllMode, portReg::pllCopper); }

void TorusPort::fitFibreModule()
{
    // At most one module is made. Later calls keep the existing one, so pointers handed out by
    // getFibreModule stay valid.
    if (!_fibreModule)
        _fibreModule = std::make_unique<FpgaFibreModule>(getSection(), portReg::fibreMode);
}

// Named after the number of snake sets the manager already holds, so the first becomes
// "SNAKE_PORTS_0".
TorusPorts::TorusPorts(AudioManager& audioManager, unsigned count, bool testMode)
    : AudioPorts(audioManager,
                 reg::sectionName(static_cast<unsigned>(audioManager.getTorusPorts().size())), count, testMode)
{
}

TorusPorts::~TorusPorts()
{
    // Clears the raw-pointer map before destroying the ports it points at.
    _ports.clear();
    _owned.clear();
}

TorusPort* TorusPorts::getPort(unsigned hardwareId) const
{
    auto found = _ports.find(hardwareId);
    return found == _ports.end() ? nullptr : found->second;
}

// Refuses a null port or a repeated hardware id with an exception. On a duplicate the rejected
// port is freed. Map pointers survive growth of _owned because only the unique_ptrs move.
TorusPort& TorusPorts::addPort(std::unique_ptr<TorusPort> port)
{
    if (!port)
        throw std::runtime_error("TorusPorts::addPort no port for " + getName());
    unsigned id = port->getHardwareId();
    if (_ports.count(id))
        throw std::runtime_error("TorusPorts::addPort " + getName() + " has port " + std::to_string(id) + " already");
    _owned.push_back(std::move(port));
    _ports[id] = _owned.back().get();
    return *_owned.back();
}

void TorusPorts::createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                                 const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size)
{
    std::string name = portReg::sectionName(portNumber);
    auto section = mapPortSection(name, physicalAddress, size);
    addPort(std::make_unique<TorusPort>(*this, name, sampleRate, switchPorts, phys, portNumber, std::move(section),
                                        isTestMode()));
}

void TorusPorts::setSampleRate(AudioConfiguration::SampleRate sampleRate)
{
    // Any rate other than 96000 writes 0.
    writeRegister(reg::sampleRate, sampleRate == AudioConfiguration::sampleRate96000 ? reg::sampleRate96k : 0);
}

void TorusPorts::putTranscieversInReset(bool verbose)
{
    // verbose affects only the log. The reset bit is set either way.
    if (verbose)
        getLog().debug(1, "TorusPorts::putTranscieversInReset %s\n", getName().c_str());
    changeBits(reg::control, reg::controlTransceiverReset, true);
}

void TorusPorts::takeTranscieversOutOfReset(bool verbose)
{
    if (verbose)
        getLog().debug(1, "TorusPorts::takeTranscieversOutOfReset %s\n", getName().c_str());
    changeBits(reg::control, reg::controlTransceiverReset, false);
}

bool TorusPorts::transceiversAreInReset() const { return readRegister(reg::control) & reg::controlTransceiverReset; }

bool TorusPorts::pllIsLocked() const { return readRegister(reg::status) & reg::statusPllLocked; }

bool TorusPorts::waitForPllToStabalise()
{
    // Returns true on the first locked read. It tries up to pllPolls (200) times, 1 ms apart, and
    // then logs a warning rather than an error.
    for (unsigned poll = 0; poll < pllPolls; ++poll) {
        if (pllIsLocked())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    getLog().warning("TorusPorts::waitForPllToStabalise %s PLL not locked\n", getName().c_str());
    return false;
}

void TorusPorts::setupClockControl()
{
    // The master source is selected before the clock enable bit is set, so the clock block starts
    // on a known source.
    selectClock(reg::clockMaster);
    changeBits(reg::control, reg::controlClockEnable, true);
}

void TorusPorts::globalUnMuteAudio() { changeBits(reg::control, reg::controlGlobalMute, false); }

bool TorusPorts::audioIsGloballyMuted() const { return readRegister(reg::control) & reg::controlGlobalMute; }

void TorusPorts::forceInternalClock(bool force, const std::string& reason)
{
    // Logs only a real change of setting, but writes the bit on every call.
    if (force != clockIsForcedInternal())
        getLog().debug(1, "TorusPorts::forceInternalClock %s %s\n", force ? "on" : "off", reason.c_str());
    changeBits(reg::control, reg::controlForceInternalClock, force);
}

bool TorusPorts::clockIsForcedInternal() const
{
    return readRegister(reg::control) & reg::controlForceInternalClock;
}

unsigned TorusPorts::getClockSelect() const { return readRegister(reg::clockSelect); }

void TorusPorts::selectClock(unsigned clockSelect) { writeRegister(reg::clockSelect, clockSelect); }

void TorusPorts::setupClockToMasterMode() { selectClock(reg::clockMaster); }

void TorusPorts::setupClockToStrandSlaveMode(unsigned port)
{
    // Only the low three bits of the port are kept, so port 9 writes 1. The slave port is in place
    // before the selector switches to AES50 slave mode.
    writeRegister(reg::strandSlavePort, port & 7u);
    selectClock(reg::clockStrandSlave);
}

// The port argument is ignored: torus slave mode only writes the selector.
void TorusPorts::setupClockToTorusSlaveMode(unsigned) { selectClock(reg::clockTorusSlave); }

void TorusPorts::setupClockToWordClockSlaveMode() { selectClock(reg::clockWordClockSlave); }

void TorusPorts::setupClockToAes3Mode() { selectClock(reg::clockAes3); }

void TorusPorts::setupClocktoIoCardAes50Mode() { selectClock(reg::clockIoCardAes50); }

void TorusPorts::setupClockToIoCardCmModuleOrMezzinineMode() { selectClock(reg::clockIoCardCmModule); }

void TorusPorts::dumpPortStatus()
{
    getLog().debug(0, "TorusPorts::dumpPortStatus %s clock:%u pll:%d forcedInternal:%d transceiverReset:%d\n",
                   getName().c_str(), getClockSelect(), pllIsLocked(), clockIsForcedInternal(),
                   transceiversAreInReset());
    // Each port's getStatus runs here. Dumping therefore updates the good and stable values other
    // callers read. Ports appear in hardware-id order and are printed one-based.
    for (const auto& [id, port] : _ports) {
        port->getStatus();
        getLog().debug(0, "\tSnake port %u : good:%d stable:%d\n", id + 1, port->isGood(), port->isStable());
    }
}

/*
 * Creates this set's ports as paired ports, turns on auto-hunt for a port group, and decodes the
 * set's local, remote and sync-control registers. The status bytes are read inverted, so a clear
 * register bit comes back as a set bit, and the sync port fields are three bits wide (0 to 7).
 */
#include "daemon/audio/ZentarStrandPorts.h"

#include "daemon/audio/PairedStrandPort.h"
#include "framework/SystemLogInterface.h"

namespace reg = Aes50PortSetRegisters;

namespace {
// Inverts before shifting, so byte 0 is bits 0 to 7 and byte 1 is bits 8 to 15. For example, value
// 0xFFFE with byte 0 gives 0x01.
unsigned invertedByte(unsigned value, unsigned byte) { return (~value >> (8 * byte)) & 0xFFu; }
}  // namespace

ZentarStrandPorts::ZentarStrandPorts(AudioManager& audioManager, unsigned count, bool testMode)
    : StrandPorts(audioManager, count, testMode)
{
}

void ZentarStrandPorts::createAudioPort(AudioConfiguration::SampleRate sampleRate,
                                        const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
                                        unsigned physicalAddress, unsigned size)
{
    addPort(PairedStrandPort::create(*this, sampleRate, switchPorts, phys, portNumber, physicalAddress, size));
}

void ZentarStrandPorts::setAutoHunt(const AudioConfiguration& configuration)
{
    // Read-modify-write keeps the register's other bits. The group is masked so it cannot spill
    // into them, and auto-hunt is set on every call.
    unsigned value = readRegister(_syncControlRegister);
    value = (value & ~reg::syncGroupMask) | (configuration.Aes50SyncAutoHuntPortGroup & reg::syncGroupMask);
    writeRegister(_syncControlRegister, value | reg::autoHuntEnable);
}

unsigned ZentarStrandPorts::localStrandAudioStatus() const
{
    return invertedByte(readRegister(_localStatusRegister), 0);
}

unsigned ZentarStrandPorts::localStrandAuxStatus() const
{
    return invertedByte(readRegister(_localStatusRegister), 1);
}

unsigned ZentarStrandPorts::remoteStrandAudioStatus() const
{
    return invertedByte(readRegister(_remoteStatusRegister), 0);
}

unsigned ZentarStrandPorts::remoteStrandAuxStatus() const
{
    return invertedByte(readRegister(_remoteStatusRegister), 1);
}

unsigned ZentarStrandPorts::getRemoteSyncPort() const
{
    return (readRegister(_remoteStatusRegister) >> reg::remoteSyncPortShift) & 7u;
}

unsigned ZentarStrandPorts::getLocalSyncPort() const
{
    return (readRegister(_syncControlRegister) >> reg::localSyncPortShift) & 7u;
}

int ZentarStrandPorts::getRemoteClockSource() const
{
    // Codes 0 to 2 pass through as they are and code 4 becomes aes50. Codes 3, 5, 6 and 7 are
    // logged and return 0.
    unsigned code = (readRegister(_remoteStatusRegister) >> reg::remoteClockSourceShift) & 7u;
    switch (code) {
    case 0:
    case 1:
    case 2:
        return static_cast<int>(code);
    case 4:
        return AudioConfiguration::aes50;
    default:
        getLog().error("ZentarStrandPorts::getRemoteClockSource() Unknown remote clock source %d\n",
                       static_cast<int>(code));
        return 0;
    }
}

bool ZentarStrandPorts::synchronisationPortAudioLinkIsGood() const
{
    // Tests the remote audio bit at the local sync port's position; local sync port 3 tests bit 3.
    return (remoteStrandAudioStatus() >> getLocalSyncPort()) & 1u;
}

/*
 * An AES50 port set that differs from its base only in the port it makes: createAudioPort builds a
 * PairedStrandPort through create and hands it to the set with addPort.
 */
#include "daemon/audio/PairedStrandPorts.h"

#include "daemon/audio/PairedStrandPort.h"

PairedStrandPorts::PairedStrandPorts(AudioManager& audioManager, unsigned count, bool testMode)
    : StrandPorts(audioManager, count, testMode)
{
}

void PairedStrandPorts::createAudioPort(AudioConfiguration::SampleRate sampleRate,
                                        const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
                                        unsigned physicalAddress, unsigned size)
{
    addPort(PairedStrandPort::create(*this, sampleRate, switchPorts, phys, portNumber, physicalAddress, size));
}

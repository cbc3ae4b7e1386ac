/*
 * Builds the AES50 ports that also track their partner's links. create derives the port and
 * section names from the port number, maps that register section and moves it into a new port.
 * setRemoteStatus stores the partner's data and audio link flags together with the time they last
 * changed, which the hunting manager reads on its own thread.
 */
#include "daemon/audio/PairedStrandPort.h"

#include "ports/AudioManager.h"
#include "ports/StrandPorts.h"

#include <cstdint>
#include <stdexcept>

PairedStrandPort::PairedStrandPort(StrandPorts& portSet, const std::string& name,
                                   AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                                   const Phys& phys, unsigned portNumber, std::unique_ptr<MappedSection> section,
                                   bool testMode)
    : StrandPort(portSet, name, sampleRate, switchPorts, phys, portNumber, std::move(section), testMode)
{
}

std::string PairedStrandPort::portName(unsigned portNumber) { return "PAIR_STRAND_" + std::to_string(portNumber); }

std::string PairedStrandPort::sectionName(unsigned portNumber) { return portName(portNumber) + "_ACCESS"; }

std::unique_ptr<PairedStrandPort> PairedStrandPort::create(StrandPorts& portSet,
                                                           AudioConfiguration::SampleRate sampleRate,
                                                           const ManagedSwitchPorts& switchPorts, const Phys& phys,
                                                           unsigned portNumber, unsigned physicalAddress,
                                                           unsigned size)
{
    SystemLogInterface& log = portSet.getAudioManager().getLogger();
    std::string name = portName(portNumber);
    std::string section = sectionName(portNumber);
    // The section is mapped in test mode exactly when the port set is, and ownership of it passes
    // to the port.
    auto mapped = std::make_unique<MappedSection>(section, log, portSet.isTestMode());
    void* address = mapped->map(physicalAddress, size);
    // The physical address is widened through uintptr_t so that it prints as a pointer beside the
    // mapped one.
    log.information("PairedStrandPorts::createAudioPort %s mapped address %p -> %p\n", section.c_str(),
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(physicalAddress)), address);
    auto port = std::make_unique<PairedStrandPort>(portSet, name, sampleRate, switchPorts, phys, portNumber,
                                                   std::move(mapped), portSet.isTestMode());
    if (!port)
        throw std::runtime_error("AudioManager::connectToPorts createStrandPort passed back null pointer for " + name +
                                 "\n");
    return port;
}

void PairedStrandPort::setRemoteStatus(bool remoteDataLinkGood, bool remoteAudioLinkGood)
{
    // When both flags match the stored ones nothing is written, not even the time, so the time
    // marks the last real change. For example, (true, false) twice leaves the time alone, and a
    // later (true, true) sets it.
    if (remoteDataLinkGood == _remoteDataLinkGood && remoteAudioLinkGood == _remoteAudioLinkGood)
        return;
    _timeOfPartnerLastStateChange = now();
    _remoteDataLinkGood = remoteDataLinkGood;
    _remoteAudioLinkGood = remoteAudioLinkGood;
}

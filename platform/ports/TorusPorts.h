#pragma once

#include "ports/AudioPorts.h"
#include "ports/TorusPort.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The snake port set: the unit's clock generator and PLL, the snake transceivers, the global
// mute and the front-panel buttons.
class TorusPorts : public AudioPorts {
public:
    using Ports = std::map<unsigned, TorusPort*>;

    // Polls (1 ms apart) before waitForPllToStabalise gives up.
    static constexpr unsigned pllPolls = 200;

    // The set's section is named after its place among the manager's snake port sets.
    TorusPorts(AudioManager& audioManager, unsigned count, bool testMode);
    ~TorusPorts() override;

    const Ports& getPorts() const { return _ports; }
    // Null for a port the set does not have.
    TorusPort* getPort(unsigned hardwareId) const;
    bool hasPort(unsigned hardwareId) const override { return getPort(hardwareId) != nullptr; }

    // Makes a TorusPort in a section named as the port (see SnakePortRegisters).
    void createAudioPort(AudioConfiguration::SampleRate sampleRate, const ManagedSwitchPorts& switchPorts,
                         const Phys& phys, unsigned portNumber, unsigned physicalAddress, unsigned size) override;
    void setSampleRate(AudioConfiguration::SampleRate sampleRate) override;

    // verbose: log the change (callers that repeat it often pass false).
    void putTranscieversInReset(bool verbose = true);
    void takeTranscieversOutOfReset(bool verbose = true);
    bool transceiversAreInReset() const;
    // Waits a bounded time for the PLL to lock; false (and logged) when it does not.
    bool waitForPllToStabalise();
    bool pllIsLocked() const;
    // Starts the clock control block in master mode.
    void setupClockControl();
    void globalUnMuteAudio();
    bool audioIsGloballyMuted() const;
    // The reason is logged when the setting changes.
    void forceInternalClock(bool force, const std::string& reason);
    bool clockIsForcedInternal() const;
    // Logs the set's clock and port state at debug level 0.
    void dumpPortStatus();

    // Clock modes; each writes the clock selector.
    virtual void setupClockToMasterMode();
    virtual void setupClockToStrandSlaveMode(unsigned port);
    virtual void setupClockToTorusSlaveMode(unsigned port);
    virtual void setupClockToWordClockSlaveMode();
    virtual void setupClockToAes3Mode();
    virtual void setupClocktoIoCardAes50Mode();
    virtual void setupClockToIoCardCmModuleOrMezzinineMode();
    unsigned getClockSelect() const;

protected:
    // Takes the port; a second port with the same hardware id is refused with an exception.
    TorusPort& addPort(std::unique_ptr<TorusPort> port);
    void selectClock(unsigned clockSelect);

private:
    std::vector<std::unique_ptr<TorusPort>> _owned;
    Ports _ports;
};

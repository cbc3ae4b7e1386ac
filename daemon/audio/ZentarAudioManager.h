#pragma once

#include "ports/AudioManager.h"
#include "ports/UnitStatus.h"

#include <mutex>
#include <string>

class Lcd;
class ZentarTorusPorts;

// What the unit's two audio managers share: the front-panel display, the snake port set with the
// reset button, the port reset, the restoring of the factory settings, the per-port dump and the
// status kept for the control server.
class ZentarAudioManager : public AudioManager, public UnitStatusSource {
public:
    // Where the unit keeps its configuration and the factory copies; fixed on the unit.
    static constexpr const char* _xmlDirectory = "/opt/kelvo/nvsetup/etc/xml";
    // Each of the two pauses of restoreDefaultSettings.
    static constexpr unsigned _restorePauseSeconds = 10;

    // display may be null: the manager then shows nothing.
    ZentarAudioManager(SwitchManager& switchManager, PhyManager& phyManager, AudioConfiguration::SampleRate sampleRate,
                       Lcd* display, Xml& routing, const std::string& name, bool testMode);
    ~ZentarAudioManager() override;

    // Writes the status field on the display's last line.
    virtual void setStatus() = 0;
    // Logs the clock and port state.
    virtual void dumpPortStatus() = 0;
    // What the manager last read and showed, taken under its lock; reads no register.
    UnitStatus getUnitStatus() const override;

    // The snake transceivers, then every AES50 port set.
    void putAllAudioPortsInReset();
    // Copies the factory configuration over the unit's and reboots, showing the progress. Blocks
    // the calling thread (the audio manager's) for the two pauses.
    virtual void restoreDefaultSettings();

    Lcd* getDisplay() const { return _display; }
    // Null before start, or when the first snake port set is not the unit's own.
    ZentarTorusPorts* getFirstTorusPorts() const;
    // Port 0 of the first snake port set: the snake link. Null before start.
    TorusPort* getFirstSnakePort() const;

protected:
    std::unique_ptr<TorusPorts> createTorusPorts(unsigned count) override;
    // The first steps of both managers' connection to the hardware: the AES50 port sets reset and
    // released, the snake port sets' clock control set up, their PLLs optical, their clocks master.
    void connectPortSets();
    // Every snake port's PLL to copper mode, or optical.
    void setupSnakePlls(bool copper);
    // The countdown that replaces the status field while the reset button is held; empty while
    // it is up.
    std::string resetCountdown() const;
    // The header and one line per AES50 port, from the state the ports last read.
    void dumpStrandPortLines();
    // Polls the reset button; the action of the managers' reset-switch state.
    int pollResetSwitchAction(const Event* event);
    // Tests make the pauses instant.
    virtual void sleepSeconds(unsigned seconds);
    // Keeps the status for getUnitStatus, with the display's two visible rows as they stand now.
    void keepUnitStatus(UnitStatus status);

private:
    void show(const std::string& row0, const std::string& row1);
    // Sleeps, refreshing the display once the second of its last refresh is over.
    void pauseShowing(unsigned seconds);

    Lcd* _display;
    mutable std::mutex _unitStatusMutex;
    UnitStatus _unitStatus;
};

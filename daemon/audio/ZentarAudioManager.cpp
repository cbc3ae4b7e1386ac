/*
 * Holds what both of the unit's audio managers share. It makes the unit's own snake port set and
 * finds set 0 and its port 0. It resets and starts the port sets in a fixed order, drives the
 * optional front panel and restores the factory settings by copying files and rebooting. It keeps
 * a status snapshot under a mutex for other threads. Every use of the display here checks it for
 * null.
 */
#include "daemon/audio/ZentarAudioManager.h"

#include "daemon/audio/ZentarTorusPorts.h"
#include "libLcd/Lcd.h"
#include "process/ShellCommand.h"

#include <chrono>
#include <cstdio>
#include <thread>

ZentarAudioManager::ZentarAudioManager(SwitchManager& switchManager, PhyManager& phyManager,
                                       AudioConfiguration::SampleRate sampleRate, Lcd* display, Xml& routing,
                                       const std::string& name, bool testMode)
    : AudioManager(switchManager, phyManager, sampleRate, routing, name, testMode), _display(display)
{
}

ZentarAudioManager::~ZentarAudioManager() = default;

std::unique_ptr<TorusPorts> ZentarAudioManager::createTorusPorts(unsigned count)
{
    return std::make_unique<ZentarTorusPorts>(*this, count, isTestMode());
}

ZentarTorusPorts* ZentarAudioManager::getFirstTorusPorts() const
{
    // Sets are keyed by id, and "first" means id 0, not the lowest id present. The cast gives null
    // when that set is some other kind.
    auto first = getTorusPorts().find(0);
    return first == getTorusPorts().end() ? nullptr : dynamic_cast<ZentarTorusPorts*>(first->second.get());
}

TorusPort* ZentarAudioManager::getFirstSnakePort() const
{
    auto first = getTorusPorts().find(0);
    return first == getTorusPorts().end() ? nullptr : first->second->getPort(0);
}

void ZentarAudioManager::putAllAudioPortsInReset()
{
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->putTranscieversInReset();
    for (const auto& [id, strandPorts] : getStrandPorts())
        strandPorts->putInReset();
}

void ZentarAudioManager::restoreDefaultSettings()
{
    const std::string directory = _xmlDirectory;
    ShellCommand shell(isTestMode());
    show("Resetting", "Please Wait...");
    pauseShowing(_restorePauseSeconds);
    // The call blocks for two pauses of _restorePauseSeconds, 20 seconds in all, plus the copies.
    // The reboot is asked for only after the second message has had time to show.
    putAllAudioPortsInReset();
    show("Copying Settings", "Please Wait...");
    getLogger().notice("ZentarAudioManager::restoreDefaultSettings copying zentar.xml\n");
    // The copies' results are not looked at: the reboot follows either way.
    shell.run("cp " + directory + "/default_zentar.xml " + directory + "/zentar.xml");
    getLogger().notice("ZentarAudioManager::restoreDefaultSettings copying routing.xml\n");
    shell.run("cp " + directory + "/default_routing.xml " + directory + "/routing.xml");
    getLogger().notice("ZentarAudioManager::restoreDefaultSettings rebooting\n");
    show("Copying Settings", "Please Wait...");
    pauseShowing(_restorePauseSeconds);
    shell.run("reboot");
}

void ZentarAudioManager::pauseShowing(unsigned seconds)
{
    // The display refreshes at most once a second and nothing else runs on this thread while it
    // pauses: without a flush after the first second the message would never reach the panel.
    if (seconds == 0)
        return;
    sleepSeconds(1);
    if (_display)
        _display->flush();
    // With 10 seconds this sleeps 1, flushes and then sleeps 9. With 1 the second sleep is zero.
    sleepSeconds(seconds - 1);
}

void ZentarAudioManager::show(const std::string& row0, const std::string& row1)
{
    if (_display)
        _display->display(row0, row1);
}

std::string ZentarAudioManager::resetCountdown() const
{
    ZentarTorusPorts* snake = getFirstTorusPorts();
    // Empty while there is no first snake set or the button is up, so the normal status field
    // shows.
    if (!snake || !snake->getResetButtonIsPressed())
        return std::string();
    std::time_t held = snake->getResetButtonHeldSeconds();
    // Past the limit the restoring text shows. Up to it, the remaining seconds show as two digits:
    // were _resetHoldSeconds 10, holding for 3 would give "07.....".
    if (held > ZentarTorusPorts::_resetHoldSeconds)
        return "Restoring....   ";
    char text[32];
    std::snprintf(text, sizeof(text), "%02ld.....", static_cast<long>(ZentarTorusPorts::_resetHoldSeconds - held));
    return text;
}

void ZentarAudioManager::dumpStrandPortLines()
{
    getLogger().debug(0, "ZentarAudioManagerFpgaControlled::dumpPortStatus a:audio d:data e:enable p:enablePending "
                         "m:mute r:rate/kbps\n");
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        // Ports print numbered from 1, and the clock rate divided by 1000, so port id 0 at 48000
        // shows "Port 1" and "r:48.0".
        for (const auto& [id, port] : strandPorts->getPorts())
            getLogger().debug(0, "\tPort %d : a:%d d:%d e:%d m:%d r:%4.1f\n", static_cast<int>(id + 1),
                              port->audioLinkIsGood(), port->dataLinkIsGood(), port->isEnabled(), port->isMuted(),
                              port->getClockRate() / 1000.0);
    }
}

int ZentarAudioManager::pollResetSwitchAction(const Event*)
{
    if (ZentarTorusPorts* snake = getFirstTorusPorts())
        snake->pollResetButton();
    // Always returns to running, so the poll is a one-step detour of the state machine.
    return runningId;
}

void ZentarAudioManager::sleepSeconds(unsigned seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

// The display rows, cut to the visible width, are filled in outside the lock; only the final move
// into _unitStatus is guarded.
void ZentarAudioManager::keepUnitStatus(UnitStatus status)
{
    if (_display) {
        const unsigned width = _display->getVisibleWidth();
        status.lcdLine1 = _display->getRow(0).substr(0, width);
        status.lcdLine2 = _display->getRow(1).substr(0, width);
    }
    std::lock_guard<std::mutex> lock(_unitStatusMutex);
    _unitStatus = std::move(status);
}

UnitStatus ZentarAudioManager::getUnitStatus() const
{
    std::lock_guard<std::mutex> lock(_unitStatusMutex);
    return _unitStatus;
}

void ZentarAudioManager::connectPortSets()
{
    // The AES50 sets stay in reset while the snake clocks are set up and, outside test mode, their
    // PLLs settle. Only then are the AES50 sets released and their reset waited on, and last the
    // snake PLLs go optical and the clocks go to master.
    for (const auto& [id, strandPorts] : getStrandPorts())
        strandPorts->putInReset();
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        torusPorts->setupClockControl();
        if (!isTestMode())
            torusPorts->waitForPllToStabalise();
    }
    for (const auto& [id, strandPorts] : getStrandPorts()) {
        strandPorts->releaseFromReset();
        strandPorts->waitForResetToComplete();
    }
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        for (const auto& [portId, port] : torusPorts->getPorts())
            port->setupPllToOpticalMode();
        torusPorts->setupClockToMasterMode();
    }
}

void ZentarAudioManager::setupSnakePlls(bool copper)
{
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        for (const auto& [portId, port] : torusPorts->getPorts()) {
            if (copper)
                port->setupPllToCopperMode();
            else
                port->setupPllToOpticalMode();
        }
    }
}

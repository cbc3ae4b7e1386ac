/*
 * The audio manager variant whose ports are supervised through FPGA registers. Two timer events on
 * the audio manager's thread take the state machine from running to either the reset-button poll
 * or a status check. The status check reads the snake state and the AES50 registers, then updates
 * the display and returns to running. setupAudio turns the configured clock source into clock, PLL
 * and reset steps on the port sets. setStatus builds the panel field and the kept unit status from
 * values the last check stored, reading no AES50 register itself.
 */
#include "daemon/audio/ZentarAudioManagerFpgaControlled.h"

#include "daemon/audio/ZentarStrandPorts.h"
#include "daemon/audio/ZentarTorusPorts.h"
#include "framework/ThreadedApplication.h"
#include "libLcd/Lcd.h"

#include <bitset>

ZentarAudioManagerFpgaControlled::ZentarAudioManagerFpgaControlled(SwitchManager& switchManager,
                                                                   PhyManager& phyManager,
                                                                   AudioConfiguration::SampleRate sampleRate,
                                                                   Lcd* display, Xml& routing, bool testMode)
    : ZentarAudioManager(switchManager, phyManager, sampleRate, display, routing, "ZentarAudioMangerFpga", testMode),
      _fpgaStatusPollEvent(&getAudioManagerThread()), _pollResetButtonEvent(&getAudioManagerThread())
{
    // The states join the base's table, and both transitions start from running only.
    insertStatePair(checkFpgaStatusId, new State(checkFpgaStatusId, "checkFpgaStatus",
                                                 &ZentarAudioManagerFpgaControlled::checkFpgaStatusAction));
    insertStatePair(updateLcdId,
                    new State(updateLcdId, "updateLcd", &ZentarAudioManagerFpgaControlled::updateLcdAction));
    insertStatePair(pollResetSwitchId, new State(pollResetSwitchId, "pollResetSwitch",
                                                 &ZentarAudioManagerFpgaControlled::pollResetSwitchAction));
    addTransaction(new AudioManagerTransition(runningId, _fpgaStatusPollEvent.getEventId(), checkFpgaStatusId));
    addTransaction(new AudioManagerTransition(runningId, _pollResetButtonEvent.getEventId(), pollResetSwitchId));
}

ZentarAudioManagerFpgaControlled::~ZentarAudioManagerFpgaControlled()
{
    // The events are taken off the application's timer before stop, so the timer no longer holds
    // the addresses of these members once the manager goes.
    Timer& timer = getApplication().getTimer();
    timer.removeEvent(&_pollResetButtonEvent);
    timer.removeEvent(&_fpgaStatusPollEvent);
    stop();
}

std::unique_ptr<StrandPorts> ZentarAudioManagerFpgaControlled::createStrandPorts(unsigned count)
{
    return std::make_unique<ZentarStrandPorts>(*this, count, isTestMode());
}

// The events go to the timer here, not in the constructor, and the destructor takes them off
// again.
void ZentarAudioManagerFpgaControlled::startTimers()
{
    Timer& timer = getApplication().getTimer();
    timer.addEvent(&_fpgaStatusPollEvent);
    timer.addEvent(&_pollResetButtonEvent);
}

void ZentarAudioManagerFpgaControlled::connectToHardware()
{
    // Audio is unmuted on the snake sets only after the ports are connected and the configuration
    // is applied.
    connectPortSets();
    setupAudio(getAudioConfiguration());
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->globalUnMuteAudio();
}

void ZentarAudioManagerFpgaControlled::setupAudio(const AudioConfiguration& requested)
{
    // The request may be the current configuration itself, which the aes50 case changes.
    const AudioConfiguration configuration = requested;
    // The base setup runs first, then every snake and AES50 set gets the sample rate.
    AudioManager::setupAudio(configuration);
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->setSampleRate(configuration.sampleRate);
    for (const auto& [id, strandPorts] : getStrandPorts())
        strandPorts->setSampleRate(configuration.sampleRate);

    // Any snake source other than optical puts the PLLs in copper mode; a source that is neither
    // is logged first.
    bool optical = configuration.snakeSource == AudioConfiguration::optical;
    if (!optical && configuration.snakeSource != AudioConfiguration::copper)
        getLogger().error("TorusPorts::setupClockToTorusSlaveMode unknown snakeSource %d\n",
                          static_cast<int>(configuration.snakeSource));
    setupSnakePlls(!optical);

    switch (configuration.clockSource) {
    case AudioConfiguration::snake:
        getLogger().information("ZentarAudioManagerFpgaControlled::setupAudio Sync source is snake\n");
        for (const auto& [id, torusPorts] : getTorusPorts()) {
            // The snake clock follows snake port 0. Here the transceivers leave reset before the
            // PLL wait; the internal case waits first.
            torusPorts->setupClockToTorusSlaveMode(0);
            torusPorts->takeTranscieversOutOfReset();
            torusPorts->waitForPllToStabalise();
        }
        for (const auto& [id, strandPorts] : getStrandPorts())
            strandPorts->releaseFromReset();
        // Neither snake nor internal clocking hunts. The unknown case leaves _hunting and the port
        // sets as they were.
        _hunting = false;
        break;
    case AudioConfiguration::aes50:
        setupAes50Sync(configuration);
        break;
    case AudioConfiguration::internal:
        getLogger().information("ZentarAudioManagerFpgaControlled::setupAudio Sync source is internal\n");
        for (const auto& [id, torusPorts] : getTorusPorts()) {
            torusPorts->setupClockToMasterMode();
            torusPorts->waitForPllToStabalise();
            torusPorts->takeTranscieversOutOfReset();
        }
        for (const auto& [id, strandPorts] : getStrandPorts())
            strandPorts->releaseFromReset();
        _hunting = false;
        break;
    default:
        getLogger().error("ZentarAudioManagerFpgaControlled::setupAudio Sync source is UNKNOWN\n");
        break;
    }
}

void ZentarAudioManagerFpgaControlled::setupAes50Sync(const AudioConfiguration& configuration)
{
    AudioConfiguration& current = getAudioConfiguration();
    // Counts the group bits in the low byte: 0x05 gives 2 ports and so hunting, while 0x04 gives 1
    // fixed port. An empty group becomes all ports in the stored configuration, not in the copy
    // passed in.
    size_t ports = std::bitset<8>(configuration.Aes50SyncAutoHuntPortGroup & 0xFFu).count();
    if (ports == 0) {
        ports = 8;
        current.Aes50SyncAutoHuntPortGroup = AudioConfiguration::allAes50Ports;
    }
    // Exactly one port fixes the sync, and any other count, the widened empty group included,
    // hunts.
    _fixedSync = ports == 1;
    _hunting = ports != 1;
    getLogger().information("ZentarAudioManager::setupAudio Sync source is AES50 hunting group\n");
    for (const auto& [id, strandPorts] : getStrandPorts()) {
        // Only ZentarStrandPorts sets receive the stored configuration's group.
        if (auto* zentarStrandPorts = dynamic_cast<ZentarStrandPorts*>(strandPorts.get()))
            zentarStrandPorts->setAutoHunt(current);
    }
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        torusPorts->setupClockToStrandSlaveMode(1);
        torusPorts->waitForPllToStabalise();
        torusPorts->takeTranscieversOutOfReset();
    }
}

ZentarAudioManagerFpgaControlled::ZentarStateId ZentarAudioManagerFpgaControlled::checkFpgaStatusAction(const Event*)
{
    getLogger().debug(4, "ZentarAudioManagerFpgaControlled::checkFpgaStatusAction\n");
    // The snake is read first, then each ZentarStrandPorts set. With several sets the last one
    // read wins, since each overwrites the same fields.
    checkSnakeStatus();
    for (const auto& [id, strandPorts] : getStrandPorts()) {
        if (auto* zentarStrandPorts = dynamic_cast<const ZentarStrandPorts*>(strandPorts.get()))
            readStrandPortsStatus(*zentarStrandPorts);
    }
    return updateLcdId;
}

void ZentarAudioManagerFpgaControlled::checkSnakeStatus()
{
    TorusPort* snake = getFirstSnakePort();
    if (!snake)
        return;
    snake->getStatus();
    // Acts as a latch with three steps: no sync, synced, stable. The first good read only sets
    // sync, so stable needs a later pass, and losing the good state clears both.
    if (snake->isGood()) {
        if (!_snakeAudioSync) {
            getLogger().information("AudioManager::doingAes50IoAction TORUS audio sync aquired.\n");
            _snakeAudioSync = true;
        } else if (snake->isStable() && !_snakeStable) {
            getLogger().information("AudioManager::doingAes50IoAction TORUS is Stable.\n");
            _snakeStable = true;
        }
    } else if (_snakeAudioSync) {
        getLogger().information("AudioManager::doingAes50IoAction TORUS audio sync lost.\n");
        _snakeAudioSync = false;
        _snakeStable = false;
    }
}

void ZentarAudioManagerFpgaControlled::readStrandPortsStatus(const ZentarStrandPorts& strandPorts)
{
    // Stored for setStatus and keepStatus, which use these values without touching registers.
    _remoteClockSource = strandPorts.getRemoteClockSource();
    unsigned localSyncPort = strandPorts.getLocalSyncPort();
    _localSyncPort = localSyncPort;
    _remoteSyncPort = strandPorts.getRemoteSyncPort();
    _localAudioStatus = strandPorts.localStrandAudioStatus();
    unsigned remoteAudioStatus = strandPorts.remoteStrandAudioStatus();
    _remoteAudioStatus = remoteAudioStatus;
    // Takes the sync port's bit of the partner's audio status: local sync port 2 with remote
    // status 0x04 gives good.
    _syncPortAudioGood = (remoteAudioStatus >> localSyncPort) & 1u;
    _displayedSyncPort = localSyncPort;
    _remoteAuxStatus = strandPorts.remoteStrandAuxStatus();
    _localAuxStatus = strandPorts.localStrandAuxStatus();
}

int ZentarAudioManagerFpgaControlled::updateLcdAction(const Event*)
{
    getLogger().debug(4, "ZentarAudioManagerFpgaControlled::updateLcdAction\n");
    setStatus();
    return runningId;
}

void ZentarAudioManagerFpgaControlled::setStatus()
{
    // Read once: the panel and the kept status show the same mode. Without a panel nothing is
    // shown, and nothing is reported.
    Lcd* display = getDisplay();
    const int fibreMode = readFibreMode(display != nullptr);
    if (display) {
        std::string text = resetCountdown();
        // Outside a countdown, for example "AAAAxxxx " then "S3", "-48" for 48000 and "-M" gives
        // "AAAAxxxx S3-48-M".
        if (text.empty())
            text = getPortStatus() + clockField() + "-" + std::to_string(getAudioConfiguration().sampleRate / 1000) +
                   fibreModeField(fibreMode);
        getLogger().debug(4, "ZentarAudioManagerFpgaControlled::setStatus %s\n", text.c_str());
        unsigned width = display->getVisibleWidth();
        // Right-aligns the text on the last visible row: 16 characters in a width of 20 start at
        // column 4, and text at least as wide as the row starts at 0.
        unsigned column = text.size() < width ? width - static_cast<unsigned>(text.size()) : 0;
        display->display(display->getVisibleHeight() - 1, column, text);
        display->flush();
    }
    keepStatus(fibreMode);
}

void ZentarAudioManagerFpgaControlled::keepStatus(int fibreMode)
{
    UnitStatus status;
    // Only the low eight bits, one per AES50 port, are kept.
    status.localData = _localAuxStatus & 0xFFu;
    status.localAudio = _localAudioStatus & 0xFFu;
    status.remoteData = _remoteAuxStatus & 0xFFu;
    status.remoteAudio = _remoteAudioStatus & 0xFFu;
    status.snakeState = _snakeStable       ? UnitStatus::snakeStable
                        : _snakeAudioSync ? UnitStatus::snakeSynced
                                          : UnitStatus::snakeNoSync;
    const AudioConfiguration& configuration = getAudioConfiguration();
    status.snakeSource = configuration.snakeSource;
    status.fibreMode = fibreMode;
    status.clockSource = configuration.clockSource;
    // The sync port is reported from 1, and only with an AES50 clock. Both fields hold the same
    // port once a status check has run.
    if (configuration.clockSource == AudioConfiguration::aes50)
        status.syncPort = (_hunting ? _localSyncPort.load() : _displayedSyncPort.load()) + 1;
    status.sampleRate = configuration.sampleRate;
    keepUnitStatus(std::move(status));
}

std::string ZentarAudioManagerFpgaControlled::clockField()
{
    AudioConfiguration::ClockSource clockSource = getAudioConfiguration().clockSource;
    switch (clockSource) {
    case AudioConfiguration::snake:
        return snakeClockField();
    case AudioConfiguration::aes50:
        return aes50ClockField();
    case AudioConfiguration::internal:
        return "SI";
    default:
        getLogger().error("ZentarAudioManagerFpgaControlled::setStatus Unknown clock source %d\n",
                          static_cast<int>(clockSource));
        return "  ";
    }
}

std::string ZentarAudioManagerFpgaControlled::snakeClockField() const
{
    // Gives NS without sync and SS while synced but not stable. Otherwise the partner's clock
    // source decides: RI when it is internal. When it is AES50, the partner's sync port from 1
    // follows R if any remote audio bit is set, else T if any remote aux bit is set, else X. For
    // example, remote sync port 0 with audio bits clear and aux bits set gives T1.
    if (!_snakeAudioSync)
        return "NS";
    if (!_snakeStable)
        return "SS";
    int remoteClockSource = _remoteClockSource;
    std::string port = std::to_string(_remoteSyncPort + 1);
    if (remoteClockSource == AudioConfiguration::internal)
        return "RI";
    if (remoteClockSource == AudioConfiguration::aes50) {
        if (_remoteAudioStatus != 0)
            return "R" + port;
        if (_remoteAuxStatus != 0)
            return "T" + port;
        return "X" + port;
    }
    getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus Unknown remote clock source %d\n",
                      remoteClockSource);
    return "  ";
}

std::string ZentarAudioManagerFpgaControlled::aes50ClockField() const
{
    // Hunting shows S or H by whether the sync port's audio is good, and a fixed port shows F or
    // N: hunting on port index 3 with bad audio gives H4. With neither flag set the field is
    // empty.
    bool good = _syncPortAudioGood;
    if (_hunting)
        return (good ? "S" : "H") + std::to_string(_localSyncPort + 1);
    if (_fixedSync)
        return (good ? "F" : "N") + std::to_string(_displayedSyncPort + 1);
    getLogger().error("ZentarAudioManagerFpgaControlled::setStatus AES50 sync port is undefined");
    return std::string();
}

std::string ZentarAudioManagerFpgaControlled::getPortStatus() const
{
    // Nine blanks until the snake is stable keep the field's width. For example, remote audio
    // 0x03, remote aux 0x01 and local aux 0x01 give "ADxxxxxx ": A needs all three bits, D only
    // the remote audio bit.
    if (!_snakeStable)
        return std::string(9, ' ');
    unsigned remoteAudio = _remoteAudioStatus;
    unsigned all = remoteAudio & _remoteAuxStatus & _localAuxStatus;
    std::string ports;
    for (unsigned port = 0; port < 8; ++port) {
        unsigned bit = 1u << port;
        ports += (all & bit) ? 'A' : (remoteAudio & bit) ? 'D' : 'x';
    }
    return ports + ' ';
}

int ZentarAudioManagerFpgaControlled::readFibreMode(bool report) const
{
    // No snake port, no module or any other mode gives unknown. Errors are logged only when report
    // is set, so setStatus logs them only when a panel exists.
    TorusPort* snake = getFirstSnakePort();
    FpgaFibreModule* module = snake ? snake->getFibreModule() : nullptr;
    if (!module) {
        if (report)
            getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus Cannot resolve the fibre module\n");
        return FpgaFibreModule::unknown;
    }
    const int mode = module->getFibreMode();
    if (mode != FpgaFibreModule::singleMode && mode != FpgaFibreModule::multiMode) {
        if (report)
            getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus Cannot attain the fibre mode\n");
        return FpgaFibreModule::unknown;
    }
    return mode;
}

std::string ZentarAudioManagerFpgaControlled::fibreModeField(int mode)
{
    switch (mode) {
    case FpgaFibreModule::singleMode:
        return "-S";
    case FpgaFibreModule::multiMode:
        return "-M";
    default:
        return "-X";
    }
}

// Always logs a failure to read the mode.
std::string ZentarAudioManagerFpgaControlled::fpgaFibreMode() const { return fibreModeField(readFibreMode(true)); }

void ZentarAudioManagerFpgaControlled::dumpPortStatus()
{
    // The AES50 case logs no clock-source line.
    switch (getAudioConfiguration().clockSource) {
    case AudioConfiguration::snake:
        getLogger().debug(2, "ZentarAudioManagerFpgaControlled::dumpPortStatus ClockSource:snake\n");
        break;
    case AudioConfiguration::internal:
        getLogger().debug(2, "ZentarAudioManagerFpgaControlled::dumpPortStatus ClockSource:internal\n");
        break;
    case AudioConfiguration::aes50:
        break;
    default:
        getLogger().debug(2, "ZentarAudioManagerFpgaControlled::dumpPortStatus ClockSource:UNKNOWN\n");
        break;
    }
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->dumpPortStatus();
    // Nothing else refreshes the AES50 ports' state in this variant.
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts())
            port->getStatusFromFpga();
    }
    dumpStrandPortLines();
}

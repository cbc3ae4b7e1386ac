/*
 * Runs an audio manager in which the CPU itself supervises the sync port, the snake link and the
 * AES50 signalling exchanged with the partner unit over a VLAN tunnel. The constructor adds three
 * states to the base state machine: from running, the I/O timer, a received signalling packet and
 * the reset-button timer each lead to one action, and each action returns to running. setupAudio
 * brings ports and clocks down and back up for the configured clock source, choosing fixed sync or
 * hunting for AES50. Each I/O tick reads the FPGA, supervises sync port, snake and logical link,
 * sends a packet once the snake is stable, refreshes the display and keeps a UnitStatus. Received
 * packets either mirror the partner's link state into local ports or, when clocked from the snake,
 * obey its enable requests.
 */
#include "daemon/audio/ZentarAudioManagerSoftwareControlled.h"

#include "daemon/audio/AesSignellingPacketReceivedEvent.h"
#include "daemon/audio/HuntingManager.h"
#include "daemon/audio/PairedStrandPort.h"
#include "daemon/audio/PairedStrandPorts.h"
#include "daemon/audio/ZentarTorusPorts.h"
#include "daemon/core/CpuEthernetInterface.h"
#include "framework/ThreadedApplication.h"
#include "libLcd/Lcd.h"
#include "switch/Vlan.h"

#include <bitset>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

// Number of port slots a signalling packet carries; ports with higher ids are skipped when packets
// are built or read, and enable requests for them are ignored.
constexpr unsigned aes50Ports = AesSignellingPacket::_ports;
// Destination address of every signalling frame sent through the tunnel.
const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Writes six bytes as two lowercase hex digits and a space each, 18 characters in all; text holds
// the two digits, the space and the terminator.
std::string hexAddress(const uint8_t* address)
{
    char text[4];
    std::string result;
    for (unsigned byte = 0; byte < 6; ++byte) {
        std::snprintf(text, sizeof(text), "%02x ", address[byte]);
        result += text;
    }
    return result;
}

// A port number as people read it, or "-" for none.
std::string shownPort(int port) { return port >= 0 && port < 8 ? std::to_string(port + 1) : std::string("-"); }

}  // namespace

ZentarAudioManagerSoftwareControlled::ZentarAudioManagerSoftwareControlled(
    SwitchManager& switchManager, PhyManager& phyManager, CpuEthernetInterface& cpuEthernetInterface,
    AudioConfiguration::SampleRate sampleRate, Lcd* display, Xml& routing, bool reflection, bool testMode)
    : ZentarAudioManager(switchManager, phyManager, sampleRate, display, routing, "ZentarAudioManager", testMode),
      _reflection(reflection), _cpuEthernetInterface(cpuEthernetInterface),
      _aes50IoEvent(&getAudioManagerThread()), _pollResetButtonEvent(&getAudioManagerThread())
{
    // Everything except stopAll uses _huntingManager without a null test, so it has to exist
    // before connectToHardware or setupAudio can run.
    _huntingManager = std::make_unique<HuntingManager>(*this, getAudioConfiguration());
    // Each of the three actions returns runningId, so after handling one event the machine is back
    // in running.
    insertStatePair(doingAes50IoId, new State(doingAes50IoId, "doingAes50Io",
                                              &ZentarAudioManagerSoftwareControlled::doingAes50IoAction));
    insertStatePair(processingAesSignellingPacketId,
                    new State(processingAesSignellingPacketId, "processingAesSignellingPacket",
                              &ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction));
    insertStatePair(pollResetSwitchId,
                    new State(pollResetSwitchId, "pollResetSwitch",
                              &ZentarAudioManagerSoftwareControlled::pollResetSwitchAndShowAction));
    // The packet event is matched by id because every received frame posts its own
    // AesSignellingPacketReceivedEvent object.
    const Event::EventId packetEvent{Event::UserType, AudioManagerEvent::objectType,
                                     ZentarAudioManagerEvent::AesSignellingPacketReceivedEventId};
    // Only the running state has transitions for these events: an I/O tick, a received packet and
    // a reset-button tick.
    addTransaction(new AudioManagerTransition(runningId, _aes50IoEvent.getEventId(), doingAes50IoId));
    addTransaction(new AudioManagerTransition(runningId, packetEvent, processingAesSignellingPacketId));
    addTransaction(new AudioManagerTransition(runningId, _pollResetButtonEvent.getEventId(), pollResetSwitchId));
    // Packets are ignored in the starting states and while an I/O tick runs; getState can return
    // null for a state that was not created, hence the test.
    for (int state : {static_cast<int>(startingId), static_cast<int>(startingTimersId),
                      static_cast<int>(startingAudioManagerId), static_cast<int>(doingAes50IoId)}) {
        if (AudioManager::State* found = getState(state))
            found->addIgnoreEvent(packetEvent);
    }
    // An I/O tick that arrives while a packet is processed is ignored in the same way; the next
    // tick does the work.
    getState(processingAesSignellingPacketId)->addIgnoreEvent(_aes50IoEvent.getEventId());
    if (!_reflection)
        getLogger().warning("AudioManager::AudioManager() Reflect Port Status is DISABLED\n");
}

// Stops the hunting manager and removes both timer events before the members they refer to are
// destroyed.
ZentarAudioManagerSoftwareControlled::~ZentarAudioManagerSoftwareControlled() { stopAll(); }

void ZentarAudioManagerSoftwareControlled::stopAll()
{
    if (_huntingManager)
        _huntingManager->stop();
    Timer& timer = getApplication().getTimer();
    timer.removeEvent(&_pollResetButtonEvent);
    timer.removeEvent(&_aes50IoEvent);
    // The base stop() runs last, after the event sources have been taken away.
    stop();
}

// Seconds on the monotonic steady clock; only differences of these values are used, so the epoch
// is irrelevant and wall-clock changes cannot disturb the timeouts.
double ZentarAudioManagerSoftwareControlled::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The remote-status code downcasts each port to PairedStrandPort and leaves out any port that is
// not one.
std::unique_ptr<StrandPorts> ZentarAudioManagerSoftwareControlled::createStrandPorts(unsigned count)
{
    return std::make_unique<PairedStrandPorts>(*this, count, isTestMode());
}

// The I/O tick and the reset-button poll start only here; stopAll removes both.
void ZentarAudioManagerSoftwareControlled::startTimers()
{
    Timer& timer = getApplication().getTimer();
    timer.addEvent(&_aes50IoEvent);
    timer.addEvent(&_pollResetButtonEvent);
}

// The configuration argument is unused because the hunting manager was handed the configuration in
// the constructor.
void ZentarAudioManagerSoftwareControlled::startAudioManager(const AudioConfiguration&) { _huntingManager->start(); }

// Order: port sets connected, audio set up (which already posts a configure-hunting event), a
// second configure-hunting event, then snake audio unmuted on every snake set.
void ZentarAudioManagerSoftwareControlled::connectToHardware()
{
    connectPortSets();
    setupAudio(getAudioConfiguration());
    _huntingManager->generateConfigureHuntingEvent();
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->globalUnMuteAudio();
}

void ZentarAudioManagerSoftwareControlled::setupAudio(const AudioConfiguration& requested)
{
    // The request may be the current configuration itself, which the aes50 case changes.
    const AudioConfiguration configuration = requested;
    // The base takes the configuration first; the fields below are what setStatus and keepStatus
    // read, so they are set before any setStatus call further down, and every sync and remote flag
    // starts cleared.
    AudioManager::setupAudio(configuration);
    _clockSource = configuration.clockSource;
    _shownSampleRate = configuration.sampleRate;
    _huntingGroup = configuration.Aes50SyncAutoHuntPortGroup;
    _snakeAudioSync = false;
    _snakeStable = false;
    _huntingActive = false;
    _syncPort = -1;
    _syncPortAudioGood = false;
    _remoteSyncDataGood = false;
    _remoteSyncAudioGood = false;
    _remoteSynchronised = false;
    _remoteHunting = false;
    _remoteSyncPort = -1;

    // Everything comes down before clocks change: ports disabled with their partner requests
    // cleared, snake transceivers and strand ports held in reset, then both told the new rate.
    disableAllStrandPorts("ZentarAudioManagerSoftwareControlled::setupAudio");
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->putTranscieversInReset();
    putAllStrandPortsInToReset();
    for (const auto& [id, strandPorts] : getStrandPorts())
        strandPorts->setSampleRate(configuration.sampleRate);
    for (const auto& [id, torusPorts] : getTorusPorts())
        torusPorts->setSampleRate(configuration.sampleRate);

    // Anything other than copper sets the snake PLLs up as optical, after logging when it is
    // neither.
    bool copper = configuration.snakeSource == AudioConfiguration::copper;
    if (!copper && configuration.snakeSource != AudioConfiguration::optical)
        getLogger().error("TorusPorts::setupClockToTorusSlaveMode unknown snakeSource %d\n",
                          static_cast<int>(configuration.snakeSource));
    setupSnakePlls(copper);

    switch (configuration.clockSource) {
    // Clocked from the snake, transceivers leave reset before the PLL wait, and strand ports are
    // released but left disabled; superviseSnake deals with them once the snake is stable.
    case AudioConfiguration::snake:
        getLogger().information("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is snake\n");
        for (const auto& [id, torusPorts] : getTorusPorts()) {
            torusPorts->setupClockToTorusSlaveMode(0);
            torusPorts->takeTranscieversOutOfReset();
            torusPorts->waitForPllToStabalise();
        }
        takeAllStrandPortsOutOfReset();
        disableAllStrandPorts("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is snake");
        setStatus();
        break;
    case AudioConfiguration::aes50:
        setupAes50Sync(configuration);
        break;
    // Internal clock: here the PLL settles before transceivers leave reset, and the strand ports
    // are released without waiting for the snake.
    case AudioConfiguration::internal:
        getLogger().information("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is internal\n");
        for (const auto& [id, torusPorts] : getTorusPorts()) {
            torusPorts->setupClockToMasterMode();
            torusPorts->waitForPllToStabalise();
            torusPorts->takeTranscieversOutOfReset();
        }
        takeAllStrandPortsOutOfReset();
        setStatus();
        break;
    // An unknown source leaves strand ports in reset and disabled.
    default:
        getLogger().error("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is UNKNOWN\n");
        break;
    }

    // With reflection on, ports start muted and are later enabled port by port from the partner's
    // status; with it off every AES50 port is enabled at once.
    if (_reflection) {
        getLogger().debug(0, "AudioManager::setupAudio mute all ports\n");
        muteAllStrandPorts();
    } else {
        getLogger().information("AudioManager::setupAudio enableAllStrandPorts reflection is off\n");
        enableAllStrandPorts("AudioManager::setupAudio internal sync", AudioConfiguration::allAes50Ports);
    }
    // Posted after every setup, including the one connectToHardware runs.
    _huntingManager->generateConfigureHuntingEvent();
}

void ZentarAudioManagerSoftwareControlled::setupAes50Sync(const AudioConfiguration& configuration)
{
    // Writes go to the live configuration, which is why setupAudio works on a copy of the request.
    AudioConfiguration& current = getAudioConfiguration();
    // Only the low eight bits count: 0x24 names ports 2 and 5 and is a hunting group, while 0x04
    // names port 2 alone and becomes a fixed sync port shown as 3.
    const uint32_t group = configuration.Aes50SyncAutoHuntPortGroup & 0xFFu;
    size_t ports = std::bitset<8>(group).count();
    // An empty group means all ports: the configuration and _huntingGroup are widened and the code
    // continues as a hunting group of eight.
    if (ports == 0) {
        ports = 8;
        current.Aes50SyncAutoHuntPortGroup = AudioConfiguration::allAes50Ports;
        _huntingGroup = AudioConfiguration::allAes50Ports;
    }
    if (ports == 1) {
        // With a single bit set the loop reaches just that port; candidate stays -1 when strand
        // set 0 has no such port.
        int candidate = -1;
        for (unsigned port = 0; port < aes50Ports; ++port) {
            if (group & (1u << port))
                candidate = firstSetPort(static_cast<int>(port)) ? static_cast<int>(port) : -1;
        }
        // On failure it returns with the strand ports still in reset and _syncPort left at -1.
        if (candidate < 0) {
            getLogger().error("ZentarAudioManagerSoftwareControlled::setupAudio undefined sync port\n");
            return;
        }
        _syncPort = candidate;
        getLogger().information("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is AES50\n");
        // Fixed sync: torus and strand sets both take their clock from that port, only it is
        // enabled, and the snake clock is forced internal until superviseSyncPort sees the port's
        // audio link good.
        for (const auto& [id, torusPorts] : getTorusPorts())
            torusPorts->setupClockToStrandSlaveMode(static_cast<unsigned>(candidate));
        for (const auto& [id, strandPorts] : getStrandPorts())
            strandPorts->setupClockToStrandSlaveMode(static_cast<unsigned>(candidate));
        takeAllStrandPortsOutOfReset();
        firstSetPort(candidate)->enable("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is AES50");
        for (const auto& [id, torusPorts] : getTorusPorts()) {
            torusPorts->waitForPllToStabalise();
            torusPorts->takeTranscieversOutOfReset();
            torusPorts->forceInternalClock(true, "AudioManager::setupAudio:fixedSync");
        }
        setStatus();
        return;
    }
    // Hunting: ports leave reset but stay disabled with the snake clock forced internal, and
    // _huntingActive hands the choice of sync port to the hunting manager.
    getLogger().information("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is AES50 hunting group\n");
    takeAllStrandPortsOutOfReset();
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        torusPorts->waitForPllToStabalise();
        torusPorts->takeTranscieversOutOfReset();
        torusPorts->forceInternalClock(true, "AudioManager::setupAudio:hunting");
    }
    takeAllStrandPortsOutOfReset();
    disableAllStrandPorts("ZentarAudioManagerSoftwareControlled::setupAudio Sync source is Hunting");
    _huntingActive = true;
}

// Looks only in the strand set with id 0; returns null for a negative port or when there is no set
// 0.
StrandPort* ZentarAudioManagerSoftwareControlled::firstSetPort(int port) const
{
    auto first = getStrandPorts().find(0);
    if (port < 0 || first == getStrandPorts().end())
        return nullptr;
    return first->second->getPort(static_cast<unsigned>(port));
}

// Each port id is a bit of mask: 0x05 enables ports 0 and 2 of every set and disables the rest.
// Ids of 32 or more are always disabled, since shifting by them is undefined.
void ZentarAudioManagerSoftwareControlled::enableAllStrandPorts(const std::string& reason, unsigned mask)
{
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            if (id < 32 && (mask & (1u << id)))
                port->enable(reason);
            else
                port->disable(reason);
        }
    }
}

// Besides disabling, clears each port's enable request, so the next packet tells the partner to
// disable it too.
void ZentarAudioManagerSoftwareControlled::disableAllStrandPorts(const std::string& reason)
{
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            port->disable(reason);
            disablePartnerPort(*port);
        }
    }
}

// Requests live in _outgoing and go out with the next signalling packet; ports past aes50Ports are
// dropped. forwardAesSignalling reads and replaces _outgoing under the same mutex.
void ZentarAudioManagerSoftwareControlled::setEnableRequest(unsigned port, bool enable)
{
    if (port >= aes50Ports)
        return;
    std::lock_guard<std::mutex> lock(_outgoingMutex);
    _outgoing.enableRequest[port] = enable ? 1 : 0;
}

// A port out of range reads as not requested.
bool ZentarAudioManagerSoftwareControlled::getEnableRequest(unsigned port) const
{
    if (port >= aes50Ports)
        return false;
    std::lock_guard<std::mutex> lock(_outgoingMutex);
    return _outgoing.enableRequest[port] != 0;
}

// Requests are keyed by the port's hardware id, not by the map id the loops iterate over.
void ZentarAudioManagerSoftwareControlled::enablePartnerPort(const StrandPort& port)
{
    getLogger().information("ZentarAudioManagerSoftwareControlled::enablePartnerPort %d\n",
                            static_cast<int>(port.getHardwareId()));
    setEnableRequest(port.getHardwareId(), true);
}

void ZentarAudioManagerSoftwareControlled::disablePartnerPort(const StrandPort& port)
{
    getLogger().debug(0, "ZentarAudioManagerSoftwareControlled::disablePartnerPort %d\n",
                      static_cast<int>(port.getHardwareId()));
    setEnableRequest(port.getHardwareId(), false);
}

// Each set goes into reset and each port is disabled, without touching the partner requests that
// disableAllStrandPorts clears.
void ZentarAudioManagerSoftwareControlled::putAllStrandPortsInToReset()
{
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        strandPorts->putInReset();
        for (const auto& [id, port] : strandPorts->getPorts())
            port->disable("ZentarAudioManagerSoftwareControlled::putAllStrandPortsInToReset");
    }
}

void ZentarAudioManagerSoftwareControlled::takeAllStrandPortsOutOfReset()
{
    for (const auto& [setId, strandPorts] : getStrandPorts())
        strandPorts->releaseFromReset();
}

void ZentarAudioManagerSoftwareControlled::muteAllStrandPorts()
{
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts())
            port->mute();
    }
}

void ZentarAudioManagerSoftwareControlled::unmuteAllStrandPorts()
{
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts())
            port->unMute();
    }
}

// True when every snake set has its clock forced internal, and also when there are no snake sets.
bool ZentarAudioManagerSoftwareControlled::allClocksForcedInternal() const
{
    bool forced = true;
    for (const auto& [id, torusPorts] : getTorusPorts())
        forced = forced && torusPorts->clockIsForcedInternal();
    return forced;
}

// Applies the force, takes the transceivers through reset and back (both calls with false), then
// applies the force again after the cycle.
void ZentarAudioManagerSoftwareControlled::resetSnakeTransceivers(bool forceInternal, const std::string& reason)
{
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        torusPorts->forceInternalClock(forceInternal, reason);
        torusPorts->putTranscieversInReset(false);
        torusPorts->takeTranscieversOutOfReset(false);
        torusPorts->forceInternalClock(forceInternal, reason);
    }
}

ZentarAudioManagerSoftwareControlled::ZentarStateId
ZentarAudioManagerSoftwareControlled::pollResetSwitchAndShowAction(const Event* event)
{
    pollResetSwitchAction(event);
    // Nothing else refreshes the status field while the button is held: the countdown would
    // never show. Once more when it is let go, to put the field back.
    ZentarTorusPorts* snake = getFirstTorusPorts();
    // With no snake set the button counts as not pressed.
    const bool pressed = snake && snake->getResetButtonIsPressed();
    if (pressed || _resetButtonShown)
        setStatus();
    _resetButtonShown = pressed;
    return static_cast<ZentarStateId>(runningId);
}

ZentarAudioManagerSoftwareControlled::ZentarStateId
ZentarAudioManagerSoftwareControlled::doingAes50IoAction(const Event*)
{
    // The sync port is supervised with the audio state read on the previous tick; the reads below
    // then refresh every port, and only in fixed sync does port _syncPort of set 0 update
    // _syncPortAudioGood.
    superviseSyncPort();
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            port->getStatusFromFpga();
            if (!_huntingActive && static_cast<int>(id) == _syncPort && setId == 0)
                _syncPortAudioGood = port->audioLinkIsGood();
        }
    }
    // Snake supervision follows the port reads, so a signalling packet it sends carries this
    // tick's status.
    superviseSnake();
    superviseLogicalLink();
    double current = now();
    // Whoever else writes the display (the address and version at start) must not leave the
    // status field away for good.
    if (current - _lastStatusRefresh >= _statusRefreshSeconds) {
        setStatus();
        _lastStatusRefresh = current;
    }
    // The port dump is written at most once every _portDumpIntervalSeconds.
    if (current - _lastPortDumpTime > _portDumpIntervalSeconds) {
        dumpPortStatus();
        _lastPortDumpTime = current;
    }
    // All display writes of this tick are flushed together here.
    if (Lcd* display = getDisplay())
        display->flush();
    // The unit status is rebuilt on every tick from what was just read.
    keepStatus();
    return static_cast<ZentarStateId>(runningId);
}

void ZentarAudioManagerSoftwareControlled::keepStatus()
{
    UnitStatus status;
    // Each port sets bit id in the masks, ORed across all sets, so the same id in two sets shares
    // one bit; ids of 32 or more are left out, and remote bits come only from PairedStrandPort.
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            if (id >= 32)
                continue;
            const uint32_t bit = 1u << id;
            if (port->dataLinkIsGood())
                status.localData |= bit;
            if (port->audioLinkIsGood())
                status.localAudio |= bit;
            if (const auto* paired = dynamic_cast<const PairedStrandPort*>(port)) {
                if (paired->isRemoteDataLinkGood())
                    status.remoteData |= bit;
                if (paired->isRemoteAudioLinkGood())
                    status.remoteAudio |= bit;
            }
        }
    }
    // Stable takes precedence over synced, which takes precedence over no sync.
    status.snakeState = _snakeStable      ? UnitStatus::snakeStable
                        : _snakeAudioSync ? UnitStatus::snakeSynced
                                          : UnitStatus::snakeNoSync;
    const AudioConfiguration& configuration = getAudioConfiguration();
    status.snakeSource = configuration.snakeSource;
    TorusPort* snake = getFirstSnakePort();
    if (FpgaFibreModule* module = snake ? snake->getFibreModule() : nullptr)
        status.fibreMode = module->getFibreMode();
    status.clockSource = _clockSource;
    // The sync port is stored one-based with 0 for none: hunting port 2 becomes 3 and -1 becomes
    // 0. It is filled in only for an AES50 clock.
    if (_clockSource == AudioConfiguration::aes50) {
        const int port = _huntingActive ? _huntingManager->getSynchronisationPortId() : _syncPort.load();
        status.syncPort = port >= 0 ? static_cast<unsigned>(port) + 1 : 0;
    }
    status.sampleRate = _shownSampleRate;
    keepUnitStatus(std::move(status));
}

void ZentarAudioManagerSoftwareControlled::superviseSyncPort()
{
    // While hunting nothing is checked until the hunting manager reports its port synchronised;
    // after that a drop of either link posts a port-down event to it.
    if (_huntingActive) {
        if (!_huntingManager->isSynchronisationPortSynchronised())
            return;
        bool data = _huntingManager->synchronisationPortDataLinkIsGood();
        bool audio = _huntingManager->synchronisationPortAudioLinkIsGood();
        if (data && audio)
            return;
        getLogger().notice("AudioManager::doingAes50IoAction Hunting sync port %d has gone down. DataLink:%d "
                           "AudioLink:%d\n",
                           _huntingManager->getSynchronisationPortId(), data, audio);
        _huntingManager->generateSynchronisationPortDownEvent();
        return;
    }
    // With a fixed port, each branch fires only when the force state disagrees with the port's
    // audio, so repeated ticks do nothing. Good audio with the clock still forced releases it and
    // asks the partner to enable only the sync port; lost audio with the clock free forces it
    // again and asks the partner to disable every port. With no fixed port neither branch fires.
    const bool forced = allClocksForcedInternal();
    if (_syncPortAudioGood && forced) {
        resetSnakeTransceivers(false, "AudioManager::doingAes50IoAction");
        for (const auto& [setId, strandPorts] : getStrandPorts()) {
            for (const auto& [id, port] : strandPorts->getPorts()) {
                if (static_cast<int>(id) == _syncPort)
                    enablePartnerPort(*port);
                else
                    disablePartnerPort(*port);
            }
        }
    } else if (_syncPort >= 0 && !_syncPortAudioGood && !forced) {
        resetSnakeTransceivers(true, "AudioManager::doingAes50IoAction");
        for (const auto& [setId, strandPorts] : getStrandPorts()) {
            for (const auto& [id, port] : strandPorts->getPorts())
                disablePartnerPort(*port);
        }
    }
}

void ZentarAudioManagerSoftwareControlled::superviseSnake()
{
    // Steps the snake through no sync, audio sync and stable, one step per call: stable needs a
    // good snake on two ticks with isStable on the second, and packets start on the tick after
    // that. Without a snake port nothing is supervised or sent.
    TorusPort* snake = getFirstSnakePort();
    if (!snake)
        return;
    snake->getStatus();
    const bool snakeClock = getAudioConfiguration().clockSource == AudioConfiguration::snake;
    if (snake->isGood() && _snakeAudioSync) {
        if (!snake->isStable())
            return;
        // Once stable, each tick sends one signalling packet.
        if (_snakeStable) {
            forwardAesSignalling();
            return;
        }
        getLogger().information("AudioManager::doingAes50IoAction TORUS is Stable.\n");
        _snakeStable = true;
        // Clocked from the snake, strand ports leave reset only now; if the partner reports
        // hunting, the port it named is enabled.
        if (snakeClock) {
            takeAllStrandPortsOutOfReset();
            // Only a port number the partner may name; anything else means it has none.
            if (_remoteHunting) {
                if (StrandPort* port = firstSetPort(_remoteSyncPort))
                    port->enable("AudioManager::doingAes50IoAction TORUS stable");
            }
        }
        setStatus();
    } else if (snake->isGood()) {
        getLogger().information("AudioManager::doingAes50IoAction TORUS audio sync aquired.\n");
        _snakeAudioSync = true;
        setStatus();
    } else if (_snakeAudioSync) {
        getLogger().information("AudioManager::doingAes50IoAction TORUS audio sync lost.\n");
        _snakeAudioSync = false;
        _snakeStable = false;
        _logicalLinkGood = false;
        if (snakeClock)
            putAllStrandPortsInToReset();
        setStatus();
    }
}

void ZentarAudioManagerSoftwareControlled::superviseLogicalLink()
{
    // The link counts as lost when no packet has come for more than _logicalLinkTimeoutSeconds;
    // the change time feeds the reflection hold-off and the remote row is blanked. Only a received
    // packet brings it back.
    double current = now();
    if (!_logicalLinkGood || current - _lastPacketTime <= _logicalLinkTimeoutSeconds)
        return;
    getLogger().information("AudioManager::doingAes50IoAction TORUS logical link lost.\n");
    _logicalLinkGood = false;
    _logicalLinkChangeTime = current;
    setStatus();
    clearRemotePortStatus();
}

void ZentarAudioManagerSoftwareControlled::forwardAesSignalling()
{
    // Builds one packet from the current enable requests, the sync state and every port's status,
    // stores it in _outgoing and broadcasts it.
    AesSignellingPacket packet;
    {
        std::lock_guard<std::mutex> lock(_outgoingMutex);
        packet.enableRequest = _outgoing.enableRequest;
    }
    // Post-increment: the first packet carries 0, and the receiver expects each sequence to be one
    // more than the last.
    packet.sequence = _sendCounter++;
    const AudioConfiguration& configuration = getAudioConfiguration();
    packet.clockSource = configuration.clockSource;
    packet.hunting = _huntingActive ? 1 : 0;
    packet.sampleRate = getSampleRate();
    packet.clockForcedInternal = allClocksForcedInternal() ? 1 : 0;
    // True when all snake ports are stable, and also when there are none.
    bool snakeStable = true;
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        for (const auto& [portId, port] : torusPorts->getPorts())
            snakeStable = snakeStable && port->isStable();
    }

    bool data = false, audio = false, synchronised = false;
    int syncPort = AesSignellingPacket::_noSyncPort;
    // Snake clock reports the snake's stability for all three fields; AES50 reports the hunting
    // manager's port or the fixed port, where synchronised means both links good; internal is
    // always synchronised with no port.
    switch (configuration.clockSource) {
    case AudioConfiguration::snake:
        synchronised = data = audio = snakeStable;
        break;
    case AudioConfiguration::aes50:
        if (_huntingActive) {
            syncPort = _huntingManager->getSynchronisationPortId();
            data = _huntingManager->synchronisationPortDataLinkIsGood();
            audio = _huntingManager->synchronisationPortAudioLinkIsGood();
            synchronised = _huntingManager->isSynchronisationPortSynchronised();
        } else if (StrandPort* port = firstSetPort(_syncPort)) {
            syncPort = _syncPort;
            data = port->dataLinkIsGood();
            audio = port->audioLinkIsGood();
            synchronised = data && audio;
        } else {
            getLogger().error("ZentarAudioManagerSoftwareControlled::forwardAesSignalling no sync port\n");
        }
        break;
    case AudioConfiguration::internal:
        synchronised = true;
        break;
    default:
        break;
    }
    packet.syncPort = syncPort;
    packet.syncDataLinkGood = data;
    packet.syncAudioLinkGood = audio;
    packet.synchronised = synchronised;

    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            // packet.ports has aes50Ports entries; higher ids are skipped.
            if (id >= aes50Ports)
                continue;
            AesSignellingPacket::PortStatus& status = packet.ports[id];
            status.octet = port->getIngressAesSignellingOctet();
            // The clock rate is sent only while the audio link is good, otherwise 0.
            status.clockRate = port->audioLinkIsGood() ? port->getClockRate() : 0;
            status.dataLinkGood = port->dataLinkIsGood();
            status.audioLinkGood = port->audioLinkIsGood();
        }
    }
    {
        std::lock_guard<std::mutex> lock(_outgoingMutex);
        // Requests written meanwhile by the hunting manager stay for the next packet.
        AesSignellingPacket kept = packet;
        kept.enableRequest = _outgoing.enableRequest;
        _outgoing = kept;
    }
    // Every 256th packet is logged: sequences 0, 256, 512 and so on.
    if ((packet.sequence & 0xFFu) == 0) {
        std::ostringstream text;
        text << packet;
        getLogger().debug(0, "ZentarAudioManagerSoftwareControlled::forwardAesSignalling %s\n", text.str().c_str());
    }
    sendAesSignellingPacket(packet.encode());
}

void ZentarAudioManagerSoftwareControlled::sendAesSignellingPacket(const AesSignellingPacket::Bytes& bytes)
{
    // Broadcasts on the signalling VLAN through the tunnel socket. A missing socket, interface or
    // VLAN and a failing send are each logged once per spell; their flags clear on the next
    // success.
    VlanSocket* socket = _cpuEthernetInterface.getVlanTunnelSocket();
    Vlan* vlan = _cpuEthernetInterface.getAesSignellingVlan();
    if (!socket || !socket->getInterface() || !vlan) {
        // Every 50 ms otherwise: once per spell without a tunnel is enough.
        if (!_tunnelDownReported)
            getLogger().warning("ZentarAudioManagerSoftwareControlled::forwardAesSignalling the signalling tunnel "
                                "is not bound: nothing sent\n");
        _tunnelDownReported = true;
        return;
    }
    _tunnelDownReported = false;
    try {
        // Filling the socket's packet and sending it happen under one hold of its mutex.
        MutexLock lock(socket->getMutex());
        socket->getPacket().setVlanData(bytes.data(), static_cast<int>(bytes.size()));
        // A negative return counts as a failure; an exception from either call is reported the
        // same way.
        int sent = socket->send(broadcast, static_cast<uint16_t>(bytes.size()), static_cast<uint16_t>(vlan->getId()));
        if (sent < 0 && !_sendFailureReported) {
            getLogger().error("ZentarAudioManagerSoftwareControlled::forwardAesSignalling send failed\n");
            _sendFailureReported = true;
        } else if (sent >= 0) {
            _sendFailureReported = false;
        }
    } catch (const std::exception& error) {
        if (!_sendFailureReported)
            getLogger().error("ZentarAudioManagerSoftwareControlled::forwardAesSignalling %s\n", error.what());
        _sendFailureReported = true;
    }
}

void ZentarAudioManagerSoftwareControlled::generateAesSignellingPacketReceivedEvent(const unsigned char* frame,
                                                                                 unsigned length)
{
    // Parses the frame into an event and posts it to the audio manager thread, where
    // processingAesSignellingPacketAction handles it; frames fromFrame rejects are logged with
    // their length field and dropped.
    getLogger().debug(4, "ZentarAudioManagerSoftwareControlled::generateAesSignellingPacketReceivedEvent\n");
    auto event = AesSignellingPacketReceivedEvent::fromFrame(&getAudioManagerThread(), frame, length);
    if (!event) {
        getLogger().notice("ZentarAudioManagerSoftwareControlled::generateAesSignellingPacketReceivedEvent unexpected "
                           "packet frameLength %u dataLength %u \n",
                           length, AesSignellingPacketReceivedEvent::lengthField(frame, length));
        return;
    }
    // release passes the event to postEvent.
    getAudioManagerThread().postEvent(event.release());
}

std::string ZentarAudioManagerSoftwareControlled::outOfSequenceText(const Event* event, uint32_t expected) const
{
    // Only called for events that already passed the dynamic_cast in
    // processingAesSignellingPacketAction. The text reads source, "-> ", destination, then the
    // length and the expected sequence in hex.
    const auto* packetEvent = static_cast<const AesSignellingPacketReceivedEvent*>(event);
    char tail[64];
    std::snprintf(tail, sizeof(tail), "length:%u expected:%x", packetEvent->getDataLength(), expected);
    return hexAddress(packetEvent->getSourceMacAddress()) + "-> " +
           hexAddress(packetEvent->getDestinationMacAddress()) + tail;
}

ZentarAudioManagerSoftwareControlled::ZentarStateId
ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction(const Event* event)
{
    const auto* packetEvent = dynamic_cast<const AesSignellingPacketReceivedEvent*>(event);
    if (!packetEvent)
        return static_cast<ZentarStateId>(runningId);
    const AesSignellingPacket packet = packetEvent->getData();
    // expected is uint32_t, so it wraps: after 0xFFFFFFFF the next expected sequence is 0.
    const uint32_t expected = _lastReceivedSequence + 1u;
    // A gap is only logged; the packet is still used and _lastReceivedSequence follows it, so one
    // lost packet logs once and later packets are in sequence again.
    if (packet.sequence != expected) {
        std::ostringstream text;
        text << packet;
        const char* format = "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction Out of "
                             "sequence packet %s\n";
        getLogger().debug(2, format, outOfSequenceText(event, expected).c_str());
        getLogger().debug(2, format, text.str().c_str());
    } else {
        // In sequence, the packet last sent is logged when its sequence is a multiple of 256; the
        // lock is released before logging.
        std::unique_lock<std::mutex> lock(_outgoingMutex);
        if ((_outgoing.sequence & 0xFFu) == 0) {
            std::ostringstream text;
            text << _outgoing;
            lock.unlock();
            getLogger().debug(0, "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction %s\n",
                              text.str().c_str());
        }
    }
    _lastReceivedSequence = packet.sequence;
    _lastPacketTime = now();
    // The earlier remote clock source is kept for noteRemoteChange, which runs after the new one
    // is stored.
    _remoteClockSourceBeforePacket = _remoteClockSource;
    _remoteClockSource = packet.clockSource;
    // The logical link comes up on the first packet after snake audio sync, and its change time
    // starts the reflection hold-off.
    if (_snakeAudioSync && !_logicalLinkGood) {
        getLogger().information(
            "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction Torus Logical link is good\n");
        _logicalLinkGood = true;
        _logicalLinkChangeTime = _lastPacketTime;
        setStatus();
    }
    // Row 1 shows the partner's port letters only while the logical link is good.
    setRemotePortStatus(packet);
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            if (id >= aes50Ports)
                continue;
            // Each port's egress octet takes the partner's ingress octet for the same port.
            port->setEgressAesSignellingOctet(packet.ports[id].octet);
            if (auto* paired = dynamic_cast<PairedStrandPort*>(port))
                paired->setRemoteStatus(packet.ports[id]);
        }
    }
    const bool snakeClock = getAudioConfiguration().clockSource == AudioConfiguration::snake;
    // A unit not clocked from the snake mirrors the partner's link state into its own ports, when
    // reflection is on and its clocks are not forced internal; a unit clocked from the snake obeys
    // the partner's enable requests instead.
    if (!snakeClock && _logicalLinkGood && !allClocksForcedInternal() && _reflection)
        processingAesSignellingPacketReflectRemoteStatus(packet);
    if (snakeClock && _logicalLinkGood)
        processingAesSignellingPacketDisplaySlaveStatus(packet);
    return static_cast<ZentarStateId>(runningId);
}

void ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketReflectRemoteStatus(
    const AesSignellingPacket& packet)
{
    const double current = now();
    // The masks only feed the change log; audio counts for a port only when its data link is good
    // too, so data 0x03 with audio only on port 1 logs a:02.
    unsigned dataMask = 0, audioMask = 0;
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            if (id >= aes50Ports)
                continue;
            const AesSignellingPacket::PortStatus& status = packet.ports[id];
            if (status.dataLinkGood)
                dataMask |= 1u << id;
            if (status.dataLinkGood && status.audioLinkGood)
                audioMask |= 1u << id;
        }
    }
    if (dataMask != _reflectedDataMask || audioMask != _reflectedAudioMask) {
        getLogger().debug(0,
                          "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketReflectRemoteStatus "
                          "t:%d l:%d d:%02x->%02x a:%02x->%02x\n",
                          static_cast<int>(current), static_cast<int>(_reflectionChangeTime), _reflectedDataMask,
                          dataMask, _reflectedAudioMask, audioMask);
        _reflectedDataMask = dataMask;
        _reflectedAudioMask = audioMask;
        _reflectionChangeTime = current;
    }
    // Nothing changes until the logical link has held its current state for longer than
    // _reflectionHoldOffSeconds.
    if (current - _logicalLinkChangeTime <= _reflectionHoldOffSeconds)
        return;
    const char* reason =
        "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketReflectRemoteStatus follow partner data "
        "status";
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            auto* paired = dynamic_cast<PairedStrandPort*>(port);
            if (!paired || id >= aes50Ports)
                continue;
            const double partnerChange = static_cast<double>(paired->getTimeOfPatrnerLastStateChange());
            const double ownChange = static_cast<double>(paired->getTimeOfLastStateChange());
            // Each port also waits out the hold-off after the partner's last state change, then
            // follows the partner's data link: enabled and unmuted when good, disabled and muted
            // when not.
            if (current - partnerChange <= _reflectionHoldOffSeconds)
                continue;
            if (paired->isRemoteDataLinkGood()) {
                paired->enable(reason);
                paired->unMute();
            } else {
                paired->disable(reason);
                paired->mute();
            }
            // Once its own last change has settled too, the port's audio link becomes the enable
            // request sent back, so the partner follows it in turn.
            if (current - ownChange <= _reflectionHoldOffSeconds)
                continue;
            const bool audio = paired->audioLinkIsGood();
            if (audio != getEnableRequest(id))
                getLogger().information("ZentarAudioManagerSoftwareControlled::"
                                        "processingAesSignellingPacketReflectRemoteStatus remote port %d enable %d\n",
                                        static_cast<int>(id), audio);
            setEnableRequest(id, audio);
        }
    }
}

void ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketDisplaySlaveStatus(
    const AesSignellingPacket& packet)
{
    // Obeys the partner's per-port enable requests, then refreshes the status field if
    // noteRemoteChange saw any remote change.
    for (const auto& [setId, strandPorts] : getStrandPorts()) {
        for (const auto& [id, port] : strandPorts->getPorts()) {
            if (id >= aes50Ports)
                continue;
            if (packet.enableRequest[id]) {
                port->enable("ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketDisplaySlaveStatus "
                             "remote enable request");
                port->unMute();
            } else {
                port->mute();
                port->disable("ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketDisplaySlaveStatus "
                              "remote disable request");
            }
        }
    }
    bool refresh = false;
    noteRemoteChange(refresh, packet);
    if (refresh)
        setStatus();
}

void ZentarAudioManagerSoftwareControlled::noteRemoteChange(bool& refresh, const AesSignellingPacket& packet)
{
    // Compares the packet with the remote state kept so far, stores the new values and sets
    // refresh on each change; a change of the forced-internal flag, noted only for a snake-clocked
    // partner, is logged without a refresh.
    const char* prefix = "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketDisplaySlaveStatus";
    SystemLogInterface& log = getLogger();
    const bool forced = packet.clockForcedInternal != 0;
    if (packet.clockSource == AudioConfiguration::snake && forced != _remoteClockForcedInternal) {
        log.information("%s Remote port force internal clock %d\n", prefix, forced);
        _remoteClockForcedInternal = forced;
    }
    const bool data = packet.syncDataLinkGood != 0, audio = packet.syncAudioLinkGood != 0;
    if (data != _remoteSyncDataGood || audio != _remoteSyncAudioGood) {
        log.information("%s Remote port link status change Data: %d -> %d Audio: %d -> %d\n", prefix,
                        _remoteSyncDataGood.load(), data, _remoteSyncAudioGood.load(), audio);
        _remoteSyncDataGood = data;
        _remoteSyncAudioGood = audio;
        refresh = true;
    }
    // Processing the packet stored its clock source already: the change is against the one held
    // before it.
    if (packet.clockSource != _remoteClockSourceBeforePacket) {
        log.information("%s Remote clock source changed %d -> %d\n", prefix, _remoteClockSourceBeforePacket,
                        packet.clockSource);
        refresh = true;
    }
    const int syncPort = packet.validSyncPort();
    if (syncPort != _remoteSyncPort) {
        log.debug(0, "%s Remote port change %d -> %d\n", prefix, _remoteSyncPort.load(), syncPort);
        _remoteSyncPort = syncPort;
        refresh = true;
    }
    const bool synchronised = packet.synchronised != 0;
    if (synchronised != _remoteSynchronised) {
        log.information("%s Remote link synchronisation changed %d -> %d\n", prefix, _remoteSynchronised.load(),
                        synchronised);
        _remoteSynchronised = synchronised;
        refresh = true;
    }
    const bool hunting = packet.hunting != 0;
    if (hunting != _remoteHunting) {
        log.debug(0, "%s Remote hunting change %d -> %d\n", prefix, _remoteHunting.load(), hunting);
        _remoteHunting = hunting;
        refresh = true;
    }
}

void ZentarAudioManagerSoftwareControlled::setRemotePortStatus(const AesSignellingPacket& packet)
{
    // Row 1 from column 0 gets one letter per partner port: A for audio good, D for data only, x
    // for neither, e.g. "AAxD", then blanks; all blanks while the logical link is down. The row is
    // written only when those columns differ.
    Lcd* display = getDisplay();
    if (!display)
        return;
    std::string text(_remotePortStatusWidth, ' ');
    if (_logicalLinkGood) {
        for (unsigned port = 0; port < aes50Ports; ++port) {
            const AesSignellingPacket::PortStatus& status = packet.ports[port];
            text[port] = status.audioLinkGood ? 'A' : status.dataLinkGood ? 'D' : 'x';
        }
    }
    if (display->getRow(1).compare(0, text.size(), text) != 0)
        display->display(1, 0, text);
}

void ZentarAudioManagerSoftwareControlled::clearRemotePortStatus()
{
    // Blanks the same columns, again only when they are not blank already.
    Lcd* display = getDisplay();
    if (!display)
        return;
    const std::string blank(_remotePortStatusWidth, ' ');
    if (display->getRow(1).compare(0, blank.size(), blank) != 0)
        display->display(1, 0, blank);
}

void ZentarAudioManagerSoftwareControlled::setStatus()
{
    // A non-empty reset countdown replaces the status field. The text is right-aligned on the last
    // visible row: width 16 and "SI-48-S" give column 9, and text as wide as the row or wider
    // starts at column 0.
    Lcd* display = getDisplay();
    if (!display)
        return;
    std::string text = resetCountdown();
    if (text.empty())
        text = statusText();
    {
        // Refreshed every second: only a change is worth a line.
        std::lock_guard<std::mutex> lock(_statusMutex);
        // _lastStatusText is read and written only under _statusMutex.
        if (text != _lastStatusText)
            getLogger().debug(0, "ZentarAudioManagerSoftwareControlled::setStatus %s\n", text.c_str());
        _lastStatusText = text;
    }
    unsigned width = display->getVisibleWidth();
    unsigned column = text.size() < width ? width - static_cast<unsigned>(text.size()) : 0;
    display->display(display->getVisibleHeight() - 1, column, text);
}

std::string ZentarAudioManagerSoftwareControlled::statusText()
{
    // Clock field, a dash, the rate in thousands and the fibre field: a partner fixed on good port
    // index 0, a rate of 96000 and single-mode fibre give "G1-96-S".
    return clockField() + "-" + std::to_string(_shownSampleRate / 1000) + fibreField();
}

std::string ZentarAudioManagerSoftwareControlled::clockField()
{
    // The clock source is read once so the switch and the log see the same value.
    const int clockSource = _clockSource;
    switch (clockSource) {
    case AudioConfiguration::snake:
        return snakeClockField();
    case AudioConfiguration::aes50:
        return aes50ClockField();
    case AudioConfiguration::internal:
        return "SI";
    default:
        getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus Unknown clock source %d\n", clockSource);
        return "  ";
    }
}

std::string ZentarAudioManagerSoftwareControlled::snakeClockField()
{
    // NS before snake audio sync, SS with sync but no logical link, RI when the partner runs on
    // its internal clock. A partner on AES50 shows its port: R or T while it hunts, G or X with a
    // fixed port, the first of each pair when its sync audio is good; hunting port index 2 not yet
    // good gives "T3".
    if (!_snakeAudioSync)
        return "NS";
    if (!_logicalLinkGood)
        return "SS";
    const int remoteClockSource = _remoteClockSource;
    if (remoteClockSource == AudioConfiguration::internal)
        return "RI";
    if (remoteClockSource == AudioConfiguration::aes50) {
        const std::string port = shownPort(_remoteSyncPort);
        if (_remoteHunting)
            return (_remoteSyncAudioGood ? "R" : "T") + port;
        return (_remoteSyncAudioGood ? "G" : "X") + port;
    }
    getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus Unknown remote clock source %d\n",
                      remoteClockSource);
    return "  ";
}

std::string ZentarAudioManagerSoftwareControlled::aes50ClockField()
{
    // Hunting gives S when the hunting manager's port has audio, the logical link is good and no
    // clock is forced internal, H otherwise; a fixed port gives F or N by its audio, and an
    // undefined one an empty field.
    if (_huntingActive) {
        const bool good = _huntingManager->synchronisationPortAudioLinkIsGood() && _logicalLinkGood &&
                          !allClocksForcedInternal();
        return (good ? "S" : "H") + shownPort(_huntingManager->getSynchronisationPortId());
    }
    if (_syncPort >= 0)
        return (_syncPortAudioGood ? "F" : "N") + shownPort(_syncPort);
    getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus AES50 sync port is undefined");
    return std::string();
}

std::string ZentarAudioManagerSoftwareControlled::fibreField() const
{
    // Empty with no snake port or fibre module; otherwise "-S", "-M", or "- " when the mode is
    // neither.
    TorusPort* snake = getFirstSnakePort();
    FpgaFibreModule* module = snake ? snake->getFibreModule() : nullptr;
    if (!module)
        return std::string();
    switch (module->getFibreMode()) {
    case FpgaFibreModule::singleMode:
        return "-S";
    case FpgaFibreModule::multiMode:
        return "-M";
    default:
        getLogger().error("ZentarAudioManagerSoftwareControlled::setStatus Cannot attain the fibre mode\n");
        return "- ";
    }
}

void ZentarAudioManagerSoftwareControlled::dumpPortStatus()
{
    // Logs the clock source, the snake flags, each snake set's own dump, the partner's sync port
    // when snake-clocked and all snake ports are good (also when there are none), and finally the
    // strand port lines.
    SystemLogInterface& log = getLogger();
    const char* prefix = "ZentarAudioManagerSoftwareControlled::dumpPortStatus";
    switch (getAudioConfiguration().clockSource) {
    case AudioConfiguration::snake:
        log.debug(2, "%s ClockSource:snake\n", prefix);
        break;
    case AudioConfiguration::aes50:
        if (_huntingActive)
            log.debug(2, "%s Hunting ClockSource:aes50(%d)\n", prefix, _huntingManager->getSynchronisationPortId());
        else if (_syncPort >= 0)
            log.debug(2, "%s ClockSource:aes50(%d)\n", prefix, _syncPort.load());
        else
            log.debug(2, "%s ClockSource:aes50 NO SYNC PORT\n", prefix);
        break;
    case AudioConfiguration::internal:
        log.debug(2, "%s ClockSource:internal\n", prefix);
        break;
    default:
        log.debug(2, "%s ClockSource:UNKNOWN\n", prefix);
        break;
    }
    log.debug(0, "%s TORUS is synced:%d stable:%d linkUp:%d\n", prefix, _snakeAudioSync.load(), _snakeStable.load(),
              _logicalLinkGood.load());
    bool allGood = true;
    for (const auto& [id, torusPorts] : getTorusPorts()) {
        torusPorts->dumpPortStatus();
        for (const auto& [portId, port] : torusPorts->getPorts())
            allGood = allGood && port->isGood();
    }
    if (getAudioConfiguration().clockSource == AudioConfiguration::snake && allGood)
        log.debug(0, "%s Remote Clock port:%d stable:%d\n", prefix, _remoteSyncPort.load(),
                  _remoteSynchronised.load());
    dumpStrandPortLines();
}

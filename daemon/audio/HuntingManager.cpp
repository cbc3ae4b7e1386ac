/*
 * Runs a state machine on its own thread that hunts for an AES50 clock source. It builds a sync
 * group from the audio manager's hunting mask and slaves the clock to the group's lowest port. On
 * each hunting-timer tick it checks whether that port's audio link has come good; if not, it moves
 * to the next group port whose data link is good at both ends. Other code drives it only by
 * posting events through the generate methods, which processEvent dispatches against the
 * constructor's transition table. Each state action returns the next state.
 */
#include "daemon/audio/HuntingManager.h"

#include "daemon/audio/PairedStrandPort.h"
#include "daemon/audio/ZentarAudioManagerSoftwareControlled.h"
#include "framework/ThreadedApplication.h"

#include <sstream>

HuntingManager::HuntingManager(ZentarAudioManagerSoftwareControlled& audioManager, AudioConfiguration&)
    : ActiveObject(audioManager.getLogger(), "HuntingManager", 0), _audioManager(audioManager),
      _thread(audioManager.getApplication().getThreads(), *this),
      _threadHasStartedEvent(&_thread), _configureEvent(&_thread), _syncPortDownEvent(&_thread),
      _huntingTimerEvent(&_thread)
{
    // Each state pairs an id with its action. States such as startingHuntingTimer only do their
    // work and return the state to move on to.
    addState(startingId, "starting", &HuntingManager::startingAction);
    addState(waitingForHuntingManagerThreadToStartId, "waitingForHuntingManagerThreadToStart",
             &HuntingManager::waitingForHuntingManagerThreadToStartAction);
    addState(notConfiguredId, "notConfigured", &HuntingManager::notConfiguredAction);
    addState(configuringHuntingId, "configuringHunting", &HuntingManager::configuringHuntingAction);
    addState(waitingForPortToSynchroniseId, "waitingForPortToSynchronise",
             &HuntingManager::waitingForPortToSynchroniseAction);
    addState(checkingIfPortIsSynchronisedId, "checkingIfPortIsSynchronised",
             &HuntingManager::checkingIfPortIsSynchronisedAction);
    addState(lookingForSynchronisationCandidateId, "lookingForSynchronisationCandidate",
             &HuntingManager::lookingForSynchronisationCandidateAction);
    addState(synchronisationPortIsSynchronisedId, "synchronisationPortIsSynchronised",
             &HuntingManager::synchronisationPortIsSynchronisedAction);
    addState(startingHuntingTimerId, "startingHuntingTimer", &HuntingManager::startingHuntingTimerAction);
    addState(stoppingHuntingTimerId, "stoppingHuntingTimer", &HuntingManager::stoppingHuntingTimerAction);
    addState(reStartingHuntingTimerId, "reStartingHuntingTimer", &HuntingManager::reStartingHuntingTimerAction);

    struct Row {
        HuntingStateId from;
        const Event& event;
        HuntingStateId to;
    };
    // An event with no row here is not a transition for that state. A configure request while
    // waiting for the thread is handled in processEvent instead.
    const Row transitions[] = {
        {waitingForHuntingManagerThreadToStartId, _threadHasStartedEvent, notConfiguredId},
        {notConfiguredId, _configureEvent, configuringHuntingId},
        {waitingForPortToSynchroniseId, _huntingTimerEvent, checkingIfPortIsSynchronisedId},
        {waitingForPortToSynchroniseId, _configureEvent, stoppingHuntingTimerId},
        {synchronisationPortIsSynchronisedId, _configureEvent, configuringHuntingId},
        {synchronisationPortIsSynchronisedId, _syncPortDownEvent, reStartingHuntingTimerId},
    };
    for (const Row& row : transitions)
        addTransaction(new Transition(row.from, row.event.getEventId(), row.to));
    // A sync port going down while already hunting is ignored, since the hunting timer is already
    // running.
    _states[waitingForPortToSynchroniseId]->addIgnoreEvent(_syncPortDownEvent.getEventId());
}

// stop also takes the hunting timer event off the application timer, which holds its address,
// before this member is destroyed.
HuntingManager::~HuntingManager() { stop(); }

void HuntingManager::addState(HuntingStateId id, const char* name, State::Action action)
{
    _states[id] = std::make_unique<State>(id, name, action);
}

const HuntingManager::State* HuntingManager::getState(int id) const { return lookUp(_states, id); }

int HuntingManager::currentStateId()
{
    // Reads the state under the same mutex that processEvent takes.
    MutexLock lock(getMutex());
    return getCurrentState();
}

SystemLogInterface& HuntingManager::getLogger() const { return _audioManager.getLogger(); }

void HuntingManager::start()
{
    // A second start does nothing, so the states and the thread are started only once.
    if (_started)
        return;
    _started = true;
    // The states are handed over before the thread runs, so the thread's first event finds the
    // machine ready.
    ActiveObject::start<HuntingManager, HuntingStateId, State>(_states);
    _thread.start();
}

void HuntingManager::stop()
{
    _thread.stopAndWait();
    _audioManager.getApplication().getTimer().removeEvent(&_huntingTimerEvent);
    _synchronised = false;
}

void HuntingManager::huntingManagerThreadHasStarted()
{
    getLogger().notice("HuntingManager::huntingManagerThreadHasStarted()\n");
    _threadHasStartedEvent.post();
}

void HuntingManager::generateConfigureHuntingEvent() { _configureEvent.post(); }

void HuntingManager::generateSynchronisationPortDownEvent() { _syncPortDownEvent.post(); }

void HuntingManager::processEvent(const Event* event)
{
    getLogger().debug(2, "HuntingManager::processEvent event \"%d:%s:%d %s\"\n", event->getType(),
                      event->getObjectType().c_str(), event->getId(), event->getName().c_str());
    {
        // The mutex covers only this check and the flag; dispatch runs after the lock is released.
        MutexLock lock(getMutex());
        // A unit that boots hunting configures before this thread runs: the request is kept, not
        // dropped, and carried out once the thread has started.
        if (getCurrentState() == waitingForHuntingManagerThreadToStartId &&
            event->getEventId() == _configureEvent.getEventId()) {
            getLogger().notice("HuntingManager::processEvent configure request kept until the thread has started\n");
            _configurePending = true;
            return;
        }
    }
    dispatch<HuntingManager, State>(_states, event);
}

StrandPort* HuntingManager::findPort(int port) const
{
    // A negative number names no port.
    if (port < 0)
        return nullptr;
    // When several strand port sets hold the same number, the first set found wins.
    for (const auto& [id, strandPorts] : _audioManager.getStrandPorts()) {
        if (StrandPort* found = strandPorts->getPort(static_cast<unsigned>(port)))
            return found;
    }
    return nullptr;
}

bool HuntingManager::synchronisationPortDataLinkIsGood() const
{
    StrandPort* port = findPort(_syncPort);
    return port && port->dataLinkIsGood();
}

bool HuntingManager::synchronisationPortAudioLinkIsGood() const
{
    StrandPort* port = findPort(_syncPort);
    return port && port->audioLinkIsGood();
}

bool HuntingManager::initialiseSyncGroup()
{
    _syncGroup.clear();
    const uint32_t mask = _audioManager.getHuntingGroup();
    for (const auto& [setId, strandPorts] : _audioManager.getStrandPorts()) {
        for (const auto& [number, port] : strandPorts->getPorts()) {
            // Bit n of the mask selects port n, so mask 0x05 selects ports 0 and 2. Numbers from
            // 32 up are skipped because 1u << 32 is undefined. A number found in two sets keeps
            // the first set's port, because emplace does not replace an existing entry.
            if (number < 32 && (mask & (1u << number)))
                _syncGroup.emplace(static_cast<int>(number), dynamic_cast<PairedStrandPort*>(port));
        }
    }
    _syncGroupSize = static_cast<unsigned>(_syncGroup.size());
    // Only the eight AES50 port numbers can name a port; a group naming one the unit lacks was
    // not meant for this unit, and hunting over what is left of it would surprise.
    for (unsigned number = 0; number < 8; ++number) {
        if ((mask & (1u << number)) && !_syncGroup.count(static_cast<int>(number))) {
            getLogger().error("HuntingManager::initialiseSyncGroup group %02x names port %u, which this unit lacks\n",
                              mask, number + 1);
            _syncGroup.clear();
            _syncGroupSize = 0;
            return false;
        }
    }
    // A port that is not a PairedStrandPort came out of dynamic_cast as null. The whole group is
    // refused rather than hunted with a gap.
    for (const auto& [number, port] : _syncGroup) {
        if (!port) {
            getLogger().error("HuntingManager::initialiseSyncGroup port %d is not a paired port\n", number);
            _syncGroup.clear();
            _syncGroupSize = 0;
            return false;
        }
    }
    // Ends here for a zero mask, or for a mask that names only absent numbers from 8 up, since the
    // check above covers only 0 to 7.
    if (_syncGroup.empty()) {
        getLogger().error("HuntingManager::initialiseSyncGroup group %02x has no port: not hunting\n", mask);
        return false;
    }
    // The group is kept in key order, so hunting starts at the lowest-numbered port: 0 for the
    // ports {0, 2}.
    _syncPort = _syncGroup.begin()->first;
    getLogger().information("HuntingManager::initialiseSyncGroup size:%d start %d\n",
                            static_cast<int>(_syncGroup.size()), _syncGroup.begin()->first);
    return true;
}

void HuntingManager::configureHunting(int start)
{
    const char* reason = "HuntingManager::configureHunting";
    getLogger().notice("HuntingManager::configureHunting Port:%d\n", start);
    // The order matters. The torus clocks are forced internal and the strand ports held in reset
    // and disabled before any clock is re-pointed to the start port. The ports leave reset only
    // after the re-pointing.
    for (const auto& [id, torusPorts] : _audioManager.getTorusPorts())
        torusPorts->forceInternalClock(true, reason);
    for (const auto& [id, strandPorts] : _audioManager.getStrandPorts())
        strandPorts->putInReset();
    _audioManager.disableAllStrandPorts(reason);
    for (const auto& [id, torusPorts] : _audioManager.getTorusPorts())
        torusPorts->setupClockToStrandSlaveMode(static_cast<unsigned>(start));
    for (const auto& [id, strandPorts] : _audioManager.getStrandPorts())
        strandPorts->setupClockToStrandSlaveMode(static_cast<unsigned>(start));
    getLogger().debug(0, "HuntingManager::configureHunting new hunting portGroup %02x (%d ports) start hunting @ %d \n",
                      _audioManager.getHuntingGroup(), static_cast<int>(_syncGroup.size()), start);
    for (const auto& [id, strandPorts] : _audioManager.getStrandPorts())
        strandPorts->releaseFromReset();
    // Only the start port is enabled before the PLL wait. The other AES50 ports are enabled after
    // it, and only when port reflection is off.
    if (StrandPort* port = findPort(start))
        port->enable("HuntingManager::configureHunting Sync source is AES50");
    for (const auto& [id, torusPorts] : _audioManager.getTorusPorts())
        torusPorts->waitForPllToStabalise();
    _syncPort = start;
    if (!_audioManager.isPortReflectionEnabled())
        _audioManager.enableAllStrandPorts("HuntingManager::configureHunting - Don't reflect",
                                           AudioConfiguration::allAes50Ports);
}

// Returns the next group port above port, wrapping to the lowest: for {0, 2, 5}, 2 gives 5, 5
// gives 0 and 3 gives 5. An empty group gives _noPort.
int HuntingManager::getNextSyncGroupPort(int port) const
{
    if (_syncGroup.empty())
        return _noPort;
    auto next = _syncGroup.upper_bound(port);
    return next == _syncGroup.end() ? _syncGroup.begin()->first : next->first;
}

int HuntingManager::getNextGoodSyncGroupPort(int port) const
{
    int candidate = getNextSyncGroupPort(port);
    getLogger().debug(0, "HuntingManager::getNextGoodSyncGroupPort %d -> %d\n", port, candidate);
    // Skips ports that fail the candidate test and stops at the first that passes or on reaching
    // _syncPort again. For {0, 2, 5} with sync port 0, where 2 fails and 5 passes, the result is
    // 5. If none pass, the result is 0, which the caller reads as nothing else to try.
    while (candidate != _noPort && candidate != _syncPort && !portIsValidHuntingCandidate(candidate)) {
        candidate = getNextSyncGroupPort(candidate);
        getLogger().debug(0, "HuntingManager::getNextGoodSyncGroupPort %d -> %d\n", port, candidate);
    }
    return candidate;
}

bool HuntingManager::portIsValidHuntingCandidate(int port) const
{
    auto found = _syncGroup.find(port);
    if (found == _syncGroup.end())
        return false;
    const PairedStrandPort& candidate = *found->second;
    bool data = candidate.dataLinkIsGood();
    bool remoteData = candidate.isRemoteDataLinkGood();
    getLogger().debug(0,
                      "HuntingManager::portIsValidHuntingCandidate port:%d dataLinkIsGood:%d remoteDataLinkIsGood %d",
                      port, data, remoteData);
    // The audio link is not required here; checkingIfPortIsSynchronised tests it once the port has
    // become the sync port.
    return data && remoteData;
}

void HuntingManager::changeHuntingPort(int port)
{
    const char* reason = "HuntingManager::changeHuntingPort Sync source is AES50";
    int old = _syncPort;
    getLogger().debug(0, "HuntingManager::changeHuntingPort Port:%d->%d\n", old, port);
    // Unlike configureHunting, only the strand ports' clock is re-pointed; the torus ports and the
    // reset state are left as they are.
    for (const auto& [id, strandPorts] : _audioManager.getStrandPorts())
        strandPorts->setupClockToStrandSlaveMode(static_cast<unsigned>(port));
    // With reflection on, the old sync port is switched off before the new one is switched on, so
    // only one of them is left enabled.
    if (_audioManager.isPortReflectionEnabled()) {
        if (StrandPort* oldPort = findPort(old))
            oldPort->disable(reason);
    }
    if (StrandPort* newPort = findPort(port))
        newPort->enable(reason);
    _syncPort = port;
}

HuntingManager::HuntingStateId HuntingManager::startingAction(const Event*)
{
    return waitingForHuntingManagerThreadToStartId;
}

HuntingManager::HuntingStateId HuntingManager::waitingForHuntingManagerThreadToStartAction(const Event*)
{
    getLogger().notice("HuntingManager::waitingForHuntingManagerThreadToStartAction()\n");
    return waitingForHuntingManagerThreadToStartId;
}

HuntingManager::HuntingStateId HuntingManager::notConfiguredAction(const Event*)
{
    _synchronised = false;
    // A configure request kept before the thread started is carried out here: the thread-started
    // transition lands in this state and goes straight on to configuring.
    if (_configurePending) {
        _configurePending = false;
        return configuringHuntingId;
    }
    return notConfiguredId;
}

HuntingManager::HuntingStateId HuntingManager::configuringHuntingAction(const Event*)
{
    _synchronised = false;
    // A configure request also stops hunting: with hunting off, the manager returns to
    // notConfigured.
    if (!_audioManager.huntingIsActive())
        return notConfiguredId;
    if (!initialiseSyncGroup())
        return notConfiguredId;
    configureHunting(_syncGroup.begin()->first);
    return startingHuntingTimerId;
}

HuntingManager::HuntingStateId HuntingManager::waitingForPortToSynchroniseAction(const Event*)
{
    // This state is entered after every tick that did not synchronise, so the shown status follows
    // each port change.
    _audioManager.setStatus();
    return waitingForPortToSynchroniseId;
}

HuntingManager::HuntingStateId HuntingManager::checkingIfPortIsSynchronisedAction(const Event*)
{
    if (synchronisationPortAudioLinkIsGood()) {
        // The timer stops once the port is synchronised. A later sync-port-down event restarts it
        // through reStartingHuntingTimer.
        _audioManager.getApplication().getTimer().removeEvent(&_huntingTimerEvent);
        return synchronisationPortIsSynchronisedId;
    }
    return lookingForSynchronisationCandidateId;
}

HuntingManager::HuntingStateId HuntingManager::lookingForSynchronisationCandidateAction(const Event*)
{
    int candidate = getNextGoodSyncGroupPort(_syncPort);
    // With no other good port, the current one is kept and the next tick checks it again.
    if (candidate == _syncPort || candidate == _noPort) {
        getLogger().debug(0, "HuntingManager::lookingForSynchronisationCandidateAction  No other ports to try\n");
    } else {
        changeHuntingPort(candidate);
        _audioManager.setStatus();
    }
    return waitingForPortToSynchroniseId;
}

HuntingManager::HuntingStateId HuntingManager::synchronisationPortIsSynchronisedAction(const Event*)
{
    const char* reason = "HuntingManager::synchronisationPortIsSynchronisedAction";
    getLogger().notice("%s", reason);
    for (const auto& [id, torusPorts] : _audioManager.getTorusPorts()) {
        torusPorts->forceInternalClock(false, reason);
        torusPorts->putTranscieversInReset(false);
        torusPorts->takeTranscieversOutOfReset(false);
        torusPorts->forceInternalClock(false, reason);
    }
    // _synchronised is set only here, and cleared by notConfigured, configuringHunting,
    // reStartingHuntingTimer and stop.
    _synchronised = true;
    // The partner port is enabled only after the torus ports have left forced internal clocking.
    if (StrandPort* port = findPort(_syncPort))
        _audioManager.enablePartnerPort(*port);
    _audioManager.setStatus();
    return synchronisationPortIsSynchronisedId;
}

HuntingManager::HuntingStateId HuntingManager::startingHuntingTimerAction(const Event*)
{
    // The next state is waitingForPortToSynchronise, whose timer ticks drive the hunt.
    _audioManager.getApplication().getTimer().addEvent(&_huntingTimerEvent);
    return waitingForPortToSynchroniseId;
}

HuntingManager::HuntingStateId HuntingManager::stoppingHuntingTimerAction(const Event*)
{
    _audioManager.getApplication().getTimer().removeEvent(&_huntingTimerEvent);
    return configuringHuntingId;
}

HuntingManager::HuntingStateId HuntingManager::reStartingHuntingTimerAction(const Event*)
{
    _synchronised = false;
    _audioManager.getApplication().getTimer().addEvent(&_huntingTimerEvent);
    // Looks for a new candidate at once, rather than waiting a whole timer period on the port that
    // went down.
    return lookingForSynchronisationCandidateId;
}

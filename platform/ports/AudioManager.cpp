/*
 * Runs the audio manager's state machine on its own thread and builds the port sets the routing
 * XML describes. The constructor registers the six base states, the one transition from running to
 * configuringAudio, and the starting state. start() stores the configuration, then builds and maps
 * each torus and strand port set with its ports on the calling thread, and only after that starts
 * the thread. From then on, changeAudioConfiguration() and waitForPendingEvents() post events that
 * processEvent() handles on that thread. The virtual hooks let a subclass supply its own port sets
 * and hardware steps.
 */
#include "ports/AudioManager.h"

#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "switch/PhyManager.h"
#include "switch/RoutingXml.h"
#include "switch/SwitchManager.h"

#include <chrono>
#include <type_traits>

namespace {
// Names the context of every routing error; the port sets are only built from start().
const char* const where = "AudioManager::start";

// The ports a port-set element of the routing description lists.
unsigned portCount(xmlNodePtr element) { return static_cast<unsigned>(RoutingXml::children(element, "port").size()); }
}

// A change of the audio configuration, carried to the audio manager thread.
class AudioManager::ChangeAudioConfigurationEvent : public AudioManagerEvent {
public:
    ChangeAudioConfigurationEvent(Thread* thread, const AudioConfiguration& configuration)
        : AudioManagerEvent(thread, changeAudioConfigurationId, 0, "AudioManager::changeAudioConfiguration"),
          _configuration(configuration)
    {
        setIsDynamic();
    }
    const AudioConfiguration& getConfiguration() const { return _configuration; }

private:
    AudioConfiguration _configuration;
};

// Rejects an empty action when the state is built, not when it first runs.
AudioManager::State::State(int id, const std::string& name, Action action) : ::State(id, name), _action(action)
{
    if (!_action)
        throw std::logic_error("AudioManager::State " + name + " has no action");
}

AudioManager::AudioManager(SwitchManager& switchManager, PhyManager& phyManager,
                           AudioConfiguration::SampleRate sampleRate, Xml& routing, const std::string& name,
                           bool testMode)
    : ActiveObject(switchManager.getApplication(), name, 0), _application(switchManager.getApplication()),
      _switchManager(switchManager), _phyManager(phyManager),
      _sampleRate(sampleRate), _routing(routing), _testMode(testMode),
      _thread(*this, switchManager.getApplication().getThreads()),
      _pendingEventsMarker(&_thread, AudioManagerEvent::pendingEventsMarkerId, 0, "AudioManager::pendingEventsMarker")
{
    // Holds the constructor's rate until start() overwrites the whole configuration, sample rate
    // included, with its argument.
    _audioConfiguration.sampleRate = sampleRate;
    insertStatePair(startingId, new State(startingId, "starting", &AudioManager::startingAction));
    insertStatePair(connectingToHardwareId,
                    new State(connectingToHardwareId, "connectingToHardware", &AudioManager::connectingToHardwareAction));
    insertStatePair(startingTimersId, new State(startingTimersId, "startingTimers", &AudioManager::startingTimersAction));
    insertStatePair(startingAudioManagerId,
                    new State(startingAudioManagerId, "startingAudioManager", &AudioManager::startingAudioManagerAction));
    insertStatePair(configuringAudioId,
                    new State(configuringAudioId, "configuringAudio", &AudioManager::configuringAudioAction));
    insertStatePair(runningId, new State(runningId, "running", &AudioManager::runningAction));
    // Matches the id a ChangeAudioConfigurationEvent carries: user type, the AudioManager object
    // type and changeAudioConfigurationId.
    Event::EventId change{Event::UserType, AudioManagerEvent::objectType, AudioManagerEvent::changeAudioConfigurationId};
    addTransaction(new AudioManagerTransition(runningId, change, configuringAudioId));
    setCurrentState(startingId);
}

// Stops the thread before any member is destroyed, so no action runs on a half-destroyed object.
AudioManager::~AudioManager() { stop(); }

ThreadedApplication& AudioManager::getApplication() const { return _application; }

SystemLogInterface& AudioManager::getLogger() const { return _application; }

void AudioManager::insertStatePair(int id, State* state)
{
    // Ownership is taken first, so a state with the wrong id is freed when the logic_error is
    // thrown; a null state is ignored.
    std::unique_ptr<State> owned(state);
    if (!owned)
        return;
    if (owned->getId() != id)
        throw std::logic_error("AudioManager::insertStatePair state " + owned->getName() + " has id " +
                               std::to_string(owned->getId()) + ", not " + std::to_string(id));
    // An existing entry with this id is replaced and freed.
    MutexLock lock(getMutex());
    _states[id] = std::move(owned);
}

AudioManager::State* AudioManager::getState(int id) const
{
    auto found = _states.find(id);
    return found == _states.end() ? nullptr : found->second.get();
}

void AudioManager::start(const AudioConfiguration& configuration)
{
    // exchange tests and sets in one step, so of two concurrent calls only one goes on; the flag
    // is set before the port sets are built.
    if (_started.exchange(true)) {
        getLogger().warning("AudioManager::start %s started already\n", getName().c_str());
        return;
    }
    // The configuration is stored and the port sets are built before the thread starts, so state 4
    // and every later action see them.
    _audioConfiguration = configuration;
    createPortSets();
    _thread.start();
}

// Callable from any thread; the configuration only reaches setupAudio on the manager's thread,
// through the transition from running to configuringAudio.
void AudioManager::changeAudioConfiguration(const AudioConfiguration& configuration)
{
    (new ChangeAudioConfigurationEvent(&_thread, configuration))->post();
}

void AudioManager::managedSwitchParsedCallbackfunctions(CallbackFunctions& callbacks)
{
    // The lambda keeps this, so the callback list must not run after the manager is gone; the flag
    // is atomic so managedSwitchIsParsed() can read it from another thread.
    callbacks.push_back([this] {
        _managedSwitchParsed = true;
        getLogger().debug(1, "AudioManager::managedSwitchParsed %s\n", getName().c_str());
    });
}

void AudioManager::stop() { _thread.stopAndWait(); }

bool AudioManager::waitForPendingEvents(double seconds)
{
    // The lock is held while posting and released inside wait_until; the handler needs the same
    // lock, so its increment and notify cannot fall between the post and the wait.
    std::unique_lock<std::mutex> lock(_markerMutex);
    // Each caller waits for its own count: with two callers the targets are 1 and 2, and the first
    // handled marker satisfies only the first caller's predicate.
    unsigned long target = ++_markersPosted;
    _pendingEventsMarker.post();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The predicate is checked before waiting, so a zero or negative time still returns true when
    // the marker is already handled; at the deadline the predicate's value is returned.
    return _markerPassed.wait_until(lock, deadline, [&] { return _markersHandled >= target; });
}

void AudioManager::threadStarted() { ActiveObject::start<AudioManager, int, State>(_states); }

void AudioManager::processEvent(const Event* event)
{
    // Compared by address, so only this manager's own marker is counted; it is kept out of
    // dispatch, as no transition names it.
    if (event == &_pendingEventsMarker) {
        std::lock_guard<std::mutex> lock(_markerMutex);
        ++_markersHandled;
        _markerPassed.notify_all();
        return;
    }
    dispatch<AudioManager, State>(_states, event);
}

void AudioManager::createPortSets()
{
    xmlNodePtr root = RoutingXml::root(_routing, where);
    // Within each audio element, all torus sets are built before its strand sets; each map numbers
    // its sets in document order.
    for (xmlNodePtr audio : RoutingXml::children(root, "audio")) {
        for (xmlNodePtr element : RoutingXml::children(audio, "torusPorts"))
            addPortSet(createTorusPorts(portCount(element)), element, "createTorusPorts", _torusPorts);
        for (xmlNodePtr element : RoutingXml::children(audio, "strandPorts"))
            addPortSet(createStrandPorts(portCount(element)), element, "createStrandPorts", _strandPorts);
    }
}

template <class Set, class Sets>
void AudioManager::addPortSet(std::unique_ptr<Set> set, xmlNodePtr element, const char* creator, Sets& sets)
{
    // A factory hook that returns null is reported against the routing element, naming the hook
    // through creator.
    if (!set)
        RoutingXml::fail(_routing, element, where, std::string(creator) + " passed back null pointer");
    // The set is mapped at the element's address and length before any port is made in it.
    set->map(RoutingXml::number(_routing, element, "address", where),
             RoutingXml::number(_routing, element, "length", where));
    // The reference is taken before the move, since set is empty afterwards.
    Set& made = *set;
    // Keys run 0, 1, 2 in the order sets are added; torus and strand sets are counted in separate
    // maps.
    sets[static_cast<unsigned>(sets.size())] = std::move(set);
    createPorts(made, element);
}

template <class Set>
void AudioManager::createPorts(Set& set, xmlNodePtr element)
{
    for (xmlNodePtr port : RoutingXml::children(element, "port")) {
        unsigned id = RoutingXml::number(_routing, port, "id", where);
        unsigned address = RoutingXml::number(_routing, port, "address", where);
        unsigned length = RoutingXml::number(_routing, port, "length", where);
        // A repeated port id in the same set is rejected before anything is built for it.
        if (set.hasPort(id))
            RoutingXml::fail(_routing, port, where, "port " + std::to_string(id) + " given twice");
        ManagedSwitchPorts switchPorts;
        for (xmlNodePtr switchPort : RoutingXml::children(port, "switchPort")) {
            unsigned switchId = RoutingXml::number(_routing, switchPort, "switch", where);
            unsigned number = RoutingXml::number(_routing, switchPort, "port", where);
            ManagedSwitchPort* found = _switchManager.getPort(switchId, number);
            if (!found)
                RoutingXml::fail(_routing, switchPort, where,
                                 "no port " + std::to_string(number) + " on switch " + std::to_string(switchId));
            // Switch ports are keyed by position, so the routing order is kept: the first
            // switchPort child is 0.
            switchPorts[static_cast<unsigned>(switchPorts.size())] = found;
        }
        Phys phys;
        for (xmlNodePtr phy : RoutingXml::children(port, "phy")) {
            unsigned phyId = RoutingXml::number(_routing, phy, "id", where);
            Phy* found = _phyManager.getPhy(phyId);
            if (!found)
                RoutingXml::fail(_routing, phy, where, "no PHY " + std::to_string(phyId));
            // PHYs are keyed by id; a repeated id keeps the last entry.
            phys[phyId] = found;
        }
        set.createAudioPort(_sampleRate, switchPorts, phys, id, address, length);
        // A createAudioPort that returns without adding the port is reported as well, so getPort
        // below always finds one.
        if (!set.hasPort(id))
            RoutingXml::fail(_routing, port, where, "createAudioPort made no port " + std::to_string(id));
        // Only torus sets get fibre modules; the branch is not compiled for strand sets. A missing
        // fibreModule attribute counts as false, and only the exact text true fits the module.
        if constexpr (std::is_same_v<Set, TorusPorts>) {
            if (RoutingXml::attribute(port, "fibreModule").value_or("false") == "true")
                set.getPort(id)->fitFibreModule();
        }
    }
}

std::unique_ptr<TorusPorts> AudioManager::createTorusPorts(unsigned count)
{
    return std::make_unique<TorusPorts>(*this, count, _testMode);
}

std::unique_ptr<StrandPorts> AudioManager::createStrandPorts(unsigned count)
{
    return std::make_unique<StrandPorts>(*this, count, _testMode);
}

void AudioManager::setupAudio(const AudioConfiguration& configuration) { _audioConfiguration = configuration; }

void AudioManager::startTimers() {}

void AudioManager::startAudioManager(const AudioConfiguration&) {}

// By default this copies the current configuration onto itself, so the hardware step changes
// nothing.
void AudioManager::connectToHardware() { setupAudio(_audioConfiguration); }

int AudioManager::startingAction(const Event*)
{
    getLogger().debug(1, "AudioManager::startingAction %s\n", getName().c_str());
    return connectingToHardwareId;
}

int AudioManager::connectingToHardwareAction(const Event*)
{
    connectToHardware();
    return startingTimersId;
}

int AudioManager::startingTimersAction(const Event*)
{
    startTimers();
    return startingAudioManagerId;
}

int AudioManager::startingAudioManagerAction(const Event*)
{
    startAudioManager(_audioConfiguration);
    return runningId;
}

int AudioManager::configuringAudioAction(const Event* event)
{
    // Only the change event carries a configuration; any other event reaching this state skips
    // setupAudio and still returns to running.
    auto* change = dynamic_cast<const ChangeAudioConfigurationEvent*>(event);
    if (change)
        setupAudio(change->getConfiguration());
    return runningId;
}

// Returning its own id keeps the machine in running until a transition leads out.
int AudioManager::runningAction(const Event*) { return runningId; }

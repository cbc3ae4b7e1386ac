#pragma once

#include "framework/ActiveObject.h"
#include "framework/Event.h"
#include "framework/State.h"
#include "framework/Thread.h"
#include "framework/Transition.h"
#include "ports/AudioConfiguration.h"
#include "ports/AudioManagerEvent.h"
#include "ports/AudioManagerThread.h"
#include "ports/AudioManagerTransition.h"
#include "ports/StrandPorts.h"
#include "ports/TorusPorts.h"
#include "switch/CallbackFunctions.h"

#include <libxml/tree.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>

class PhyManager;
class SwitchManager;
class ThreadedApplication;
class Xml;
class AudioManager;

// The base of the unit's audio managers: an active object whose actions all run on its own
// thread, the AES50 and snake port sets of the routing description, and the audio set-up hooks.
//
// States of the base (a subclass adds its own from 7 on):
//   1 "starting"                 the thread has started: go to 2
//   2 "connectingToHardware"     connectToHardware(), go to 3
//   3 "startingTimers"           startTimers(), go to 4
//   4 "startingAudioManager"     startAudioManager(configuration), go to 6
//   5 "configuringAudio"         setupAudio() with the configuration of a change event, go to 6
//   6 "running"                  rests here between events
// Transition of the base: (6, change of audio configuration, 5). States 1 to 4 run in one go when
// the thread starts; events posted meanwhile wait for state 6. An event that a state neither
// handles nor ignores is logged at error level and dropped.
//
// A subclass that owns events or data its actions use calls stop() first in its destructor.
class AudioManager : public ActiveObject {
public:
    enum AudioManagerStateId {
        startingId = 1,
        connectingToHardwareId = 2,
        startingTimersId = 3,
        startingAudioManagerId = 4,
        configuringAudioId = 5,
        runningId = 6,
    };

    // A state: an id, a name and an action on the manager (or a subclass) giving the next id.
    class State : public ::State {
    public:
        using Action = std::function<int(AudioManager&, const Event*)>;

        State(int id, const std::string& name, Action action);
        // An action that is a member function of a subclass, returning an id or an enum of ids.
        template <class T, class R>
        State(int id, const std::string& name, R (T::*action)(const Event*));

        int doAction(AudioManager& manager, const Event* event) const { return _action(manager, event); }

    private:
        Action _action;
    };

    using StrandPortSets = std::map<unsigned, std::unique_ptr<StrandPorts>>;
    using TorusPortSets = std::map<unsigned, std::unique_ptr<TorusPorts>>;

    AudioManager(SwitchManager& switchManager, PhyManager& phyManager, AudioConfiguration::SampleRate sampleRate,
                 Xml& routing, const std::string& name, bool testMode);
    ~AudioManager() override;

    // Adds a state (taking ownership), replacing one with the same id.
    void insertStatePair(int id, State* state);
    // The state with this id, or null.
    State* getState(int id) const;

    // Stores the configuration, creates the port sets of the routing description through the
    // hooks and maps them, then starts the thread, which runs states 1 to 4. Runs once. Throws
    // std::runtime_error, naming the file and element, for a port set it cannot build.
    void start(const AudioConfiguration& configuration);
    // Posts the configuration to the thread, which runs setupAudio with it.
    void changeAudioConfiguration(const AudioConfiguration& configuration);
    // Appends what the manager does once the switches are set up.
    void managedSwitchParsedCallbackfunctions(CallbackFunctions& callbacks);
    // Ends the thread; harmless when it never ran.
    void stop();
    // Waits until every event posted before the call has been handled; false on time-out.
    bool waitForPendingEvents(double seconds);

    const StrandPortSets& getStrandPorts() const { return _strandPorts; }
    const TorusPortSets& getTorusPorts() const { return _torusPorts; }
    AudioManagerThread& getAudioManagerThread() { return _thread; }
    AudioConfiguration& getAudioConfiguration() { return _audioConfiguration; }
    AudioConfiguration::SampleRate getSampleRate() const { return _sampleRate; }
    ThreadedApplication& getApplication() const;
    SystemLogInterface& getLogger() const;
    SwitchManager& getSwitchManager() const { return _switchManager; }
    PhyManager& getPhyManager() const { return _phyManager; }
    Xml& getRouting() const { return _routing; }
    bool isTestMode() const { return _testMode; }
    bool isStarted() const { return _started; }
    // Whether the switches have been set up (the callback has run).
    bool managedSwitchIsParsed() const { return _managedSwitchParsed; }

protected:
    // Hooks. The port-set hooks make a set for the given number of ports; the defaults make the
    // plain classes.
    virtual std::unique_ptr<TorusPorts> createTorusPorts(unsigned count);
    virtual std::unique_ptr<StrandPorts> createStrandPorts(unsigned count);
    // Default: copies the configuration into the current one.
    virtual void setupAudio(const AudioConfiguration& configuration);
    // Default: nothing.
    virtual void startTimers();
    // Default: nothing.
    virtual void startAudioManager(const AudioConfiguration& configuration);
    // Default: setupAudio with the current configuration.
    virtual void connectToHardware();

private:
    friend class AudioManagerThread;
    class ChangeAudioConfigurationEvent;

    void processEvent(const Event* event);
    void threadStarted();
    void createPortSets();
    // Maps the port set a subclass made for the routing element, keeps it in sets and makes its
    // ports. creator names the factory in the error for a null set.
    template <class Set, class Sets>
    void addPortSet(std::unique_ptr<Set> set, xmlNodePtr element, const char* creator, Sets& sets);
    template <class Set>
    void createPorts(Set& set, xmlNodePtr element);

    int startingAction(const Event* event);
    int connectingToHardwareAction(const Event* event);
    int startingTimersAction(const Event* event);
    int startingAudioManagerAction(const Event* event);
    int configuringAudioAction(const Event* event);
    int runningAction(const Event* event);

    // Kept apart from the switch manager, which its owner may release first.
    ThreadedApplication& _application;
    SwitchManager& _switchManager;
    PhyManager& _phyManager;
    AudioConfiguration::SampleRate _sampleRate;
    Xml& _routing;
    bool _testMode;
    AudioConfiguration _audioConfiguration;
    std::map<int, std::unique_ptr<State>> _states;
    StrandPortSets _strandPorts;
    TorusPortSets _torusPorts;
    std::atomic<bool> _started{false};
    std::atomic<bool> _managedSwitchParsed{false};

    std::mutex _markerMutex;
    std::condition_variable _markerPassed;
    unsigned long _markersPosted = 0;
    unsigned long _markersHandled = 0;

    // Last: the thread and its marker event go before everything its actions use.
    AudioManagerThread _thread;
    AudioManagerEvent _pendingEventsMarker;
};

template <class T, class R>
AudioManager::State::State(int id, const std::string& name, R (T::*action)(const Event*))
    : State(id, name, [action, name](AudioManager& manager, const Event* event) {
          T* object = dynamic_cast<T*>(&manager);
          if (!object)
              throw std::logic_error("AudioManager::State " + name + " is not an action of " + manager.getName());
          return static_cast<int>((object->*action)(event));
      })
{
}

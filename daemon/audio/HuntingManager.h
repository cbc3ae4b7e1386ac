#pragma once

#include "daemon/audio/CheckForPortSynchronisationEvent.h"
#include "daemon/audio/ConfigureHuntingEvent.h"
#include "daemon/audio/HuntingManagerThread.h"
#include "daemon/audio/HuntingManagerThreadHasStarted.h"
#include "daemon/audio/SynchronisationPortDownEvent.h"
#include "framework/ActiveObject.h"
#include "framework/State.h"
#include "ports/AudioConfiguration.h"

#include <atomic>
#include <map>
#include <memory>

class PairedStrandPort;
class StrandPort;
class SystemLogInterface;
class ZentarAudioManagerSoftwareControlled;

// Hunts, in software, for the AES50 port the unit's clocks follow: the ports of the configured
// group form a ring; the clocks are slaved to one of them and every 30 seconds, until its audio
// is good, the manager moves on to the next port whose data link is good at both ends of the
// snake. Its state machine runs on its own thread; the audio manager's thread posts events and
// reads the queries.
class HuntingManager : public ActiveObject {
public:
    enum HuntingStateId {
        startingId = 0,
        waitingForHuntingManagerThreadToStartId = 1,
        notConfiguredId = 2,
        configuringHuntingId = 3,
        waitingForPortToSynchroniseId = 4,
        checkingIfPortIsSynchronisedId = 5,
        lookingForSynchronisationCandidateId = 6,
        synchronisationPortIsSynchronisedId = 7,
        startingHuntingTimerId = 8,
        stoppingHuntingTimerId = 9,
        reStartingHuntingTimerId = 10,
    };
    using State = ActionState<HuntingManager, HuntingStateId>;
    static constexpr int _noPort = -1;

    // The group is the configuration's as the audio manager's last set-up left it, read through
    // the manager (the configuration itself changes on another thread).
    HuntingManager(ZentarAudioManagerSoftwareControlled& audioManager, AudioConfiguration& configuration);
    ~HuntingManager() override;

    // Settles in state 1 and starts the thread. Runs once.
    void start();
    // Ends the thread and the timer; harmless when never started.
    void stop();

    // Called on the thread once it runs.
    void huntingManagerThreadHasStarted();
    void generateConfigureHuntingEvent();
    void generateSynchronisationPortDownEvent();

    // On the hunting manager's thread.
    void processEvent(const Event* event);
    // The current state, read under the manager's lock (for other threads).
    int currentStateId();
    // The table entry, null for no such state.
    const State* getState(int id) const;

    // Queries for other threads. The sync port is a port id, -1 with none.
    int getSynchronisationPortId() const { return _syncPort; }
    bool synchronisationPortDataLinkIsGood() const;
    bool synchronisationPortAudioLinkIsGood() const;
    // True exactly while the manager rests in state 7.
    bool isSynchronisationPortSynchronised() const { return _synchronised; }
    unsigned getSyncGroupPortCount() const { return _syncGroupSize; }

    SystemLogInterface& getLogger() const;
    HuntingManagerThread& getThread() { return _thread; }
    CheckForPortSynchronisationEvent& getHuntingTimerEvent() { return _huntingTimerEvent; }

    // Group operations, on the hunting manager's thread. initialiseSyncGroup is false (and
    // logged) for a group that is empty or names a port the unit does not have.
    bool initialiseSyncGroup();
    void configureHunting(int start);
    void changeHuntingPort(int port);
    int getNextSyncGroupPort(int port) const;
    int getNextGoodSyncGroupPort(int port) const;
    bool portIsValidHuntingCandidate(int port) const;

private:
    HuntingStateId startingAction(const Event* event);
    HuntingStateId waitingForHuntingManagerThreadToStartAction(const Event* event);
    HuntingStateId notConfiguredAction(const Event* event);
    HuntingStateId configuringHuntingAction(const Event* event);
    HuntingStateId waitingForPortToSynchroniseAction(const Event* event);
    HuntingStateId checkingIfPortIsSynchronisedAction(const Event* event);
    HuntingStateId lookingForSynchronisationCandidateAction(const Event* event);
    HuntingStateId synchronisationPortIsSynchronisedAction(const Event* event);
    HuntingStateId startingHuntingTimerAction(const Event* event);
    HuntingStateId stoppingHuntingTimerAction(const Event* event);
    HuntingStateId reStartingHuntingTimerAction(const Event* event);

    void addState(HuntingStateId id, const char* name, State::Action action);
    // The AES50 port with this id in the first port set that has it; null for none.
    StrandPort* findPort(int port) const;

    ZentarAudioManagerSoftwareControlled& _audioManager;
    std::map<int, std::unique_ptr<State>> _states;
    // Before the events: they leave its queue when they go. The destructor stops it first.
    HuntingManagerThread _thread;
    HuntingManagerThreadHasStarted _threadHasStartedEvent;
    ConfigureHuntingEvent _configureEvent;
    SynchronisationPortDownEvent _syncPortDownEvent;
    CheckForPortSynchronisationEvent _huntingTimerEvent;
    // Port number -> port, ascending; only the hunting manager's thread touches it.
    std::map<int, PairedStrandPort*> _syncGroup;
    std::atomic<unsigned> _syncGroupSize{0};
    // A port id, not a place in the group: the group is refilled on the other thread.
    std::atomic<int> _syncPort{_noPort};
    std::atomic<bool> _synchronised{false};
    // A configure event that came before the thread had started, acted on once it has.
    bool _configurePending = false;
    bool _started = false;
};

/*
 * Tests AudioManager's start sequence and which thread runs each hook. It also covers the chaining
 * of state actions, configuration changes after start, ignored and unexpected events, timer
 * events, the switch callback and the refusal of bad routing files. RecordingManager overrides the
 * hooks to record each call with its thread under a mutex. The hooks run on the audio manager
 * thread while the test reads from its own. Most tests build a Unit from the two-sets.xml fixture
 * and run a manager on it.
 */
#include "framework/LogCapture.h"
#include "framework/TimerEvent.h"
#include "ports/AudioManager.h"
#include "ports/tests/support/PortsTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace PortsTestSupport;

namespace {
// The fixture directory comes from the ZENTAR_PORTS_FIXTURES macro given to the build.
std::string fixtures() { return ZENTAR_PORTS_FIXTURES; }
}  // namespace

namespace {

// Records which hook ran, with what, and on which thread; adds a pair of states chained by
// their return values, as the daemon's managers do.
class RecordingManager : public AudioManager {
public:
    enum StateId { checkingId = 10, updatingId = 11 };
    // Event 7 and the base running state 6 appear in the log line the unexpected-event test
    // expects.
    enum EventId { pollId = 9, quietId = 8, strangerId = 7 };

    RecordingManager(SwitchManager& switches, PhyManager& phys)
        : AudioManager(switches, phys, AudioConfiguration::sampleRate48000, switches.getRouting(), "RecordingManager",
                       true)
    {
        // The manager takes these raw State pointers.
        insertStatePair(checkingId, new State(checkingId, "checking", &RecordingManager::checkingAction));
        insertStatePair(updatingId, new State(updatingId, "updating", &RecordingManager::updatingAction));
        // Running plus poll leads to checking. Quiet is ignored in running. Stranger has neither a
        // transition nor an ignore, so it is reported as unexpected.
        addTransaction(new AudioManagerTransition(runningId, poll.getEventId(), checkingId));
        getState(runningId)->addIgnoreEvent(quiet.getEventId());
    }
    // Stops the audio thread before RecordingManager's own members go away. Otherwise a late hook
    // could call record on a destroyed mutex.
    ~RecordingManager() override { stop(); }

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _calls;
    }
    // An id-less result means the call was never recorded, which the timer test polls for.
    std::thread::id threadOf(const std::string& call) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _threads.find(call);
        return found == _threads.end() ? std::thread::id() : found->second;
    }
    AudioConfiguration configurationGivenToSetupAudio() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _setupAudioConfiguration;
    }

    AudioManagerEvent poll{&getAudioManagerThread(), pollId, 0, "poll"};
    AudioManagerEvent quiet{&getAudioManagerThread(), quietId, 0, "quiet"};
    AudioManagerEvent stranger{&getAudioManagerThread(), strangerId, 0, "stranger"};
    TimerEvent tick{&getAudioManagerThread(), "RecordingManager", pollId, 0, "tick", 0.0, 0.0};
    bool nullStrandPorts = false;
    bool addTimer = false;

protected:
    std::unique_ptr<TorusPorts> createTorusPorts(unsigned count) override
    {
        record("createTorusPorts " + std::to_string(count));
        return AudioManager::createTorusPorts(count);
    }
    std::unique_ptr<StrandPorts> createStrandPorts(unsigned count) override
    {
        record("createStrandPorts " + std::to_string(count));
        // With nullStrandPorts set, the hook returns null so the start's refusal can be tested.
        return nullStrandPorts ? nullptr : AudioManager::createStrandPorts(count);
    }
    void setupAudio(const AudioConfiguration& configuration) override
    {
        record("setupAudio");
        {
            // The configuration is copied under the lock because the test reads it from another
            // thread.
            std::lock_guard<std::mutex> lock(_mutex);
            _setupAudioConfiguration = configuration;
        }
        AudioManager::setupAudio(configuration);
    }
    void startTimers() override
    {
        record("startTimers");
        // The base startTimers is not called. Only with addTimer is a tick transition added and
        // the tick registered with the application's timer.
        if (addTimer) {
            addTransaction(new AudioManagerTransition(runningId, tick.getEventId(), checkingId));
            getApplication().getTimer().addEvent(&tick);
        }
    }
    // Records only, so the base startAudioManager never runs.
    void startAudioManager(const AudioConfiguration&) override { record("startAudioManager"); }
    void connectToHardware() override
    {
        record("connectToHardware");
        AudioManager::connectToHardware();
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.push_back(call);
        // Only the last thread is kept for a repeated call name.
        _threads[call] = std::this_thread::get_id();
    }
    StateId checkingAction(const Event* event)
    {
        record(std::string("checking:") + (event ? event->getName() : "none"));
        // Returning updatingId makes the machine run the updating state straight after.
        return updatingId;
    }
    int updatingAction(const Event*)
    {
        record("updating");
        // Returning runningId ends the chain back in running.
        return runningId;
    }

    mutable std::mutex _mutex;
    std::vector<std::string> _calls;
    std::map<std::string, std::thread::id> _threads;
    AudioConfiguration _setupAudioConfiguration;
};

AudioConfiguration hunting()
{
    AudioConfiguration configuration;
    configuration.snakeSource = AudioConfiguration::copper;
    configuration.clockSource = AudioConfiguration::aes50;
    configuration.Aes50SyncAutoHuntPortGroup = 0x05;
    configuration.sampleRate = AudioConfiguration::sampleRate48000;
    return configuration;
}

class AudioManagerBase : public ::testing::Test {
protected:
    // Unit builds the switch and PHY managers from the fixture, checked against the shipped
    // schema.
    Unit unit{fixtures(), "two-sets.xml", "../../../../etc/routing.xsd"};
    RecordingManager manager{*unit.switches, *unit.phys};
};

TEST_F(AudioManagerBase, StartMakesThePortSetsThenRunsTheHooksOnItsThread)
{
    EXPECT_EQ(AudioManager::startingId, manager.getCurrentState());
    manager.start(hunting());
    ASSERT_TRUE(manager.waitForPendingEvents(10));

    // Both create hooks run on the calling thread inside start. The other four run in order on the
    // audio manager thread.
    EXPECT_EQ((std::vector<std::string>{"createTorusPorts 1", "createStrandPorts 2", "connectToHardware", "setupAudio",
                                        "startTimers", "startAudioManager"}),
              manager.calls());
    EXPECT_EQ(std::this_thread::get_id(), manager.threadOf("createStrandPorts 2"));
    std::thread::id audioThread = manager.threadOf("connectToHardware");
    EXPECT_NE(std::this_thread::get_id(), audioThread);
    EXPECT_EQ(audioThread, manager.threadOf("startTimers"));
    EXPECT_EQ(audioThread, manager.threadOf("startAudioManager"));
    EXPECT_EQ(AudioManager::runningId, manager.getCurrentState());
    EXPECT_TRUE(hunting() == manager.getAudioConfiguration());
    EXPECT_EQ(AudioConfiguration::sampleRate48000, manager.getSampleRate());

    ASSERT_EQ(1u, manager.getTorusPorts().size());
    ASSERT_EQ(1u, manager.getStrandPorts().size());
    const TorusPorts& snake = *manager.getTorusPorts().at(0);
    const StrandPorts& aes50 = *manager.getStrandPorts().at(0);
    // Names, addresses and port counts all come from two-sets.xml.
    EXPECT_EQ("SNAKE_PORTS_0", snake.getName());
    EXPECT_EQ(0x60002000u, snake.getPhysicalAddress());
    EXPECT_EQ("AES50_PORTS_0", aes50.getName());
    EXPECT_EQ(2u, aes50.getPortCount());
    ASSERT_EQ(2u, aes50.getPorts().size());
    for (const auto& [id, port] : aes50.getPorts())
        EXPECT_EQ(id, port->getHardwareId());
    EXPECT_EQ(0x60001100u, aes50.getPort(1)->getSection().getPhysicalAddress());
    // The set has two ports, ids 0 and 1, so id 2 is absent and gives null.
    EXPECT_EQ(nullptr, aes50.getPort(2));
    EXPECT_NE(nullptr, snake.getPort(0)->getFibreModule());

    // What the routing description wires port 1 to.
    const StrandPort& wired = *aes50.getPort(1);
    ASSERT_EQ(1u, wired.getManagedSwitchPorts().size());
    EXPECT_EQ(unit.switches->getPort(0, 9), wired.getManagedSwitchPorts().at(0));
    ASSERT_EQ(1u, wired.getPhys().size());
    EXPECT_EQ(unit.phys->getPhy(1), wired.getPhys().at(1));
    EXPECT_TRUE(aes50.getPort(0)->getPhys().empty());

    // A second start changes nothing.
    manager.start(AudioConfiguration());
    // The second start adds no calls: the count stays at the six from the first.
    ASSERT_TRUE(manager.waitForPendingEvents(10));
    EXPECT_EQ(6u, manager.calls().size());
}

TEST_F(AudioManagerBase, AnActionReturningAnotherStateRunsThatStateToo)
{
    manager.start(hunting());
    manager.poll.post();
    manager.poll.post();
    ASSERT_TRUE(manager.waitForPendingEvents(10));
    std::vector<std::string> calls = manager.calls();
    // Skips the six start calls. Each poll gives one checking and one updating call.
    std::vector<std::string> actions(calls.begin() + 6, calls.end());
    EXPECT_EQ((std::vector<std::string>{"checking:poll", "updating", "checking:poll", "updating"}), actions);
    EXPECT_EQ(AudioManager::runningId, manager.getCurrentState());
}

TEST_F(AudioManagerBase, AConfigurationChangeRunsSetupAudioOnTheAudioManagerThread)
{
    AudioConfiguration internal;
    internal.clockSource = AudioConfiguration::internal;
    internal.Aes50SyncAutoHuntPortGroup = 0x80;
    // The change is made before start yet still applied. The seventh call is setupAudio with this
    // configuration, which then replaces hunting().
    manager.changeAudioConfiguration(internal);  // before start: waits for the start to finish
    manager.start(hunting());
    ASSERT_TRUE(manager.waitForPendingEvents(10));
    std::vector<std::string> calls = manager.calls();
    ASSERT_EQ(7u, calls.size());
    EXPECT_EQ("setupAudio", calls.back());
    EXPECT_EQ(manager.threadOf("connectToHardware"), manager.threadOf("setupAudio"));
    EXPECT_TRUE(internal == manager.configurationGivenToSetupAudio());
    EXPECT_TRUE(internal == manager.getAudioConfiguration());
    EXPECT_EQ(AudioManager::runningId, manager.getCurrentState());
}

TEST_F(AudioManagerBase, IgnoredEventsAreDroppedSilentlyAndUnexpectedOnesReported)
{
    manager.start(hunting());
    ASSERT_TRUE(manager.waitForPendingEvents(10));
    LogCapture log;
    manager.quiet.post();
    ASSERT_TRUE(manager.waitForPendingEvents(10));
    // An ignored event logs no shouldNotHappen.
    EXPECT_FALSE(log.mentions("shouldNotHappen"));

    manager.stranger.post();
    // The poll after stranger shows the machine keeps handling events.
    manager.poll.post();
    ASSERT_TRUE(manager.waitForPendingEvents(10));
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "RecordingManager event 3:AudioManager:7\"stranger\" shouldNotHappen  in state 6 "
                             "\"running\".\n"));
    // The manager goes on.
    EXPECT_EQ("updating", manager.calls().back());
    EXPECT_EQ(AudioManager::runningId, manager.getCurrentState());
}

TEST_F(AudioManagerBase, TimerEventsReachTheAudioManagerThread)
{
    manager.addTimer = true;
    manager.start(hunting());
    // Bounded wait for the one-shot timer event to be handled.
    for (int attempt = 0; attempt < 500 && manager.threadOf("checking:tick") == std::thread::id(); ++attempt) {
        ASSERT_TRUE(manager.waitForPendingEvents(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(manager.threadOf("connectToHardware"), manager.threadOf("checking:tick"));
    // Removes the tick so the application's timer holds no pointer to it once the manager is
    // destroyed.
    application().getTimer().removeEvent(&manager.tick);
}

TEST_F(AudioManagerBase, TheSwitchCallbackMarksTheSwitchesSetUp)
{
    CallbackFunctions callbacks;
    manager.managedSwitchParsedCallbackfunctions(callbacks);
    // The manager gives one callback, and running the switch manager's start with it marks the
    // switches parsed.
    ASSERT_EQ(1u, callbacks.size());
    EXPECT_FALSE(manager.managedSwitchIsParsed());
    unit.switches->start(callbacks);
    EXPECT_TRUE(manager.managedSwitchIsParsed());
}

TEST(AudioManagerStart, APortSetItCannotBuildIsRefusedNamingTheFileAndElement)
{
    // The permissive schema lets each broken copy through validation. The error therefore comes
    // from the manager's own checks.
    const std::string permissive = fixtures() + "/../../../switch/tests/fixtures/permissive.xsd";
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"set without address", "<strandPorts address=\"0x60000000\" ", "<strandPorts ",
         "AudioManager::start routing.xml /routing/audio/strandPorts: attribute address is missing"},
        {"port without length", "address=\"0x60001000\" length=\"0x40\"", "address=\"0x60001000\"",
         "AudioManager::start routing.xml /routing/audio/strandPorts/port[1]: attribute length is missing"},
        {"port on a missing switch port", "<switchPort switch=\"0\" port=\"9\"/>", "<switchPort switch=\"0\" port=\"30\"/>",
         "AudioManager::start routing.xml /routing/audio/strandPorts/port[2]/switchPort: no port 30 on switch 0"},
        {"missing PHY", "<phy id=\"1\"/>", "<phy id=\"4\"/>",
         "AudioManager::start routing.xml /routing/audio/strandPorts/port[2]/phy: no PHY 4"},
        {"port twice", "<port id=\"1\" address=\"0x60001100\"", "<port id=\"0\" address=\"0x60001100\"",
         "AudioManager::start routing.xml /routing/audio/strandPorts/port[2]: port 0 given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes a copy of two-sets.xml with one string replaced, which breaks just one element.
        ScratchCopy copy(fixtures() + "/two-sets.xml", c.from, c.to, permissive);
        Unit unit(copy.directory(), "routing.xml", "routing.xsd");
        RecordingManager manager(*unit.switches, *unit.phys);
        try {
            manager.start(hunting());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // The message names the file and the XPath of the element at fault.
            EXPECT_EQ(c.message, error.what());
        }
    }
}

TEST(AudioManagerStart, AHookThatMakesNoPortSetIsRefused)
{
    Unit unit(fixtures(), "two-sets.xml", "../../../../etc/routing.xsd");
    RecordingManager manager(*unit.switches, *unit.phys);
    manager.nullStrandPorts = true;
    try {
        manager.start(hunting());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // A null set from the hook is refused, naming the file and the strandPorts element.
        EXPECT_STREQ("AudioManager::start two-sets.xml /routing/audio/strandPorts: createStrandPorts passed back null "
                     "pointer",
                     error.what());
    }
}

}  // namespace

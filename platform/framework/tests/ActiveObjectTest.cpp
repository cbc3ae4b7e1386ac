/*
 * Tests ActiveObject's state machine through a small Machine. Each of its actions records its name
 * and returns the next state id, so a chain of actions runs until one returns its own id. The
 * tests cover start, transitions taken from the table, ignored and unexpected events, an action
 * returning an id with no state, start's class check and replacing a transition. They read the log
 * lines through LogCapture.
 */
#include "framework/ActiveObject.h"
#include "framework/LogCapture.h"
#include "framework/SystemLoggerSingleton.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// missing (9) has no entry in the state table; brokenAction returns it to reach the unknown-state
// error.
enum class Id { starting = 0, resting = 1, checking = 2, updating = 3, broken = 4, missing = 9 };

class Machine : public ActiveObject {
public:
    using MachineState = ActionState<Machine, Id>;

    Machine() : ActiveObject(SystemLoggerSingleton::Instance(), "Machine", 0)
    {
        add(Id::starting, "starting", &Machine::startingAction);
        add(Id::resting, "resting", &Machine::restingAction);
        add(Id::checking, "checking", &Machine::checkingAction);
        add(Id::updating, "updating", &Machine::updatingAction);
        add(Id::broken, "broken", &Machine::brokenAction);
        // From resting (1), poll leads to checking (2) and fault leads to broken (4). The numbers
        // are the enum values as ints.
        addTransaction(new Transition(1, poll.getEventId(), 2));
        addTransaction(new Transition(1, fault.getEventId(), 4));
        // In resting, quiet is dropped with no action and no log line. stranger, which has neither
        // a transition nor this mark, is reported instead.
        _states[Id::resting]->addIgnoreEvent(quiet.getEventId());
    }

    void start() { ActiveObject::start<Machine, Id, MachineState>(_states); }
    void handle(const Event& event) { dispatch<Machine, MachineState>(_states, &event); }

    // The events have no target thread, and the tests pass them to handle() directly. poll is the
    // only timer-type event, and that type sets the detail level of its state-change lines.
    Event poll{nullptr, Event::TimerType, "Machine", 9, 0, "poll"};
    Event quiet{nullptr, Event::UserType, "Machine", 8, 0, "quiet"};
    Event fault{nullptr, Event::UserType, "Machine", 7, 0, "fault"};
    Event stranger{nullptr, Event::UserType, "Machine", 6, 0, "stranger"};
    std::vector<std::string> actions;

private:
    void add(Id id, const std::string& name, MachineState::Action action)
    {
        _states[id] = std::make_unique<MachineState>(id, name, action);
    }
    Id startingAction(const Event* event)
    {
        // start passes no event, so this records plain "starting".
        actions.push_back(event ? "starting+event" : "starting");
        return Id::resting;
    }
    Id restingAction(const Event*)
    {
        actions.push_back("resting");
        return Id::resting;
    }
    // The pair runs as one: every check ends with an update.
    Id checkingAction(const Event*)
    {
        actions.push_back("checking");
        return Id::updating;
    }
    Id updatingAction(const Event* event)
    {
        // Records the name of the event that started the chain, which shows the same event is
        // passed down each step: poll gives "updating:poll".
        actions.push_back("updating:" + event->getName());
        return Id::resting;
    }
    Id brokenAction(const Event*)
    {
        actions.push_back("broken");
        // Returns an id with no state, which leads to the unknown-state exception.
        return Id::missing;
    }

    std::map<Id, std::unique_ptr<MachineState>> _states;
};

class Unrelated : public ActiveObject {
public:
    Unrelated() : ActiveObject(SystemLoggerSingleton::Instance(), "Unrelated", 0) {}
};

TEST(ActiveObject, StartRunsTheFirstStateAndSettlesWhereAnActionReturnsItself)
{
    Machine machine;
    machine.start();
    machine.start();  // runs once only
    EXPECT_EQ((std::vector<std::string>{"starting", "resting"}), machine.actions);
    // 1 is resting, where the chain from startingAction settled.
    EXPECT_EQ(1, machine.getCurrentState());
}

TEST(ActiveObject, FollowsReturnedStatesUntilOneReturnsItsOwnId)
{
    Machine machine;
    machine.start();
    machine.actions.clear();
    LogCapture log;
    // Each poll runs checking, then updating, then back to resting: three actions per event, six
    // for the two.
    machine.handle(machine.poll);
    machine.handle(machine.poll);
    EXPECT_EQ((std::vector<std::string>{"checking", "updating:poll", "resting", "checking", "updating:poll",
                                        "resting"}),
              machine.actions);
    EXPECT_EQ(1, machine.getCurrentState());
    EXPECT_TRUE(log.contains("Machine::processEvent 2:Machine:9 poll state change resting->checking\n"));
    EXPECT_TRUE(log.contains("Machine::processEvent 2:Machine:9 poll state change updating->resting\n"));
    // A timer's changes are per-poll chatter: the highest detail.
    for (const LogCapture::Line& line : log.lines()) {
        if (line.text.find("state change") != std::string::npos) {
            // 4 is the detail given to state changes that a timer-type event caused.
            EXPECT_EQ(4, line.detail) << line.text;
        }
    }
}

TEST(ActiveObject, IgnoredEventsAreDroppedSilentlyAndUnexpectedOnesReported)
{
    Machine machine;
    machine.start();
    machine.actions.clear();
    LogCapture log;
    machine.handle(machine.quiet);
    EXPECT_TRUE(log.lines().empty());
    machine.handle(machine.stranger);
    // The message names the event, and the number and name of the state it arrived in.
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "Machine event 3:Machine:6\"stranger\" shouldNotHappen  in state 1 \"resting\".\n"));
    EXPECT_TRUE(machine.actions.empty());
    EXPECT_EQ(1, machine.getCurrentState());
}

TEST(ActiveObject, ATransitionToAStateNotInTheTableThrowsAndKeepsTheLastState)
{
    Machine machine;
    machine.start();
    LogCapture log;
    try {
        machine.handle(machine.fault);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // The text names the state the machine reached (4, broken), the event and the unknown id
        // 9.
        EXPECT_STREQ("Machine::processEvent State 4 Event 3:Machine:7 fault. Unknown state 9", error.what());
    }
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "Machine::processEvent State 4 Event 3:Machine:7 fault. Unknown state 9\n"));
    // The current state stays at 4, the last known state, not 9.
    EXPECT_EQ(4, machine.getCurrentState());
    // A change that is no timer's is a one-off event: detail 0.
    bool logged = false;
    for (const LogCapture::Line& line : log.lines()) {
        if (line.text.find("fault state change") != std::string::npos) {
            logged = true;
            EXPECT_EQ(0, line.detail) << line.text;
        }
    }
    EXPECT_TRUE(logged);
    // The object is still usable: its mutex was released.
    EXPECT_TRUE(machine.getMutex().tryLock());
    machine.getMutex().unlock();
}

TEST(ActiveObject, StartThrowsWhenTheObjectIsNotOfTheGivenClass)
{
    Unrelated unrelated;
    std::map<Id, std::unique_ptr<Machine::MachineState>> table;
    try {
        // Unrelated is not a Machine, so start's cast of this object fails and it throws.
        unrelated.start<Machine, Id, Machine::MachineState>(table);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("ActiveObject::start Cannot cast this Active Object to Unrelated", error.what());
    }
}

TEST(ActiveObject, ALaterTransitionForTheSameStateAndEventReplacesTheFirst)
{
    Machine machine;
    // Replaces the poll transition out of resting, pointing it at updating (3) instead of checking
    // (2).
    machine.addTransaction(new Transition(1, machine.poll.getEventId(), 3));
    // Passing null must neither throw nor disturb the existing entries.
    machine.addTransaction(nullptr);
    EXPECT_EQ(3, machine.getNewState(1, &machine.poll));
    // Resting has no transition for quiet, so getNewState gives back the state passed in, 1.
    EXPECT_EQ(1, machine.getNewState(1, &machine.quiet));
    // Checking (2) has no transitions at all, so hasTransition is false.
    EXPECT_FALSE(machine.hasTransition(2, &machine.poll));
}

}  // namespace

/*
 * Drives the HuntingManager of the software-controlled manager on the simulated FPGA. A hunting
 * group bitmask picks the AES50 port ids. The test posts the hunting timer itself. It sets
 * simulated link bits and ticks the manager so that it reads them, and it feeds partner signalling
 * packets to stand for the far end. The checks cover the states and the report for an unexpected
 * event, the order in which the ring is searched, moving to a port that is good at both ends,
 * handing the clocks over once its audio link is good, restarting after a loss, and groups that
 * name a port the unit lacks.
 */
#include "daemon/audio/tests/SoftwareManagerTestSupport.h"
#include "framework/LogCapture.h"

#include <gtest/gtest.h>

using namespace AudioTestSupport;
using namespace SoftwareManagerTestSupport;
using Fpga = PortSimState::Fpga;

namespace {

// The software-controlled manager hunting over ports 2 to 4 (ids 1 to 3); the hunting timer is
// posted by the test.
class HuntingOnTheSimulator : public SoftwareManagerOnTheSimulator {
protected:
    // Group 0x0E sets bits 1 to 3, so port ids 1 to 3 (front ports 2 to 4) hunt. The helper
    // returns only once the manager waits on its first port.
    HuntingManager& hunt(uint32_t group = 0x0E)
    {
        start(configuration(AudioConfiguration::aes50, group));
        EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
        return manager->getHuntingManager();
    }
    // The hunting timer fires; waits until the manager rests again.
    void timerFires(const std::string& awaitedLine)
    {
        // Posting is asynchronous, so the awaited log line is the only sign that the timer's
        // handling has finished.
        manager->getHuntingManager().getHuntingTimerEvent().post();
        ASSERT_TRUE(eventually([&] { return log.contains(awaitedLine); })) << awaitedLine;
    }
    // The partner reports the data link of these ports good.
    void partnerData(uint8_t ports)
    {
        // Each packet carries the next sequence number; bit n of ports sets port n's data link
        // flag, and every other field comes from partner().
        AesSignellingPacket packet = partner(_sequence++);
        for (unsigned port = 0; port < 8; ++port)
            packet.ports[port].dataLinkGood = (ports >> port) & 1;
        receive(packet);
    }
    // The unit's routing description without AES50 port 4 (id 3).
    static ScratchRouting routingWithoutPort4()
    {
        // The replacement text is empty, so the whole port element with id 3 disappears from the
        // routing description.
        return ScratchRouting("      <port id=\"3\" address=\"0x60001300\" length=\"0x40\">\n"
                              "        <switchPort switch=\"0\" port=\"11\"/>\n"
                              "        <phy id=\"3\"/>\n"
                              "      </port>\n",
                              "");
    }
    // Replaces the unit and CPU interface built on the unit's own description; it must run before
    // start() so that the manager sees the scratch routing.
    void useRouting(const ScratchRouting& routing)
    {
        unit = std::make_unique<Unit>(routing.directory());
        cpu = std::make_unique<CpuEthernetInterface>(*unit->switches);
    }
    const std::string noOther = "HuntingManager::lookingForSynchronisationCandidateAction  No other ports to try\n";

private:
    uint32_t _sequence = 0;
};

TEST_F(HuntingOnTheSimulator, AUnitThatBootsHuntingHuntsFromTheLowestPortOfTheGroup)
{
    // The hunt starts at id 1, the lowest bit of 0x0E, and the group holds three ports.
    HuntingManager& hunting = hunt();
    // The configure request came before the hunting thread ran: it was kept, not dropped.
    EXPECT_TRUE(log.contains("HuntingManager::processEvent configure request kept until the thread has started\n"));
    EXPECT_FALSE(log.mentions("shouldNotHappen"));
    EXPECT_TRUE(log.contains("HuntingManager::initialiseSyncGroup size:3 start 1\n"));
    EXPECT_TRUE(log.contains("HuntingManager::configureHunting Port:1\n"));
    EXPECT_EQ(1, hunting.getSynchronisationPortId());
    EXPECT_EQ(3u, hunting.getSyncGroupPortCount());
    EXPECT_FALSE(hunting.isSynchronisationPortSynchronised());
    Fpga fpga = simulated();
    // The clock control value is the strand slave mode ORed with the port id. The FPGA keeps the
    // internal clock forced while the port is not yet synchronised.
    EXPECT_EQ(Aes50PortSetRegisters::clockStrandSlave | 1u, fpga.setClockControl);
    EXPECT_TRUE(fpga.snakeControl & snakeReg::controlForceInternalClock);
    EXPECT_TRUE(portEnabled(1));
    // H marks hunting, 2 is port id 1 counted from one, and 96 is the sample rate in kHz.
    EXPECT_EQ("H2-96-S", manager->statusText());
    EXPECT_TRUE(manager->getApplication().getTimer().isScheduled(&hunting.getHuntingTimerEvent()));
}

TEST_F(HuntingOnTheSimulator, HasElevenStatesAndReportsEventsItHasNoTransitionFor)
{
    HuntingManager& hunting = hunt();
    const char* const names[] = {"starting", "waitingForHuntingManagerThreadToStart", "notConfigured",
                                 "configuringHunting", "waitingForPortToSynchronise", "checkingIfPortIsSynchronised",
                                 "lookingForSynchronisationCandidate", "synchronisationPortIsSynchronised",
                                 "startingHuntingTimer", "stoppingHuntingTimer", "reStartingHuntingTimer"};
    // Ids 0 to 10 each name a state in this order, and any id outside that range gives null.
    for (int id = 0; id < 11; ++id) {
        ASSERT_NE(nullptr, hunting.getState(id)) << id;
        EXPECT_EQ(names[id], hunting.getState(id)->getName());
    }
    EXPECT_EQ(nullptr, hunting.getState(11));
    EXPECT_EQ(nullptr, hunting.getState(-1));
    const CheckForPortSynchronisationEvent& timer = hunting.getHuntingTimerEvent();
    EXPECT_EQ(5, timer.getId());
    EXPECT_EQ("HuntingManagerEvent::CheckForPortSynchronisation", timer.getName());
    EXPECT_DOUBLE_EQ(30.0, timer.getFirstDelay());
    EXPECT_DOUBLE_EQ(30.0, timer.getPeriod());

    // A second "thread started" has no transition out of state 4: reported, the state kept.
    hunting.huntingManagerThreadHasStarted();
    // State 4 is waitingForPortToSynchronise, the fifth name in the list above.
    const std::string report = "HuntingManager event 3:HuntingManager:1"
                               "\"HuntingManager::huntingManagerThreadHasStarted\" shouldNotHappen  in state 4 "
                               "\"waitingForPortToSynchronise\".\n";
    ASSERT_TRUE(eventually([&] { return log.contains(SystemLogInterface::Error, report); }));
    EXPECT_EQ(HuntingManager::waitingForPortToSynchroniseId, hunting.currentStateId());
}

TEST_F(HuntingOnTheSimulator, TheRingRunsInPortOrderAndWrapsAround)
{
    HuntingManager& hunting = hunt(0x0E);
    // The ring follows the group's bits upward and wraps from the highest id, 3, back to 1.
    EXPECT_EQ(1, hunting.getNextSyncGroupPort(3));
    EXPECT_EQ(2, hunting.getNextSyncGroupPort(1));
    EXPECT_EQ(3, hunting.getNextSyncGroupPort(2));
}

TEST_F(HuntingOnTheSimulator, WithoutACandidateTheSyncPortStays)
{
    HuntingManager& hunting = hunt();
    // No port is good anywhere, so the search tries 2, then 3, comes back to 1 and leaves the sync
    // port where it was.
    timerFires(noOther);
    EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
    EXPECT_EQ(1, hunting.getSynchronisationPortId());
    EXPECT_TRUE(log.contains("HuntingManager::getNextGoodSyncGroupPort 1 -> 2\n"));
    EXPECT_TRUE(log.contains("HuntingManager::getNextGoodSyncGroupPort 1 -> 3\n"));
    EXPECT_TRUE(log.contains("HuntingManager::getNextGoodSyncGroupPort 1 -> 1\n"));
}

TEST_F(HuntingOnTheSimulator, APortGoodAtBothEndsIsFoundAndOnceItsAudioIsGoodTheClocksFollowIt)
{
    HuntingManager& hunting = hunt();
    // Port id 3 is good here and at the partner; id 2 only here.
    simulate([](Fpga& fpga) { fpga.aes50DataUp = 0x0C; });
    ASSERT_TRUE(manager->tick());
    partnerData(0x08);
    timerFires("HuntingManager::changeHuntingPort Port:1->3\n");
    EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
    EXPECT_EQ(3, hunting.getSynchronisationPortId());
    EXPECT_EQ(Aes50PortSetRegisters::clockStrandSlave | 3u, simulated().setClockControl);
    EXPECT_TRUE(portEnabled(3));
    EXPECT_FALSE(portEnabled(1));

    // Bit 3 brings up the audio link of the new sync port; the next timer then finds it
    // synchronised.
    simulate([](Fpga& fpga) { fpga.aes50AudioUp = 0x08; });
    ASSERT_TRUE(manager->tick());
    timerFires("HuntingManager::synchronisationPortIsSynchronisedAction");
    ASSERT_TRUE(huntingReaches(HuntingManager::synchronisationPortIsSynchronisedId));
    EXPECT_TRUE(hunting.isSynchronisationPortSynchronised());
    // Once synchronised, the internal clock is released, port 3's enable request goes out and the
    // hunting timer stops. The status still reads H until the snake is up and the partner is
    // heard.
    EXPECT_FALSE(simulated().snakeControl & snakeReg::controlForceInternalClock);
    EXPECT_TRUE(manager->getEnableRequest(3));
    EXPECT_FALSE(manager->getApplication().getTimer().isScheduled(&hunting.getHuntingTimerEvent()));
    EXPECT_EQ("H4-96-S", manager->statusText());
    // Synchronised, with the partner heard: the field says so.
    snakeUp();
    partnerData(0x08);
    EXPECT_EQ("S4-96-S", manager->statusText());
}

TEST_F(HuntingOnTheSimulator, TheSyncPortGoingDownRestartsTheHunt)
{
    HuntingManager& hunting = hunt();
    // 0x02 makes the starting port, id 1, good in both data and audio, so the first timer
    // synchronises without moving.
    simulate([](Fpga& fpga) { fpga.aes50DataUp = fpga.aes50AudioUp = 0x02; });
    ASSERT_TRUE(manager->tick());
    timerFires("HuntingManager::synchronisationPortIsSynchronisedAction");
    ASSERT_TRUE(huntingReaches(HuntingManager::synchronisationPortIsSynchronisedId));

    simulate([](Fpga& fpga) { fpga.aes50AudioUp = 0; });
    // The first tick reads the port, the next finds it down.
    ASSERT_TRUE(manager->tick(2));
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "AudioManager::doingAes50IoAction Hunting sync port 1 has "
                                                         "gone down. DataLink:1 AudioLink:0\n"));
    ASSERT_TRUE(eventually([&] { return log.contains(noOther); }));
    EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
    EXPECT_FALSE(hunting.isSynchronisationPortSynchronised());
    EXPECT_TRUE(manager->getApplication().getTimer().isScheduled(&hunting.getHuntingTimerEvent()));

    // Waiting for a port, a second report of the same loss changes nothing.
    hunting.generateSynchronisationPortDownEvent();
    ASSERT_TRUE(manager->tick());
    EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
    EXPECT_FALSE(log.mentions("shouldNotHappen"));
}

TEST_F(HuntingOnTheSimulator, AConfigurationWithoutHuntingLeavesTheManagerNotConfigured)
{
    HuntingManager& hunting = hunt();
    // An internal clock source has no hunting, so the manager drops to notConfigured and
    // unschedules the timer.
    manager->changeAudioConfiguration(configuration(AudioConfiguration::internal));
    ASSERT_TRUE(manager->waitForPendingEvents(10));
    EXPECT_TRUE(huntingReaches(HuntingManager::notConfiguredId));
    EXPECT_FALSE(manager->getApplication().getTimer().isScheduled(&hunting.getHuntingTimerEvent()));
    EXPECT_EQ("SI-96-S", manager->statusText());
}

TEST_F(HuntingOnTheSimulator, AGroupNamingAPortTheUnitLacksConfiguresNothing)
{
    ScratchRouting withoutPort4 = routingWithoutPort4();
    useRouting(withoutPort4);
    // 0x0C names ids 2 and 3, and id 3 (front port 4) is missing from this routing, so the whole
    // group is refused and no port is configured.
    start(configuration(AudioConfiguration::aes50, 0x0C));
    ASSERT_TRUE(eventually([&] { return log.mentions("HuntingManager::initialiseSyncGroup group 0c names port 4"); }));
    EXPECT_TRUE(huntingReaches(HuntingManager::notConfiguredId));
    EXPECT_FALSE(log.mentions("HuntingManager::configureHunting Port"));
    EXPECT_EQ(-1, manager->getHuntingManager().getSynchronisationPortId());
}

TEST_F(HuntingOnTheSimulator, AFixedSyncPortTheUnitLacksIsReportedAndLeftUndefined)
{
    ScratchRouting withoutPort4 = routingWithoutPort4();
    useRouting(withoutPort4);
    // A group of one port makes that port a fixed sync port rather than a hunt. Since the port is
    // missing, the manager leaves it at -1 and its status text has no port field.
    SoftwareTestManager& software = start(configuration(AudioConfiguration::aes50, 0x08));
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "ZentarAudioManagerSoftwareControlled::setupAudio undefined sync port\n"));
    EXPECT_EQ(-1, software.getSyncPort());
    EXPECT_FALSE(software.huntingIsActive());
    EXPECT_EQ("-96-S", software.statusText());
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "ZentarAudioManagerSoftwareControlled::setStatus AES50 sync port is undefined"));
}

}  // namespace

/*
 * Exercises the software-controlled audio manager on a simulated unit. It checks the manager's
 * states, its timer and packet events, clock setup, snake supervision, the signalling packet
 * exchange with a partner, the status field, the reset button, concurrent register changes and
 * stopping. Most tests call start() with an AudioConfiguration, change the simulated FPGA through
 * simulate(), and advance the manager with tick(), receive() or posted events. They then inspect
 * the captured log, the simulated registers, the packets sent and the display line. Table-driven
 * tests call resetSimulatedFpga() and clear the log before each case so that no register or log
 * state carries over.
 */
#include "daemon/audio/AesSignellingPacketReceivedEvent.h"
#include "daemon/audio/tests/SoftwareManagerTestSupport.h"
#include "framework/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace AudioTestSupport;
using namespace SoftwareManagerTestSupport;
using Fpga = PortSimState::Fpga;

namespace {

TEST_F(SoftwareManagerOnTheSimulator, AddsItsStatesEventsTransitionsAndIgnoredEvents)
{
    // Built directly instead of through start(), so only what the constructor registers is checked
    // here; no configuration is applied.
    manager = std::make_unique<SoftwareTestManager>(*unit, *cpu, display.get());
    SoftwareTestManager& software = *manager;
    EXPECT_EQ("ZentarAudioManager", software.getName());
    struct ExpectedState {
        int id;
        const char* name;
    };
    // Ids 10 to 12 must exist and carry exactly these names; ASSERT_NE stops the test before a
    // null state is dereferenced.
    for (ExpectedState state : {ExpectedState{10, "doingAes50Io"}, ExpectedState{11, "processingAesSignellingPacket"},
                                ExpectedState{12, "pollResetSwitch"}}) {
        ASSERT_NE(nullptr, software.getState(state.id)) << state.name;
        EXPECT_EQ(state.name, software.getState(state.id)->getName());
    }

    // The AES50 I/O timer first fires after 1.0 s and then every 0.05 s, so one tick() stands for
    // one 50 ms period.
    const TimerEvent& io = software.getAes50IoEvent();
    EXPECT_EQ(7, io.getId());
    EXPECT_EQ("ZentarAudioManagerEvent::AudioManagerAes50IoTimer", io.getName());
    EXPECT_EQ(Event::TimerType, io.getType());
    EXPECT_DOUBLE_EQ(1.0, io.getFirstDelay());
    EXPECT_DOUBLE_EQ(0.05, io.getPeriod());
    const TimerEvent& button = software.getPollResetButtonEvent();
    EXPECT_EQ(10, button.getId());
    EXPECT_DOUBLE_EQ(0.5, button.getPeriod());

    // A frame built from the partner's packet with sequence 0 must parse into an event, or the
    // transition checks below have nothing to route.
    std::vector<unsigned char> frame = frameOf(partner(0));
    auto packet = AesSignellingPacketReceivedEvent::fromFrame(&software.getAudioManagerThread(), frame.data(),
                                                              static_cast<unsigned>(frame.size()));
    ASSERT_NE(nullptr, packet);
    EXPECT_EQ(Event::UserType, packet->getType());
    // From the running state, each of the three events selects its own target state: I/O timer to
    // 10, packet to 11, reset-button poll to 12.
    EXPECT_EQ(10, software.getNewState(AudioManager::runningId, &io));
    EXPECT_EQ(11, software.getNewState(AudioManager::runningId, packet.get()));
    EXPECT_EQ(12, software.getNewState(AudioManager::runningId, &button));

    // Packets are acted on only from the running state: states 1, 3, 4 and 10 ignore them. While a
    // packet is being processed (state 11), the I/O timer is ignored.
    for (int state : {1, 3, 4, 10})
        EXPECT_TRUE(software.getState(state)->ignores(packet->getEventId())) << "state " << state;
    EXPECT_FALSE(software.getState(AudioManager::runningId)->ignores(packet->getEventId()));
    EXPECT_TRUE(software.getState(11)->ignores(io.getEventId()));
    // Reflection is on by default, so the warning about it being disabled must not appear.
    EXPECT_FALSE(log.mentions("Reflect Port Status is DISABLED"));
}

TEST_F(SoftwareManagerOnTheSimulator, TheSetUpFollowsTheClockSource)
{
    struct Case {
        AudioConfiguration configuration;
        const char* line;
        const char* status;
        int syncPort;
        bool hunting;
        unsigned clockSelect;
        bool forcedInternal;
    };
    // In the AES50 case, group 0x08 has only bit 3 set, so the sync port is fixed at 3 and no
    // hunting runs. Group 0x05 has bits 0 and 2 set, so two ports are hunted and the sync port
    // stays -1. Both 48000 cases show "48" in the status field where the others show "96".
    const Case cases[] = {
        {configuration(AudioConfiguration::internal), "ZentarAudioManagerSoftwareControlled::setupAudio Sync source "
                                                      "is internal\n",
         "SI-96-S", -1, false, snakeReg::clockMaster, false},
        {configuration(AudioConfiguration::snake), "ZentarAudioManagerSoftwareControlled::setupAudio Sync source is "
                                                   "snake\n",
         "NS-96-S", -1, false, snakeReg::clockTorusSlave, false},
        {configuration(AudioConfiguration::aes50, 0x08), "ZentarAudioManagerSoftwareControlled::setupAudio Sync "
                                                         "source is AES50\n",
         "N4-96-S", 3, false, snakeReg::clockStrandSlave, true},
        {configuration(AudioConfiguration::aes50, 0x05, AudioConfiguration::optical,
                       AudioConfiguration::sampleRate48000),
         "ZentarAudioManagerSoftwareControlled::setupAudio Sync source is AES50 hunting group\n", "H1-48-S", -1, true,
         snakeReg::clockStrandSlave, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this reset, the clock select and control bits written by one case would still be
        // there when the next case is checked.
        resetSimulatedFpga();
        log.clear();
        SoftwareTestManager& software = start(c.configuration);
        EXPECT_TRUE(log.contains(SystemLogInterface::Information, c.line));
        EXPECT_EQ(c.syncPort, software.getSyncPort());
        EXPECT_EQ(c.hunting, software.huntingIsActive());
        if (c.hunting) {
            EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
        }
        EXPECT_EQ(c.status, software.statusText());
        // simulated() returns a snapshot of the registers, so the two checks below read the same
        // moment.
        Fpga fpga = simulated();
        EXPECT_EQ(c.clockSelect, fpga.snakeClockSelect);
        // Only the AES50 cases force the internal clock, while the strand is not yet the source.
        EXPECT_EQ(c.forcedInternal, (fpga.snakeControl & snakeReg::controlForceInternalClock) != 0);
        // Reflection on: every port muted until the partner's status decides.
        for (unsigned port = 0; port < 8; ++port)
            EXPECT_TRUE(portMuted(port)) << port;
        EXPECT_TRUE(log.contains("AudioManager::setupAudio mute all ports\n"));
    }
    // Checked after the loop: only the hunting case with group 0x05 logs this line, with size 2
    // for its two bits and start 0 for its lowest bit.
    EXPECT_TRUE(log.contains("HuntingManager::initialiseSyncGroup size:2 start 0\n"));
}

TEST_F(SoftwareManagerOnTheSimulator, AnEmptyGroupHuntsOverEveryPort)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::aes50, 0));
    EXPECT_TRUE(software.huntingIsActive());
    // A group of 0 is replaced by 255, which puts all 8 ports into the hunt.
    EXPECT_EQ(255u, software.getAudioConfiguration().Aes50SyncAutoHuntPortGroup);
    EXPECT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
    EXPECT_EQ(8u, software.getHuntingManager().getSyncGroupPortCount());
}

TEST_F(SoftwareManagerOnTheSimulator, WithoutReflectionEveryPortIsEnabled)
{
    // The second argument turns port reflection off. No partner status is then awaited, so every
    // port is enabled at setup instead of muted.
    start(configuration(AudioConfiguration::internal), false);
    EXPECT_TRUE(log.contains(SystemLogInterface::Warning, "AudioManager::AudioManager() Reflect Port Status is "
                                                          "DISABLED\n"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Information,
                             "AudioManager::setupAudio enableAllStrandPorts reflection is off\n"));
    for (unsigned port = 0; port < 8; ++port)
        EXPECT_TRUE(portEnabled(port)) << port;
}

TEST_F(SoftwareManagerOnTheSimulator, TheSnakeIsSupervisedAndSignallingRunsOnlyWhileItIsStable)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    // snakeGood alone only logs the acquired sync, once over three ticks; signalling packets wait
    // for snakeStable.
    simulate([](Fpga& fpga) { fpga.snakeGood = 1; });
    ASSERT_TRUE(software.tick(3));
    EXPECT_EQ(1u, log.count("AudioManager::doingAes50IoAction TORUS audio sync aquired.\n"));
    EXPECT_FALSE(log.mentions("TORUS is Stable"));
    EXPECT_TRUE(software.sent().empty());

    simulate([](Fpga& fpga) { fpga.snakeStable = 1; });
    // The tick that first sees stability logs it but sends nothing; packets start on the following
    // ticks.
    ASSERT_TRUE(software.tick());
    EXPECT_EQ(1u, log.count("AudioManager::doingAes50IoAction TORUS is Stable.\n"));
    EXPECT_TRUE(software.sent().empty());
    ASSERT_TRUE(software.tick(2));
    // Two ticks give sequences 0 and 1. Each packet carries the internal clock, no sync port (-1),
    // synchronised set and the default 96000 rate.
    std::vector<AesSignellingPacket> sent = software.sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0u, sent[0].sequence);
    EXPECT_EQ(1u, sent[1].sequence);
    EXPECT_EQ(AudioConfiguration::internal, sent[0].clockSource);
    EXPECT_EQ(-1, sent[0].syncPort);
    EXPECT_EQ(1, sent[0].synchronised);
    EXPECT_EQ(96000, sent[0].sampleRate);

    // Losing snakeGood is logged once over three ticks. It stops sending, so the count stays at 2,
    // and clears the stable flag.
    simulate([](Fpga& fpga) { fpga.snakeGood = 0; });
    ASSERT_TRUE(software.tick(3));
    EXPECT_EQ(1u, log.count("AudioManager::doingAes50IoAction TORUS audio sync lost.\n"));
    EXPECT_EQ(2u, software.sent().size());
    EXPECT_FALSE(software.snakeStable());
}

TEST_F(SoftwareManagerOnTheSimulator, InSnakeClockModeThePacketCarriesNoSyncPortAndTheSnakesStability)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::snake));
    // In snake clock mode the packet has no sync port; the snake's good flags stand in the
    // packet's sync link fields.
    snakeUp();
    ASSERT_TRUE(software.tick());
    ASSERT_EQ(1u, software.sent().size());
    const AesSignellingPacket packet = software.sent()[0];
    EXPECT_EQ(-1, packet.syncPort);
    EXPECT_EQ(1, packet.syncDataLinkGood);
    EXPECT_EQ(1, packet.syncAudioLinkGood);
    EXPECT_EQ(1, packet.synchronised);
}

TEST_F(SoftwareManagerOnTheSimulator, TheLogicalLinkIsLostOncePerLossAndTheStatusFieldStaysWhole)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::snake));
    snakeUp();
    const std::string good = "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction Torus Logical "
                             "link is good\n";
    const std::string lost = "AudioManager::doingAes50IoAction TORUS logical link lost.\n";
    // The sequence runs on across both rounds (0 to 3), so the second round's packets are in order
    // and only the link timeout is tested.
    uint32_t sequence = 0;
    for (unsigned round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The clock is set by hand; tick() does not move it. Each round starts 1000 s further on
        // so the rounds stay apart.
        software.clock = 1000.0 * round;
        receive(partner(sequence++));
        receive(partner(sequence++));
        // Two in-order packets bring the link up, and "good" is logged once more per round.
        EXPECT_EQ(round, log.count(good));
        EXPECT_TRUE(software.logicalLinkGood());
        EXPECT_EQ("xxxxxxxx RI-96-S", statusLine());

        software.clock = 1000.0 * round + 1.0;
        ASSERT_TRUE(software.tick());
        // At 1.0 s after the packets the link still holds. At 1.2 s it is lost within three ticks,
        // logged once per loss.
        EXPECT_EQ(round - 1, log.count(lost));
        software.clock = 1000.0 * round + 1.2;
        ASSERT_TRUE(software.tick(3));
        EXPECT_EQ(round, log.count(lost));
        EXPECT_FALSE(software.logicalLinkGood());
        // The remote ports are blanked; the status field beside them keeps its first letter.
        EXPECT_EQ("         SS-96-S", statusLine());
    }
}

TEST_F(SoftwareManagerOnTheSimulator, TheStatusFieldShowsEveryClockState)
{
    struct Case {
        const char* name;
        AudioConfiguration configuration;
        // The partner's packet (none: the link stays down) and the simulated unit.
        bool linkUp;
        int32_t remoteClock, remoteSyncPort;
        uint8_t remoteHunting, remoteAudio;
        uint32_t localAudio, fibreMode;
        const char* status;
        const char* error;
    };
    const AudioConfiguration snake = configuration(AudioConfiguration::snake);
    // The status shows a sync port counted from 1: a remote port of 3 shows as "4", 7 as "8" and 0
    // as "1". A local group of 0x04 (bit 2) shows "F3". A remote port of 200 is out of range and
    // shows "-". Clock source 9 and fibre mode 3 are unknown: each blanks its character and logs
    // an error.
    const Case cases[] = {
        {"snake synced, no logical link", snake, false, 0, 0, 0, 0, 0, 1, "SS-96-S", nullptr},
        {"partner internal", snake, true, 1, -1, 0, 0, 0, 1, "RI-96-S", nullptr},
        {"partner hunting, good", snake, true, 3, 3, 1, 1, 0, 1, "R4-96-S", nullptr},
        {"partner hunting, not good", snake, true, 3, 3, 1, 0, 0, 2, "T4-96-M", nullptr},
        {"partner fixed, good", snake, true, 3, 0, 0, 1, 0, 1, "G1-96-S", nullptr},
        {"partner fixed, not good", snake, true, 3, 7, 0, 0, 0, 1, "X8-96-S", nullptr},
        {"partner sync port out of range", snake, true, 3, 200, 1, 1, 0, 1, "R--96-S", nullptr},
        {"partner clock unknown", snake, true, 9, -1, 0, 0, 0, 1, "  -96-S",
         "ZentarAudioManagerSoftwareControlled::setStatus Unknown remote clock source 9\n"},
        {"fixed sync good", configuration(AudioConfiguration::aes50, 0x04), false, 0, 0, 0, 0, 0x04, 1, "F3-96-S",
         nullptr},
        {"fibre mode unknown", configuration(AudioConfiguration::internal, 0xFF, AudioConfiguration::optical,
                                             AudioConfiguration::sampleRate48000),
         false, 0, 0, 0, 0, 0, 3, "SI-48- ", "ZentarAudioManagerSoftwareControlled::setStatus Cannot attain the fibre "
                                            "mode\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSimulatedFpga();
        // Set before start() so that setup and the first tick already read this fibre mode and
        // these local link bits.
        simulate([&](Fpga& fpga) {
            fpga.fibreMode = c.fibreMode;
            fpga.aes50DataUp = fpga.aes50AudioUp = c.localAudio;
        });
        SoftwareTestManager& software = start(c.configuration);
        // Cleared after start(), so an expected error must come from the packet or the tick below.
        log.clear();
        snakeUp();
        if (c.linkUp) {
            // With linkUp false no packet arrives, so the status reflects only the local side.
            AesSignellingPacket packet = partner(0, c.remoteClock);
            packet.syncPort = c.remoteSyncPort;
            packet.hunting = c.remoteHunting;
            packet.syncDataLinkGood = packet.syncAudioLinkGood = c.remoteAudio;
            receive(packet);
        }
        ASSERT_TRUE(software.tick());
        EXPECT_EQ(c.status, software.statusText());
        if (c.error) {
            EXPECT_TRUE(log.contains(SystemLogInterface::Error, c.error));
        }
    }
}

TEST_F(SoftwareManagerOnTheSimulator, SequenceNumbersWrapAndAGapIsLoggedThenUsed)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    const std::string prefix =
        "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction Out of sequence packet ";
    // Counts every log line that starts with the prefix; each gap writes two such lines, a header
    // and a dump of the packet.
    auto gaps = [&] {
        const std::vector<LogCapture::Line> lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const LogCapture::Line& line) { return line.text.rfind(prefix, 0) == 0; });
    };
    (void)software;
    receive(partner(0));
    receive(partner(1));
    EXPECT_EQ(0, gaps());
    // 3 after 1 and 5 after 3 are two gaps, four lines. The header for 5 says expected:4: after a
    // gap, the next number expected is one past the packet received.
    receive(partner(3));
    receive(partner(5));
    EXPECT_EQ(4, gaps());
    EXPECT_TRUE(log.contains(prefix + "02 00 00 00 00 01 -> ff ff ff ff ff ff length:128 expected:4\n"));
    EXPECT_TRUE(log.contains(prefix + "00000005 int-96k dasf 0da 1da 2da 3da 4da 5da 6da 7da dddddddd\n"));
    // 6 follows the 5 that was accepted, so no gap. 0xFFFFFFFF after 6 is a gap and adds two
    // lines, making 6.
    receive(partner(6));
    receive(partner(0xFFFFFFFFu));
    EXPECT_EQ(6, gaps());
    // 0 after 0xFFFFFFFF is in order: the sequence wraps without a gap.
    receive(partner(0));
    receive(partner(1));
    EXPECT_EQ(6, gaps());
}

TEST_F(SoftwareManagerOnTheSimulator, ThePartnersPortsReachTheSignallingOctetsTheirRecordsAndTheDisplay)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    snakeUp();
    AesSignellingPacket packet = partner(0);
    // Port 3's octet must be copied to the egress octet register, and ports 0 and 1's flags to
    // their port records.
    packet.ports[3].octet = 0x5A;
    packet.ports[0].dataLinkGood = packet.ports[0].audioLinkGood = 1;
    packet.ports[1].dataLinkGood = 1;
    receive(packet);
    EXPECT_EQ(0x5Au, simulated().egressOctet[3]);
    EXPECT_TRUE(software.port(0).isRemoteAudioLinkGood());
    EXPECT_TRUE(software.port(1).isRemoteDataLinkGood());
    EXPECT_FALSE(software.port(1).isRemoteAudioLinkGood());
    // The first two display characters reflect ports 0 and 1: port 0 has both links good, port 1
    // has only data. The others show 'x'.
    EXPECT_EQ("ADxxxxxx ", statusLine().substr(0, 9));
}

TEST_F(SoftwareManagerOnTheSimulator, TheMasterFollowsAPartnersPortOnlyAfterTheHoldOff)
{
    // Local bit 0x10 is port 4. Its own links are good before start(), so when the master enables
    // the port it can ask the partner to enable it too.
    simulate([](Fpga& fpga) { fpga.aes50DataUp = fpga.aes50AudioUp = 0x10; });
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    snakeUp();
    AesSignellingPacket packet = partner(0);
    packet.ports[4].dataLinkGood = 1;
    uint32_t sequence = 0;
    auto send = [&](double at) {
        software.clock = at;
        packet.sequence = sequence++;
        receive(packet);
    };
    // The change seen at 1000 starts the hold-off: it is not followed at 1001, 1005 or 1010, but
    // is followed at 1010.5, just over 10 s later.
    send(1000);  // the link comes up; the partner's port 4 changed now
    for (double at : {1001.0, 1005.0, 1010.0}) {
        send(at);
        EXPECT_FALSE(portEnabled(4)) << at;
        EXPECT_FALSE(software.getEnableRequest(4)) << at;
    }
    send(1010.5);
    EXPECT_TRUE(portEnabled(4));
    EXPECT_FALSE(portMuted(4));
    EXPECT_FALSE(portEnabled(3));
    EXPECT_TRUE(portMuted(3));
    // Port 4's own audio has been good since before the link: the partner is asked to enable it.
    EXPECT_TRUE(software.getEnableRequest(4));
    EXPECT_TRUE(log.contains("ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketReflectRemoteStatus "
                             "remote port 4 enable 1\n"));
    ASSERT_TRUE(software.tick());
    // The next tick's outgoing packet carries the request for port 4.
    EXPECT_EQ(1, software.sent().back().enableRequest[4]);

    // The partner's port goes down: followed only after ten more seconds without change.
    packet.ports[4].dataLinkGood = 0;
    // Going down starts a new hold-off: the change at 1012 still stands at 1020 and is followed at
    // 1022.5.
    send(1012);
    send(1020);
    EXPECT_TRUE(portEnabled(4));
    send(1022.5);
    EXPECT_FALSE(portEnabled(4));
    EXPECT_TRUE(portMuted(4));
}

TEST_F(SoftwareManagerOnTheSimulator, TheSlaveFollowsEnableRequestsAndLogsThePartnersChanges)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::snake));
    snakeUp();
    // In snake clock mode the unit follows the partner's enable requests at once, with no
    // hold-off: port 6 is enabled, port 5 is not.
    AesSignellingPacket packet = partner(0, AudioConfiguration::aes50);
    packet.enableRequest[6] = 1;
    receive(packet);
    EXPECT_TRUE(portEnabled(6));
    EXPECT_FALSE(portMuted(6));
    EXPECT_FALSE(portEnabled(5));

    packet.sequence = 1;
    packet.enableRequest[6] = 0;
    packet.clockSource = AudioConfiguration::internal;
    // Dropping the request disables and mutes the port. The clock source change is logged with the
    // numeric values, 3 for aes50 and 1 for internal.
    receive(packet);
    EXPECT_FALSE(portEnabled(6));
    EXPECT_TRUE(portMuted(6));
    EXPECT_TRUE(log.contains(SystemLogInterface::Information,
                             "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketDisplaySlaveStatus "
                             "Remote clock source changed 3 -> 1\n"));
    EXPECT_EQ("RI-96-S", software.statusText());
}

TEST_F(SoftwareManagerOnTheSimulator, ThePartnersSyncPortIsEnabledWhenTheSnakeSettlesOnlyWhenItNamesAPort)
{
    // 2 names a port; 8 and -5 are out of range. Only a named port is kept as the remote sync
    // port; otherwise it is -1.
    for (int32_t syncPort : {2, 8, -5}) {
        SCOPED_TRACE(syncPort);
        resetSimulatedFpga();
        SoftwareTestManager& software = start(configuration(AudioConfiguration::snake));
        // Only snakeGood is set, so the packet arrives before stability and the port must not be
        // enabled until the stable tick below.
        simulate([](Fpga& fpga) { fpga.snakeGood = 1; });
        ASSERT_TRUE(software.tick());
        AesSignellingPacket packet = partner(0, AudioConfiguration::aes50);
        packet.hunting = 1;
        packet.syncPort = syncPort;
        receive(packet);
        EXPECT_EQ(syncPort == 2 ? 2 : -1, software.getRemoteSyncPort());
        simulate([](Fpga& fpga) { fpga.snakeStable = 1; });
        ASSERT_TRUE(software.tick());
        // After stability, exactly port 2 is enabled, and only when the partner named it;
        // otherwise no port is.
        for (unsigned port = 0; port < 8; ++port)
            EXPECT_EQ(syncPort == 2 && port == 2, portEnabled(port)) << port;
    }
}

TEST_F(SoftwareManagerOnTheSimulator, FramesThatAreNotOnePacketMakeANoticeAndNoEvent)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    snakeUp();
    // Any length field other than 128, including 0, is logged as a notice with the frame length of
    // 142 and produces no event.
    for (unsigned lengthField : {127u, 129u, 1500u, 0u}) {
        ASSERT_TRUE(software.receive(partner(0), lengthField));
        EXPECT_TRUE(log.contains(SystemLogInterface::Notice,
                                 "ZentarAudioManagerSoftwareControlled::generateAesSignellingPacketReceivedEvent "
                                 "unexpected packet frameLength 142 dataLength " +
                                     std::to_string(lengthField) + " \n"));
    }
    // A 20-byte zeroed frame produces no event either, so the logical link never comes up.
    const unsigned char shortFrame[20] = {};
    software.generateAesSignellingPacketReceivedEvent(shortFrame, sizeof(shortFrame));
    ASSERT_TRUE(software.waitForPendingEvents(10));
    EXPECT_FALSE(software.logicalLinkGood());
    EXPECT_FALSE(log.mentions("Logical link is good"));
}

TEST_F(SoftwareManagerOnTheSimulator, WithoutABoundTunnelNothingIsSentAndThatIsSaidOnce)
{
    // The third argument leaves the signalling tunnel unbound. Twenty ticks log the failure only
    // once instead of once per tick.
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal), true, false);
    snakeUp();
    ASSERT_TRUE(software.tick(20));
    EXPECT_EQ(1u, log.count("ZentarAudioManagerSoftwareControlled::forwardAesSignalling the signalling tunnel is not "
                            "bound: nothing sent\n"));
}

TEST_F(SoftwareManagerOnTheSimulator, TheStatusFieldComesBackAfterTheDisplayWasOverwritten)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    ASSERT_TRUE(software.tick());
    // Writing other text to the display blanks the status field. It comes back 1.0 s later but is
    // still blank after 0.5 s.
    display.get()->display("192.168.0.1", "v1.5.1");
    software.clock = software.clock + 0.5;
    ASSERT_TRUE(software.tick());
    EXPECT_EQ("v1.5.1          ", statusLine());
    software.clock = software.clock + 0.5;
    ASSERT_TRUE(software.tick());
    EXPECT_EQ("v1.5.1   SI-96-S", statusLine());
}

TEST_F(SoftwareManagerOnTheSimulator, HoldingTheResetButtonCountsDownInTheStatusField)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    // buttonClock is separate from clock, and each poll waits until the posted event has been
    // handled before the display is checked.
    auto poll = [&](std::time_t at) {
        software.buttonClock = at;
        software.getPollResetButtonEvent().post();
        EXPECT_TRUE(software.waitForPendingEvents(10));
    };
    simulate([](Fpga& fpga) { fpga.resetButton = 1; });
    poll(1000);
    // Held at 1000 the countdown shows 10; at 1003 it shows 07, one less per second. substr(3)
    // skips the first three characters.
    EXPECT_EQ("      10.....", statusLine().substr(3));
    poll(1003);
    EXPECT_EQ("      07.....", statusLine().substr(3));
    simulate([](Fpga& fpga) { fpga.resetButton = 0; });
    // Releasing the button restores the normal status line.
    poll(1004);
    EXPECT_EQ("         SI-96-S", statusLine());
}

// The hunting manager's thread and the audio manager's change bits of one register at once:
// neither change may undo the other (a read-modify-write writing back a stale bit would).
TEST_F(SoftwareManagerOnTheSimulator, ChangesOfOneRegisterFromTwoThreadsKeepEachOther)
{
    SoftwareTestManager& software = start(configuration(AudioConfiguration::internal));
    StrandPort& port = software.port(5);
    TorusPorts& snake = *software.getTorusPorts().at(0);
    // Many alternating rounds make it likely that the two threads' writes to the shared register
    // overlap.
    const int rounds = 20000;
    std::atomic<int> undone{0};
    std::atomic<int> ready{0};
    // A two-party start barrier: each thread spins until both have arrived, so their loops run
    // together.
    auto together = [&ready] {
        ++ready;
        while (ready < 2)
            std::this_thread::yield();
    };
    std::thread enabling([&] {
        together();
        for (int round = 0; round < rounds; ++round) {
            const bool on = round % 2 == 0;
            if (on)
                port.enable("test");
            else
                port.disable("test");
            snake.forceInternalClock(on, "test");
            // Each thread checks only the bits it just wrote; a wrong value means the other
            // thread's write carried back a stale copy.
            if (port.isEnabled() != on || snake.clockIsForcedInternal() != on)
                ++undone;
        }
    });
    std::thread muting([&] {
        together();
        for (int round = 0; round < rounds; ++round) {
            const bool on = round % 2 == 0;
            if (on) {
                port.mute();
                snake.putTranscieversInReset(false);
            } else {
                port.unMute();
                snake.takeTranscieversOutOfReset(false);
            }
            if (port.isMuted() != on || snake.transceiversAreInReset() != on)
                ++undone;
        }
    });
    enabling.join();
    muting.join();
    EXPECT_EQ(0, undone.load());
}

TEST_F(SoftwareManagerOnTheSimulator, StoppingRemovesItsTimers)
{
    // The extra constructor flags differ from the plain start() path; with group 0x03 (two ports)
    // the hunting manager runs its own timer.
    manager = std::make_unique<SoftwareTestManager>(*unit, *cpu, display.get(), true, true, true);
    manager->start(configuration(AudioConfiguration::aes50, 0x03));
    ASSERT_TRUE(manager->waitForPendingEvents(10));
    // Waiting for the hunt to reach this state makes sure the hunting timer is scheduled before
    // stopAll() is called.
    ASSERT_TRUE(huntingReaches(HuntingManager::waitingForPortToSynchroniseId));
    Timer& timer = manager->getApplication().getTimer();
    EXPECT_TRUE(timer.isScheduled(&manager->getAes50IoEvent()));
    EXPECT_TRUE(timer.isScheduled(&manager->getHuntingManager().getHuntingTimerEvent()));
    // stopAll() must unschedule all three timers: I/O, reset-button poll and hunting.
    manager->stopAll();
    EXPECT_FALSE(timer.isScheduled(&manager->getAes50IoEvent()));
    EXPECT_FALSE(timer.isScheduled(&manager->getPollResetButtonEvent()));
    EXPECT_FALSE(timer.isScheduled(&manager->getHuntingManager().getHuntingTimerEvent()));
}

}  // namespace

TEST_F(SoftwareManagerOnTheSimulator, TheStatusReadGivesWhatTheLastTickReadAndShowed)
{
    // Local bits 0x08 are port 3, the same port the group 0x08 fixes as the sync port.
    simulate([](Fpga& fpga) { fpga.aes50DataUp = fpga.aes50AudioUp = 0x08; });
    SoftwareTestManager& software = start(configuration(AudioConfiguration::aes50, 0x08));
    // Before the snake is up, the reported state is snakeNoSync.
    EXPECT_EQ(UnitStatus::snakeNoSync, software.getUnitStatus().snakeState);
    snakeUp();
    ASSERT_TRUE(software.tick(2));
    AesSignellingPacket packet = partner(0);
    packet.ports[0].dataLinkGood = packet.ports[0].audioLinkGood = 1;
    packet.ports[1].dataLinkGood = 1;
    // Port 0 has data and audio good and port 1 has data only, so the remote data bits read 0x03
    // and the audio bits 0x01.
    receive(packet);
    ASSERT_TRUE(software.tick());

    const UnitStatus status = software.getUnitStatus();
    EXPECT_EQ(0x08u, status.localData);
    EXPECT_EQ(0x08u, status.localAudio);
    EXPECT_EQ(0x03u, status.remoteData);
    EXPECT_EQ(0x01u, status.remoteAudio);
    EXPECT_EQ(UnitStatus::snakeStable, status.snakeState);
    EXPECT_EQ(AudioConfiguration::aes50, status.clockSource);
    EXPECT_EQ(4u, status.syncPort);  // port 3, counted from 1
    EXPECT_EQ(96000, status.sampleRate);
    // lcdLine2 matches the start of the displayed line, so the status read gives what the last
    // tick showed.
    EXPECT_EQ(statusLine().substr(0, status.lcdLine2.size()), status.lcdLine2);
    EXPECT_NE(std::string::npos, status.lcdLine2.find("F4-96"));
}

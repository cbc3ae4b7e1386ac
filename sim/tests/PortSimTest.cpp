/*
 * Runs the audio, switch and PHY managers in test mode against the simulator's register models and
 * checks that what they drive lands in PortSimState. It also runs the built unitsim program as a
 * child process to set link and partner status, which the managers then read back. SimulatedUnit
 * registers the models, resets port state through unitsim and builds the managers from the routing
 * description. tearDown releases the managers as a stopping daemon would, and build can make them
 * again, so state kept in PortSimState can be checked across a restart. Unitsim numbers AES50
 * ports from 1, where the managers count from 0.
 */
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "ports/AudioManager.h"
#include "ports/FpgaRegisters.h"
#include "sim/PortSimState.h"
#include "sim/SharedSection.h"
#include "sim/Simulator.h"
#include "switch/MarvellSwitch.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"
#include "switch/VitesseSwitch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// One ThreadedApplication serves the whole test program and is built on first use. The name and
// the argv array are static so that they live as long as the instance.
ThreadedApplication& application()
{
    static char name[] = "port_sim_tests";
    static char* argv[] = {name, nullptr};
    static ThreadedApplication instance(1, argv, "port_sim_tests");
    return instance;
}

// status stays -1 unless unitsim ran and exited normally; out holds what it wrote to standard
// output.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the built unitsim with the words, as a person would from a shell.
Outcome unitsim(std::vector<std::string> words)
{
    // mkstemp replaces the six X with a unique suffix and opens the file. If that fails, the
    // outcome keeps status -1 and empty output.
    char outPath[] = "/tmp/portSimOutXXXXXX";
    int out = mkstemp(outPath);
    Outcome run;
    if (out < 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the temporary file. Standard error is not redirected, so
    // refusals appear in the test's own output.
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    words.insert(words.begin(), UNITSIM_PATH);
    std::vector<char*> argv;
    // The pointers point into words, which this function holds by value, so they stay valid while
    // posix_spawn runs.
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    // A failed spawn, a failed wait or a child ended by a signal all leave status at -1. Otherwise
    // status is the exit code, such as 2 for refused words.
    if (posix_spawn(&pid, UNITSIM_PATH, &actions, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
        WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    // The file is read back even after a failed run, then unlinked.
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    unlink(outPath);
    return run;
}

// An ASSERT in a helper ends only this call, not the calling test, but the failure is still
// recorded; the first word in the message names the command.
void say(const std::vector<std::string>& words) { ASSERT_EQ(0, unitsim(words).status) << words.front(); }

AudioConfiguration internalAt96k()
{
    AudioConfiguration configuration;
    configuration.clockSource = AudioConfiguration::internal;
    configuration.sampleRate = AudioConfiguration::sampleRate96000;
    return configuration;
}

// The unit's routing description, its managers and a started base audio manager in test mode,
// against the simulator.
class SimulatedUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Models are registered before any section is mapped. ports defaults then resets the
        // shared port state, which persists between runs, before the managers read it.
        Simulator::registerModels();
        say({"ports", "defaults"});
        build();
    }
    void TearDown() override
    {
        tearDown();
        Simulator::unregisterModels();
    }
    void build()
    {
        // Each object is constructed from the ones made before it, so this order matters, and
        // tearDown releases them in reverse.
        routing = std::make_unique<Xml>("routing.xml", "routing.xsd");
        ASSERT_TRUE(routing->validate(ZENTAR_ETC_DIRECTORY));
        switches = std::make_unique<SwitchManager>(application(), *routing, true, true);
        phys = std::make_unique<PhyManager>(application(), *routing, true);
        manager = std::make_unique<AudioManager>(*switches, *phys, AudioConfiguration::sampleRate96000, *routing,
                                                 "SimulatedManager", true);
        // Starts with the internal clock at 96 kHz. The wait must succeed before the first strand
        // and torus port groups are taken as aes50 and snake.
        manager->start(internalAt96k());
        ASSERT_TRUE(manager->waitForPendingEvents(10));
        // These are raw pointers into the manager; tearDown leaves them dangling until build runs
        // again.
        aes50 = manager->getStrandPorts().at(0).get();
        snake = manager->getTorusPorts().at(0).get();
    }
    // What a stopping daemon does: every section unmapped, its shared memory removed.
    void tearDown()
    {
        // Released in reverse order of construction, so no object outlives those it was built
        // from.
        manager.reset();
        phys.reset();
        switches.reset();
        routing.reset();
    }
    // The register values the simulated FPGA models hold, as the managers last wrote them.
    PortSimState::Fpga& fpga() { return PortSimState::instance().fpga; }

    std::unique_ptr<Xml> routing;
    std::unique_ptr<SwitchManager> switches;
    std::unique_ptr<PhyManager> phys;
    std::unique_ptr<AudioManager> manager;
    StrandPorts* aes50 = nullptr;
    TorusPorts* snake = nullptr;
};

TEST_F(SimulatedUnit, StartsWithEightAes50PortsAndOneSnakePortWithAFibreModule)
{
    ASSERT_EQ(8u, aes50->getPorts().size());
    for (unsigned id = 0; id < 8; ++id) {
        ASSERT_NE(nullptr, aes50->getPort(id));
        EXPECT_EQ(Aes50PortRegisters::sectionName(id), aes50->getPort(id)->getSection().getName());
    }
    ASSERT_EQ(1u, snake->getPorts().size());
    ASSERT_NE(nullptr, snake->getPort(0)->getFibreModule());
    EXPECT_EQ(1, snake->getPort(0)->getFibreModule()->getFibreMode());
}

TEST_F(SimulatedUnit, Aes50PortOperationsLandInTheirBits)
{
    StrandPort& port = *aes50->getPort(5);
    struct Case {
        const char* name;
        std::function<void()> operation;
        unsigned control;
    };
    // The cases run in order and build on each other. mute keeps enable; disable then clears
    // enable but leaves mute; unmute leaves the word at 0. Port 4's word staying 0 shows that each
    // write reaches only port 5's word.
    const std::vector<Case> cases = {
        {"enable", [&] { port.enable("test"); }, Aes50PortRegisters::controlEnable},
        {"mute", [&] { port.mute(); }, Aes50PortRegisters::controlEnable | Aes50PortRegisters::controlMute},
        {"disable", [&] { port.disable("test"); }, Aes50PortRegisters::controlMute},
        {"unmute", [&] { port.unMute(); }, 0},
    };
    for (const Case& c : cases) {
        c.operation();
        EXPECT_EQ(c.control, fpga().portControl[5]) << c.name;
        EXPECT_EQ(0u, fpga().portControl[4]) << c.name;
    }
    port.setEgressAesSignellingOctet(0x5A);
    EXPECT_EQ(0x5Au, fpga().egressOctet[5]);

    // While the group's reset bit is held, waitForResetToComplete reports false; once the bit is
    // released, it reports true.
    aes50->putInReset();
    EXPECT_TRUE(fpga().setControl & Aes50PortSetRegisters::controlReset);
    EXPECT_FALSE(aes50->waitForResetToComplete());
    aes50->releaseFromReset();
    EXPECT_FALSE(fpga().setControl & Aes50PortSetRegisters::controlReset);
    EXPECT_TRUE(aes50->waitForResetToComplete());

    // 48 kHz is written as 0, and 96 kHz as the sampleRate96k code.
    aes50->setSampleRate(AudioConfiguration::sampleRate48000);
    EXPECT_EQ(0u, fpga().setSampleRate);
    aes50->setSampleRate(AudioConfiguration::sampleRate96000);
    EXPECT_EQ(Aes50PortSetRegisters::sampleRate96k, fpga().setSampleRate);

    // The strand port index shares the word with the strand-slave mode: port 6 is ORed into the
    // low bits.
    aes50->setupClockToStrandSlaveMode(6);
    EXPECT_EQ(Aes50PortSetRegisters::clockStrandSlave | 6u, fpga().setClockControl);
}

TEST_F(SimulatedUnit, SnakePortSetOperationsLandInTheirBits)
{
    namespace reg = SnakePortSetRegisters;
    struct Case {
        const char* name;
        std::function<void()> operation;
        unsigned clockSelect;
    };
    // Each mode must appear both in the model's register and in what the manager reads back. The
    // strand-slave port 3 stays recorded after later modes replace the clock select, as checked
    // after the loop.
    const std::vector<Case> clocks = {
        {"master", [&] { snake->setupClockToMasterMode(); }, reg::clockMaster},
        {"strand slave", [&] { snake->setupClockToStrandSlaveMode(3); }, reg::clockStrandSlave},
        {"torus slave", [&] { snake->setupClockToTorusSlaveMode(0); }, reg::clockTorusSlave},
        {"word clock", [&] { snake->setupClockToWordClockSlaveMode(); }, reg::clockWordClockSlave},
        {"aes3", [&] { snake->setupClockToAes3Mode(); }, reg::clockAes3},
        {"io card aes50", [&] { snake->setupClocktoIoCardAes50Mode(); }, reg::clockIoCardAes50},
        {"io card cm", [&] { snake->setupClockToIoCardCmModuleOrMezzinineMode(); }, reg::clockIoCardCmModule},
    };
    for (const Case& c : clocks) {
        c.operation();
        EXPECT_EQ(c.clockSelect, fpga().snakeClockSelect) << c.name;
        EXPECT_EQ(c.clockSelect, snake->getClockSelect()) << c.name;
    }
    EXPECT_EQ(3u, fpga().snakeStrandSlavePort);

    snake->putTranscieversInReset();
    EXPECT_TRUE(fpga().snakeControl & reg::controlTransceiverReset);
    EXPECT_TRUE(snake->transceiversAreInReset());
    snake->takeTranscieversOutOfReset(false);
    EXPECT_FALSE(fpga().snakeControl & reg::controlTransceiverReset);

    snake->forceInternalClock(true, "test");
    EXPECT_TRUE(fpga().snakeControl & reg::controlForceInternalClock);
    EXPECT_TRUE(snake->clockIsForcedInternal());
    snake->forceInternalClock(false, "test");
    EXPECT_FALSE(snake->clockIsForcedInternal());

    snake->getPort(0)->setupPllToCopperMode();
    EXPECT_EQ(SnakePortRegisters::pllCopper, fpga().snakePllMode);
    snake->getPort(0)->setupPllToOpticalMode();
    EXPECT_EQ(SnakePortRegisters::pllOptical, fpga().snakePllMode);

    snake->setSampleRate(AudioConfiguration::sampleRate96000);
    EXPECT_EQ(reg::sampleRate96k, fpga().snakeSampleRate);

    // The PLL locks once the clock runs; slaved to the snake, only while the snake is good.
    snake->setupClockControl();
    EXPECT_TRUE(fpga().snakeControl & reg::controlClockEnable);
    EXPECT_TRUE(snake->waitForPllToStabalise());
    snake->setupClockToTorusSlaveMode(0);
    EXPECT_FALSE(snake->pllIsLocked());
    say({"snake", "good"});
    EXPECT_TRUE(snake->pllIsLocked());
}

TEST_F(SimulatedUnit, TheDaemonsOwnRegistersCarryTheStatusUnitsimSets)
{
    say({"aes50", "2", "audio", "up"});
    say({"aes50", "7", "data", "up"});
    say({"partner", "clock", "aes50"});
    say({"partner", "sync", "3"});
    say({"partner", "aes50", "all", "audio", "up"});
    unsigned local = 0, remote = 0, sync = 0;
    // Offset 0x0C holds the local audio and data status bytes; 0x30 holds the partner status, the
    // partner sync port and the clock source code.
    ASSERT_TRUE(aes50->get(0x0C, local));
    ASSERT_TRUE(aes50->get(0x30, remote));
    // Unitsim counts from 1, so aes50 2 is bit 1 and aes50 7 is bit 6. Audio up on port 2 also
    // brings its data up, so the data byte clears 0x42 (bits 1 and 6), while the audio byte clears
    // only 0x02.
    EXPECT_EQ(0xFFu & ~0x02u, local & 0xFF);                   // audio, active low
    EXPECT_EQ(0xFFu & ~0x42u, (local >> 8) & 0xFF);            // data
    EXPECT_EQ(0u, remote & 0xFFFF);                            // every partner port good
    EXPECT_EQ(2u, (remote >> 16) & 7);                         // partner sync port (from 0)
    EXPECT_EQ(4u, (remote >> 20) & 7);                         // aes50's code

    // The FPGA hunts the group for a port with audio.
    ASSERT_TRUE(aes50->set(0x38, 0x80000006u));
    ASSERT_TRUE(aes50->get(0x38, sync));
    EXPECT_EQ(1u, (sync >> 28) & 7);
    EXPECT_EQ(0x80000006u, sync & ~(7u << 28));

    unsigned button = 0;
    // Bit 30 of snake register 64 follows unitsim's hold and release of the reset button; it is
    // clear before the hold and after the release.
    ASSERT_TRUE(snake->get(64, button));
    EXPECT_FALSE(button & (1u << 30));
    say({"hold", "reset"});
    ASSERT_TRUE(snake->get(64, button));
    EXPECT_TRUE(button & (1u << 30));
    say({"release", "reset"});
    ASSERT_TRUE(snake->get(64, button));
    EXPECT_FALSE(button & (1u << 30));
}

TEST_F(SimulatedUnit, UnitsimLinkChangesAreSeenByThePorts)
{
    StrandPort& port = *aes50->getPort(2);
    TorusPort& link = *snake->getPort(0);
    struct Step {
        std::vector<std::string> words;
        bool data, audio;
        unsigned clockRate;
        bool good, stable;
    };
    // The steps are cumulative, and each is read back through getStatusFromFpga and getStatus;
    // aes50 3 is the manager's port 2. Audio up brings data up, and data down takes audio with it.
    // Snake good without stable reads as unstable, unstable keeps good, and bad clears both.
    const std::vector<Step> steps = {
        {{"aes50", "3", "data", "up"}, true, false, 0, false, false},
        {{"aes50", "3", "audio", "up"}, true, true, 96000, false, false},
        {{"snake", "good"}, true, true, 96000, true, false},
        {{"snake", "stable"}, true, true, 96000, true, true},
        {{"aes50", "3", "data", "down"}, false, false, 0, true, true},
        {{"snake", "unstable"}, false, false, 0, true, false},
        {{"aes50", "all", "audio", "up"}, true, true, 96000, true, false},
        {{"snake", "bad"}, true, true, 96000, false, false},
    };
    // The 96000 clock rate expected in the audio-up steps is the rate set here.
    aes50->setSampleRate(AudioConfiguration::sampleRate96000);
    // Taken before any change, so port 2's state-change time can be checked against it. Port 7
    // never changes and keeps -1.
    time_t before = StrandPort::monotonicSeconds();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.words[0] + " " + step.words[1]);
        say(step.words);
        port.getStatusFromFpga();
        link.getStatus();
        EXPECT_EQ(step.data, port.dataLinkIsGood());
        EXPECT_EQ(step.audio, port.audioLinkIsGood());
        EXPECT_EQ(step.clockRate, port.getClockRate());
        EXPECT_EQ(step.good, link.isGood());
        EXPECT_EQ(step.stable, link.isStable());
    }
    EXPECT_GE(port.getTimeOfLastStateChange(), before);
    EXPECT_EQ(-1, aes50->getPort(7)->getTimeOfLastStateChange());

    // Unitsim sets the ingress octet the port reads, and multi-mode fibre reads as mode 2.
    say({"aes50", "3", "octet", "0x5a"});
    EXPECT_EQ(0x5A, port.getIngressAesSignellingOctet());
    say({"fibre", "multi"});
    EXPECT_EQ(2, link.getFibreModule()->getFibreMode());

    // Transceivers held in reset carry no link.
    say({"snake", "stable"});
    // Reset transceivers override the stable snake that unitsim set. Taking them out of reset
    // brings the stable status back on the next getStatus.
    snake->putTranscieversInReset();
    link.getStatus();
    EXPECT_FALSE(link.isGood());
    snake->takeTranscieversOutOfReset();
    link.getStatus();
    EXPECT_TRUE(link.isStable());
}

TEST_F(SimulatedUnit, WhatAPersonSetOutlivesADaemonRestart)
{
    // What unitsim set is kept in PortSimState, not in the managers' sections, so it survives
    // tearDown even though the section of port index 3 (unitsim port 4) is removed.
    say({"aes50", "4", "audio", "up"});
    say({"snake", "stable"});
    say({"fibre", "multi"});
    tearDown();
    EXPECT_FALSE(SharedSection::exists(Aes50PortRegisters::sectionName(3)));
    build();
    StrandPort& port = *aes50->getPort(3);
    port.getStatusFromFpga();
    snake->getPort(0)->getStatus();
    EXPECT_TRUE(port.audioLinkIsGood());
    EXPECT_TRUE(snake->getPort(0)->isStable());
    EXPECT_EQ(2, snake->getPort(0)->getFibreModule()->getFibreMode());

    // show ports numbers ports as unitsim does, so the manager's port 3 appears as AES50 port 4.
    Outcome shown = unitsim({"show", "ports"});
    EXPECT_EQ(0, shown.status);
    EXPECT_NE(std::string::npos, shown.out.find("AES50 port 4: data up   audio up  ")) << shown.out;
    EXPECT_NE(std::string::npos, shown.out.find("Snake: good, stable")) << shown.out;
    EXPECT_NE(std::string::npos, shown.out.find("Fibre module: multi-mode")) << shown.out;
}

TEST_F(SimulatedUnit, ShowPortsTellsWhatTheManagerDroveLast)
{
    // show ports reports the manager's own writes. getPort(1), enabled, appears as AES50 port 2.
    // getPort(2), muted with egress octet 0xa5, appears as AES50 port 3, beside the ingress 0x5a
    // that unitsim set.
    aes50->getPort(1)->enable("test");
    aes50->getPort(2)->mute();
    aes50->getPort(2)->setEgressAesSignellingOctet(0xA5);
    say({"aes50", "3", "octet", "0x5a"});
    snake->forceInternalClock(true, "test");
    // Captured before strand-slave mode is set, while the forced internal clock is reported as
    // clock its own.
    const std::string before = unitsim({"show", "ports"}).out;
    EXPECT_NE(std::string::npos, before.find("clock its own")) << before;
    // Strand port index 5 is shown as "clock follows port 6", in unitsim's counting.
    aes50->setupClockToStrandSlaveMode(5);

    const std::string shown = unitsim({"show", "ports"}).out;
    for (const char* part : {"AES50 port 2: data down audio down enabled yes muted no ",
                             "AES50 port 3: data down audio down enabled no muted yes octet in 0x5a out 0xa5",
                             ", clock follows port 6\n", "forced internal yes"})
        EXPECT_NE(std::string::npos, shown.find(part)) << part << "\n" << shown;
}

TEST_F(SimulatedUnit, TheSwitchManagerProgramsTheChipsOfTheRoutingDescription)
{
    // The switch manager starts with the audio manager's switch callbacks, and the PHY manager
    // with the switch manager's PHY callbacks. Vitesse PHY register 24 is not 0xA342 until the PHY
    // manager has started; afterwards it holds that value on PHYs 8 to 15.
    CallbackFunctions afterSwitches;
    manager->managedSwitchParsedCallbackfunctions(afterSwitches);
    CallbackFunctions afterPhys;
    switches->phyInterfaceParsedCallbackfunctions(afterPhys);
    switches->start(afterSwitches);
    EXPECT_TRUE(manager->managedSwitchIsParsed());
    auto& vitesse = dynamic_cast<VitesseSwitch&>(*switches->getSwitch(0));
    unsigned value = 0;
    EXPECT_FALSE(vitesse.readPhyRegister(8, 24, value) && value == 0xA342);
    phys->start(afterPhys);

    auto& marvell = dynamic_cast<MarvellSwitch&>(*switches->getSwitch(2));
    // VLAN 12 on the Marvell chip holds eleven ports and is tagged only on ports 8 and 10. VLAN 13
    // does not exist, so selecting it fails, and the table read after that fails too; VLAN 1 is
    // then selected.
    ASSERT_TRUE(marvell.readVlanTableCommand(12));
    std::map<unsigned, MarvellSwitch::VtuEgressState> table;
    ASSERT_TRUE(marvell.readVlanTable(table));
    ASSERT_EQ(11u, table.size());
    for (const auto& [port, state] : table) {
        MarvellSwitch::VtuEgressState expected =
            port == 8 || port == 10 ? MarvellSwitch::memberEgressTagged : MarvellSwitch::notMember;
        EXPECT_EQ(expected, state) << port;
    }
    EXPECT_FALSE(marvell.readVlanTableCommand(13));
    EXPECT_FALSE(marvell.readVlanTable(table));
    ASSERT_TRUE(marvell.readVlanTableCommand(1));

    unsigned mask = 0;
    // Mask 0x1FF00 sets bits 8 to 16, the nine ports that show switch lists for VLAN 20; reading
    // VLAN 12 from the Vitesse chip fails.
    ASSERT_TRUE(vitesse.readVlanMask(20, mask));
    EXPECT_EQ(0x1FF00u, mask);
    EXPECT_FALSE(vitesse.readVlanMask(12, mask));

    for (unsigned phy = 8; phy <= 15; ++phy) {
        ASSERT_TRUE(vitesse.readPhyRegister(phy, 24, value));
        EXPECT_EQ(0xA342u, value) << phy;
    }
    // A Marvell PHY register written through the manager reads back unchanged.
    ASSERT_TRUE(marvell.writePhyRegister(3, 4, 0x01E1));
    ASSERT_TRUE(marvell.readPhyRegister(3, 4, value));
    EXPECT_EQ(0x01E1u, value);

    Outcome shown = unitsim({"show", "switch"});
    EXPECT_NE(std::string::npos, shown.out.find("  port 10: 100 full duplex, flow control off, link up")) << shown.out;
    EXPECT_NE(std::string::npos, shown.out.find("  VLAN 12: 8 tagged; 10 tagged;")) << shown.out;
    EXPECT_NE(std::string::npos, shown.out.find("  port  8: 100 full duplex, flow control on, link up")) << shown.out;
    EXPECT_NE(std::string::npos, shown.out.find("  VLAN 20: 8 9 10 11 12 13 14 15 16")) << shown.out;

    // The tools' port set-up and statistics.
    ASSERT_TRUE(vitesse.getPort(3)->setup(ManagedSwitchPort::speed1000, ManagedSwitchPort::halfDuplex, false, true));
    EXPECT_EQ(2u | (1u << 4), PortSimState::instance().switches.vitessePorts[3][0]);
    ASSERT_TRUE(vitesse.getPort(3)->setLink(false));
    EXPECT_EQ(2u, PortSimState::instance().switches.vitessePorts[3][0]);
    ASSERT_TRUE(marvell.getPort(1)->setLink(false));
    ASSERT_TRUE(marvell.getPort(1)->setup(ManagedSwitchPort::speed10, ManagedSwitchPort::fullDuplex, true, false));
    EXPECT_EQ(0xDCu, PortSimState::instance().switches.marvell[0x11][1]);

    // Counters placed in PortSimState appear in the dump in decimal (0x12345 is 74565), and
    // resetStatistics zeroes the placed counter.
    PortSimState::instance().switches.marvellCounters[4][0x04] = 0x12345;
    std::ostringstream statistics;
    ASSERT_TRUE(marvell.getPort(4)->dumpStatistics(statistics));
    EXPECT_NE(std::string::npos, statistics.str().find("# InUnicasts       : 74565\n")) << statistics.str();
    ASSERT_TRUE(marvell.getPort(4)->resetStatistics());
    EXPECT_EQ(0u, PortSimState::instance().switches.marvellCounters[4][0x04]);
    PortSimState::instance().switches.vitessePorts[5][0x41] = 9;
    std::ostringstream vitesseStatistics;
    ASSERT_TRUE(vitesse.getPort(5)->dumpStatistics(vitesseStatistics));
    EXPECT_NE(std::string::npos, vitesseStatistics.str().find("# RxFrames         : 9\n"));
    ASSERT_TRUE(vitesse.getPort(5)->resetStatistics());
    EXPECT_EQ(0u, PortSimState::instance().switches.vitessePorts[5][0x41]);
}

TEST(PortCommands, RefuseWordsTheyDoNotKnow)
{
    // Each list is refused with 2, the bad-words status. AES50 ports are numbered 1 to 8, so 9 and
    // 0 are refused; the others are an unknown state, an unknown snake word, a sync port or clock
    // source out of range, a missing fibre argument and a trailing extra word.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"aes50", "9", "audio", "up"},
                                               {"aes50", "0", "data", "up"},
                                               {"aes50", "3", "audio", "sideways"},
                                               {"snake", "wobbly"},
                                               {"partner", "sync", "9"},
                                               {"partner", "clock", "8"},
                                               {"fibre"},
                                               {"hold", "reset", "now"}}) {
        EXPECT_EQ(2, unitsim(words).status) << words[0] << " " << words[1];
    }
}

}  // namespace

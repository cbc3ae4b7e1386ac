/*
 * Tests the FPGA-controlled audio manager against the simulated FPGA and a simulated display, one
 * manager at a time. Each case shapes the simulated registers with simulate(), starts a manager
 * with a configuration and then drives it. Some tests poll the status or the reset button
 * directly. One lets the manager's own timers run and waits with eventually(). The tests check
 * what lands in the simulated registers, on display row 1 and in the captured log, including log
 * order and severity. Between table cases the FPGA state is reset, and start() replaces the
 * manager.
 */
#include "daemon/audio/ZentarAudioManagerEvent.h"
#include "daemon/audio/tests/AudioTestSupport.h"
#include "framework/LogCapture.h"
#include "sim/SharedSection.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace AudioTestSupport;
using Fpga = PortSimState::Fpga;

namespace {

// The unit's routing description on the simulator, a display behind the simulated controller,
// and FPGA-controlled managers started on them one at a time.
class FpgaManagerOnTheSimulator : public ::testing::Test {
protected:
    // The FPGA state is reset before the Unit is built, so every test starts from the same
    // registers.
    void SetUp() override
    {
        Simulator::registerModels();
        resetSimulatedFpga();
        unit = std::make_unique<Unit>();
    }
    // The manager goes first because it refers to the unit; the models are unregistered last.
    void TearDown() override
    {
        manager.reset();
        unit.reset();
        Simulator::unregisterModels();
    }
    // Timers are off by default, so only the test's own polls change state and the results are
    // deterministic.
    TestManager& start(const AudioConfiguration& configuration, Lcd* lcd, bool runTimers = false)
    {
        manager.reset();
        manager = std::make_unique<TestManager>(*unit, lcd, runTimers);
        manager->start(configuration);
        EXPECT_TRUE(manager->waitForPendingEvents(10));
        return *manager;
    }
    TestManager& start(const AudioConfiguration& configuration) { return start(configuration, display.get()); }
    // Both accessors take the first set of their kind; at(0) throws if the manager created none.
    TorusPorts& snakeSet() { return *manager->getTorusPorts().at(0); }
    StrandPorts& aes50Set() { return *manager->getStrandPorts().at(0); }

    SimulatedDisplay display;
    std::unique_ptr<Unit> unit;
    std::unique_ptr<TestManager> manager;
};

// Everything good on both units, the partner slaved to its AES50 port 3 (id 2).
void bothUnitsGood(Fpga& fpga)
{
    fpga.snakeGood = 1;
    fpga.snakeStable = 1;
    // 0xFF sets all eight port bits for data and audio, on this unit and on the partner.
    fpga.aes50DataUp = fpga.aes50AudioUp = 0xFF;
    fpga.partnerDataUp = fpga.partnerAudioUp = 0xFF;
    // With clock code 4 and sync port id 2, the status shows R3, since the displayed port number
    // is the id plus one.
    fpga.partnerClockCode = 4;
    fpga.partnerSyncPort = 2;
    fpga.fibreMode = 1;
}

// Keeps lines whose severity compares at or below Error, the level list the test treats as
// failures.
std::vector<std::string> errorsIn(const LogCapture& log)
{
    std::vector<std::string> errors;
    for (const LogCapture::Line& line : log.lines())
        if (line.severity <= SystemLogInterface::Error)
            errors.push_back(line.text);
    return errors;
}

TEST_F(FpgaManagerOnTheSimulator, AddsItsStatesEventsAndTransitions)
{
    // The manager is constructed but not started; states, events and transitions must already
    // exist after construction.
    TestManager& fpgaManager = *(manager = std::make_unique<TestManager>(*unit, display.get()));
    EXPECT_EQ("ZentarAudioMangerFpga", fpgaManager.getName());

    struct ExpectedState {
        int id;
        const char* name;
    };
    for (ExpectedState state : {ExpectedState{10, "checkFpgaStatus"}, ExpectedState{11, "updateLcd"},
                                ExpectedState{12, "pollResetSwitch"}}) {
        ASSERT_NE(nullptr, fpgaManager.getState(state.id)) << state.name;
        EXPECT_EQ(state.name, fpgaManager.getState(state.id)->getName());
    }

    struct ExpectedEvent {
        const TimerEvent& event;
        int id;
        const char* name;
        double firstDelay, period;
        int toState;
    };
    const ExpectedEvent events[] = {
        {fpgaManager.getFpgaStatusPollEvent(), 9, "AudioManager::FpgaStatusPollTimerEvent", 1.0, 0.1, 10},
        {fpgaManager.getPollResetButtonEvent(), 10, "ZentarAudioManagerEvent::ZentarAudioManagerPollResetButtonEvent",
         1.0, 0.5, 12},
    };
    // Each timer event must belong to the manager's thread with the listed delays. From running it
    // leads to its own state, and from checkFpgaStatus it has no transition.
    for (const ExpectedEvent& expected : events) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(expected.id, expected.event.getId());
        EXPECT_EQ(expected.name, expected.event.getName());
        EXPECT_EQ(Event::TimerType, expected.event.getType());
        EXPECT_EQ(&fpgaManager.getAudioManagerThread(), expected.event.getThread());
        EXPECT_DOUBLE_EQ(expected.firstDelay, expected.event.getFirstDelay());
        EXPECT_DOUBLE_EQ(expected.period, expected.event.getPeriod());
        EXPECT_EQ(expected.toState, fpgaManager.getNewState(AudioManager::runningId, &expected.event));
        EXPECT_FALSE(fpgaManager.hasTransition(ZentarAudioManagerFpgaControlled::checkFpgaStatusId, &expected.event));
    }

    // A received-packet event built by hand must carry id 8 and the audio manager's object type,
    // the values the manager matches on.
    ZentarAudioManagerEvent packet(&fpgaManager.getAudioManagerThread(),
                                   ZentarAudioManagerEvent::AesSignellingPacketReceivedEventId, 0,
                                   "ZentarAudioManagerEvent::aesSignellingPacketReceived");
    EXPECT_EQ(Event::UserType, packet.getType());
    EXPECT_EQ(AudioManagerEvent::objectType, packet.getObjectType());
    EXPECT_EQ(8, packet.getId());
}

TEST_F(FpgaManagerOnTheSimulator, ConnectingToHardwareLeavesTheSetsRunningAndUnmuted)
{
    namespace snakeReg = SnakePortSetRegisters;
    {
        // What a previous run left behind: transceivers in reset, audio muted.
        SharedSection left(snakeReg::sectionName(0), SharedSection::OpenOrCreate, 0x1000);
        // The section closes at the end of this scope, before start(), so the manager has to clear
        // the mute and reset bits from the registers themselves.
        ASSERT_TRUE(left.write(snakeReg::control, snakeReg::controlGlobalMute | snakeReg::controlTransceiverReset));
    }
    start(configuration(AudioConfiguration::internal));
    EXPECT_FALSE(snakeSet().audioIsGloballyMuted());
    EXPECT_FALSE(snakeSet().transceiversAreInReset());
    EXPECT_TRUE(snakeSet().pllIsLocked());
    EXPECT_EQ(snakeReg::clockMaster, snakeSet().getClockSelect());
    EXPECT_FALSE(aes50Set().isInReset());
    EXPECT_TRUE(simulated().snakeControl & snakeReg::controlClockEnable);
}

TEST_F(FpgaManagerOnTheSimulator, SetupAudioSetsTheClockModeForEachClockSource)
{
    namespace snakeReg = SnakePortSetRegisters;
    struct Case {
        const char* name;
        AudioConfiguration configuration;
        unsigned clockSelect;
        unsigned pllMode;
        uint32_t storedGroup;
        uint32_t syncControl;  // as written to the FPGA; 0 when untouched
        SystemLogInterface::Severity severity;
        const char* line;
    };
    const char* hunting = "ZentarAudioManager::setupAudio Sync source is AES50 hunting group\n";
    // For AES50 the written sync control is the group in the low byte with the top bit set: 0x0C
    // gives 0x8000000C. An empty group is stored as 0xFF first and so gives 0x800000FF. Unknown
    // snake source 7 falls back to copper, and unknown clock source 9 stays master; each logs an
    // error.
    const Case cases[] = {
        {"internal", configuration(AudioConfiguration::internal, 0x03), snakeReg::clockMaster,
         SnakePortRegisters::pllOptical, 0x03, 0, SystemLogInterface::Information,
         "ZentarAudioManagerFpgaControlled::setupAudio Sync source is internal\n"},
        {"snake over copper at 48 kHz",
         configuration(AudioConfiguration::snake, 0xFF, AudioConfiguration::copper,
                       AudioConfiguration::sampleRate48000),
         snakeReg::clockTorusSlave, SnakePortRegisters::pllCopper, 0xFF, 0, SystemLogInterface::Information,
         "ZentarAudioManagerFpgaControlled::setupAudio Sync source is snake\n"},
        {"aes50 without a group hunts over all", configuration(AudioConfiguration::aes50, 0x00),
         snakeReg::clockStrandSlave, SnakePortRegisters::pllOptical, 0xFF, 0x800000FF, SystemLogInterface::Information,
         hunting},
        {"aes50 group of two", configuration(AudioConfiguration::aes50, 0x0C), snakeReg::clockStrandSlave,
         SnakePortRegisters::pllOptical, 0x0C, 0x8000000C, SystemLogInterface::Information, hunting},
        {"aes50 fixed", configuration(AudioConfiguration::aes50, 0x40), snakeReg::clockStrandSlave,
         SnakePortRegisters::pllOptical, 0x40, 0x80000040, SystemLogInterface::Information, hunting},
        {"unknown snake source uses copper",
         configuration(AudioConfiguration::internal, 0xFF, static_cast<AudioConfiguration::SnakeSource>(7)),
         snakeReg::clockMaster, SnakePortRegisters::pllCopper, 0xFF, 0, SystemLogInterface::Error,
         "TorusPorts::setupClockToTorusSlaveMode unknown snakeSource 7\n"},
        {"unknown clock source", configuration(static_cast<AudioConfiguration::ClockSource>(9)),
         snakeReg::clockMaster, SnakePortRegisters::pllOptical, 0xFF, 0, SystemLogInterface::Error,
         "ZentarAudioManagerFpgaControlled::setupAudio Sync source is UNKNOWN\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the FPGA and gets a new manager and log, so no register or log line
        // carries over from the case before.
        resetSimulatedFpga();
        LogCapture log;
        start(c.configuration);
        // A snapshot copy, so all checks read one consistent state.
        Fpga fpga = simulated();
        EXPECT_EQ(c.clockSelect, fpga.snakeClockSelect);
        EXPECT_EQ(c.pllMode, fpga.snakePllMode);
        // Both the snake set and the AES50 set must carry the same rate bit; 48 kHz leaves both
        // clear.
        bool at96k = c.configuration.sampleRate == AudioConfiguration::sampleRate96000;
        EXPECT_EQ(at96k, bool(fpga.snakeSampleRate & snakeReg::sampleRate96k));
        EXPECT_EQ(at96k, bool(fpga.setSampleRate & Aes50PortSetRegisters::sampleRate96k));
        EXPECT_EQ(c.syncControl, fpga.setSyncControl);
        // The FPGA follows its own sync port: the snake set's slave port is never written.
        EXPECT_EQ(0u, fpga.snakeStrandSlavePort);
        // The configuration the manager keeps shows the group after defaulting, not the one passed
        // in.
        EXPECT_EQ(c.storedGroup, manager->getAudioConfiguration().Aes50SyncAutoHuntPortGroup);
        EXPECT_TRUE(log.contains(c.severity, c.line));
        EXPECT_FALSE(snakeSet().transceiversAreInReset());
        EXPECT_FALSE(aes50Set().isInReset());
    }
}

TEST_F(FpgaManagerOnTheSimulator, TheStatusFieldShowsTheFpgasView)
{
    struct Case {
        const char* name;
        AudioConfiguration configuration;
        std::function<void(Fpga&)> fpga;
        const char* status;
        const char* error;
    };
    auto snake = configuration(AudioConfiguration::snake);
    auto none = [](Fpga&) {};
    // Row 1 holds eight port characters, a space, a two-character clock field, the rate and a
    // fibre letter: S for mode 1, M for mode 2, X for 0. The clock digit is the partner's sync
    // port plus one, so 5 shows as 6 and 7 as 8. Partner clock codes 2 and 3 leave the field blank
    // and log an error.
    const Case cases[] = {
        {"snake down", snake, none, "         NS-96-S", nullptr},
        {"snake good, not stable", snake, [](Fpga& fpga) { fpga.snakeGood = 1; }, "         SS-96-S", nullptr},
        {"partner on its internal clock", snake,
         [](Fpga& fpga) {
             bothUnitsGood(fpga);
             fpga.partnerClockCode = 1;
         },
         "AAAAAAAA RI-96-S", nullptr},
        {"partner slaved to its port 3", snake, bothUnitsGood, "AAAAAAAA R3-96-S", nullptr},
        {"partner sync port with data only", snake,
         [](Fpga& fpga) {
             bothUnitsGood(fpga);
             fpga.partnerAudioUp = 0;
             fpga.partnerDataUp = 0x0F;
             fpga.partnerSyncPort = 5;
         },
         "xxxxxxxx T6-96-S", nullptr},
        {"partner without links", snake,
         [](Fpga& fpga) {
             bothUnitsGood(fpga);
             fpga.partnerAudioUp = fpga.partnerDataUp = 0;
             fpga.partnerSyncPort = 7;
         },
         "xxxxxxxx X8-96-S", nullptr},
        {"partner slaved to its snake", snake,
         [](Fpga& fpga) {
             bothUnitsGood(fpga);
             fpga.partnerClockCode = 2;
         },
         "AAAAAAAA   -96-S", "ZentarAudioManagerSoftwareControlled::setStatus Unknown remote clock source 2\n"},
        {"partner clock code unknown", snake,
         [](Fpga& fpga) {
             bothUnitsGood(fpga);
             fpga.partnerClockCode = 3;
         },
         "AAAAAAAA   -96-S", "ZentarAudioManagerSoftwareControlled::setStatus Unknown remote clock source 0\n"},
        {"ports with all, partner-only and no links", snake,
         [](Fpga& fpga) {
             bothUnitsGood(fpga);
             fpga.partnerClockCode = 1;
             fpga.partnerDataUp = 0x0F;
             fpga.partnerAudioUp = 0x07;
             fpga.aes50DataUp = 0x05;
         },
         "ADAxxxxx RI-96-S", nullptr},
        {"aes50 without a group hunts", configuration(AudioConfiguration::aes50, 0x00), none, "         H1-96-S",
         nullptr},
        {"aes50 hunting, sync port good", configuration(AudioConfiguration::aes50, 0x0C),
         [](Fpga& fpga) {
             fpga.aes50DataUp = fpga.aes50AudioUp = 0x08;
             fpga.partnerDataUp = fpga.partnerAudioUp = 0x08;
         },
         "         S4-96-S", nullptr},
        {"aes50 hunting, sync port not good", configuration(AudioConfiguration::aes50, 0x0C),
         [](Fpga& fpga) { fpga.aes50DataUp = fpga.aes50AudioUp = 0x08; }, "         H4-96-S", nullptr},
        {"aes50 fixed, sync port good", configuration(AudioConfiguration::aes50, 0x40),
         [](Fpga& fpga) {
             fpga.aes50DataUp = fpga.aes50AudioUp = 0x40;
             fpga.partnerDataUp = fpga.partnerAudioUp = 0x40;
         },
         "         F7-96-S", nullptr},
        {"aes50 fixed, sync port not good", configuration(AudioConfiguration::aes50, 0x40),
         [](Fpga& fpga) { fpga.aes50DataUp = fpga.aes50AudioUp = 0x40; }, "         N7-96-S", nullptr},
        {"internal, multi-mode fibre, 48 kHz",
         configuration(AudioConfiguration::internal, 0xFF, AudioConfiguration::optical,
                       AudioConfiguration::sampleRate48000),
         [](Fpga& fpga) { fpga.fibreMode = 2; }, "         SI-48-M", nullptr},
        {"fibre mode unknown", configuration(AudioConfiguration::internal), [](Fpga& fpga) { fpga.fibreMode = 0; },
         "         SI-96-X", "ZentarAudioManagerSoftwareControlled::setStatus Cannot attain the fibre mode\n"},
        {"unknown clock source", configuration(static_cast<AudioConfiguration::ClockSource>(9)), none,
         "           -96-S", "ZentarAudioManagerFpgaControlled::setStatus Unknown clock source 9\n"},
    };
    // The registers are shaped before start(), and the log is captured after it, so only lines
    // from the polls below are checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSimulatedFpga();
        simulate(c.fpga);
        start(c.configuration);
        LogCapture log;
        // The first good poll acquires the snake, the next finds it stable.
        ASSERT_TRUE(manager->pollStatus(2));
        EXPECT_EQ(c.status, display.row(1));
        // Every status the manager builds is also logged, prefixed with the setter's name.
        EXPECT_TRUE(log.contains(std::string("ZentarAudioManagerFpgaControlled::setStatus ") + c.status + "\n"));
        std::vector<std::string> errors = errorsIn(log);
        // A case either expects one listed error line somewhere among the errors, or no error line
        // at all.
        if (c.error) {
            EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), c.error));
        } else {
            EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
        }
    }
}

TEST_F(FpgaManagerOnTheSimulator, TheSnakeIsAcquiredThenStableAndLostEachOnce)
{
    start(configuration(AudioConfiguration::snake));
    LogCapture log;
    const std::string acquired = "AudioManager::doingAes50IoAction TORUS audio sync aquired.\n";
    const std::string stable = "AudioManager::doingAes50IoAction TORUS is Stable.\n";
    const std::string lost = "AudioManager::doingAes50IoAction TORUS audio sync lost.\n";
    struct Step {
        bool good, stable;
        const char* clockField;
        size_t acquiredLines, stableLines, lostLines;
    };
    // Each of the acquired, stable and lost lines appears once per change, never per poll. On the
    // eighth step good and stable arrive together, yet the field shows SS with stable still at 1.
    // Stability is only reported on the next poll, which shows R1.
    const Step steps[] = {
        {false, false, "NS", 0, 0, 0}, {true, false, "SS", 1, 0, 0}, {true, false, "SS", 1, 0, 0},
        {true, true, "R1", 1, 1, 0},   {true, true, "R1", 1, 1, 0},  {false, false, "NS", 1, 1, 1},
        {false, false, "NS", 1, 1, 1}, {true, true, "SS", 2, 1, 1},  {true, true, "R1", 2, 2, 1},
    };
    for (const Step& step : steps) {
        simulate([&](Fpga& fpga) {
            bothUnitsGood(fpga);
            // Sync port 0 makes a settled clock field read R1.
            fpga.partnerSyncPort = 0;
            fpga.snakeGood = step.good;
            fpga.snakeStable = step.stable;
        });
        ASSERT_TRUE(manager->pollStatus());
        // Characters 9 and 10 of the row are the clock field.
        EXPECT_EQ(step.clockField, display.row(1).substr(9, 2));
        EXPECT_EQ(step.acquiredLines, log.count(acquired));
        EXPECT_EQ(step.stableLines, log.count(stable));
        EXPECT_EQ(step.lostLines, log.count(lost));
    }
    EXPECT_TRUE(log.contains(SystemLogInterface::Information, acquired));
    EXPECT_TRUE(log.contains(SystemLogInterface::Information, stable));
    EXPECT_TRUE(log.contains(SystemLogInterface::Information, lost));
}

TEST_F(FpgaManagerOnTheSimulator, ASnakePortWithoutAFibreModuleShowsX)
{
    ScratchRouting noFibre(" fibreModule=\"true\"", "");
    manager.reset();
    // The unit is rebuilt from a scratch routing directory before any manager exists, so the
    // manager resolves its fibre module against that routing.
    unit = std::make_unique<Unit>(noFibre.directory());
    start(configuration(AudioConfiguration::internal));
    LogCapture log;
    ASSERT_TRUE(manager->pollStatus());
    EXPECT_EQ("         SI-96-X", display.row(1));
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "ZentarAudioManagerSoftwareControlled::setStatus Cannot resolve the fibre module\n"));
}

TEST_F(FpgaManagerOnTheSimulator, WithoutADisplayTheStatusIsNeitherBuiltNorShown)
{
    // Unknown clock source 9 and fibre mode 0 would each log a setStatus error with a display.
    // Here no setStatus line may appear at all.
    simulate([](Fpga& fpga) { fpga.fibreMode = 0; });
    start(configuration(static_cast<AudioConfiguration::ClockSource>(9)), nullptr);
    LogCapture log;
    ASSERT_TRUE(manager->pollStatus(2));
    manager->setStatus();
    EXPECT_FALSE(log.mentions("::setStatus"));
    EXPECT_EQ(std::string(16, ' '), display.row(1));
    // The status is still kept, without panel lines.
    const UnitStatus status = manager->getUnitStatus();
    // Without a display the unit status still records the fibre mode; only the two panel lines
    // stay empty.
    EXPECT_EQ(FpgaFibreModule::unknown, status.fibreMode);
    EXPECT_EQ("", status.lcdLine1);
    EXPECT_EQ("", status.lcdLine2);
}

TEST_F(FpgaManagerOnTheSimulator, HoldingTheResetButtonCountsDownInPlaceOfTheStatus)
{
    simulate(bothUnitsGood);
    start(configuration(AudioConfiguration::snake));
    ASSERT_TRUE(manager->pollStatus(2));
    ASSERT_EQ("AAAAAAAA R3-96-S", display.row(1));

    // The countdown is measured on the manager's clock from the poll that first sees the button
    // held, here at 5000.
    manager->clock = 5000;
    simulate([](Fpga& fpga) { fpga.resetButton = 1; });
    ASSERT_TRUE(manager->pollResetButton());
    struct Step {
        std::time_t held;
        const char* row;
    };
    // The shown count is 10 minus the seconds held: 3 s gives 07, 10 s gives 00. From 11 s on, the
    // whole row reads Restoring.
    const Step steps[] = {
        {0, "AAAAAAAA 10....."}, {3, "AAAAAAAA 07....."}, {9, "AAAAAAAA 01....."},
        {10, "AAAAAAAA 00....."}, {11, "Restoring....   "}, {25, "Restoring....   "},
    };
    for (const Step& step : steps) {
        manager->clock = 5000 + step.held;
        LogCapture log;
        ASSERT_TRUE(manager->pollStatus());
        EXPECT_EQ(step.row, display.row(1)) << step.held << " s";
        EXPECT_EQ(step.row, display.panelRow(1)) << step.held << " s";
        // While counting, only the field from column 9 is logged; once restoring, the whole row
        // is.
        std::string field = step.held > 10 ? step.row : std::string(step.row).substr(9);
        EXPECT_TRUE(
            log.contains(SystemLogInterface::Debug, "ZentarAudioManagerFpgaControlled::setStatus " + field + "\n"));
    }
    // Only the reset-button poll restores.
    EXPECT_TRUE(manager->sleeps().empty());

    // Releasing the button and polling it once brings the normal status back on the next status
    // poll.
    simulate([](Fpga& fpga) { fpga.resetButton = 0; });
    ASSERT_TRUE(manager->pollResetButton());
    ASSERT_TRUE(manager->pollStatus());
    EXPECT_EQ("AAAAAAAA R3-96-S", display.row(1));
}

TEST_F(FpgaManagerOnTheSimulator, ThePortDumpLogsTheClockTheSnakeAndEveryAes50Port)
{
    struct Case {
        AudioConfiguration configuration;
        const char* clockLine;
    };
    const Case cases[] = {
        {configuration(AudioConfiguration::snake),
         "ZentarAudioManagerFpgaControlled::dumpPortStatus ClockSource:snake\n"},
        {configuration(AudioConfiguration::internal, 0xFF, AudioConfiguration::optical,
                       AudioConfiguration::sampleRate48000),
         "ZentarAudioManagerFpgaControlled::dumpPortStatus ClockSource:internal\n"},
        {configuration(AudioConfiguration::aes50, 0x03), nullptr},
        {configuration(static_cast<AudioConfiguration::ClockSource>(9)),
         "ZentarAudioManagerFpgaControlled::dumpPortStatus ClockSource:UNKNOWN\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clockLine ? c.clockLine : "aes50");
        resetSimulatedFpga();
        // Data 0x12 sets bits 1 and 4, so Port 2 and Port 5 show d:1. Audio 0x02 makes only Port 2
        // a:1, and only that port reports a rate.
        simulate([](Fpga& fpga) {
            fpga.aes50DataUp = 0x12;
            fpga.aes50AudioUp = 0x02;
        });
        start(c.configuration);
        // Port ids start at 0, so id 2 is Port 3 in the dump and id 7 is Port 8.
        aes50Set().getPort(2)->mute();
        aes50Set().getPort(7)->enable("test");
        LogCapture log;
        manager->dumpPortStatus();

        std::vector<std::string> texts;
        for (const LogCapture::Line& line : log.lines())
            texts.push_back(line.text);
        // The index of the first line with that text, or the number of lines when it is missing.
        auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
        const std::string rate = c.configuration.sampleRate == AudioConfiguration::sampleRate96000 ? "96.0" : "48.0";
        const std::string header = "ZentarAudioManagerFpgaControlled::dumpPortStatus a:audio d:data e:enable "
                                   "p:enablePending m:mute r:rate/kbps\n";
        const std::vector<std::string> ports = {
            "\tPort 1 : a:0 d:0 e:0 m:0 r: 0.0\n", "\tPort 2 : a:1 d:1 e:0 m:0 r:" + rate + "\n",
            "\tPort 3 : a:0 d:0 e:0 m:1 r: 0.0\n", "\tPort 4 : a:0 d:0 e:0 m:0 r: 0.0\n",
            "\tPort 5 : a:0 d:1 e:0 m:0 r: 0.0\n", "\tPort 6 : a:0 d:0 e:0 m:0 r: 0.0\n",
            "\tPort 7 : a:0 d:0 e:0 m:0 r: 0.0\n", "\tPort 8 : a:0 d:0 e:1 m:0 r: 0.0\n",
        };
        ASSERT_TRUE(log.contains(SystemLogInterface::Debug, header));
        auto snakeDump = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.rfind("TorusPorts::dumpPortStatus SNAKE_PORTS_0", 0) == 0;
        });
        ASSERT_NE(texts.end(), snakeDump);
        // The snake set's dump must come before the AES50 header, and the eight port lines must
        // follow the header directly in order.
        EXPECT_LT(snakeDump - texts.begin(), at(header));
        for (size_t port = 0; port < ports.size(); ++port) {
            ASSERT_TRUE(log.contains(SystemLogInterface::Debug, ports[port])) << ports[port];
            EXPECT_EQ(at(header) + 1 + static_cast<long>(port), at(ports[port])) << ports[port];
        }
        // The clock line, when present, is the very first logged line. An AES50 clock source logs
        // none.
        if (c.clockLine) {
            EXPECT_TRUE(log.contains(SystemLogInterface::Debug, c.clockLine));
            EXPECT_EQ(0, at(c.clockLine));
        } else {
            EXPECT_FALSE(log.mentions("dumpPortStatus ClockSource"));
        }
    }
}

TEST_F(FpgaManagerOnTheSimulator, PuttingAllAudioPortsInResetHoldsTheTransceiversAndTheAes50Sets)
{
    start(configuration(AudioConfiguration::internal));
    ASSERT_FALSE(snakeSet().transceiversAreInReset());
    ASSERT_FALSE(aes50Set().isInReset());
    // A single call must put both the snake transceivers and the AES50 set into reset.
    manager->putAllAudioPortsInReset();
    EXPECT_TRUE(snakeSet().transceiversAreInReset());
    EXPECT_TRUE(aes50Set().isInReset());
}

TEST_F(FpgaManagerOnTheSimulator, ARunningManagerShowsWhatTheFpgaReportsOnThePanel)
{
    simulate(bothUnitsGood);
    // Timers run here, so the panel changes only through the manager's own polling and each check
    // waits with eventually().
    start(configuration(AudioConfiguration::snake), display.get(), true);
    Timer& timer = application().getTimer();
    EXPECT_TRUE(timer.isScheduled(&manager->getFpgaStatusPollEvent()));
    EXPECT_TRUE(timer.isScheduled(&manager->getPollResetButtonEvent()));

    EXPECT_TRUE(eventually([&] { return display.panelRow(1) == "AAAAAAAA R3-96-S"; })) << display.panelRow(1);
    simulate([](Fpga& fpga) { fpga.partnerClockCode = 1; });
    EXPECT_TRUE(eventually([&] { return display.panelRow(1) == "AAAAAAAA RI-96-S"; })) << display.panelRow(1);
    simulate([](Fpga& fpga) { fpga.snakeGood = 0; });
    EXPECT_TRUE(eventually([&] { return display.panelRow(1) == "         NS-96-S"; })) << display.panelRow(1);

    // Read from this thread while the manager's own keeps it: the status follows the FPGA too.
    simulate([](Fpga& fpga) {
        // The local audio reported is 0xFB & 0xEF = 0xEB, so audio counts only where data is also
        // up; the raw data 0xEF is kept as is.
        fpga.aes50AudioUp = 0xFB;
        fpga.aes50DataUp = 0xEF;
        fpga.partnerAudioUp = 0x7F;
    });
    UnitStatus status;
    EXPECT_TRUE(eventually([&] {
        status = manager->getUnitStatus();
        return status.localAudio == 0xEB && status.lcdLine2 == "         NS-96-S";
    })) << status.lcdLine2;
    EXPECT_EQ(0xEFu, status.localData);
    // Partner data keeps the 0xFF set by bothUnitsGood, since only its audio was changed.
    EXPECT_EQ(0xFFu, status.remoteData);
    EXPECT_EQ(0x7Fu, status.remoteAudio);
    EXPECT_EQ(UnitStatus::snakeNoSync, status.snakeState);
    EXPECT_EQ(AudioConfiguration::snake, status.clockSource);
    EXPECT_EQ(0u, status.syncPort);
    EXPECT_EQ(96000, status.sampleRate);
    EXPECT_EQ(FpgaFibreModule::singleMode, status.fibreMode);
    EXPECT_EQ(std::string(display.row(0)), status.lcdLine1);
}

}  // namespace

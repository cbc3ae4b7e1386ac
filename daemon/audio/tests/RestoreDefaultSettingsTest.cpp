/*
 * Tests the factory restore of the FPGA-controlled manager in a temporary unit root. ZENTAR_ROOT
 * sends the manager's settings files and its reboot command into that root, and the root's reboot
 * script appends one line per run so that reboots can be counted. The onSleep hook snapshots the
 * display rows, both settings files, the reboot count and the port reset state at each pause,
 * which shows the state between the restore's steps. The last test runs the real timers and
 * triggers the restore by holding the simulated reset button, with the test's clock deciding how
 * long it is held.
 */
#include "daemon/audio/tests/AudioTestSupport.h"
#include "framework/LogCapture.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace AudioTestSupport;
using Fpga = PortSimState::Fpga;

namespace {

// A unit root with the unit's configuration, its factory copies and a stand-in for "reboot"
// that notes each reboot; a manager started on the simulator.
class RestoringDefaultSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X characters of the array in place, so the pattern must be a
        // writable array and not a literal.
        char pattern[] = "/tmp/zentar_audio_root.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        xml = root + "/opt/kelvo/nvsetup/etc/xml";
        std::filesystem::create_directories(xml);
        std::filesystem::create_directories(root + "/sbin");
        write(xml + "/default_zentar.xml", "factory zentar\n");
        write(xml + "/zentar.xml", "user zentar\n");
        write(xml + "/default_routing.xml", "factory routing\n");
        write(xml + "/routing.xml", "user routing\n");
        // Each run of this reboot appends "rebooted" to a file in the root, so the file's length
        // counts the reboots.
        write(root + "/sbin/reboot", "#!/bin/sh\necho rebooted >> '" + root + "/rebooted'\n");
        // owner_all includes execute permission, which the manager needs to run the script.
        std::filesystem::permissions(root + "/sbin/reboot", std::filesystem::perms::owner_all);
        setenv("ZENTAR_ROOT", root.c_str(), 1);

        Simulator::registerModels();
        // The simulated FPGA state is shared by the whole process, so it is reset so that nothing
        // carries over from an earlier test.
        resetSimulatedFpga();
        unit = std::make_unique<Unit>();
    }
    void TearDown() override
    {
        // The manager holds references into the unit's switches and PHYs, so it goes first. The
        // root is removed last, after the environment no longer points at it.
        manager.reset();
        unit.reset();
        Simulator::unregisterModels();
        unsetenv("ZENTAR_ROOT");
        std::filesystem::remove_all(root);
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    void start(const AudioConfiguration& configuration, bool runTimers = false)
    {
        manager = std::make_unique<TestManager>(*unit, display.get(), runTimers);
        manager->start(configuration);
        ASSERT_TRUE(manager->waitForPendingEvents(10));
    }
    // Before the first reboot the file does not exist and readFile returns an empty string.
    std::string reboots() const { return readFile(root + "/rebooted"); }
    bool portsInReset() const
    {
        return manager->getTorusPorts().at(0)->transceiversAreInReset() &&
               manager->getStrandPorts().at(0)->isInReset();
    }

    std::string root;
    std::string xml;
    SimulatedDisplay display;
    std::unique_ptr<Unit> unit;
    std::unique_ptr<TestManager> manager;
};

TEST_F(RestoringDefaultSettings, CopiesTheFactoryFilesThenRunsTheRootsReboot)
{
    start(configuration(AudioConfiguration::internal));
    struct AtPause {
        std::string row0, row1, zentar, routing, reboots;
        bool portsInReset;
    };
    std::vector<AtPause> pauses;
    // Runs on the thread that pauses, between the restore's steps, so each snapshot shows how far
    // the restore had got.
    manager->onSleep = [&](unsigned) {
        pauses.push_back(AtPause{display.row(0), display.row(1), readFile(xml + "/zentar.xml"),
                                 readFile(xml + "/routing.xml"), reboots(), portsInReset()});
    };
    LogCapture log;
    manager->restoreDefaultSettings();

    // Each 10-second pause is split to refresh the display after its first second.
    EXPECT_EQ((std::vector<unsigned>{1, 9, 1, 9}), manager->sleeps());
    ASSERT_EQ(4u, pauses.size());
    // The pauses run 1, 9, 1, 9. Removing index 2 and then index 0 leaves the two 9-second pauses,
    // whose snapshots were taken after the display refresh.
    pauses.erase(pauses.begin() + 2);
    pauses.erase(pauses.begin());
    EXPECT_EQ("Resetting       ", pauses[0].row0);
    EXPECT_EQ("Please Wait...  ", pauses[0].row1);
    // At the first long pause only the display has changed. By the second, the ports are in reset
    // and both files hold the factory text, but no reboot has run yet.
    EXPECT_FALSE(pauses[0].portsInReset);
    EXPECT_EQ("user zentar\n", pauses[0].zentar);
    EXPECT_EQ("Copying Settings", pauses[1].row0);
    EXPECT_EQ("Please Wait...  ", pauses[1].row1);
    EXPECT_TRUE(pauses[1].portsInReset);
    EXPECT_EQ("factory zentar\n", pauses[1].zentar);
    EXPECT_EQ("factory routing\n", pauses[1].routing);
    EXPECT_EQ("", pauses[1].reboots);

    EXPECT_EQ("rebooted\n", reboots());
    // The copy runs from the factory file to the user file, so the factory file stays as it was.
    EXPECT_EQ("factory zentar\n", readFile(xml + "/default_zentar.xml"));
    std::vector<std::string> notices;
    for (const LogCapture::Line& line : log.lines())
        if (line.severity == SystemLogInterface::Notice && line.text.rfind("ZentarAudioManager::", 0) == 0)
            notices.push_back(line.text);
    EXPECT_EQ((std::vector<std::string>{"ZentarAudioManager::restoreDefaultSettings copying zentar.xml\n",
                                        "ZentarAudioManager::restoreDefaultSettings copying routing.xml\n",
                                        "ZentarAudioManager::restoreDefaultSettings rebooting\n"}),
              notices);
}

TEST_F(RestoringDefaultSettings, InTestModeWithoutAUnitRootTheCommandsAreOnlyLogged)
{
    // Without a unit root, test mode logs each command with its absolute path instead of running
    // it. The scratch files stay as they were and no reboot is counted.
    unsetenv("ZENTAR_ROOT");
    start(configuration(AudioConfiguration::internal));
    LogCapture log;
    manager->restoreDefaultSettings();
    const char* commands[] = {
        "cp /opt/kelvo/nvsetup/etc/xml/default_zentar.xml /opt/kelvo/nvsetup/etc/xml/zentar.xml",
        "cp /opt/kelvo/nvsetup/etc/xml/default_routing.xml /opt/kelvo/nvsetup/etc/xml/routing.xml",
        "reboot",
    };
    for (const char* command : commands)
        EXPECT_TRUE(log.contains(std::string("ShellCommand::run not run on this machine: ") + command + "\n"))
            << command;
    EXPECT_EQ("user zentar\n", readFile(xml + "/zentar.xml"));
    EXPECT_EQ("", reboots());
}

TEST_F(RestoringDefaultSettings, HoldingTheButtonOnARunningUnitCountsDownThenRestoresAndReboots)
{
    // A running unit: the snake and every AES50 link are good at both ends, and the partner syncs
    // on port 2, which shows as R3 on the panel.
    simulate([](Fpga& fpga) {
        fpga.snakeGood = fpga.snakeStable = 1;
        fpga.aes50DataUp = fpga.aes50AudioUp = fpga.partnerDataUp = fpga.partnerAudioUp = 0xFF;
        fpga.partnerClockCode = 4;
        fpga.partnerSyncPort = 2;
    });
    start(configuration(AudioConfiguration::snake), true);
    auto panelShows = [&](unsigned row, const std::string& text) {
        return eventually([&] { return display.panelRow(row) == text; });
    };
    ASSERT_TRUE(panelShows(1, "AAAAAAAA R3-96-S")) << display.panelRow(1);

    LogCapture log;
    // The countdown shows the hold limit minus the held seconds: pressed at 1000, 1003 shows 07
    // and 1010 shows 00 with no reboot yet, because the hold must exceed 10 seconds.
    manager->clock = 1000;
    simulate([](Fpga& fpga) { fpga.resetButton = 1; });
    EXPECT_TRUE(panelShows(1, "AAAAAAAA 10.....")) << display.panelRow(1);
    manager->clock = 1003;
    EXPECT_TRUE(panelShows(1, "AAAAAAAA 07.....")) << display.panelRow(1);
    manager->clock = 1010;
    EXPECT_TRUE(panelShows(1, "AAAAAAAA 00.....")) << display.panelRow(1);
    EXPECT_EQ("", reboots());
    // At 1011 the hold exceeds the limit and the next button poll starts the restore.
    manager->clock = 1011;
    EXPECT_TRUE(eventually([&] { return !reboots().empty(); }));
    EXPECT_TRUE(panelShows(1, "Restoring....   ")) << display.panelRow(1);
    // Until this release, every poll restores again, so several restores may have run.
    simulate([](Fpga& fpga) { fpga.resetButton = 0; });
    EXPECT_TRUE(eventually([&] { return log.contains("TorusPorts::getStatus reset button up\n"); }));
    ASSERT_TRUE(manager->waitForPendingEvents(10));

    EXPECT_EQ("Copying Settings", display.panelRow(0));
    EXPECT_EQ("factory zentar\n", readFile(xml + "/zentar.xml"));
    EXPECT_EQ("factory routing\n", readFile(xml + "/routing.xml"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "TorusPorts::getStatus reset button down\n"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "TorusPorts::getStatus Reset \n"));
    // Each restore logs Reset once, pauses four times (1, 9, 1, 9) and reboots once, so both
    // counts follow from the number of Reset lines.
    EXPECT_EQ(log.count("TorusPorts::getStatus Reset \n") * 4, manager->sleeps().size());
    EXPECT_EQ(log.count("TorusPorts::getStatus Reset \n"), reboots().size() / std::string("rebooted\n").size());
}

}  // namespace

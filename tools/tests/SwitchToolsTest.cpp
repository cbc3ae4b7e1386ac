/*
 * Drives the built switch tools end to end against unitsim, whose "show switch" prints the
 * simulated chips' state and whose other commands set ports and counters. Suite setup resets the
 * ports, starts switchsetup in the background, and polls unitsim until PHY 15's registers appear.
 * It then stops switchsetup with SIGTERM and keeps its exit status for the first test. Each test
 * runs a tool through ToolProcess, mostly with --testMode on. It compares the captured standard
 * output with exact texts or searches it for single lines. The last test stands apart and builds
 * its own broken configuration in a temporary directory.
 */
#include "tools/tests/ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <thread>

using ToolProcess::runTest;
using ToolProcess::unitsim;

namespace {

// The banner line that vlanpeek, vscvlan, mvstats and vscstats print around each block; expected
// texts are built from it.
const std::string _rule = "##############################################################\n";

// Polls "unitsim show switch" every 50 ms until its output contains the text, and gives up after
// 30 seconds. This lets the suite wait for a background program whose progress shows only in the
// simulated chips.
bool waitForSwitchShowing(const std::string& text)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ToolProcess::run("unitsim", {"show", "switch"}).out.find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The chips as switchsetup leaves them from cold with the unit's routing description.
class SwitchToolsTest : public ::testing::Test {
protected:
    // Ports are reset first so switchsetup programs the chips from their cold state. switchsetup
    // keeps running until it is signalled, so it is started in the background. It is watched until
    // PHY 15's registers appear, which is taken as the end of programming, and then stopped.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(unitsim({"ports", "defaults"}));
        int pid = ToolProcess::start("switchsetup", {"--testMode", "on", "--xmlDirectory", ZENTAR_ETC_DIRECTORY});
        ASSERT_GT(pid, 0);
        bool setUp = waitForSwitchShowing("PHY 15 register");
        // switchsetup is stopped before the wait's result is asserted, so the background process
        // ends even when the wait timed out.
        _setupStatus = ToolProcess::terminate(pid);
        ASSERT_TRUE(setUp);
    }
    static void TearDownTestSuite() { unitsim({"ports", "defaults"}); }

    // -1 until setup has stopped switchsetup; terminate also gives -1 when the program was killed
    // or did not exit normally.
    static int _setupStatus;
};

int SwitchToolsTest::_setupStatus = -1;

TEST_F(SwitchToolsTest, SwitchsetupProgramsTheChipsAndEndsWithZeroOnSigterm)
{
    // SIGTERM must make switchsetup end with status 0.
    EXPECT_EQ(_setupStatus, 0);
    // The expected lines come from the routing description under ZENTAR_ETC_DIRECTORY; on a
    // mismatch the whole shown state is printed.
    std::string shown = ToolProcess::run("unitsim", {"show", "switch"}).out;
    EXPECT_NE(shown.find("  VLAN 12: 8 tagged; 10 tagged;\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  VLAN 20: 8 9 10 11 12 13 14 15 16\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  port  8: 1000 full duplex, flow control off, link up\n"), std::string::npos) << shown;
}

TEST_F(SwitchToolsTest, VlanpeekShowsTheMarvellTable)
{
    ToolOutcome all = runTest("vlanpeek", {});
    EXPECT_EQ(all.status, 0);
    // In the Marvell table 2 means egress tagged and 3 means not a member, as vlanpeek's usage
    // text says. So ports 8 and 10 are VLAN 12's tagged members.
    const std::string vlan12 = "# Vlan 12                                                    #\n" + _rule +
                               "# Port 0 :  1 :  2 :  3 :  4 :  5 :  6 :  7 :  8 :  9 : 10 : #\n"
                               "#      3 :  3 :  3 :  3 :  3 :  3 :  3 :  3 :  2 :  3 :  2 : #\n" +
                               _rule;
    EXPECT_NE(all.out.find("# Vlan  1     "), std::string::npos);
    EXPECT_NE(all.out.find(vlan12), std::string::npos);
    EXPECT_NE(all.out.find("# Vlan 20     "), std::string::npos);
    // Without --vlan only the VLANs the chip holds are printed. Every block has the same width
    // because the VLAN number and each column are padded to two characters. So three of VLAN 12's
    // size means VLANs 1, 12 and 20 are the only ones.
    EXPECT_EQ(all.out.size(), 3 * vlan12.size());

    ToolOutcome one = runTest("vlanpeek", {"--vlan", "12"});
    EXPECT_EQ(one.out, vlan12);
    // A VLAN the chip lacks gives the Not present line, with the number echoed as typed.
    EXPECT_EQ(runTest("vlanpeek", {"--vlan", "7"}).out, "Vlan 7 Not present\n");
}

TEST_F(SwitchToolsTest, VscvlanShowsTheVitesseMembership)
{
    ToolOutcome one = runTest("vscvlan", {"-v", "20"});
    EXPECT_EQ(one.status, 0);
    // The Vitesse table has a 0 or 1 membership column for each of its 24 ports; ports 8 to 16 are
    // members of VLAN 20.
    EXPECT_EQ(one.out, "# Vlan 20                                                    #\n" + _rule +
                           "# Port 0 :  1 :  2 :  3 :  4 :  5 :  6 :  7 :  8 :  9 : 10 : 11 : 12 : 13 : 14 : 15 : 16 : "
                           "17 : 18 : 19 : 20 : 21 : 22 : 23 : #\n"
                           "#      0 :  0 :  0 :  0 :  0 :  0 :  0 :  0 :  1 :  1 :  1 :  1 :  1 :  1 :  1 :  1 :  1 : "
                           " 0 :  0 :  0 :  0 :  0 :  0 :  0 : #\n" +
                           _rule);
    EXPECT_EQ(runTest("vscvlan", {"--vlan", "12"}).out, "Vlan 12 Not present\n");
    // With no option vscvlan prints every VLAN the chip holds, and VLAN 20 is the only one, so the
    // output equals the single block.
    EXPECT_EQ(runTest("vscvlan", {}).out, one.out);
}

TEST_F(SwitchToolsTest, MvstatsShowsCountersAndResetsThem)
{
    // Values are set in the simulated chip. The exact compare then fails if mvstats shows the
    // wrong port or puts the counters in another order.
    ASSERT_TRUE(unitsim({"counter", "marvell", "3", "InUnicasts", "42"}));
    ASSERT_TRUE(unitsim({"counter", "marvell", "10", "OutOctets", "123456"}));
    ToolOutcome one = runTest("mvstats", {"--port", "3"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, _rule + "# Marvell Switch : Port  3                                   #\n" + _rule +
                           "# InGoodOctets     : 0\n# InUnicasts       : 42\n# InBroadcasts     : 0\n"
                           "# InMulticasts     : 0\n# InPause          : 0\n# InFCSErr         : 0\n"
                           "# OutOctets        : 0\n# OutUnicasts      : 0\n# OutBroadcasts    : 0\n"
                           "# OutMulticasts    : 0\n# OutPause         : 0\n# Collisions       : 0\n" +
                           _rule);
    ToolOutcome all = runTest("mvstats", {});
    EXPECT_NE(all.out.find("# Marvell Switch : Port 10 "), std::string::npos);
    EXPECT_NE(all.out.find("# OutOctets        : 123456\n"), std::string::npos);

    // --resetStats clears the counters and --quiet suppresses the table, so the output is empty.
    ToolOutcome reset = runTest("mvstats", {"--quiet", "--resetStats"});
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.out, "");
    all = runTest("mvstats", {});
    // After the reset neither value set above appears anywhere in the full listing.
    EXPECT_EQ(all.out.find(": 42\n"), std::string::npos);
    EXPECT_EQ(all.out.find(": 123456\n"), std::string::npos);
}

TEST_F(SwitchToolsTest, VscstatsShowsCounters)
{
    ASSERT_TRUE(unitsim({"counter", "vitesse", "23", "TxFrames", "7"}));
    ToolOutcome one = runTest("vscstats", {"-p", "23"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, _rule + "# Vitesse Switch : Port 23                                   #\n" + _rule +
                           "# RxOctets         : 0\n# RxFrames         : 0\n# RxCrcErrors      : 0\n"
                           "# TxOctets         : 0\n# TxFrames         : 7\n# TxCollisions     : 0\n" +
                           _rule);
    std::string all = runTest("vscstats", {}).out;
    // Each of the 24 ports prints ten lines: a rule, the title, a rule, six counters and a closing
    // rule.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 24 * 10);
}

TEST_F(SwitchToolsTest, PortsetForcesPortsThatTheRegisterToolsAndUnitsimShow)
{
    // portset's settings must reach both the chip registers, as read back with vscreg and smireg,
    // and unitsim's decoded view.
    ToolOutcome vitesse =
        runTest("portset", {"--chip", "vsc7390", "--port", "3", "--speed", "1000", "--duplex", "half", "--flow", "off",
                            "--link", "up"});
    EXPECT_EQ(vitesse.status, 0) << vitesse.err;
    // Speed code 2, half duplex, no flow control, link up.
    EXPECT_NE(runTest("vscreg", {"-b", "1", "-s", "3", "-r", "0"}).out.find("# 0x0001 | 0x0003   | 0x0000   | 0x00000012 #"),
              std::string::npos);
    EXPECT_NE(ToolProcess::run("unitsim", {"show", "switch"}).out.find("  port  3: 1000 half duplex, flow control off, link up\n"),
              std::string::npos);

    // Changing only the link leaves speed, duplex and flow control as the previous call forced
    // them.
    ASSERT_EQ(runTest("portset", {"--chip", "vsc7390", "--port", "3", "--link", "down"}).status, 0);
    EXPECT_NE(ToolProcess::run("unitsim", {"show", "switch"}).out.find("  port  3: 1000 half duplex, flow control off, link down\n"),
              std::string::npos);

    ASSERT_EQ(runTest("portset", {"--chip", "88e6096", "--switchId", "2", "--port", "1", "--speed", "10", "--duplex",
                                  "full", "--flow", "on", "--link", "down"})
                  .status,
              0);
    // Forced link, duplex and flow control with their values: 0xDC, speed 10.
    EXPECT_NE(runTest("smireg", {"-d", "0x11", "-r", "1"}).out.find("# 0x0011 | 0x0001   | 0x00dc #"),
              std::string::npos);
    EXPECT_NE(ToolProcess::run("unitsim", {"show", "switch"}).out.find("  port  1: 10 full duplex, flow control on, link down\n"),
              std::string::npos);
}

TEST_F(SwitchToolsTest, PorttestBringsUpTheStrandPorts)
{
    // The ports are reset first so porttest starts from defaults rather than from whatever earlier
    // tests forced.
    ASSERT_TRUE(unitsim({"ports", "defaults"}));
    ToolOutcome run = runTest("porttest", {});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string shown = ToolProcess::run("unitsim", {"show", "switch"}).out;
    for (unsigned port = 8; port <= 15; ++port) {
        // Pads single-digit ports with a space to match the two-wide port column of show switch;
        // for example 8 becomes " 8". The PHY lines are not padded.
        std::string number = (port < 10 ? " " : "") + std::to_string(port);
        EXPECT_NE(shown.find("  port " + number + ": 100 full duplex, flow control on, link up\n"), std::string::npos);
        EXPECT_NE(shown.find("  PHY " + std::to_string(port) + " register 24: 0xa342\n"), std::string::npos);
    }
}

TEST(SwitchsetupTest, ABrokenRoutingDescriptionEndsWithOne)
{
    // mkdtemp replaces the XXXXXX in place, so directory holds the created name afterwards.
    char directory[] = "/tmp/switchsetupXXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string dir = directory;
    // A truncated routing file sits next to a copy of the real schema, so the failure comes from
    // validation and not from a missing schema.
    std::ofstream(dir + "/routing.xml") << "<routing><switch>\n";
    std::ifstream schema(std::string(ZENTAR_ETC_DIRECTORY) + "/routing.xsd");
    std::ofstream(dir + "/routing.xsd") << schema.rdbuf();
    // It is run and waited for here, unlike the suite's background start. A validation failure
    // must end it with status 1 and the caught-error text on standard error.
    ToolOutcome run = ToolProcess::run("switchsetup", {"--testMode", "on", "--foreground", "on", "--xmlDirectory", dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Caught runtime error: Failed to validate routing configuration file: routing.xml\n"),
              std::string::npos)
        << run.err;
    // Both files are removed first, because rmdir removes only an empty directory.
    std::remove((dir + "/routing.xml").c_str());
    std::remove((dir + "/routing.xsd").c_str());
    rmdir(directory);
}

}  // namespace

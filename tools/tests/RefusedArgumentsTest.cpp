/*
 * Runs the command-line tools against the simulated unit with arguments each must refuse. For
 * each, it checks the exit status, the message, and that the simulated switch state is unchanged.
 * A second test checks that every tool runs with no arguments of its own, and a third that the
 * simulator's unitsim commands refuse values they cannot set.
 */
#include "tools/tests/ToolProcess.h"

#include <gtest/gtest.h>

using ToolProcess::runTest;
using ToolProcess::unitsim;

namespace {

struct Refusal {
    const char* program;
    std::vector<std::string> arguments;
    const char* message;  // on standard error, or on standard output where the tool's own text goes there
};

// Each refusal ends with status 1, says why, and leaves the simulated chips as they were.
TEST(RefusedArgumentsTest, RefusedArgumentsChangeNothingAndEndWithOne)
{
    // Resetting to defaults first makes the before and after snapshots compare a known state.
    ASSERT_TRUE(unitsim({"ports", "defaults"}));
    // PHY addresses, registers and smireg ids stop at 31, and 16-bit values at 65535. phypoke and
    // smireg refuse a 0x value such as 0xA342, though 41794 writes the same number. vscreg reads
    // its numbers as hex only, so its value 100000000 is nine hex digits and too wide. fibrediag
    // needs exactly one 0x-prefixed address.
    const Refusal refusals[] = {
        {"phypoke", {"-p", "1", "-w", "3"}, "--write needs --register"},
        {"phypoke", {"-p", "1", "-r", "0", "-w", "0xA342"}, "Error in value \"0xA342\""},
        {"phypoke", {"-p", "1", "-r", "12zz", "-w", "1"}, "Error in register \"12zz\""},
        {"phypoke", {"-p", "1", "-r", "32", "-w", "1"}, "Error in register \"32\""},
        {"phypoke", {"-p", "33"}, "Error in PHY address \"33\""},
        {"phypoke", {"-p", "1", "-r", "1", "-w", "65536"}, "Error in value \"65536\""},
        {"vscreg", {"-b", "zz"}, "Block address not Hexadecimal"},
        {"vscreg", {"-b", "12zz"}, "Block address not Hexadecimal"},
        {"vscreg", {"-s", "-1"}, "subblock address not Hexadecimal"},
        {"vscreg", {"-r", ""}, "registerAddress address not Hexadecimal"},
        {"vscreg", {"-b", "10000"}, "wider than 16 bits"},
        {"vscreg", {"-r", "1", "-v", "1g"}, "Error in value \"1g\""},
        {"vscreg", {"-r", "1", "-v", "100000000"}, "Error in value \"100000000\""},
        {"smireg", {"-s", "32"}, "Error in switch id \"32\""},
        {"smireg", {"-d", "0x20"}, "Error in device address \"0x20\""},
        {"smireg", {"-r", "12zz"}, "Error in register address \"12zz\""},
        {"smireg", {"-r", "1", "-v", "0xA342"}, "Error in value \"0xA342\""},
        {"smireg", {"-r", "1", "-v", "65536"}, "Error in value \"65536\""},
        {"fibrediag", {"20000080"}, "Usage : fibrediag"},
        {"fibrediag", {"0x2000008z"}, "Usage : fibrediag"},
        {"fibrediag", {"0x20000080", "0x20000090"}, "Usage : fibrediag"},
        {"vlanpeek", {"--vlan", "abc"}, "Error in vlan number \"abc\""},
        {"vscvlan", {"--vlan", "5000"}, "Error in vlan number \"5000\""},
        {"mvstats", {"--port", "11"}, "Error in port number \"11\""},
        {"mvstats", {"--switch", "2x"}, "Error in switch id \"2x\""},
        {"vscstats", {"--port", "24"}, "Error in port number \"24\""},
        {"vscstats", {"--port", "3x"}, "Error in port number \"3x\""},
        {"portset", {"--chip", "88e6096", "--port", "1", "--link", "up"}, "Please provide a switchId"},
        {"portset", {"--chip", "bcm5325", "--switchId", "2", "--port", "1", "--link", "up"}, "Unknown Switch Type bcm5325"},
        {"portset", {"--chip", "88e6096", "--switchId", "2", "--port", "1", "--speed", "10"}, "Usage : portset"},
        {"portset", {"--chip", "vsc7390", "--port", "1", "--speed", "20", "--duplex", "full", "--flow", "on", "--link", "up"},
         "Not a valid Speed, 10/100/1000"},
        {"portset", {"--chip", "vsc7390", "--port", "24", "--link", "up"}, "Error in port \"24\""},
        {"porttest", {"--unknown"}, "unknown"},
    };
    std::string before = ToolProcess::run("unitsim", {"show", "switch"}).out;
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> words = refusal.arguments;
        // Every run gets --foreground on, and the expected text may be on either stream, so both
        // are searched.
        words.insert(words.end(), {"--foreground", "on"});
        ToolOutcome run = runTest(refusal.program, words);
        std::string said = run.err + run.out;
        // The status must be exactly 1, not just any failure.
        EXPECT_EQ(run.status, 1) << refusal.program << " " << refusal.message;
        EXPECT_NE(said.find(refusal.message), std::string::npos) << refusal.program << ": " << said;
    }
    // The whole switch view matching the one taken before shows that no refused run wrote
    // anything.
    EXPECT_EQ(ToolProcess::run("unitsim", {"show", "switch"}).out, before);
}

// Every tool takes "--testMode on", also those with positional arguments.
TEST(RefusedArgumentsTest, EveryToolTakesTestMode)
{
    // With no arguments of its own, each tool must end with 0, fibrediag included, though it
    // otherwise takes a positional address.
    for (const char* program : {"phypoke", "vscreg", "smireg", "fibrediag", "vlanpeek", "vscvlan", "mvstats", "vscstats",
                                "porttest"})
        EXPECT_EQ(runTest(program, {}).status, 0) << program;
}

}  // namespace

namespace {

// The simulator's own commands for what the tools read refuse what they cannot set.
TEST(RefusedArgumentsTest, UnitsimRefusesValuesItCannotSet)
{
    // Each row lies outside what the simulator models: Marvell port 11, Vitesse port 24, an
    // unknown counter or chip, an unknown stall state or an unstallable device, PHY address or
    // register 32, a value above 16 bits, and fibre power given once or negative.
    const std::vector<std::string> refused[] = {
        {"counter", "marvell", "11", "InUnicasts", "1"}, {"counter", "vitesse", "24", "TxFrames", "1"},
        {"counter", "marvell", "1", "NoSuchCounter", "1"}, {"counter", "intel", "1", "InUnicasts", "1"},
        {"stall", "vitesse", "maybe"},                    {"stall", "lcd", "on"},
        {"phy", "32", "0", "1"},                          {"phy", "1", "32", "1"},
        {"phy", "1", "1", "0x10000"},                     {"fibre", "power", "5000"},
        {"fibre", "power", "-1", "5000"},
    };
    for (const auto& words : refused)
        EXPECT_NE(ToolProcess::run("unitsim", words).status, 0) << words[0] << " " << words[1];
}

}  // namespace

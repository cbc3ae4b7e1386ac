/*
 * Runs the register tools phypoke, vscreg, smireg and fibrediag against the simulated unit and
 * checks their exact output. The fixture resets the unit's ports to defaults before and after each
 * test. Values are seeded, or stalls switched on, through unitsim, and each tool's output and exit
 * status are compared with what it must give.
 */
#include "tools/tests/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

using ToolProcess::runTest;
using ToolProcess::unitsim;

namespace {

// Every case starts from the simulated unit's defaults: chips empty, nothing stalled.
class RegisterToolsTest : public ::testing::Test {
protected:
    // A failed reset stops the test; the teardown reset only tidies up, so its result is not
    // checked.
    void SetUp() override { ASSERT_TRUE(unitsim({"ports", "defaults"})); }
    void TearDown() override { unitsim({"ports", "defaults"}); }
};

TEST_F(RegisterToolsTest, PhypokeDumpsTheThirtyTwoRegistersOfAPhy)
{
    ASSERT_TRUE(unitsim({"phy", "1", "2", "0x141"}));
    ASSERT_TRUE(unitsim({"phy", "1", "31", "0xbeef"}));
    ToolOutcome run = runTest("phypoke", {"-p", "1"});
    EXPECT_EQ(run.status, 0);
    // Two rows of sixteen registers, labelled by their hex start, 00 and 10: register 2 is the
    // third column of the first row, and register 31 the last of the second.
    EXPECT_EQ(run.out,
              "####################\n SMI Address:1\n####################\n"
              "00: 0000 0000 0141 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000\n"
              "10: 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 beef\n");
}

TEST_F(RegisterToolsTest, PhypokeWritesAndReadsBack)
{
    // 41794 is 0xA342, which phypoke prints back as a342; register 24 is 0x18, the ninth column of
    // row 10, which the find below checks.
    ToolOutcome run = runTest("phypoke", {"--phyId", "4", "--register", "24", "--write", "41794"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Register : 24\nPhyId : 4\nRegister : 24\nValue : a342\n");
    EXPECT_NE(runTest("phypoke", {"-p", "4"}).out.find("10: 0000 0000 0000 0000 0000 0000 0000 0000 a342"),
              std::string::npos);
}

TEST_F(RegisterToolsTest, VscregWritesAndReadsOneRegister)
{
    // vscreg reads -r 1f as hex register 0x1f, here in block 5, subblock 1.
    ToolOutcome write = runTest("vscreg", {"-b", "5", "-s", "1", "-r", "1f", "-v", "0xA342"});
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(write.out, "Wrote a342 to 5 , 1 , 1f\n");
    ToolOutcome read = runTest("vscreg", {"-b", "5", "-s", "1", "-r", "1f"});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out,
              "#############################################\n"
              "# Block  | Subblock | Address  | Value      #\n"
              "# 0x0005 | 0x0001   | 0x001f   | 0x0000a342 #\n"
              "#############################################\n");
}

TEST_F(RegisterToolsTest, VscregWithoutARegisterReadsRegistersZeroTo254)
{
    ToolOutcome read = runTest("vscreg", {"-b", "5", "-s", "1"});
    EXPECT_EQ(read.status, 0);
    // Two header lines, 255 rows for registers 0x00 to 0xfe, and the closing rule make 258 lines;
    // there is no row for 0xff.
    EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 2 + 255 + 1);
    EXPECT_NE(read.out.find("# 0x0005 | 0x0001   | 0x00fe   | 0x00000000 #\n####"), std::string::npos);
    EXPECT_EQ(read.out.find("0x00ff   |"), std::string::npos);
}

TEST_F(RegisterToolsTest, SmiregWritesDecimalToTheSwitchGiven)
{
    // Device 0x11 gets the decimal value 10, printed as a; the read names the device as 021, which
    // as octal is also 17, so it finds the same register.
    ToolOutcome write = runTest("smireg", {"-s", "0x2", "-d", "0x11", "-r", "1", "-v", "10"});
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(write.out, "Wrote a to 11 , 1\n");
    ToolOutcome read = runTest("smireg", {"-s", "2", "-d", "021", "-r", "1"});
    EXPECT_EQ(read.out,
              "##############################\n# Switch Id 2                #\n##############################\n"
              "# Device | Register | Value  #\n# 0x0011 | 0x0001   | 0x000a #\n##############################\n");
}

// A chip that never comes ready: each access reports the time-out, the tool goes on, and ends 1.
TEST_F(RegisterToolsTest, StalledChipsTimeOut)
{
    ASSERT_TRUE(unitsim({"stall", "vitesse", "on"}));
    // With Vitesse stalled, the write prints only the time-out, while the read keeps the table's
    // header and rule around the time-out line.
    ToolOutcome vscWrite = runTest("vscreg", {"-b", "5", "-r", "1", "-v", "1"});
    EXPECT_EQ(vscWrite.status, 1);
    EXPECT_EQ(vscWrite.out, "Status Timeout reached\n");
    ToolOutcome vscRead = runTest("vscreg", {"-b", "5", "-r", "1"});
    EXPECT_EQ(vscRead.status, 1);
    EXPECT_NE(vscRead.out.find("Value      #\nStatus Timeout reached\n####"), std::string::npos);

    ASSERT_TRUE(unitsim({"stall", "marvell", "on"}));
    // Stalling the Marvell chip makes smireg's write time out the same way.
    ToolOutcome smiWrite = runTest("smireg", {"-d", "0x11", "-r", "1", "-v", "5"});
    EXPECT_EQ(smiWrite.status, 1);
    EXPECT_EQ(smiWrite.out, "Status Timeout reached\n");

    ASSERT_TRUE(unitsim({"stall", "mii", "on"}));
    ToolOutcome phyWrite = runTest("phypoke", {"-p", "1", "-r", "4", "-w", "1"});
    EXPECT_EQ(phyWrite.status, 1);
    // phypoke prints the register before it tries the access, so that line comes first.
    EXPECT_EQ(phyWrite.out, "Register : 4\nStatus Timeout reached\n");
    ToolOutcome phyRead = runTest("phypoke", {"-p", "1"});
    EXPECT_EQ(phyRead.status, 1);
    EXPECT_NE(phyRead.out.find("Status Timeout reached"), std::string::npos);
    // No value that was never read.
    EXPECT_EQ(phyRead.out.find("00: "), std::string::npos);
}

// Transmit and receive power as given to unitsim, and fibrediag's whole expected output.
struct FibreCase {
    const char* tx;
    const char* rx;
    const char* expected;
};

TEST_F(RegisterToolsTest, FibrediagPrintsPowerAndTheWeakSignalError)
{
    // 5000 shows as 0.5000 mW, so the simulator's numbers are tenths of a microwatt, and dBm is
    // ten times log10 of the milliwatts: 0.5 mW gives -3.0103. Rx 0.0250 mW passes and 0.0200 mW
    // is marked ERROR; zero power gives -inf dBm, and only the receive line carries ERROR.
    const FibreCase cases[] = {
        {"5000", "5000", "Fiber Optic Analysis\nTx: 0.5000 mW\t-3.0103 dBm\nRx: 0.5000 mW\t-3.0103 dBm\n"},
        {"5000", "250", "Fiber Optic Analysis\nTx: 0.5000 mW\t-3.0103 dBm\nRx: 0.0250 mW\t-16.0206 dBm\n"},
        {"5000", "200", "Fiber Optic Analysis\nTx: 0.5000 mW\t-3.0103 dBm\nRx: 0.0200 mW\t-16.9897 dBm\tERROR\n"},
        {"0", "0", "Fiber Optic Analysis\nTx: 0.0000 mW\t-inf dBm\nRx: 0.0000 mW\t-inf dBm\tERROR\n"},
    };
    for (const FibreCase& fibre : cases) {
        ASSERT_TRUE(unitsim({"fibre", "power", fibre.tx, fibre.rx}));
        ToolOutcome run = runTest("fibrediag", {"0x20000080"});
        EXPECT_EQ(run.status, 0) << fibre.rx;
        EXPECT_EQ(run.out, fibre.expected);
    }
}

}  // namespace

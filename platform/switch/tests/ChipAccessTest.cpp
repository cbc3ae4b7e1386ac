/*
 * Tests the Vitesse and Marvell chip access classes against register models installed per test.
 * One is a Vitesse interface model that records each command's address and answers reads with a
 * fixed word, or never clears busy. The other is an MDIO model on which the Marvell chip always
 * reads busy. The tests check that address and data reach the chip, and that a chip that never
 * comes ready gives false with outputs unchanged and a logged time-out. They also check that ports
 * beyond a chip's count are refused.
 */
#include "framework/LogCapture.h"
#include "libhwmap/RegisterModels.h"
#include "switch/MarvellMultiMdioManagementCommunications.h"
#include "switch/MarvellSwitch.h"
#include "switch/SwitchRegisters.h"
#include "switch/VitesseParallelCommunication.h"
#include "switch/VitesseSwitch.h"
#include "switch/tests/SwitchTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace SwitchTestSupport;

namespace {

// A Vitesse parallel interface that answers every read with a fixed word, or never finishes.
class VitesseInterface : public RegisterModel {
public:
    // Static, so that tests can steer the model and read what it saw without a handle to the
    // instance the register section creates.
    static bool stuck;
    static unsigned lastBlock, lastSubblock, lastRegister, lastData;

    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override
    {
        // Only a command write triggers the model; when stuck, it leaves the written command with
        // its busy bit in place, so every poll sees busy.
        if (offset != Vitesse::piCommand || stuck)
            return;
        section.peek(Vitesse::piBlock, lastBlock);
        section.peek(Vitesse::piSubblock, lastSubblock);
        section.peek(Vitesse::piRegister, lastRegister);
        if (value & Vitesse::piWrite)
            section.peek(Vitesse::piData, lastData);
        else
            section.poke(Vitesse::piData, 0x1234ABCD);
        // Clearing busy last is what lets waitWhileBusy return true.
        section.poke(Vitesse::piCommand, value & ~Vitesse::piBusy);
    }
};
bool VitesseInterface::stuck = false;
unsigned VitesseInterface::lastBlock, VitesseInterface::lastSubblock, VitesseInterface::lastRegister,
    VitesseInterface::lastData;

// An MDIO bus on which the Marvell chip's SMI command register always reads busy.
class BusyMarvell : public RegisterModel {
public:
    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override
    {
        // Every MDIO read answers with the SMI busy bit, so whatever the Marvell code reads over
        // MDIO, its SMI command register included, shows busy.
        if (offset == CpuMii::command && (value & CpuMii::commandRead))
            section.poke(CpuMii::data, Marvell::smiBusy);
    }
};

class ChipAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset here because the static outlives each test and an earlier test may have set it.
        VitesseInterface::stuck = false;
        RegisterModels::add(Vitesse::sectionName, [](HardwareMapping&) { return std::make_unique<VitesseInterface>(); });
        RegisterModels::add(CpuMii::sectionName, [](HardwareMapping&) { return std::make_unique<BusyMarvell>(); });
    }
    void TearDown() override
    {
        RegisterModels::remove(Vitesse::sectionName);
        RegisterModels::remove(CpuMii::sectionName);
    }
};

TEST_F(ChipAccess, VitesseAccessWritesTheAddressAndReadsTheAnswer)
{
    VitesseParallelCommunication bus(application(), true);
    uint32_t value = 0;
    ASSERT_TRUE(bus.read({2, 3, 0xE0}, value));
    EXPECT_EQ(0x1234ABCDu, value);
    EXPECT_EQ(2u, VitesseInterface::lastBlock);
    EXPECT_EQ(3u, VitesseInterface::lastSubblock);
    EXPECT_EQ(0xE0u, VitesseInterface::lastRegister);
    ASSERT_TRUE(bus.write({1, 7, 0x40}, 0xCAFE));
    EXPECT_EQ(1u, VitesseInterface::lastBlock);
    EXPECT_EQ(7u, VitesseInterface::lastSubblock);
    EXPECT_EQ(0xCAFEu, VitesseInterface::lastData);
}

TEST_F(ChipAccess, AChipWhoseStatusNeverComesReadyGivesFalse)
{
    VitesseInterface::stuck = true;
    VitesseParallelCommunication vitesse(application(), true);
    uint32_t value = 77;
    EXPECT_FALSE(vitesse.read({2, 0, 0}, value));
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(77u, value);
    EXPECT_FALSE(vitesse.write({2, 0, 0}, 1));

    MarvellMultiMdioManagementCommunications marvell(application(), 2, true);
    MarvellManagementCommunications::MarvelRegisterValues values;
    values.deviceAddress = Marvell::global1Device;
    values.registerAddress = Marvell::vtuOperation;
    values.value = 5;
    EXPECT_FALSE(marvell.read(values));
    EXPECT_EQ(5u, values.value);
    EXPECT_FALSE(marvell.write(values));
}

TEST_F(ChipAccess, SwitchOperationsReportATimeOutAndRefuseMissingPorts)
{
    VitesseInterface::stuck = true;
    LogCapture log;
    VitesseSwitch vitesse(application(), 0, 24, true);
    unsigned mask = 0;
    EXPECT_FALSE(vitesse.readVlanMask(12, mask));
    EXPECT_TRUE(log.contains(SystemLogInterface::Error, "VitesseSwitch::readVlanMask switch 0 Status Timeout reached\n"));
    EXPECT_FALSE(vitesse.setupPort(3, ManagedSwitchPort::speed1000, ManagedSwitchPort::halfDuplex, false, true));

    MarvellSwitch marvell(application(), 2, 11, true);
    // With every MDIO read busy, the VTU read fails and logs a time-out naming switch 2.
    EXPECT_FALSE(marvell.readVlanTableCommand(1));
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "MarvellSwitch::readVlanTableCommand switch 2 Status Timeout reached\n"));
    std::map<unsigned, MarvellSwitch::VtuEgressState> table;
    EXPECT_FALSE(marvell.readVlanTable(table));

    log.clear();
    std::ostringstream out;
    // Port 11 is one past the last of the 11 ports, so it is refused before any access and nothing
    // is written to out.
    EXPECT_FALSE(marvell.dumpPortStatistics(11, out));
    EXPECT_FALSE(marvell.resetPortStatistics(40));
    EXPECT_FALSE(vitesse.setPortLink(24, true));
    EXPECT_EQ("", out.str());
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "MarvellSwitch::dumpPortStatistics port 11 refused: 88E6096 2 has 11 ports\n"));
    EXPECT_FALSE(marvell.readVlanTableCommand(4096));
}

TEST(ChipPorts, AChipRefusesMorePortsThanItHas)
{
    // A Marvell allows 11 ports and a Vitesse 24; one more than that throws.
    EXPECT_THROW(MarvellSwitch(application(), 2, 12, true), std::runtime_error);
    EXPECT_THROW(VitesseSwitch(application(), 0, 25, true), std::runtime_error);
}

}  // namespace

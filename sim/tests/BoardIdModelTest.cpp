#include "libboardid/BoardIdLayout.h"
#include "libboardid/HardwareId.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"
#include "sim/BoardIdModel.h"
#include "sim/SharedSection.h"

#include <gtest/gtest.h>

namespace {

class ShiftRegister : public ::testing::Test {
protected:
    void SetUp() override { RegisterModels::add(_name, BoardIdModel::create); }
    void TearDown() override { RegisterModels::remove(_name); }

    void strap(unsigned word)
    {
        SharedSection section(_name, SharedSection::OpenOrCreate, 4096);
        section.write(BoardIdLayout::_strapOffset, word);
    }
    // The data line as a read of the data register shows it.
    bool dataLine(HardwareMapping& port)
    {
        unsigned data = 0;
        port.get(BoardIdLayout::_dataRegister, data);
        return (data & HardwareId::DataBit) != 0;
    }

    ShmName _name{"shiftRegister"};
};

TEST_F(ShiftRegister, AStrapSetBeforeThePortIsMappedIsRead)
{
    strap(0xFFFD);
    HardwareId board(true, _name);
    EXPECT_EQ(0xFFFDu, board.readBoardInfo());
    EXPECT_EQ("zentar", board.getBoardIdString());
}

TEST_F(ShiftRegister, LoadLatchesAndRisingClockEdgesShiftInLoadHigh)
{
    strap(0b101);
    HardwareMapping port(_name, true);
    port.map(BoardIdLayout::_gpioAddress, BoardIdLayout::_windowLength);
    const unsigned load = HardwareId::LoadBit, clock = HardwareId::ClockBit;

    port.set(0, 0);  // load low: latches 0b101
    EXPECT_TRUE(dataLine(port));
    port.set(0, clock);  // a rising edge while loading shifts nothing
    EXPECT_TRUE(dataLine(port));
    port.set(0, clock | load);
    strap(0);  // inputs that change while shifting do not matter
    EXPECT_TRUE(dataLine(port));
    port.set(0, load);
    port.set(0, load | clock);  // rising edge: bit 1
    EXPECT_FALSE(dataLine(port));
    port.set(0, load | clock);  // clock stays high: no edge
    EXPECT_FALSE(dataLine(port));
    port.set(0, load);
    port.set(0, load | clock);  // bit 2
    EXPECT_TRUE(dataLine(port));
    port.set(0, load);
    port.set(0, load | clock);  // bit 3, and zeros after the word
    EXPECT_FALSE(dataLine(port));

    port.set(0, 0);  // a new load takes the new strap
    EXPECT_FALSE(dataLine(port));
}

TEST_F(ShiftRegister, TheLineIsLeftAloneWhileTheProcessorDrivesIt)
{
    strap(0xFFFF);
    HardwareMapping port(_name, true);
    port.map(BoardIdLayout::_gpioAddress, BoardIdLayout::_windowLength);
    port.set(BoardIdLayout::_directionRegister, HardwareId::DataBit);
    port.set(0, 0);
    EXPECT_FALSE(dataLine(port));
    port.set(BoardIdLayout::_directionRegister, 0);
    EXPECT_TRUE(dataLine(port));
    // Other registers and other bits of the data register read as written.
    port.set(8, 0x12345678);
    unsigned value = 0;
    port.get(8, value);
    EXPECT_EQ(0x12345678u, value);
    port.set(0, 0xF0);
    port.get(0, value);
    EXPECT_EQ(0xF0u | HardwareId::DataBit, value);
}

}  // namespace

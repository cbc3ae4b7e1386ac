/*
 * Tests HardwareId against BoardIdModel, the simulated shift register, registered under unique
 * shared-memory names. The fixture writes a strap word at _strapOffset and checks three results:
 * readBoardInfo returns the word whole, the low nibble picks the identifier, and the identifier
 * picks the name. Other tests count register writes through a dummy section. They also check
 * bit-level read-modify-write on a plain port with no model.
 */
#include "libboardid/BoardIdLayout.h"
#include "libboardid/HardwareId.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"
#include "sim/BoardIdModel.h"
#include "sim/SharedSection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// A board whose shift register is the simulator's, strapped by the test.
class StrappedBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The model must be registered before HardwareId maps the port in its constructor.
        RegisterModels::add(_name, BoardIdModel::create);
        _board = std::make_unique<HardwareId>(true, _name);
    }
    void TearDown() override
    {
        // The board goes first, the reverse of SetUp.
        _board.reset();
        RegisterModels::remove(_name);
    }
    void strap(std::uint16_t word)
    {
        // Opens the board's existing object; the strap is read again by every readBoardInfo.
        SharedSection section(_name, SharedSection::OpenExisting);
        ASSERT_TRUE(section.write(BoardIdLayout::_strapOffset, word));
    }

    ShmName _name{"boardid"};
    std::unique_ptr<HardwareId> _board;
};

TEST_F(StrappedBoard, MapsTheGpioPortAtConstruction)
{
    EXPECT_TRUE(_board->isMapped());
    EXPECT_EQ(0x80840030u, _board->getPhysicalAddress());
    // 0x80840030 lies 0x30 past a page boundary.
    EXPECT_EQ(0x30u, _board->getOffsetInPage());
}

TEST_F(StrappedBoard, AnUnsetStrapIsTheFirstBoard)
{
    // A fresh shared object reads zero, which is identifier 0.
    EXPECT_EQ(0u, _board->readBoardInfo());
    EXPECT_EQ(0u, _board->getBoardId());
    EXPECT_EQ("pellam", _board->getBoardIdString());
}

TEST_F(StrappedBoard, WordsGiveIdentifiersAndNames)
{
    struct {
        std::uint16_t word;
        HardwareId::BoardId id;
        const char* name;
    } cases[] = {
        {0xFFFD, 13, "zentar"}, {0x0007, 15, "unknown"}, {0x1232, 2, "rusko"},   {0x0000, 0, "pellam"},
        {0x000A, 10, "tavish"}, {0x000C, 12, "quenby"},  {0x000D, 13, "zentar"}, {0x8001, 15, "unknown"},
        {0x0003, 15, "unknown"}, {0x000E, 15, "unknown"}, {0xFFFF, 15, "unknown"}, {0x7FF0, 0, "pellam"},
    };
    for (const auto& c : cases) {
        strap(c.word);
        EXPECT_EQ(c.word, _board->readBoardInfo()) << std::hex << c.word;
        EXPECT_EQ(c.id, _board->getBoardId()) << std::hex << c.word;
        EXPECT_EQ(c.name, _board->getBoardIdString()) << std::hex << c.word;
    }
}

TEST_F(StrappedBoard, BitsAboveTheLowFourNeverChangeTheIdentifier)
{
    // Indexed by the low nibble: identifiers without a board give 15.
    const HardwareId::BoardId named[16] = {0, 15, 2, 15, 15, 15, 15, 15, 15, 15, 10, 15, 12, 13, 15, 15};
    for (std::uint16_t low = 0; low < 16; ++low)
        for (std::uint16_t high : {0x0000, 0xFFF0, 0x5A50, 0x8000, 0x0010, 0x1230}) {
            strap(static_cast<std::uint16_t>(high | low));
            EXPECT_EQ(named[low], _board->getBoardId()) << std::hex << (high | low);
            EXPECT_EQ(HardwareId::boardName(named[low]), _board->getBoardIdString());
        }
}

TEST_F(StrappedBoard, EveryCallReadsTheHardwareAgain)
{
    strap(0x000D);
    EXPECT_EQ("zentar", _board->getBoardIdString());
    strap(0x000C);
    EXPECT_EQ("quenby", _board->getBoardIdString());
}

TEST_F(StrappedBoard, ReadingSetsTheLineDirectionsAndMakesFortyWrites)
{
    ShmName dummyName("boardidDummy");
    HardwareMapping dummy(dummyName, true);
    dummy.map(0x70000000, 4);
    HardwareMapping::setDummySection(&dummy);
    dummy.set(0, 0);
    unsigned before = 0;
    dummy.get(0, before);

    // The direction word already has the data bit and lacks clock and load, so the check below
    // shows reading changes just those three bits.
    _board->set(BoardIdLayout::_directionRegister, 0xA5A5A5A4);
    _board->readBoardInfo();
    unsigned after = 0;
    dummy.get(0, after);
    HardwareMapping::setDummySection(nullptr);
    // Three direction writes, five to load, two per bit; plus the one above.
    EXPECT_EQ(before + 1 + 3 + 5 + 2 * 16, after);

    unsigned direction = 0;
    _board->get(BoardIdLayout::_directionRegister, direction);
    EXPECT_EQ((0xA5A5A5A4u | HardwareId::ClockBit | HardwareId::LoadBit) & ~unsigned(HardwareId::DataBit), direction);
    unsigned data = 0;
    _board->get(BoardIdLayout::_dataRegister, data);
    // Reading leaves the clock and load lines high.
    EXPECT_EQ(unsigned(HardwareId::ClockBit | HardwareId::LoadBit), data & (HardwareId::ClockBit | HardwareId::LoadBit));
}

TEST(HardwareIdBits, WritingOneLineLeavesEveryOtherBit)
{
    ShmName name("boardidBits");
    // With no model registered, the port is plain memory: what is set reads back.
    HardwareId board(true, name);  // no model: a plain port
    const HardwareId::GpioBit bits[] = {HardwareId::ClockBit, HardwareId::DataBit, HardwareId::LoadBit};
    for (unsigned offset : {0u, 4u})
        for (unsigned start : {0x00000000u, 0xFFFFFFFFu, 0xA5A5A5A5u, 0x5A5A5A5Au})
            for (HardwareId::GpioBit bit : bits)
                for (bool value : {true, false}) {
                    board.set(offset, start);
                    board.regWriteBit(offset, bit, value);
                    unsigned word = 0;
                    board.get(offset, word);
                    EXPECT_EQ(value ? start | bit : start & ~unsigned(bit), word)
                        << std::hex << offset << " " << start << " " << unsigned(bit) << " " << value;
                    EXPECT_EQ(value, board.regReadBit(offset, bit));
                }
}

TEST(HardwareIdBits, AnUnmappedPortReadsLowAndIgnoresWrites)
{
    ShmName name("boardidUnmapped");
    HardwareId board(true, name);
    board.unMap();
    board.regWriteBit(0, HardwareId::ClockBit, true);
    EXPECT_FALSE(board.regReadBit(0, HardwareId::ClockBit));
    EXPECT_EQ(0u, board.readBoardInfo());
    // After unMap, reads are low, writes are dropped, the word reads 0, and no shared object
    // remains.
    EXPECT_FALSE(name.exists());
}

TEST(HardwareIdNames, SixteenIdentifiersFiveBoards)
{
    const char* expected[16] = {"pellam",  "unknown", "rusko",   "unknown", "unknown", "unknown",
                                "unknown", "unknown", "unknown", "unknown", "tavish",  "unknown",
                                "quenby",  "zentar",  "unknown", "unknown"};
    for (HardwareId::BoardId id = 0; id < 16; ++id)
        EXPECT_EQ(expected[id], HardwareId::boardName(id)) << id;
}

}  // namespace

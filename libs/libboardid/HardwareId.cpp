/*
 * Identifies the board by bit-banging a 16-bit shift register through GPIO lines. Reading sets the
 * line directions, pulses load to latch the straps, then clocks out 16 bits. getBoardId keeps the
 * low four bits and turns any identifier without a board into 15. The names are looked up from a
 * 16-entry table filled at construction. Every register access is a read-modify-write through
 * MappedSection's get and set, so a failed get makes a read low and skips a write.
 */
#include "libboardid/HardwareId.h"

#include "framework/SystemLoggerSingleton.h"
#include "libboardid/BoardIdLayout.h"

HardwareId::HardwareId(bool testMode, const std::string& name)
    : MappedSection(name, SystemLoggerSingleton::Instance(), testMode),
      _identifierMask(0x000F),
      _gpioAddress(BoardIdLayout::_gpioAddress),
      _windowLength(BoardIdLayout::_windowLength),
      _dataRegister(BoardIdLayout::_dataRegister),
      _directionRegister(BoardIdLayout::_directionRegister),
      _clockBit(ClockBit),
      _dataBit(DataBit),
      _loadBit(LoadBit)
{
    for (BoardId id = 0; id < _boardCount; ++id)
        _boardNames[id] = boardName(id);
    // Mapped here, so every later read goes to the port; map's exceptions reach the caller.
    map(_gpioAddress, _windowLength);
}

HardwareId::~HardwareId() { unMap(); }

std::string HardwareId::boardName(BoardId id)
{
    switch (id) {
    case 0: return "pellam";
    case 2: return "rusko";
    case 10: return "tavish";
    case 12: return "quenby";
    case 13: return "zentar";
    default: return "unknown";
    }
}

std::uint16_t HardwareId::readBoardInfo()
{
    // Clock and load become outputs; data becomes an input.
    regWriteBit(_directionRegister, _clockBit, true);
    regWriteBit(_directionRegister, _loadBit, true);
    regWriteBit(_directionRegister, _dataBit, false);

    // Load low latches the strapped inputs; load high again shifts.
    regWriteBit(_dataRegister, _loadBit, true);
    regWriteBit(_dataRegister, _clockBit, false);
    regWriteBit(_dataRegister, _loadBit, false);
    regWriteBit(_dataRegister, _clockBit, true);
    regWriteBit(_dataRegister, _loadBit, true);

    std::uint16_t word = 0;
    // Each bit is sampled with the clock low, then the clock rises. The new bit enters at 0x8000
    // and shifts right, so the first bit read ends in bit 0: if only it is high, the word is
    // 0x0001.
    for (int bit = 0; bit < 16; ++bit) {
        regWriteBit(_dataRegister, _clockBit, false);
        bool high = regReadBit(_dataRegister, _dataBit);
        regWriteBit(_dataRegister, _clockBit, true);
        word = static_cast<std::uint16_t>((word >> 1) | (high ? 0x8000 : 0));
    }
    return word;
}

HardwareId::BoardId HardwareId::getBoardId()
{
    // E.g. 0x7FF0 keeps 0 (pellam); 0x0007 keeps 7, which has no board, so it becomes 15.
    BoardId id = readBoardInfo() & _identifierMask;
    switch (id) {
    case 0:
    case 2:
    case 10:
    case 12:
    case 13: return id;
    default: return _unknownBoard;
    }
}

// getBoardId returns at most 15, so the index stays inside the 16 names.
std::string HardwareId::getBoardIdString() { return _boardNames[getBoardId()]; }

bool HardwareId::regReadBit(unsigned offset, GpioBit bit)
{
    unsigned value = 0;
    // A failed get reads as low.
    return get(offset, value) && (value & bit) != 0;
}

void HardwareId::regWriteBit(unsigned offset, GpioBit bit, bool value)
{
    unsigned word = 0;
    // When the word cannot be read, nothing is written.
    if (!get(offset, word))
        return;
    set(offset, value ? word | bit : word & ~unsigned(bit));
}

/*
 * Models the board-id shift register on a GPIO register page. Writes to the data register drive
 * load and clock, and a read of it puts the register's low bit on the data line. The strap is read
 * from the section at the BoardIdLayout strap offset every time a write leaves load low. The
 * constructor seeds the previous clock level from the port, so edge detection starts from the
 * lines already there.
 */
#include "sim/BoardIdModel.h"

#include "libboardid/BoardIdLayout.h"
#include "libboardid/HardwareId.h"
#include "libhwmap/HardwareMapping.h"

BoardIdModel::BoardIdModel(HardwareMapping& section)
{
    // The port may hold an earlier process's lines: no false edge on the first write.
    unsigned data = 0;
    section.peek(section.getOffsetInPage() + BoardIdLayout::_dataRegister, data);
    _clock = (data & HardwareId::ClockBit) != 0;
}

std::unique_ptr<RegisterModel> BoardIdModel::create(HardwareMapping& section)
{
    return std::make_unique<BoardIdModel>(section);
}

// Rounds the offset down to its word, so a byte or halfword access anywhere in the data register
// counts.
bool BoardIdModel::isDataRegister(unsigned offset) { return (offset & ~3u) == BoardIdLayout::_dataRegister; }

void BoardIdModel::afterWrite(HardwareMapping& section, unsigned offset, unsigned value)
{
    if (!isDataRegister(offset))
        return;
    bool load = (value & HardwareId::LoadBit) != 0;
    bool clock = (value & HardwareId::ClockBit) != 0;
    // Load low keeps reloading the strap and ignores the clock; only a low-to-high clock change
    // with load high shifts, e.g. strap 0xFFF3 puts out 1, 1, 0, 0 first.
    if (!load) {
        unsigned strap = 0;
        section.peek(BoardIdLayout::_strapOffset, strap);
        _shiftRegister = static_cast<std::uint16_t>(strap);
    } else if (clock && !_clock) {
        _shiftRegister = static_cast<std::uint16_t>(_shiftRegister >> 1);
    }
    _clock = clock;
}

void BoardIdModel::beforeRead(HardwareMapping& section, unsigned offset)
{
    if (!isDataRegister(offset))
        return;
    unsigned direction = 0;
    section.peek(section.getOffsetInPage() + BoardIdLayout::_directionRegister, direction);
    if (direction & HardwareId::DataBit)
        return;  // the processor drives the line itself
    unsigned dataWord = section.getOffsetInPage() + BoardIdLayout::_dataRegister;
    unsigned data = 0;
    section.peek(dataWord, data);
    if (_shiftRegister & 1)
        data |= HardwareId::DataBit;
    else
        data &= ~unsigned(HardwareId::DataBit);
    section.poke(dataWord, data);
}

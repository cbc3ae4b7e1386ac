/*
 * Models the character-LCD controller one register write at a time. Each write to the command or
 * data word is decoded into display RAM, cursor address, shift and mode state, and the visible
 * rows are then copied into the section's panel area for other readers. The constructor decides
 * once whether publishing is possible, from where the registers sit against the panel area, and it
 * publishes a blank panel unless a panel is already there. publish brackets its writes with an odd
 * update count and writes the magic last, and LcdPanel::read relies on that order.
 */
#include "sim/Hd44780Model.h"

#include "framework/SystemLoggerSingleton.h"
#include "libLcd/LcdLayout.h"
#include "libhwmap/HardwareMapping.h"

#include <cstring>

Hd44780Model::Hd44780Model(HardwareMapping& section)
{
    // Display RAM starts as spaces, so cells that were never written show blank.
    std::memset(_ddram, ' ', sizeof(_ddram));
    unsigned registersBegin = section.getOffsetInPage();
    unsigned registersEnd = registersBegin + LcdLayout::_dataRegister + 4;
    // The registers run from their offset to the end of the data word. Publishing needs that span
    // to stay clear of the panel area and the section to be large enough to hold the panel.
    bool overlaps = registersBegin < LcdLayout::_panelEnd && LcdLayout::_panelOffset < registersEnd;
    _publishes = !overlaps && section.getSize() >= LcdLayout::_panelEnd;
    if (!_publishes) {
        SystemLoggerSingleton::Instance().warning(
            "Hd44780Model(%s): the registers at byte 0x%x leave no room for the panel; it is not published\n",
            section.getName().c_str(), registersBegin);
        return;
    }
    // A panel another process published stays until this controller is written.
    unsigned magic = 0;
    section.peek(LcdLayout::_magicOffset, magic);
    if (magic != LcdLayout::_panelMagic)
        publish(section);
}

std::unique_ptr<RegisterModel> Hd44780Model::create(HardwareMapping& section)
{
    return std::make_unique<Hd44780Model>(section);
}

void Hd44780Model::afterWrite(HardwareMapping& section, unsigned offset, unsigned value)
{
    // Any byte offset inside the command or data word counts as that register. Only the low byte
    // of value is used.
    unsigned word = offset & ~3u;
    if (word == LcdLayout::_commandRegister)
        instruction(static_cast<unsigned char>(value));
    else if (word == LcdLayout::_dataRegister)
        character(static_cast<unsigned char>(value));
    else
        return;
    // Writes to any other offset returned above without publishing.
    if (_publishes)
        publish(section);
}

void Hd44780Model::instruction(unsigned char code)
{
    // The tests run from the top bit down, so the highest set bit selects the instruction.
    if (code & 0x80) {  // set DDRAM address
        _address = code & 0x7F;
        _characterGenerator = false;
    } else if (code & 0x40) {  // set CGRAM address
        _characterGenerator = true;
    } else if (code & 0x20) {  // function set: bit 3 two lines
        _twoLines = (code & 0x08) != 0;
        // Keeps the shift inside the new line length. For example, a shift of 50 becomes 10 on
        // going to 40-column lines.
        _shift %= lineLength();
    } else if (code & 0x10) {  // cursor or display shift: bit 3 display, bit 2 right
        bool right = (code & 0x04) != 0;
        // shiftDisplay takes a left flag, so a right shift passes false.
        if (code & 0x08)
            shiftDisplay(!right);
        else
            moveAddress(right);
    } else if (code & 0x08) {  // display control: bit 2 display on
        _displayOn = (code & 0x04) != 0;
    } else if (code & 0x04) {  // entry mode: bit 1 increment, bit 0 shift with each character
        _increment = (code & 0x02) != 0;
        _entryShift = (code & 0x01) != 0;
    } else if (code & 0x02) {  // return home
        _address = 0;
        _shift = 0;
        _characterGenerator = false;
    } else if (code & 0x01) {  // clear display
        std::memset(_ddram, ' ', sizeof(_ddram));
        _address = 0;
        _shift = 0;
        _increment = true;
        _characterGenerator = false;
    }
}

void Hd44780Model::character(unsigned char code)
{
    // Writes to the character generator are dropped, and the address does not move.
    if (_characterGenerator)
        return;
    _ddram[_address] = code;
    moveAddress(_increment);
    // With entry shift on, the display moves along with the cursor: it shifts left while the
    // address increments.
    if (_entryShift)
        shiftDisplay(_increment);
}

unsigned Hd44780Model::lineLength() const { return _twoLines ? 40 : 80; }

void Hd44780Model::moveAddress(bool forward)
{
    // Two-line mode: line 0 is 0x00-0x27 and line 1 0x40-0x67, each running into the other.
    unsigned last = lineLength() - 1;
    if (_twoLines) {
        if (forward)
            _address = _address == last ? _secondLine : _address == _secondLine + last ? 0 : _address + 1;
        else
            _address = _address == _secondLine ? last : _address == 0 ? _secondLine + last : _address - 1;
    } else {
        // The >= test also wraps an address that lies beyond the line back to 0.
        if (forward)
            _address = _address >= last ? 0 : _address + 1;
        else
            _address = _address == 0 ? last : _address - 1;
    }
    // Keeps the address inside the 128-byte display RAM, whatever a set-address instruction
    // stored, so _ddram[_address] stays in bounds.
    _address &= _ddramSize - 1;
}

void Hd44780Model::shiftDisplay(bool left)
{
    unsigned length = lineLength();
    // Adding length - 1 moves one step right without going below zero. With length 40, a shift of
    // 0 gives 39.
    _shift = left ? (_shift + 1) % length : (_shift + length - 1) % length;
}

std::string Hd44780Model::visibleRow(unsigned row) const
{
    std::string text(LcdLayout::_visibleWidth, ' ');
    if (!_displayOn || row >= LcdLayout::_rows || (row == 1 && !_twoLines))
        return text;
    unsigned length = lineLength();
    for (unsigned column = 0; column < text.size(); ++column)
        text[column] = static_cast<char>(_ddram[row * _secondLine + (column + _shift) % length]);
    return text;
}

void Hd44780Model::publish(HardwareMapping& section)
{
    unsigned updates = 0;
    section.peek(LcdLayout::_updatesOffset, updates);
    // Odd while writing (LcdLayout); a count left odd by a writer that died is closed here.
    const unsigned writing = updates | 1u;
    section.poke(LcdLayout::_updatesOffset, writing);
    for (unsigned row = 0; row < LcdLayout::_rows; ++row) {
        std::string text = visibleRow(row);
        for (unsigned column = 0; column < text.size(); column += 4) {
            unsigned word = 0;
            // Four characters are packed into each word, in memory order, which is how
            // LcdPanel::readRows unpacks them.
            std::memcpy(&word, text.data() + column, 4);
            section.poke(LcdLayout::_rowsOffset + row * LcdLayout::_visibleWidth + column, word);
        }
    }
    section.poke(LcdLayout::_flagsOffset,
                 (_displayOn ? LcdLayout::_displayOnFlag : 0) | (_twoLines ? LcdLayout::_twoLineFlag : 0));
    section.poke(LcdLayout::_updatesOffset, writing + 1);
    // The magic goes last, so a reader sees no panel until a first full publish has finished.
    section.poke(LcdLayout::_magicOffset, LcdLayout::_panelMagic);
}

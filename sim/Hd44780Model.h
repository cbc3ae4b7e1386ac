#pragma once

#include "libhwmap/RegisterModel.h"

#include <memory>
#include <string>

// An HD44780 character-LCD controller behind the "LCD_DISPLAY" command (offset 0) and data
// (offset 4) registers, fed one instruction or character per write. After every write it
// publishes the two visible rows into the section's shared memory (LcdLayout), so that a person
// (unitsim) or a test in any process sees the front panel. Registers read back as last written;
// the character generator RAM is not modelled.
class Hd44780Model : public RegisterModel {
public:
    explicit Hd44780Model(HardwareMapping& section);
    static std::unique_ptr<RegisterModel> create(HardwareMapping& section);

    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override;

    // What visible row 0 or 1 shows now (blank while the display is off).
    std::string visibleRow(unsigned row) const;

private:
    static constexpr unsigned _ddramSize = 0x80;
    static constexpr unsigned _secondLine = 0x40;

    void instruction(unsigned char code);
    void character(unsigned char code);
    void moveAddress(bool forward);
    void shiftDisplay(bool left);
    unsigned lineLength() const;
    void publish(HardwareMapping& section);

    unsigned char _ddram[_ddramSize];
    unsigned _address = 0;
    unsigned _shift = 0;  // the line column shown at the first visible column
    bool _increment = true;
    bool _entryShift = false;
    bool _displayOn = false;
    bool _twoLines = false;
    bool _characterGenerator = false;  // data writes go to the unmodelled CGRAM
    bool _publishes;
};

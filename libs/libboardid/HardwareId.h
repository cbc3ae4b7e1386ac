#pragma once

#include "libhwmap/MappedSection.h"

#include <cstdint>
#include <string>

// Which board of the product family this is: a 16-bit shift register strapped per board model,
// clocked out through three lines of a GPIO port.
class HardwareId : public MappedSection {
public:
    enum GpioBit : unsigned { ClockBit = 0x2, DataBit = 0x4, LoadBit = 0x8 };
    using BoardId = unsigned;
    static constexpr BoardId _unknownBoard = 15;
    static constexpr unsigned _boardCount = 16;

    // Maps the GPIO port at once; map's exceptions pass to the caller.
    explicit HardwareId(bool testMode, const std::string& name = "HARDWAREID");
    ~HardwareId() override;

    // The shift register's word, read from the hardware on every call.
    std::uint16_t readBoardInfo();
    BoardId getBoardId();
    std::string getBoardIdString();
    bool regReadBit(unsigned offset, GpioBit bit);
    // Read-modify-write: the port's other lines keep their state.
    void regWriteBit(unsigned offset, GpioBit bit, bool value);

    // The model name of a 4-bit identifier ("unknown" for those without a board).
    static std::string boardName(BoardId id);

private:
    std::string _boardNames[_boardCount];
    std::uint16_t _identifierMask;
    unsigned _gpioAddress;
    unsigned _windowLength;
    unsigned _dataRegister;
    unsigned _directionRegister;
    GpioBit _clockBit;
    GpioBit _dataBit;
    GpioBit _loadBit;
};

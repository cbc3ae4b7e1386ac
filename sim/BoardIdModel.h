#pragma once

#include "libhwmap/RegisterModel.h"

#include <cstdint>
#include <memory>

// The board's 16-bit parallel-in, serial-out shift register behind the "HARDWAREID" GPIO port.
// Load low latches the strap (kept in the section's shared memory, BoardIdLayout, so another
// process may set it); each rising clock edge with load high shifts the next bit onto the data
// line, which a read of the data register shows while the line is an input.
class BoardIdModel : public RegisterModel {
public:
    explicit BoardIdModel(HardwareMapping& section);
    static std::unique_ptr<RegisterModel> create(HardwareMapping& section);

    void beforeRead(HardwareMapping& section, unsigned offset) override;
    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override;

private:
    static bool isDataRegister(unsigned offset);

    std::uint16_t _shiftRegister = 0;
    bool _clock = false;
};

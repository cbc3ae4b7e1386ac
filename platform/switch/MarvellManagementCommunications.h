#pragma once

#include <cstdint>

// Register access to a Marvell switch chip: a device (PHY, port or global register set) and a
// register of it. Reads and writes are false when the chip's status does not come ready.
class MarvellManagementCommunications {
public:
    struct MarvelRegisterValues {
        uint16_t deviceAddress = 0;
        uint16_t registerAddress = 0;
        uint16_t value = 0;
    };

    virtual ~MarvellManagementCommunications() = default;

    // Fills values.value.
    virtual bool read(MarvelRegisterValues& values) = 0;
    virtual bool write(const MarvelRegisterValues& values) = 0;
};

#pragma once

#include "libhwmap/MappedSection.h"

#include <cstdint>

class Application;

// Register access to the Vitesse switch chip through its parallel CPU interface. Reads and
// writes are false when the chip's status does not come ready.
class VitesseParallelCommunication {
public:
    struct RegisterAddress {
        uint16_t block = 0;
        uint16_t subblock = 0;
        uint16_t address = 0;
    };

    // Polls of the busy bit before an access gives up.
    static constexpr unsigned statusPolls = 10000;

    VitesseParallelCommunication(Application& application, bool testMode);

    bool read(const RegisterAddress& address, uint32_t& value);
    bool write(const RegisterAddress& address, uint32_t value);

private:
    bool waitWhileBusy();
    bool issue(const RegisterAddress& address, unsigned command);

    MappedSection _section;
};

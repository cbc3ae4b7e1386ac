#pragma once

#include "libhwmap/MappedSection.h"

class SystemLogInterface;

// The MDIO bus of the CPU Ethernet controller: clause-22 reads and writes of a PHY address and
// register, each waiting for the controller's busy bit.
class CpuMdioBus {
public:
    // Polls of the busy bit before an access gives up.
    static constexpr unsigned statusPolls = 10000;

    // Maps the controller's registers (shared memory in test mode).
    CpuMdioBus(SystemLogInterface& log, bool testMode);

    bool read(unsigned phy, unsigned reg, unsigned& value);
    bool write(unsigned phy, unsigned reg, unsigned value);

private:
    bool waitWhileBusy();

    MappedSection _section;
};

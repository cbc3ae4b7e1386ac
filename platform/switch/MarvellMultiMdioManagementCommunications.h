#pragma once

#include "switch/CpuMdioBus.h"
#include "switch/MarvellManagementCommunications.h"

class Application;

// A Marvell chip in multi-chip addressing mode on the CPU's MDIO bus: at its SMI address
// (the switch id) it offers a command and a data register through which every device register
// is reached.
class MarvellMultiMdioManagementCommunications : public MarvellManagementCommunications {
public:
    // Polls of the chip's busy bit before an access gives up.
    static constexpr unsigned statusPolls = 1000;

    MarvellMultiMdioManagementCommunications(Application& application, unsigned short switchId, bool testMode);

    bool read(MarvelRegisterValues& values) override;
    bool write(const MarvelRegisterValues& values) override;

    unsigned short getSwitchId() const { return _switchId; }

private:
    bool waitWhileBusy();

    CpuMdioBus _bus;
    unsigned short _switchId;
};

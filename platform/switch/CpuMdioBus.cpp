/*
 * Runs MDIO transfers through the CPU Ethernet controller's mapped registers: each access waits
 * until the bus is idle, issues the command, and waits again until it completes.
 */
#include "switch/CpuMdioBus.h"

#include "switch/SwitchRegisters.h"

CpuMdioBus::CpuMdioBus(SystemLogInterface& log, bool testMode) : _section(CpuMii::sectionName, log, testMode)
{
    _section.map(CpuMii::physicalAddress, CpuMii::length);
}

// False when a status read fails or the busy bit is still set after statusPolls reads.
bool CpuMdioBus::waitWhileBusy()
{
    for (unsigned poll = 0; poll < statusPolls; ++poll) {
        unsigned status = 0;
        if (!_section.get(CpuMii::status, status))
            return false;
        if (!(status & CpuMii::statusBusy))
            return true;
    }
    return false;
}

bool CpuMdioBus::read(unsigned phy, unsigned reg, unsigned& value)
{
    if (!waitWhileBusy() || !_section.set(CpuMii::command, CpuMii::commandWord(phy, reg, true)) || !waitWhileBusy())
        return false;
    unsigned data = 0;
    if (!_section.get(CpuMii::data, data))
        return false;
    value = data & 0xFFFF;
    return true;
}

// The data is loaded before the command word, which starts the transfer.
bool CpuMdioBus::write(unsigned phy, unsigned reg, unsigned value)
{
    return waitWhileBusy() && _section.set(CpuMii::data, value & 0xFFFF) &&
           _section.set(CpuMii::command, CpuMii::commandWord(phy, reg, false)) && waitWhileBusy();
}

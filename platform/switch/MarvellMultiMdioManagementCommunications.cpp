/*
 * Turns device-register reads and writes into accesses of the chip's SMI command and data
 * registers over the CPU MDIO bus. Each access waits for the busy bit to clear, issues the
 * command, and waits again, so the access is complete before its result is read or the next one
 * starts.
 */
#include "switch/MarvellMultiMdioManagementCommunications.h"

#include "framework/Application.h"
#include "switch/SwitchRegisters.h"

MarvellMultiMdioManagementCommunications::MarvellMultiMdioManagementCommunications(Application& application,
                                                                                 unsigned short switchId,
                                                                                 bool testMode)
    : _bus(application, testMode), _switchId(switchId)
{
}

bool MarvellMultiMdioManagementCommunications::waitWhileBusy()
{
    // Up to statusPolls (1000) reads of the command register; a failed bus read ends the wait at
    // once with false.
    for (unsigned poll = 0; poll < statusPolls; ++poll) {
        unsigned command = 0;
        if (!_bus.read(_switchId, Marvell::smiCommandRegister, command))
            return false;
        if (!(command & Marvell::smiBusy))
            return true;
    }
    return false;
}

bool MarvellMultiMdioManagementCommunications::read(MarvelRegisterValues& values)
{
    unsigned command = Marvell::smiCommand(values.deviceAddress, values.registerAddress, true);
    // The second wait lets the chip finish the read before the data register is fetched.
    if (!waitWhileBusy() || !_bus.write(_switchId, Marvell::smiCommandRegister, command) || !waitWhileBusy())
        return false;
    unsigned data = 0;
    if (!_bus.read(_switchId, Marvell::smiDataRegister, data))
        return false;
    values.value = static_cast<uint16_t>(data);
    return true;
}

bool MarvellMultiMdioManagementCommunications::write(const MarvelRegisterValues& values)
{
    unsigned command = Marvell::smiCommand(values.deviceAddress, values.registerAddress, false);
    // The data goes in first because writing the command starts the access.
    return waitWhileBusy() && _bus.write(_switchId, Marvell::smiDataRegister, values.value) &&
           _bus.write(_switchId, Marvell::smiCommandRegister, command) && waitWhileBusy();
}

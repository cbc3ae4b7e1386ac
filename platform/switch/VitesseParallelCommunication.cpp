/*
 * Drives the Vitesse chip's parallel CPU interface through a mapped register section. Every access
 * first waits for the previous command to finish. It then writes the three address registers, then
 * a command with the busy bit set, and polls until the chip clears that bit. A read takes the
 * answer from the data register afterwards; a write fills the data register beforehand.
 */
#include "switch/VitesseParallelCommunication.h"

#include "framework/Application.h"
#include "switch/SwitchRegisters.h"

VitesseParallelCommunication::VitesseParallelCommunication(Application& application, bool testMode)
    : _section(Vitesse::sectionName, application, testMode)
{
    _section.map(Vitesse::physicalAddress, Vitesse::length);
}

bool VitesseParallelCommunication::waitWhileBusy()
{
    // Gives up after statusPolls reads, or at once when a section read fails; either way the
    // result is false.
    for (unsigned poll = 0; poll < statusPolls; ++poll) {
        unsigned command = 0;
        if (!_section.get(Vitesse::piCommand, command))
            return false;
        if (!(command & Vitesse::piBusy))
            return true;
    }
    return false;
}

bool VitesseParallelCommunication::issue(const RegisterAddress& address, unsigned command)
{
    return _section.set(Vitesse::piBlock, address.block) && _section.set(Vitesse::piSubblock, address.subblock) &&
           _section.set(Vitesse::piRegister, address.address) &&
           _section.set(Vitesse::piCommand, Vitesse::piBusy | command) && waitWhileBusy();
}

bool VitesseParallelCommunication::read(const RegisterAddress& address, uint32_t& value)
{
    unsigned data = 0;
    if (!waitWhileBusy() || !issue(address, 0) || !_section.get(Vitesse::piData, data))
        return false;
    value = data;
    return true;
}

bool VitesseParallelCommunication::write(const RegisterAddress& address, uint32_t value)
{
    return waitWhileBusy() && _section.set(Vitesse::piData, value) && issue(address, Vitesse::piWrite);
}

/*
 * Drives a Marvell 88E6096 through its SMI link, with every chip access going through readRegister
 * and writeRegister. The VLAN table, statistics and PHY units are each run the same way: wait for
 * an operation register's busy bit to clear, load any data, write the operation with the busy bit
 * set, then wait again. readVlanTableCommand fills _vtuData and _vtuEntryRead, which readVlanTable
 * decodes later, so it must be called first. Failures in these sequences are logged through
 * timedOut, which returns false so callers can return it directly.
 */
#include "switch/MarvellSwitch.h"

#include "framework/Application.h"
#include "switch/SwitchRegisters.h"

#include <iomanip>

using namespace Marvell;

MarvellSwitch::MarvellSwitch(Application& application, unsigned switchId, unsigned numberOfPorts, bool testMode)
    : ManagedSwitch(application, switchId, numberOfPorts, maximumPorts, "88E6096", testMode),
      _smi(application, static_cast<unsigned short>(switchId), testMode)
{
}

bool MarvellSwitch::timedOut(const char* operation) const
{
    getApplication().error("MarvellSwitch::%s switch %u Status Timeout reached\n", operation, getSwitchId());
    return false;
}

bool MarvellSwitch::readRegister(unsigned device, unsigned reg, unsigned& value)
{
    MarvellManagementCommunications::MarvelRegisterValues values;
    values.deviceAddress = static_cast<uint16_t>(device);
    values.registerAddress = static_cast<uint16_t>(reg);
    if (!_smi.read(values))
        return false;
    value = values.value;
    return true;
}

bool MarvellSwitch::writeRegister(unsigned device, unsigned reg, unsigned value)
{
    MarvellManagementCommunications::MarvelRegisterValues values;
    values.deviceAddress = static_cast<uint16_t>(device);
    values.registerAddress = static_cast<uint16_t>(reg);
    values.value = static_cast<uint16_t>(value);
    return _smi.write(values);
}

// Uses the same polling bound as the SMI layer. A failed read also gives false, so callers cannot
// tell a bus failure from a busy bit that never clears.
bool MarvellSwitch::waitWhileBusy(unsigned device, unsigned reg, unsigned busy)
{
    for (unsigned poll = 0; poll < MarvellMultiMdioManagementCommunications::statusPolls; ++poll) {
        unsigned value = 0;
        if (!readRegister(device, reg, value))
            return false;
        if (!(value & busy))
            return true;
    }
    return false;
}

bool MarvellSwitch::readVlanTableCommand(unsigned vlan)
{
    _vtuEntryRead = false;
    // Ids above vtuVidMask cannot be put in the VID register, and the cached entry is already
    // marked unread.
    if (vlan > vtuVidMask)
        return false;
    // Get-next from the id before finds the VLAN itself when it exists.
    unsigned before = (vlan + vtuVidMask) & vtuVidMask;
    // The sum wraps within the mask, so vlan 0 starts the search from vtuVidMask itself.
    if (!waitWhileBusy(global1Device, vtuOperation, vtuBusy) || !writeRegister(global1Device, vtuVid, before) ||
        !writeRegister(global1Device, vtuOperation, vtuBusy | (vtuOpGetNext << vtuOpShift)) ||
        !waitWhileBusy(global1Device, vtuOperation, vtuBusy))
        return timedOut("readVlanTableCommand");
    unsigned found = 0;
    if (!readRegister(global1Device, vtuVid, found))
        return timedOut("readVlanTableCommand");
    // An entry that is not valid or carries a different id means the VLAN is absent, which returns
    // false without an error log.
    if (!(found & vtuVidValid) || (found & vtuVidMask) != vlan)
        return false;
    for (unsigned i = 0; i < vtuDataRegisters; ++i) {
        unsigned data = 0;
        if (!readRegister(global1Device, vtuData0 + i, data))
            return timedOut("readVlanTableCommand");
        _vtuData[i] = static_cast<uint16_t>(data);
    }
    // This is set only after every data register was read, so readVlanTable never decodes a
    // half-filled entry.
    _vtuEntryRead = true;
    return true;
}

bool MarvellSwitch::readVlanTable(std::map<unsigned, VtuEgressState>& table) const
{
    if (!_vtuEntryRead)
        return false;
    table.clear();
    for (unsigned port = 0; port < getNumberOfPorts(); ++port) {
        // Each port takes four bits, in register port / vtuDataPortsPerRegister at shift (port %
        // vtuDataPortsPerRegister) * 4, and only the low two hold the state. For example, with
        // four ports per register, port 5 is bits 4 to 5 of the second word.
        unsigned word = _vtuData[port / vtuDataPortsPerRegister];
        unsigned shift = (port % vtuDataPortsPerRegister) * 4;
        table[port] = static_cast<VtuEgressState>((word >> shift) & 3u);
    }
    return true;
}

bool MarvellSwitch::writeVlan(unsigned vlan, const VlanMembers& members)
{
    if (vlan > vtuVidMask)
        return false;
    std::array<unsigned, vtuDataRegisters> data{};
    // Every slot up to maximumPorts is coded, so ports not listed, including those beyond this
    // switch's port count, become notMember (3). A listed port the switch lacks aborts before any
    // register is written.
    for (unsigned port = 0; port < maximumPorts; ++port) {
        unsigned state = notMember;
        auto member = members.find(port);
        if (member != members.end()) {
            if (!hasPort(port))
                return refusePort("MarvellSwitch::writeVlan", port);
            state = static_cast<unsigned>(member->second);
        }
        data[port / vtuDataPortsPerRegister] |= state << ((port % vtuDataPortsPerRegister) * 4);
    }
    if (!waitWhileBusy(global1Device, vtuOperation, vtuBusy))
        return timedOut("writeVlan");
    for (unsigned i = 0; i < vtuDataRegisters; ++i) {
        if (!writeRegister(global1Device, vtuData0 + i, data[i]))
            return timedOut("writeVlan");
    }
    // The entry is stored by setting vtuVidValid with the id and issuing load-purge. The data
    // registers must already be loaded when this operation starts.
    if (!writeRegister(global1Device, vtuVid, vtuVidValid | vlan) ||
        !writeRegister(global1Device, vtuOperation, vtuBusy | (vtuOpLoadPurge << vtuOpShift)) ||
        !waitWhileBusy(global1Device, vtuOperation, vtuBusy))
        return timedOut("writeVlan");
    return true;
}

bool MarvellSwitch::setupPort(unsigned port, unsigned speed, unsigned duplex, bool flowControl, bool link)
{
    if (!hasPort(port))
        return refusePort("MarvellSwitch::setupPort", port);
    // The speed code is ORed into the register value as it stands, so only codes up to speed1000
    // are accepted.
    if (speed > ManagedSwitchPort::speed1000) {
        getApplication().error("MarvellSwitch::setupPort unknown speed code %u\n", speed);
        return false;
    }
    // Duplex, link and flow control are always forced; only their values come from the arguments.
    unsigned value = pcsForcedLink | pcsForcedDuplex | pcsForcedFlowControl | speed;
    value |= link ? pcsLinkValue : 0;
    value |= duplex == ManagedSwitchPort::fullDuplex ? pcsDuplexValue : 0;
    value |= flowControl ? pcsFlowControlValue : 0;
    getApplication().debug(2, "MarvellSwitch::setupPort switch %u port %u speed %s duplex %s flow %d link %d\n",
                           getSwitchId(), port, speedName(speed),
                           duplex == ManagedSwitchPort::fullDuplex ? "full" : "half", flowControl, link);
    if (!writeRegister(portDevice(port), portPhysicalControl, value))
        return timedOut("setupPort");
    return true;
}

bool MarvellSwitch::setPortLink(unsigned port, bool link)
{
    if (!hasPort(port))
        return refusePort("MarvellSwitch::setPortLink", port);
    unsigned value = 0;
    if (!readRegister(portDevice(port), portPhysicalControl, value))
        return timedOut("setPortLink");
    // Read-modify-write keeps the fields setupPort wrote and clears only the link value, then
    // forces link and sets the new value.
    value = (value & ~pcsLinkValue) | pcsForcedLink | (link ? pcsLinkValue : 0);
    if (!writeRegister(portDevice(port), portPhysicalControl, value))
        return timedOut("setPortLink");
    return true;
}

bool MarvellSwitch::runStatsOperation(unsigned operation, unsigned argument)
{
    // The argument is ORed into the operation word, so callers pass it already shifted into place.
    return waitWhileBusy(global1Device, statsOperation, statsBusy) &&
           writeRegister(global1Device, statsOperation, statsBusy | (operation << statsOpShift) | argument) &&
           waitWhileBusy(global1Device, statsOperation, statsBusy);
}

bool MarvellSwitch::dumpPortStatistics(unsigned port, std::ostream& out)
{
    if (!hasPort(port))
        return refusePort("MarvellSwitch::dumpPortStatistics", port);
    // The port field holds port + 1, so port 0 is sent as 1 << statsPortShift.
    if (!runStatsOperation(statsOpCapturePort, (port + 1) << statsPortShift))
        return timedOut("dumpPortStatistics");
    // After the capture, each counter is selected by its pointer and its two halves are read. A
    // failure stops the dump, leaving the earlier lines already in out.
    for (const Counter& counter : counters) {
        unsigned high = 0;
        unsigned low = 0;
        if (!runStatsOperation(statsOpReadCounter, counter.pointer) ||
            !readRegister(global1Device, statsCounterHigh, high) || !readRegister(global1Device, statsCounterLow, low))
            return timedOut("dumpPortStatistics");
        // The halves form one 32-bit value; for example, high 1 and low 2 print as 65538. The name
        // is padded left-aligned to 16 columns.
        out << "# " << std::left << std::setw(16) << counter.name << std::right << " : " << ((high << 16) | low)
            << "\n";
    }
    return true;
}

bool MarvellSwitch::resetPortStatistics(unsigned port)
{
    if (!hasPort(port))
        return refusePort("MarvellSwitch::resetPortStatistics", port);
    if (!runStatsOperation(statsOpFlushPort, (port + 1) << statsPortShift))
        return timedOut("resetPortStatistics");
    return true;
}

bool MarvellSwitch::writePhyRegister(unsigned phy, unsigned reg, unsigned value)
{
    // PHY address and register are five-bit fields; out-of-range values return false without a
    // log.
    if (phy > 0x1F || reg > 0x1F)
        return false;
    // On a write, the data register is loaded before the command, because the command starts the
    // access.
    if (!waitWhileBusy(global2Device, phyCommand, phyBusy) || !writeRegister(global2Device, phyData, value) ||
        !writeRegister(global2Device, phyCommand, phyCommandWord(phy, reg, false)) ||
        !waitWhileBusy(global2Device, phyCommand, phyBusy))
        return timedOut("writePhyRegister");
    return true;
}

bool MarvellSwitch::readPhyRegister(unsigned phy, unsigned reg, unsigned& value)
{
    if (phy > 0x1F || reg > 0x1F)
        return false;
    // On a read, the command comes first, and the data register is read only after the busy bit
    // clears again.
    if (!waitWhileBusy(global2Device, phyCommand, phyBusy) ||
        !writeRegister(global2Device, phyCommand, phyCommandWord(phy, reg, true)) ||
        !waitWhileBusy(global2Device, phyCommand, phyBusy) || !readRegister(global2Device, phyData, value))
        return timedOut("readPhyRegister");
    return true;
}

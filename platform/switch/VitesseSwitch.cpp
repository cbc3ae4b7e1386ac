/*
 * Implements the ManagedSwitch operations for the Vitesse chip as register reads and writes over
 * the parallel bus, each addressed by block, subblock and register. Port settings and counters
 * live in the port block, with the port number as subblock. The VLAN table and PHY access go
 * through indirect command registers in the analyzer and MII management blocks, which are polled
 * until idle. Bus failures are logged as time-outs and give false, and ports the switch lacks go
 * to refusePort before any access.
 */
#include "switch/VitesseSwitch.h"

#include "framework/Application.h"
#include "switch/SwitchRegisters.h"

#include <iomanip>

using namespace Vitesse;

VitesseSwitch::VitesseSwitch(Application& application, unsigned switchId, unsigned numberOfPorts, bool testMode)
    : ManagedSwitch(application, switchId, numberOfPorts, maximumPorts, "VSC7390", testMode), _bus(application, testMode)
{
}

// Logs the failed operation and returns false, so that callers can end with return timedOut(...).
bool VitesseSwitch::timedOut(const char* operation) const
{
    getApplication().error("VitesseSwitch::%s switch %u Status Timeout reached\n", operation, getSwitchId());
    return false;
}

bool VitesseSwitch::read(unsigned block, unsigned subblock, unsigned reg, unsigned& value)
{
    VitesseParallelCommunication::RegisterAddress address;
    address.block = static_cast<uint16_t>(block);
    address.subblock = static_cast<uint16_t>(subblock);
    address.address = static_cast<uint16_t>(reg);
    uint32_t data = 0;
    if (!_bus.read(address, data))
        return false;
    value = data;
    return true;
}

bool VitesseSwitch::write(unsigned block, unsigned subblock, unsigned reg, unsigned value)
{
    VitesseParallelCommunication::RegisterAddress address;
    address.block = static_cast<uint16_t>(block);
    address.subblock = static_cast<uint16_t>(subblock);
    address.address = static_cast<uint16_t>(reg);
    return _bus.write(address, value);
}

// Polls until the command field reads idle; access then holds that last word, whose upper bits
// carry the port mask.
bool VitesseSwitch::waitForVlanAccess(unsigned& access)
{
    for (unsigned poll = 0; poll < VitesseParallelCommunication::statusPolls; ++poll) {
        if (!read(analyzerBlock, 0, vlanAccess, access))
            return false;
        if ((access & vlanCommandMask) == vlanCommandIdle)
            return true;
    }
    return false;
}

bool VitesseSwitch::readVlanMask(unsigned vlan, unsigned& mask)
{
    // VLAN ids are 12 bits; 0x1000 and above are refused without a log.
    if (vlan > 0xFFF)
        return false;
    unsigned access = 0;
    if (!write(analyzerBlock, 0, vlanIndex, vlan) || !write(analyzerBlock, 0, vlanAccess, vlanCommandRead) ||
        !waitForVlanAccess(access))
        return timedOut("readVlanMask");
    // Bits 2 and up of the idle access word are the mask, one bit per port: an access word of 0x1C
    // gives mask 0x7, that is ports 0 to 2.
    mask = (access >> vlanMaskShift) & vlanPortMask;
    // An empty VLAN gives false, as a failure does, but here mask is set to 0.
    return mask != 0;
}

bool VitesseSwitch::writeVlan(unsigned vlan, const VlanMembers& members)
{
    if (vlan > 0xFFF)
        return false;
    unsigned mask = 0;
    // Every member must be a port of this switch; the first one that is not ends the call before
    // anything reaches the chip.
    for (const auto& member : members) {
        if (!hasPort(member.first))
            return refusePort("VitesseSwitch::writeVlan", member.first);
        // Members on ports 0 and 3 give mask 0x9, written as (0x9 << 2) | 2 = 0x26 together with
        // the write command.
        mask |= 1u << member.first;
    }
    unsigned access = 0;
    if (!write(analyzerBlock, 0, vlanIndex, vlan) ||
        !write(analyzerBlock, 0, vlanAccess, (mask << vlanMaskShift) | vlanCommandWrite) || !waitForVlanAccess(access))
        return timedOut("writeVlan");
    return true;
}

bool VitesseSwitch::setupPort(unsigned port, unsigned speed, unsigned duplex, bool flowControl, bool link)
{
    if (!hasPort(port))
        return refusePort("VitesseSwitch::setupPort", port);
    if (speed > ManagedSwitchPort::speed1000) {
        getApplication().error("VitesseSwitch::setupPort unknown speed code %u\n", speed);
        return false;
    }
    unsigned value = speed;
    // Any duplex value other than fullDuplex configures half duplex.
    value |= duplex == ManagedSwitchPort::fullDuplex ? macFullDuplex : 0;
    value |= flowControl ? macFlowControl : 0;
    value |= link ? macLinkUp : 0;
    getApplication().debug(2, "VitesseSwitch::setupPort port %u speed %s duplex %s flow %d link %d\n", port,
                           speedName(speed), duplex == ManagedSwitchPort::fullDuplex ? "full" : "half", flowControl,
                           link);
    if (!write(portBlock, port, macConfig, value))
        return timedOut("setupPort");
    return true;
}

bool VitesseSwitch::setPortLink(unsigned port, bool link)
{
    if (!hasPort(port))
        return refusePort("VitesseSwitch::setPortLink", port);
    unsigned value = 0;
    // Read-modify-write keeps the speed, duplex and flow-control bits, so that only the link bit
    // changes.
    if (!read(portBlock, port, macConfig, value) ||
        !write(portBlock, port, macConfig, link ? (value | macLinkUp) : (value & ~macLinkUp)))
        return timedOut("setPortLink");
    return true;
}

bool VitesseSwitch::dumpPortStatistics(unsigned port, std::ostream& out)
{
    if (!hasPort(port))
        return refusePort("VitesseSwitch::dumpPortStatistics", port);
    for (unsigned counter = 0; counter < counterCount; ++counter) {
        unsigned value = 0;
        // Counters sit at consecutive registers from counterBase in counterNames order; a failed
        // read stops the dump, and the lines already written stay in out.
        if (!read(portBlock, port, counterBase + counter, value))
            return timedOut("dumpPortStatistics");
        out << "# " << std::left << std::setw(16) << counterNames[counter] << std::right << " : " << value << "\n";
    }
    return true;
}

bool VitesseSwitch::resetPortStatistics(unsigned port)
{
    if (!hasPort(port))
        return refusePort("VitesseSwitch::resetPortStatistics", port);
    if (!write(portBlock, port, counterClear, 1))
        return timedOut("resetPortStatistics");
    return true;
}

bool VitesseSwitch::waitForMiim()
{
    for (unsigned poll = 0; poll < VitesseParallelCommunication::statusPolls; ++poll) {
        unsigned status = 0;
        if (!read(miimBlock, 0, miimStatus, status))
            return false;
        if (!(status & miimBusy))
            return true;
    }
    return false;
}

bool VitesseSwitch::writePhyRegister(unsigned phy, unsigned reg, unsigned value)
{
    if (phy > 0x1F || reg > 0x1F)
        return false;
    // Waits before the command so that an earlier PHY access can finish, and again afterwards so
    // that this write has completed when true is returned.
    if (!waitForMiim() || !write(miimBlock, 0, miimCommand, miimCommandWord(phy, reg, false, value)) ||
        !waitForMiim())
        return timedOut("writePhyRegister");
    return true;
}

bool VitesseSwitch::readPhyRegister(unsigned phy, unsigned reg, unsigned& value)
{
    if (phy > 0x1F || reg > 0x1F)
        return false;
    unsigned data = 0;
    if (!waitForMiim() || !write(miimBlock, 0, miimCommand, miimCommandWord(phy, reg, true, 0)) || !waitForMiim() ||
        !read(miimBlock, 0, miimData, data))
        return timedOut("readPhyRegister");
    // A set read-failed flag gives false without a log and leaves value unchanged; otherwise the
    // low 16 bits are the PHY register.
    if (data & miimReadFailed)
        return false;
    value = data & 0xFFFF;
    return true;
}

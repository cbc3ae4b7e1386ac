#pragma once

#include <cstdint>

// Register maps of the switch-chip management paths, shared by the access classes and the
// simulator's chip models.

// The CPU Ethernet controller's MII management registers: the MDIO bus that reaches the
// Marvell switch (multi-chip addressing) and PHYs.
namespace CpuMii {
constexpr const char* sectionName = "MiiAccess";
constexpr unsigned physicalAddress = 0x80010000;
constexpr unsigned length = 48;
constexpr unsigned command = 16;
constexpr unsigned data = 20;
constexpr unsigned status = 24;
constexpr unsigned statusBusy = 1u << 0;
constexpr unsigned commandRead = 0x8000;
constexpr unsigned commandWrite = 0x4000;

constexpr unsigned commandWord(unsigned phy, unsigned reg, bool read)
{
    return ((phy & 0x1F) << 5) | (reg & 0x1F) | ((reg & 0x60) << 3) | (read ? commandRead : commandWrite);
}
constexpr unsigned phyOf(unsigned command) { return (command >> 5) & 0x1F; }
constexpr unsigned registerOf(unsigned command) { return (command & 0x1F) | ((command >> 3) & 0x60); }
}  // namespace CpuMii

// Marvell 88E6096 in multi-chip addressing mode: at its SMI address the chip answers with an
// indirect command register and a data register; device addresses select its PHYs, ports and
// global register sets.
namespace Marvell {
constexpr unsigned smiCommandRegister = 0;
constexpr unsigned smiDataRegister = 1;
constexpr unsigned smiBusy = 1u << 15;
constexpr unsigned smiClause22 = 1u << 12;
constexpr unsigned smiOpWrite = 1u << 10;
constexpr unsigned smiOpRead = 2u << 10;
constexpr unsigned smiOpMask = 3u << 10;

constexpr unsigned smiCommand(unsigned device, unsigned reg, bool read)
{
    return smiBusy | smiClause22 | (read ? smiOpRead : smiOpWrite) | ((device & 0x1F) << 5) | (reg & 0x1F);
}
constexpr unsigned smiDevice(unsigned command) { return (command >> 5) & 0x1F; }
constexpr unsigned smiRegister(unsigned command) { return command & 0x1F; }

constexpr unsigned maximumPorts = 11;
constexpr unsigned portDevice(unsigned port) { return 0x10 + port; }
constexpr unsigned global1Device = 0x1B;
constexpr unsigned global2Device = 0x1C;

// Port registers.
constexpr unsigned portPhysicalControl = 0x01;
constexpr unsigned pcsFlowControlValue = 1u << 7;
constexpr unsigned pcsForcedFlowControl = 1u << 6;
constexpr unsigned pcsLinkValue = 1u << 5;
constexpr unsigned pcsForcedLink = 1u << 4;
constexpr unsigned pcsDuplexValue = 1u << 3;
constexpr unsigned pcsForcedDuplex = 1u << 2;
constexpr unsigned pcsSpeedMask = 3u;
constexpr unsigned portDefaultVlan = 0x07;
constexpr unsigned portControl2 = 0x08;
constexpr unsigned control2Dot1qSecure = 3u << 10;

// Global 1: VLAN translation unit and statistics.
constexpr unsigned vtuOperation = 0x05;
constexpr unsigned vtuBusy = 1u << 15;
constexpr unsigned vtuOpShift = 12;
constexpr unsigned vtuOpMask = 7u << vtuOpShift;
constexpr unsigned vtuOpFlushAll = 1;
constexpr unsigned vtuOpLoadPurge = 3;
constexpr unsigned vtuOpGetNext = 4;
constexpr unsigned vtuVid = 0x06;
constexpr unsigned vtuVidValid = 1u << 12;
constexpr unsigned vtuVidMask = 0xFFF;
constexpr unsigned vtuData0 = 0x07;  // ports 0 to 3, four bits each
constexpr unsigned vtuDataPortsPerRegister = 4;
constexpr unsigned vtuDataRegisters = 3;

constexpr unsigned statsOperation = 0x1D;
constexpr unsigned statsBusy = 1u << 15;
constexpr unsigned statsOpShift = 12;
constexpr unsigned statsOpMask = 7u << statsOpShift;
constexpr unsigned statsOpFlushPort = 2;
constexpr unsigned statsOpReadCounter = 4;
constexpr unsigned statsOpCapturePort = 5;
constexpr unsigned statsPortShift = 5;  // the port number plus one
constexpr unsigned statsPointerMask = 0x1F;
constexpr unsigned statsCounterHigh = 0x1E;
constexpr unsigned statsCounterLow = 0x1F;

// Counters the statistics dump shows: pointer and name.
struct Counter {
    unsigned pointer;
    const char* name;
};
constexpr Counter counters[] = {
    {0x00, "InGoodOctets"}, {0x04, "InUnicasts"},  {0x06, "InBroadcasts"}, {0x07, "InMulticasts"},
    {0x16, "InPause"},      {0x1C, "InFCSErr"},    {0x0E, "OutOctets"},    {0x10, "OutUnicasts"},
    {0x13, "OutBroadcasts"}, {0x12, "OutMulticasts"}, {0x15, "OutPause"},  {0x1E, "Collisions"},
};
constexpr unsigned counterCount = sizeof(counters) / sizeof(counters[0]);

// Global 2: PHY access behind the chip.
constexpr unsigned phyCommand = 0x18;
constexpr unsigned phyData = 0x19;
constexpr unsigned phyBusy = 1u << 15;
constexpr unsigned phyCommandWord(unsigned phy, unsigned reg, bool read)
{
    return smiCommand(phy, reg, read);
}
}  // namespace Marvell

// Vitesse VSC7390 behind a parallel interface on the CPU bus: the address is written in three
// registers, then a command whose busy bit the chip clears when done.
namespace Vitesse {
constexpr const char* sectionName = "VSC7390_PI";
constexpr unsigned physicalAddress = 0x60100000;
constexpr unsigned length = 0x20;
constexpr unsigned piBlock = 0x00;
constexpr unsigned piSubblock = 0x04;
constexpr unsigned piRegister = 0x08;
constexpr unsigned piData = 0x0C;
constexpr unsigned piCommand = 0x10;
constexpr unsigned piBusy = 1u << 31;
constexpr unsigned piWrite = 1u << 0;

constexpr unsigned maximumPorts = 24;

// Block 1: one subblock per port.
constexpr unsigned portBlock = 1;
constexpr unsigned macConfig = 0x00;
constexpr unsigned macSpeedMask = 3u;
constexpr unsigned macFullDuplex = 1u << 2;
constexpr unsigned macFlowControl = 1u << 3;
constexpr unsigned macLinkUp = 1u << 4;
constexpr unsigned counterClear = 0x3F;
constexpr unsigned counterBase = 0x40;
constexpr const char* counterNames[] = {"RxOctets", "RxFrames", "RxCrcErrors", "TxOctets", "TxFrames", "TxCollisions"};
constexpr unsigned counterCount = sizeof(counterNames) / sizeof(counterNames[0]);

// Block 2: the analyzer and its VLAN table.
constexpr unsigned analyzerBlock = 2;
constexpr unsigned vlanAccess = 0xD0;
constexpr unsigned vlanCommandMask = 3u;
constexpr unsigned vlanCommandIdle = 0;
constexpr unsigned vlanCommandRead = 1;
constexpr unsigned vlanCommandWrite = 2;
constexpr unsigned vlanMaskShift = 2;
constexpr unsigned vlanPortMask = (1u << maximumPorts) - 1;
constexpr unsigned vlanIndex = 0xE0;

// Block 3: MII management of the PHYs behind the chip.
constexpr unsigned miimBlock = 3;
constexpr unsigned miimStatus = 0x00;
constexpr unsigned miimBusy = 1u << 3;
constexpr unsigned miimCommand = 0x02;
constexpr unsigned miimRead = 1u << 26;
constexpr unsigned miimCommandWord(unsigned phy, unsigned reg, bool read, unsigned value)
{
    return (read ? miimRead : 0) | ((phy & 0x1F) << 21) | ((reg & 0x1F) << 16) | (value & 0xFFFF);
}
constexpr unsigned miimData = 0x03;
constexpr unsigned miimReadFailed = 1u << 16;
}  // namespace Vitesse

#pragma once

#include "switch/ManagedSwitch.h"
#include "switch/MarvellMultiMdioManagementCommunications.h"

#include <array>
#include <cstdint>
#include <map>

// The Marvell 88E6096, reached by its SMI address (the switch id).
class MarvellSwitch : public ManagedSwitch {
public:
    // A port's place in a VLAN table entry, as the chip codes it.
    enum VtuEgressState {
        memberEgressUnmodified = 0,
        memberEgressUntagged = 1,
        memberEgressTagged = 2,
        notMember = 3,
    };

    MarvellSwitch(Application& application, unsigned switchId, unsigned numberOfPorts, bool testMode);

    // Reads the VLAN's table entry; true when the VLAN exists. The entry is kept for
    // readVlanTable.
    bool readVlanTableCommand(unsigned vlan);
    // The egress state of every port in the entry read last; false when none was read.
    bool readVlanTable(std::map<unsigned, VtuEgressState>& table) const;

    bool setupPort(unsigned port, unsigned speed, unsigned duplex, bool flowControl, bool link) override;
    bool setPortLink(unsigned port, bool link) override;
    bool dumpPortStatistics(unsigned port, std::ostream& out) override;
    bool resetPortStatistics(unsigned port) override;
    bool writePhyRegister(unsigned phy, unsigned reg, unsigned value) override;
    bool readPhyRegister(unsigned phy, unsigned reg, unsigned& value) override;
    bool writeVlan(unsigned vlan, const VlanMembers& members) override;

private:
    bool readRegister(unsigned device, unsigned reg, unsigned& value);
    bool writeRegister(unsigned device, unsigned reg, unsigned value);
    // Waits until the busy bit of a global register clears.
    bool waitWhileBusy(unsigned device, unsigned reg, unsigned busy);
    bool runStatsOperation(unsigned operation, unsigned argument);
    bool timedOut(const char* operation) const;

    MarvellMultiMdioManagementCommunications _smi;
    bool _vtuEntryRead = false;
    std::array<uint16_t, 3> _vtuData{};
};

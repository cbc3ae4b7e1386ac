#pragma once

#include "switch/ManagedSwitch.h"
#include "switch/VitesseParallelCommunication.h"

// The Vitesse VSC7390 on the CPU's parallel bus.
class VitesseSwitch : public ManagedSwitch {
public:
    VitesseSwitch(Application& application, unsigned switchId, unsigned numberOfPorts, bool testMode);

    // True when the VLAN has members; bit n of mask set when port n is one.
    bool readVlanMask(unsigned vlan, unsigned& mask);

    bool setupPort(unsigned port, unsigned speed, unsigned duplex, bool flowControl, bool link) override;
    bool setPortLink(unsigned port, bool link) override;
    bool dumpPortStatistics(unsigned port, std::ostream& out) override;
    bool resetPortStatistics(unsigned port) override;
    bool writePhyRegister(unsigned phy, unsigned reg, unsigned value) override;
    bool readPhyRegister(unsigned phy, unsigned reg, unsigned& value) override;
    bool writeVlan(unsigned vlan, const VlanMembers& members) override;

private:
    bool read(unsigned block, unsigned subblock, unsigned reg, unsigned& value);
    bool write(unsigned block, unsigned subblock, unsigned reg, unsigned value);
    bool waitForVlanAccess(unsigned& access);
    bool waitForMiim();
    bool timedOut(const char* operation) const;

    VitesseParallelCommunication _bus;
};

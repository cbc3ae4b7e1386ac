#pragma once

#include "tools/common/ServiceTool.h"

#include <memory>
#include <ostream>

class ManagedSwitch;

// Prints the VLAN table of one of the unit's switch chips: the Marvell 88E6096 (vlanpeek, the
// egress state of every port) or the Vitesse VSC7390 (vscvlan, membership of every port).
class Vlanpeek : public ServiceTool {
public:
    enum Chip { marvell, vitesse };

    Vlanpeek(int argc, char** argv, Chip chip);
    ~Vlanpeek() override;

    void displayUsage() override;
    void run() override;

private:
    // Prints the VLAN's block when it exists; false when it does not.
    bool printVlan(unsigned vlan, std::ostream& out);
    static void printBlock(unsigned vlan, const std::vector<std::pair<unsigned, unsigned>>& ports, std::ostream& out);

    Chip _chip;
    std::unique_ptr<ManagedSwitch> _switch;
};

#pragma once

#include "tools/common/ServiceTool.h"

// Prints the port statistics of a switch chip: the Marvell 88E6096 (mvstats, which can also
// reset them) or the Vitesse VSC7390 (vscstats).
class PortStatistics : public ServiceTool {
public:
    enum Chip { marvell, vitesse };

    PortStatistics(int argc, char** argv, Chip chip);

    void displayUsage() override;
    void run() override;

private:
    Chip _chip;
};

#pragma once

#include "tools/common/ServiceTool.h"

// Reads registers of a Marvell switch chip on the multi-chip management bus, or writes one.
class Smireg : public ServiceTool {
public:
    Smireg(int argc, char** argv);

    void displayUsage() override;
    void run() override;
};

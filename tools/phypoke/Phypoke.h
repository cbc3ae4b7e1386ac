#pragma once

#include "tools/common/ServiceTool.h"

// Reads the 32 registers of a PHY on the CPU's MII bus, or writes one and reads it back.
class Phypoke : public ServiceTool {
public:
    Phypoke(int argc, char** argv);

    void displayUsage() override;
    void run() override;
};

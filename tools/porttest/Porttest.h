#pragma once

#include "tools/common/ServiceTool.h"

// Brings up the eight STRAND ports 8 to 15 of the Vitesse switch and their PHYs.
class Porttest : public ServiceTool {
public:
    Porttest(int argc, char** argv);

    void run() override;
};

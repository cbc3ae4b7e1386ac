#pragma once

#include "tools/common/ServiceTool.h"

// Sets speed, duplex, flow control and link of one port of either switch chip, or its link alone.
class Portset : public ServiceTool {
public:
    Portset(int argc, char** argv);

    void displayUsage() override;
    void run() override;
};

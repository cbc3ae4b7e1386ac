#pragma once

#include "framework/ThreadedApplication.h"

#include <string>

// Applies the routing description to the switch chips and PHYs once, then stays until signalled.
class StaticSwitchSetup : public ThreadedApplication {
public:
    StaticSwitchSetup(int argc, char** argv);

    void displayUsage() override;
    void run() override;

private:
    std::string _xmlDirectory;
};

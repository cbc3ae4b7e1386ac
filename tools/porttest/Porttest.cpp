#include "tools/porttest/Porttest.h"

#include "switch/VitesseSwitch.h"

#include <iostream>

Porttest::Porttest(int argc, char** argv) : ServiceTool(argc, argv, "porttest") {}

void Porttest::run()
{
    VitesseSwitch vitesse(*this, 0, 24, isTestMode());
    notice("Setting up STRAND Ports and PHYs\n");
    for (unsigned port = 8; port <= 15; ++port) {
        // Register 24 and its value belong to the PHY; the tool only writes them.
        if (!vitesse.writePhyRegister(port, 24, 0xA342) ||
            !vitesse.getPort(port)->setup(ManagedSwitchPort::speed100, ManagedSwitchPort::fullDuplex, true, true)) {
            std::cout << "Status Timeout reached" << std::endl;
            setExitStatus(1);
        }
    }
}

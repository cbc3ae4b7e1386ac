#pragma once

#include "libhwmap/RegisterModels.h"

#include <string>
#include <utility>
#include <vector>

// Models of the switch chips behind their management paths: the CPU's MDIO bus with the
// Marvell 88E6096 at its SMI address and plain PHYs elsewhere, and the Vitesse VSC7390's
// parallel interface. The chips' registers, VLAN tables, counters and PHYs live in PortSimState.
class SwitchModels {
public:
    static constexpr unsigned marvellSmiAddress = 2;

    // The sections modelled here, each with its model's factory.
    static std::vector<std::pair<std::string, RegisterModels::Factory>> models();
    static void registerModels();
    static void unregisterModels();
};

#pragma once

#include "libhwmap/RegisterModel.h"
#include "libhwmap/RegisterModels.h"

#include <string>
#include <utility>
#include <vector>

// Models of the FPGA's AES50 port sets, AES50 ports, snake port set and snake ports, answering
// from PortSimState and mirroring what the unit writes into it.
class PortModels {
public:
    // Registers the models under the section names of FpgaRegisters.h (first set, eight ports).
    // The sections modelled here, each with its model's factory.
    static std::vector<std::pair<std::string, RegisterModels::Factory>> models();
    static void registerModels();
    static void unregisterModels();
};

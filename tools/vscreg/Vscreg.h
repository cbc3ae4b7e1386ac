#pragma once

#include "tools/common/ServiceTool.h"

// Reads registers of the Vitesse switch chip, or writes one.
class Vscreg : public ServiceTool {
public:
    Vscreg(int argc, char** argv);

    void displayUsage() override;
    void run() override;

private:
    // The option as a hexadecimal number of at most 16 bits; refusal with the given text.
    uint16_t address(const std::string& name, const std::string& notHexadecimal);
};

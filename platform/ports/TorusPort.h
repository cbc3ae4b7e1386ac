#pragma once

#include "ports/AudioPort.h"
#include "ports/FpgaFibreModule.h"

#include <memory>

class TorusPorts;

// A snake port: its link, its PLL mode and, where fitted, its fibre module.
class TorusPort : public AudioPort {
public:
    TorusPort(TorusPorts& portSet, const std::string& name, AudioConfiguration::SampleRate sampleRate,
              const ManagedSwitchPorts& switchPorts, const Phys& phys, unsigned portNumber,
              std::unique_ptr<MappedSection> section, bool testMode);

    TorusPorts& getPortSet() const { return _portSet; }

    // Reads the link status from the FPGA into isGood and isStable.
    void getStatus();
    // Audio sync on the snake.
    bool isGood() const { return _good; }
    // Good, and it has held.
    bool isStable() const { return _stable; }

    void setupPllToOpticalMode();
    void setupPllToCopperMode();

    // Null when the port has no fibre module.
    FpgaFibreModule* getFibreModule() const { return _fibreModule.get(); }
    void fitFibreModule();

private:
    TorusPorts& _portSet;
    bool _good = false;
    bool _stable = false;
    std::unique_ptr<FpgaFibreModule> _fibreModule;
};

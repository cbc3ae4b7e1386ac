#pragma once

#include <string>
#include <vector>

// The hardware a program drives, composed in one place that the build chooses: on the unit the
// hardware is real and there is nothing to compose; a host build composes the simulated unit
// (sim/SimulatedUnit.cpp). Programs call this and never name the simulator.
class UnitHardware {
public:
    // In test mode, gives the register sections their hardware models; call it before any
    // section is mapped. Outside test mode nothing changes.
    static void compose(bool testMode);
    // The register sections that have a hardware model in test mode; none on the unit.
    static std::vector<std::string> modelledSections();
};

#pragma once

#include <memory>
#include <string>
#include <vector>

class MtdBackend;
class NetworkInterfaceBackend;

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
    // The flash MTD devices are opened on when it is not the unit's own: under a unit root in a
    // host build, the simulated flash in it. Null means the kernel's MTD devices. Its source
    // stands apart (unitflash), so the flash layer links it without the register models.
    static std::shared_ptr<MtdBackend> flash();
    // The interfaces network snapshots show and change when they are not the system's own: in a
    // host build's test mode, the simulated unit's interface table. Null means the system's own.
    // Its source stands apart too (unitnetwork), for the network layer.
    static std::shared_ptr<NetworkInterfaceBackend> network(bool testMode);
};

#pragma once

#include "mtd/MtdBackend.h"
#include "mtd/MtdDevice.h"

#include <memory>
#include <string>
#include <vector>

// The unit's MTD devices, from the MTD table ("/proc/mtd"), found by their partition labels.
//
// On the unit these are the kernel's MTD character devices; on a PC under a unit root
// (ZENTAR_ROOT) the simulated flash of that root. Test mode never reaches a real device: without
// a unit root it is refused.
class Mtd {
public:
    explicit Mtd(const std::string& table = "/proc/mtd", bool testMode = false);
    virtual ~Mtd() = default;
    Mtd(const Mtd&) = delete;
    Mtd& operator=(const Mtd&) = delete;

    // The device whose label equals the text, or null. Devices live as long as the Mtd.
    MtdDevice* getDeviceByLabel(const std::string& label) const;
    const std::vector<std::unique_ptr<MtdDevice>>& getDevices() const { return _devices; }
    // The size of the whole flash: the largest device (on the unit the kernel's whole-flash device).
    uint32_t getFlashSize() const;

private:
    std::shared_ptr<MtdBackend> _backend;
    std::vector<std::unique_ptr<MtdDevice>> _devices;
};

#pragma once

#include "mtd/MtdBackend.h"
#include "sim/SimulatedFlash.h"

// The MTD devices of a unit root: "/dev/mtdN" names device N of the simulated flash.
class SimulatedFlashBackend : public MtdBackend {
public:
    explicit SimulatedFlashBackend(const std::string& root);

    std::string tablePath(const std::string& table) const override { return _root + table; }
    std::unique_ptr<MtdChannel> open(const std::string& devicePath, int flags) override;
    int addPartition(const std::string& label, uint32_t offset, uint32_t size) override;
    int deletePartition(int number) override;

private:
    std::string _root;
    SimulatedFlash _flash;
};

#pragma once

#include "mtd/MtdBackend.h"

// The unit's MTD character devices. Partitions are added and deleted with the kernel's BLKPG
// request on the device that spans the whole flash (the largest one in the MTD table, mtd0 with
// the kernel's partitioned master), which the kernel only accepts there.
class KernelMtdBackend : public MtdBackend {
public:
    std::string tablePath(const std::string& table) const override { return table; }
    std::unique_ptr<MtdChannel> open(const std::string& devicePath, int flags) override;
    int addPartition(const std::string& label, uint32_t offset, uint32_t size) override;
    int deletePartition(int number) override;

private:
    // "/dev/mtdN" of the whole flash, empty (errno ENODEV) when the table has no device.
    static std::string masterDevicePath();
};

#pragma once

#include "libflashparts/FisImageDescriptor.h"

#include <string>

class MtdDevice;

// One partition of the FIS directory: its descriptor (inside the directory buffer of the
// owning Fis, so changes reach flash at the next Fis::update) and its MTD device, which is null
// when the MTD table has no partition of that label.
//
// Writes record the data length and clear both checksums in the descriptor. Writing through a
// partition without an MTD device, and every failure of the MTD layer, raise a
// std::runtime_error and leave the descriptor as it was.
class FisPartition {
public:
    FisPartition(MtdDevice* mtdDevice, FisImageDescriptor* fisImageDescriptor);
    virtual ~FisPartition() = default;

    const std::string& getName() const { return _name; }
    MtdDevice* getMtdDevice() const { return _mtdDevice; }
    FisImageDescriptor* getFisImageDescriptor() { return _fisImageDescriptor; }
    const FisImageDescriptor* getFisImageDescriptor() const { return _fisImageDescriptor; }

    int writeFile(int descriptor);
    int verifyFile(int descriptor);
    void writeMemory(const void* bytes, unsigned length);
    int verifyMemory(const void* bytes, unsigned length);

private:
    MtdDevice& device(const char* caller) const;
    void recordWrite(uint32_t length);

    MtdDevice* _mtdDevice;
    FisImageDescriptor* _fisImageDescriptor;
    std::string _name;
};

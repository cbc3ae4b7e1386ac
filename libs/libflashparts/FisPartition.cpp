/*
 * Wraps one partition's MTD device and its descriptor in the Fis buffer. device() raises and logs
 * when there is no device. Writes update the descriptor only after the device returns.
 */
#include "libflashparts/FisPartition.h"

#include "framework/SystemLoggerSingleton.h"
#include "mtd/MtdDevice.h"

#include <stdexcept>

FisPartition::FisPartition(MtdDevice* mtdDevice, FisImageDescriptor* fisImageDescriptor)
    : _mtdDevice(mtdDevice), _fisImageDescriptor(fisImageDescriptor), _name(fisImageDescriptor->getName())
{
}

MtdDevice& FisPartition::device(const char* caller) const
{
    if (!_mtdDevice) {
        std::string text = std::string(caller) + " \"" + _name + "\" has no MTD partition";
        SystemLoggerSingleton::Instance().error("%s\n", text.c_str());
        // Logged as well as raised, so the error is kept even if the caller swallows it.
        throw std::runtime_error(text);
    }
    return *_mtdDevice;
}

void FisPartition::recordWrite(uint32_t length)
{
    _fisImageDescriptor->dataLength = length;
    // Both checksums are zeroed rather than recomputed.
    _fisImageDescriptor->descriptorChecksum = 0;
    _fisImageDescriptor->fileChecksum = 0;
}

int FisPartition::writeFile(int descriptor)
{
    int written = device("FisPartition::writeFile").writeFile(descriptor);
    // Recorded after the write returns, so a throwing write leaves the descriptor unchanged.
    recordWrite(static_cast<uint32_t>(written));
    return written;
}

int FisPartition::verifyFile(int descriptor) { return device("FisPartition::verifyFile").verifyFile(descriptor); }

void FisPartition::writeMemory(const void* bytes, unsigned length)
{
    device("FisPartition::writeMemory").writeMemory(bytes, length);
    recordWrite(length);
}

int FisPartition::verifyMemory(const void* bytes, unsigned length)
{
    return device("FisPartition::verifyMemory").verifyMemory(bytes, length);
}

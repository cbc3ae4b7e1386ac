/*
 * Loads the FIS directory block once at construction. It reads one erase block from the directory
 * device into a buffer, then maps each used descriptor's name to a FisPartition that points into
 * that buffer. update() packs the descriptors in name order into a new buffer, then writes and
 * verifies it. Fis owns the partitions and deletes them in its destructor.
 */
#include "libflashparts/Fis.h"

#include "framework/SystemLoggerSingleton.h"
#include "mtd/Mtd.h"

#include <cstring>
#include <stdexcept>

Fis::Fis(const std::string& mtdTable, std::string directoryLabel, bool testMode)
    : _mtd(std::make_unique<Mtd>(mtdTable, testMode)), _directoryLabel(std::move(directoryLabel)), _testMode(testMode)
{
    _directoryDevice = _mtd->getDeviceByLabel(_directoryLabel);
    if (!_directoryDevice)
        throw std::runtime_error("Fis::Fis Could not find Fis Directory partitian\"" + _directoryLabel + "\"");
    _directoryBufferSize = _directoryDevice->getEraseSize();
    // Slots are whole descriptors; the descriptors are read in place, so keep them aligned.
    _directoryBufferSize -= _directoryBufferSize % FisImageDescriptor::_size;
    _directoryBuffer.assign(_directoryBufferSize, 0xFF);
    if (!_directoryDevice->open())
        throw std::runtime_error("Fis::Fis cannot open the FIS directory \"" + _directoryLabel + "\"");
    int got = _directoryDevice->read(_directoryBuffer.data(), static_cast<int>(_directoryBufferSize));
    // Closed before the count is checked, so a short read does not leave the device open.
    _directoryDevice->close();
    if (got != static_cast<int>(_directoryBufferSize))
        throw std::runtime_error("Fis::Fis cannot read the FIS directory \"" + _directoryLabel + "\"");

    for (unsigned slot = 0; slot < _directoryBufferSize / FisImageDescriptor::_size; ++slot) {
        auto* descriptor = reinterpret_cast<FisImageDescriptor*>(&_directoryBuffer[slot * FisImageDescriptor::_size]);
        if (descriptor->isUnused())
            continue;
        std::string name = descriptor->getName();
        // On a duplicate name the earlier slot wins and later ones are ignored.
        if (_directory.count(name))
            continue;
        // The MTD device is null when no partition has this label; the partition then raises on
        // use.
        _directory[name] = new FisPartition(_mtd->getDeviceByLabel(name), descriptor);
    }
}

Fis::~Fis()
{
    for (auto& entry : _directory)
        delete entry.second;
}

FisPartition* Fis::getPartitionByName(const std::string& name) const
{
    auto found = _directory.find(name);
    return found == _directory.end() ? nullptr : found->second;
}

void Fis::update()
{
    // Only the mapped descriptors are copied, each 256 bytes, in the map's name order.
    std::vector<unsigned char> buffer(_directory.size() * FisImageDescriptor::_size);
    unsigned char* slot = buffer.data();
    for (const auto& entry : _directory) {
        std::memcpy(slot, entry.second->getFisImageDescriptor(), FisImageDescriptor::_size);
        slot += FisImageDescriptor::_size;
    }
    auto length = static_cast<unsigned>(buffer.size());
    _directoryDevice->writeMemory(buffer.data(), length);
    _directoryDevice->verifyMemory(buffer.data(), length);
}

/*
 * Builds one MtdDevice for each line of the MTD table, all sharing the single backend that
 * MtdBackend::create gives. It then looks devices up by label and reports the largest size.
 */
#include "mtd/Mtd.h"

#include "framework/UnitRoot.h"
#include "mtd/MtdTable.h"

#include <stdexcept>

Mtd::Mtd(const std::string& table, bool testMode) : _backend(MtdBackend::create())
{
    // Checked before the table is read, so test mode without a unit root never lists devices.
    if (testMode && !UnitRoot::isSet())
        throw std::runtime_error("Mtd::Mtd test mode needs a unit root (ZENTAR_ROOT) for its simulated flash");
    const MtdTable mtdTable(MtdTable::read(_backend->tablePath(table)));
    for (const MtdTable::Entry& entry : mtdTable.entries())
        _devices.push_back(std::make_unique<MtdDevice>(_backend, entry));
}

MtdDevice* Mtd::getDeviceByLabel(const std::string& label) const
{
    // First match wins when two entries share a label.
    for (const auto& device : _devices)
        if (device->getLabel() == label)
            return device.get();
    return nullptr;
}

uint32_t Mtd::getFlashSize() const
{
    // Stays 0 when the table had no devices.
    uint32_t size = 0;
    for (const auto& device : _devices)
        if (device->getSize() > size)
            size = device->getSize();
    return size;
}

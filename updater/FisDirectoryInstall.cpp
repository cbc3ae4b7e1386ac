/*
 * Reads the fisPartition elements of the Xml document and writes their addresses into the FIS
 * directory's image descriptors, then checks and commits that layout. Staging changes only the
 * descriptors in memory, so it must come before the commit, which uses whatever they hold.
 * commitChangesToFlash runs checkStagedLayout, logging and rethrowing its error, then writes the
 * directory with Fis::update. It then deletes every partition that has an MTD device and adds each
 * back at its staged place. Partitions marked erase="true" are erased after they are added.
 */
#include "updater/FisDirectoryInstall.h"

#include "framework/SystemLoggerSingleton.h"
#include "framework/Xml.h"
#include "libflashparts/Fis.h"
#include "mtd/Mtd.h"
#include "mtd/MtdDevice.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// The attribute's value as libxml2 gives it; releases it.
class Attribute {
public:
    // Owns the string xmlGetProp returns, which is null when the attribute is absent, and frees it
    // on destruction; copying is deleted so it is freed only once.
    Attribute(xmlNodePtr node, const char* name) : _value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name))) {}
    ~Attribute() { xmlFree(_value); }
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    const unsigned char* get() const { return _value; }
    // A missing attribute never matches, and the comparison is exact, so "True" does not count as
    // "true".
    bool is(const char* text) const { return _value && std::string(reinterpret_cast<const char*>(_value)) == text; }

private:
    xmlChar* _value;
};

// Sets the field only when the attribute holds a hexadecimal number. Otherwise the descriptor
// keeps its value, so an element can change just some fields.
void stage(xmlNodePtr node, const char* attribute, uint32_t& field)
{
    Attribute text(node, attribute);
    if (std::optional<uint32_t> value = FisDirectoryInstall::stringToHex(text.get()))
        field = *value;
}

std::string hex(uint32_t value)
{
    // 16 bytes hold "0x", the eight hex digits of any 32-bit value and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace

FisDirectoryInstall::FisDirectoryInstall(Fis& fis, Xml& xml) : _fis(fis), _xml(xml) {}

std::optional<uint32_t> FisDirectoryInstall::stringToHex(const unsigned char* text)
{
    if (!text) {
        SystemLoggerSingleton::Instance().error("Failed parse fisPartition to get address\n");
        return std::nullopt;
    }
    unsigned value = 0;
    // %x allows leading spaces and an optional 0x and ignores anything after the digits, so "
    // 0x40000" gives 0x40000.
    if (std::sscanf(reinterpret_cast<const char*>(text), "%x", &value) != 1) {
        SystemLoggerSingleton::Instance().error("FisDirectoryInstall::stringToHex \"%s\" holds no hexadecimal number\n",
                                                reinterpret_cast<const char*>(text));
        return std::nullopt;
    }
    return value;
}

void FisDirectoryInstall::parseAndStageFisDirectoryXml()
{
    XmlNodeSet nodes = _xml.find("//fisPartition");
    for (int i = 0; i < nodes.size(); ++i) {
        Attribute name(nodes[i], "name");
        // Elements without a name, or naming a partition the directory lacks, are skipped without
        // a message.
        if (!name.get())
            continue;
        FisPartition* partition = _fis.getPartitionByName(reinterpret_cast<const char*>(name.get()));
        if (!partition)
            continue;
        FisImageDescriptor* descriptor = partition->getFisImageDescriptor();
        stage(nodes[i], "flashBaseAddress", descriptor->flashBase);
        stage(nodes[i], "memoryBaseAddress", descriptor->memoryBase);
        stage(nodes[i], "imageLength", descriptor->size);
        stage(nodes[i], "entryPoint", descriptor->entryPoint);
    }
}

void FisDirectoryInstall::checkStagedLayout() const
{
    const uint32_t flashSize = _fis.getMtd().getFlashSize();
    std::vector<const FisPartition*> placed;
    // Only partitions with an MTD device are checked. Each is compared with those accepted before
    // it, so every pair is compared once.
    for (const auto& entry : _fis.getDirectory()) {
        const FisPartition* partition = entry.second;
        const MtdDevice* device = partition->getMtdDevice();
        if (!device)
            continue;
        const FisImageDescriptor* descriptor = partition->getFisImageDescriptor();
        // Start and end are 64-bit so base plus size cannot wrap. Base 0xFFFF0000 with size
        // 0x20000 ends at 0x1000F0000, past any 32-bit flash size, instead of wrapping to 0x10000.
        uint64_t start = descriptor->flashBase;
        uint64_t end = start + descriptor->size;
        std::string where = "FisDirectoryInstall::commitChangesToFlash \"" + entry.first + "\" at " +
                            hex(descriptor->flashBase) + " size " + hex(descriptor->size);
        if (descriptor->size == 0 || end > flashSize)
            throw std::runtime_error(where + " does not lie inside the flash of " + hex(flashSize) + " bytes");
        uint32_t eraseSize = device->getEraseSize();
        // A zero erase size is refused before the modulo, which would otherwise divide by zero.
        // With 0x20000-byte blocks, start 0x40000 and size 0x60000 pass, while size 0x10000 fails.
        if (eraseSize == 0 || start % eraseSize || end % eraseSize)
            throw std::runtime_error(where + " is not aligned to erase blocks of " + hex(eraseSize) + " bytes");
        for (const FisPartition* other : placed) {
            const FisImageDescriptor* otherDescriptor = other->getFisImageDescriptor();
            // The ranges are half-open: two meet only when each starts before the other ends, so
            // partitions that merely touch do not overlap.
            if (start < uint64_t(otherDescriptor->flashBase) + otherDescriptor->size && otherDescriptor->flashBase < end)
                throw std::runtime_error(where + " overlaps \"" + other->getName() + "\"");
        }
        placed.push_back(partition);
    }
}

void FisDirectoryInstall::commitChangesToFlash()
{
    try {
        // A refusal is logged here and rethrown unchanged to the caller.
        checkStagedLayout();
    } catch (const std::runtime_error& refusal) {
        SystemLoggerSingleton::Instance().error("%s\n", refusal.what());
        throw;
    }
    _fis.update();

    // Every partition is deleted before any is added back, so no addition meets an old range still
    // in place.
    std::vector<FisPartition*> recreate;
    for (const auto& entry : _fis.getDirectory()) {
        if (!entry.second->getMtdDevice())
            continue;
        entry.second->getMtdDevice()->deletePartition();
        recreate.push_back(entry.second);
    }
    // In the order of the old numbers, the first in name order first on a tie: the kernel gives
    // the lowest free number, so each partition gets its number back.
    std::stable_sort(recreate.begin(), recreate.end(), [](const FisPartition* a, const FisPartition* b) {
        return a->getMtdDevice()->getPartitionNumber() < b->getMtdDevice()->getPartitionNumber();
    });
    for (FisPartition* partition : recreate) {
        // Only the first element of that name decides whether to erase.
        XmlNodeSet nodes = _xml.find("//fisPartition[@name='" + partition->getName() + "']");
        bool erase = nodes.size() > 0 && Attribute(nodes[0], "erase").is("true");
        const FisImageDescriptor* descriptor = partition->getFisImageDescriptor();
        MtdDevice* device = partition->getMtdDevice();
        device->addPartition(descriptor->flashBase, descriptor->size);
        // Erasing follows the add, so it acts on the partition as re-created.
        if (erase)
            device->eraseAllSectors();
    }
}

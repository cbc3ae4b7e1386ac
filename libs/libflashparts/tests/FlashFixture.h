#pragma once

#include "sim/SimulatedFlash.h"

#include <cstdint>
#include <string>
#include <vector>

// Test fixtures for the flash: a unit root of its own (ZENTAR_ROOT while it lives) with a
// simulated flash, and writers of FIS descriptors and RedBoot records made from the byte
// layouts alone, with a bitwise CRC that shares nothing with libflashparts.
namespace FlashBytes {

using Bytes = std::vector<unsigned char>;

uint32_t word(const Bytes& bytes, size_t offset);
void putWord(Bytes& bytes, size_t offset, uint32_t value);
// Bit by bit over the reflected polynomial 0xEDB88320, from 0, no final inversion.
uint32_t crc(const unsigned char* bytes, size_t length);

// A 256-byte descriptor; a name of 16 bytes or more is stored without a NUL.
Bytes descriptor(const std::string& name, uint32_t flashBase, uint32_t size, uint32_t dataLength = 0,
                 uint32_t memoryBase = 0, uint32_t entryPoint = 0);
// An erase block of unused slots with descriptors at the given slots.
Bytes directory(size_t blockSize, const std::vector<std::pair<size_t, Bytes>>& slots);

// One option record: type, K = key + NUL, sense, E = enable key + NUL (0 without one), key,
// enable key, value zero-filled to valueLength.
Bytes option(unsigned char type, const std::string& key, const Bytes& value, size_t valueLength, bool sense = false,
             const std::string& enableKey = "");
Bytes wordValue(uint32_t value);
Bytes textValue(const std::string& text);
// A whole record of size bytes around the data, with its magic words and CRC.
Bytes record(size_t size, const Bytes& data, uint32_t length = 0, uint32_t key1 = 0x0BADFACE,
             uint32_t key2 = 0xDEADDEAD);
// Whether a record's magic words and CRC are right, checked with crc() above.
bool recordIsValid(const Bytes& record);

}  // namespace FlashBytes

class FlashFixture {
public:
    // A fresh unit root; ZENTAR_ROOT names it until the fixture ends.
    FlashFixture();
    ~FlashFixture();
    FlashFixture(const FlashFixture&) = delete;
    FlashFixture& operator=(const FlashFixture&) = delete;

    const std::string& root() const { return _root; }
    SimulatedFlash& flash() { return _flash; }

    // A flash with these partitions (numbered from 1 in order), all erased.
    void create(uint32_t size, uint32_t eraseSize, const std::vector<SimulatedFlash::Partition>& partitions);
    // Bytes into the erased partition of that label, at the offset.
    void put(const std::string& label, const FlashBytes::Bytes& bytes, uint32_t offset = 0);
    FlashBytes::Bytes read(const std::string& label);
    FlashBytes::Bytes image();
    std::string table() const;
    // A file of the unit root (directories made as needed); its path.
    std::string writeFile(const std::string& path, const std::string& text) const;
    // A RedBoot configuration file and a schema that admits it, in <root>/xml.
    std::string writeRedbootXml(const std::string& body) const;

private:
    const SimulatedFlash::Partition& partition(const std::string& label);

    std::string _root;
    SimulatedFlash _flash;
    SimulatedFlash::Layout _layout;
};

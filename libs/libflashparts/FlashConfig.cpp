/*
 * Holds a fixed-size flash configuration record, made of a length word, a first key, a data area,
 * a second key and a CRC, and converts it to and from the raw bytes of an MTD device. Reading
 * splits the device bytes into these fields, and packing lays them back at the same offsets. The
 * checksum and the write both work from that packed image, so the fields and the data area must be
 * final before updateChecksum or a write. Resizing keeps the leading data and then recomputes the
 * checksum.
 */
#include "libflashparts/FlashConfig.h"

#include "framework/SystemLoggerSingleton.h"
#include "libflashparts/Crc32.h"
#include "mtd/MtdDevice.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Reads a 32-bit word at any alignment in host byte order through memcpy, so no misaligned pointer
// is dereferenced.
uint32_t word(const unsigned char* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void putWord(unsigned char* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

void checkSize(unsigned size)
{
    // Below the 16 bytes of the four words, size - _overhead would wrap around as an unsigned
    // value and ask for a huge data area.
    if (size < FlashConfig::_overhead)
        throw std::runtime_error("FlashConfig a record of " + std::to_string(size) +
                                 " bytes cannot hold the length, keys and checksum");
}

}  // namespace

FlashConfig::FlashConfig(unsigned size) : _size(size)
{
    checkSize(size);
    // The data area is zero-filled; a size of 0x2000 gives 0x1FF0 bytes.
    _configData.assign(size - _overhead, 0);
}

bool FlashConfig::parseFlashConfigFromFile(MtdDevice& device)
{
    std::vector<unsigned char> record(_size);
    int got = device.read(record.data(), static_cast<int>(_size));
    // A negative return for a device error also lands here, because it never equals _size.
    if (got != static_cast<int>(_size)) {
        SystemLoggerSingleton::Instance().error(
            "RedbootFlashConfig::parseFlashConfigFromFile read %d of %u bytes\n", got, _size);
        return false;
    }
    _length = word(&record[0]);
    _key1 = word(&record[4]);
    // This copies bytes 8 to _size - 9, which is exactly _size - 16 bytes and matches the length
    // of _configData.
    std::copy(record.begin() + 8, record.end() - 8, _configData.begin());
    _key2 = word(&record[_size - 8]);
    _checksum = word(&record[_size - 4]);
    SystemLoggerSingleton::Instance().debug(
        2, "RedbootFlashConfig::parseFlashConfigFromFile _length : %x _key1 : %x _key2 : %x _checksum : %x\n",
        _length, _key1, _key2, _checksum);
    return true;
}

void FlashConfig::writeFlashConfigToFile(MtdDevice& device)
{
    std::vector<unsigned char> record(_size);
    packFlashConfigWithValues(record.data());
    device.writeMemory(record.data(), _size);
    // The verify reads back against the same packed image that was just written.
    device.verifyMemory(record.data(), _size);
}

bool FlashConfig::resizeFlashConfig(unsigned newSize)
{
    checkSize(newSize);
    std::vector<unsigned char> data(newSize - _overhead, 0);
    // Computed before the swap, because afterwards _configData holds the new buffer.
    bool shrinks = data.size() < _configData.size();
    // Going from 0x2000 to 0x1000 shrinks the data area from 0x1FF0 to 0xFF0 bytes and keeps the
    // first 0xFF0. Growing keeps all the old bytes and leaves the tail zero.
    std::copy_n(_configData.begin(), std::min(data.size(), _configData.size()), data.begin());
    _configData.swap(data);
    _size = newSize;
    // The CRC now covers bytes up to the new _size - 5, and the second key has moved, so the old
    // checksum no longer applies.
    updateChecksum();
    return shrinks;
}

void FlashConfig::packFlashConfigWithValues(unsigned char* destination) const
{
    // A null destination writes nothing; any other destination must hold _size bytes.
    if (!destination)
        return;
    putWord(destination, _length);
    putWord(destination + 4, _key1);
    std::copy(_configData.begin(), _configData.end(), destination + 8);
    putWord(destination + _size - 8, _key2);
    putWord(destination + _size - 4, _checksum);
}

unsigned FlashConfig::calculateChecksum() const
{
    std::vector<unsigned char> record(_size);
    packFlashConfigWithValues(record.data());
    // The last four bytes are left out, so the stored _checksum word does not affect its own
    // calculation.
    return Crc32().crc32(record.data(), static_cast<int>(_size - 4));
}

bool FlashConfig::checksumMatches() const { return _checksum == calculateChecksum(); }

void FlashConfig::updateChecksum() { _checksum = calculateChecksum(); }

void FlashConfig::clearConfigData() { std::fill(_configData.begin(), _configData.end(), 0); }

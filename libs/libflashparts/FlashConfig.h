#pragma once

#include <cstdint>
#include <vector>

class MtdDevice;

// RedBoot's flash configuration record of N bytes (N = the partition's size), words in the CPU's
// byte order:
//   0 length word, 4 key 0x0BADFACE, 8 configuration data (N - 16 bytes),
//   N - 8 key 0xDEADDEAD, N - 4 CRC (Crc32) over bytes 0 to N - 5.
class FlashConfig {
public:
    static constexpr unsigned _overhead = 16;

    // Raises std::runtime_error for a size that holds no record (under 16 bytes).
    explicit FlashConfig(unsigned size);
    virtual ~FlashConfig() = default;

    // Reads N bytes from the device (opened by the caller); false when the read is short.
    bool parseFlashConfigFromFile(MtdDevice& device);
    // Writes the record (MtdDevice::writeMemory: erase, write, raise on failure).
    void writeFlashConfigToFile(MtdDevice& device);
    // The data area becomes newSize - 16 bytes: the old data cut or zero-filled; the checksum is
    // recomputed. The length word is kept. True when data was cut.
    bool resizeFlashConfig(unsigned newSize);
    bool checksumMatches() const;
    void updateChecksum();
    unsigned calculateChecksum() const;
    void packFlashConfigWithValues(unsigned char* destination) const;
    void clearConfigData();

    unsigned getSize() const { return _size; }
    unsigned getConfigDataSize() const { return _size - _overhead; }
    unsigned char* getConfigData() { return _configData.data(); }
    const unsigned char* getConfigData() const { return _configData.data(); }

    uint32_t _length = 0;
    uint32_t _key1 = 0;
    uint32_t _key2 = 0;
    uint32_t _checksum = 0;

private:
    std::vector<unsigned char> _configData;
    unsigned _size;
};

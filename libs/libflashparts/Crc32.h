#pragma once

#include <cstdint>

// The CRC of RedBoot's configuration record: the reflected polynomial 0xEDB88320 with its
// standard table, starting from 0 and without a final inversion. Check values: 0x2DFD2D88 over
// "123456789", 0xCA6598D0 over "abc" (not the usual CRC-32, which starts from all ones and
// inverts at the end).
class Crc32 {
public:
    Crc32();

    unsigned crc32_accumulate(unsigned crc, const unsigned char* data, int length) const;
    unsigned crc32(const unsigned char* data, int length) const { return crc32_accumulate(0, data, length); }

private:
    uint32_t _table[256];
};

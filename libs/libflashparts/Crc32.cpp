/*
 * Fills the 256-entry table for the reflected polynomial once, then folds in each byte low bits
 * first, so accumulating piece by piece gives the same CRC as one pass.
 */
#include "libflashparts/Crc32.h"

Crc32::Crc32()
{
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        _table[index] = value;
    }
}

unsigned Crc32::crc32_accumulate(unsigned crc, const unsigned char* data, int length) const
{
    for (int i = 0; i < length; ++i)
        crc = _table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// RedBoot's configuration record from outside bytes. The magic words and the checksum are set
// over the bytes, so that the option records themselves are parsed, rewritten and resized.
#include "framework/Xml.h"
#include "libflashparts/Crc32.h"
#include "libflashparts/RedbootFlashConfig.h"
#include "libflashparts/fuzz/FuzzFlash.h"
#include "mtd/Mtd.h"
#include "mtd/MtdDevice.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFlash::setUp();
    // Equals the "RedBoot config" partition size, so the record size FlashConfig takes from the
    // device matches.
    const uint32_t recordSize = 0x2000;
    std::vector<uint8_t> record(recordSize, 0);
    // Input goes only into the data area at offset 8, so the length word stays zero and inputs
    // over 0x1FF0 bytes are cut.
    std::memcpy(record.data() + 8, data, std::min<size_t>(size, recordSize - 16));
    const uint32_t key1 = 0x0BADFACE, key2 = 0xDEADDEAD;
    std::memcpy(&record[4], &key1, 4);
    std::memcpy(&record[recordSize - 8], &key2, 4);
    // The CRC covers all but the last four bytes, as calculateChecksum does, so parsing gets past
    // the checksum test to the option records.
    uint32_t checksum = Crc32().crc32(record.data(), static_cast<int>(recordSize - 4));
    std::memcpy(&record[recordSize - 4], &checksum, 4);
    FuzzFlash::put("RedBoot config", record.data(), record.size(), 0);

    try {
        Mtd mtd("/proc/mtd", true);
        // An empty document is enough here, because parseXmlAndReplaceRedbootOptions is never
        // called.
        Xml none("", "");
        RedbootFlashConfig config(none, *mtd.getDeviceByLabel("RedBoot config"));
        if (!config.parseFlashConfig())
            return 0;
        config.writeRedbootOptionsToFlashConfig();
        // Repacking the parsed options must always leave a matching checksum.
        if (!config.getFlashConfig().checksumMatches())
            __builtin_trap();
        // Shrinks the record to one erase block; the next write then either fits or throws, and
        // both outcomes are accepted.
        config.resizeFlashConfigPartition(FuzzFlash::_block);
        config.writeRedbootOptionsToFlashConfig();
    } catch (const std::exception&) {
    }
    return 0;
}
